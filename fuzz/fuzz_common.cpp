#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

#include "timer.h"
#include "utils.h"

namespace {

char scratchPath[64];
char outputPath[64];
char outputTemporary[72];

void RemoveScratchFiles() {
    for (const char* path : {scratchPath, outputPath, outputTemporary})
        if (path[0]) unlink(path);
}

// In memory where the system offers it: saving the learn table syncs the
// file to disk, which would otherwise cost milliseconds a run.
const char* ScratchDirectory() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

void NameScratchFiles() {
    if (scratchPath[0]) return;
    int pid = int(getpid());
    const char* dir = ScratchDirectory();
    std::snprintf(scratchPath, sizeof scratchPath, "%s/vintrel-fuzz-%d.bin", dir, pid);
    std::snprintf(outputPath, sizeof outputPath, "%s/vintrel-fuzz-%d.out", dir, pid);
    std::snprintf(outputTemporary, sizeof outputTemporary, "%s.new", outputPath);
    std::atexit(RemoveScratchFiles);
}

}  // namespace

namespace {

void EndSearch() { timeUp = 1; }

}  // namespace

void CutSearchesShort() {
    clockCheckHook = EndSearch;
    timeControl = TimeControl{};
}

void StartEngineOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    InitAllVar();
    InitNewGame();
}

const char* WriteScratchFile(const uint8_t* data, size_t size) {
    NameScratchFiles();
    std::FILE* f = std::fopen(scratchPath, "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return scratchPath;
}

const char* OutputScratchPath() {
    NameScratchFiles();
    return outputPath;
}
