#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "utils.h"

namespace {

char scratchPath[64];

void RemoveScratchFile() {
    if (scratchPath[0]) unlink(scratchPath);
}

}  // namespace

void StartEngineOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    InitAllVar();
    InitNewGame();
}

const char* WriteScratchFile(const uint8_t* data, size_t size) {
    if (!scratchPath[0]) {
        std::snprintf(scratchPath, sizeof scratchPath, "/tmp/vintrel-fuzz-%d.bin", int(getpid()));
        std::atexit(RemoveScratchFile);
    }
    std::FILE* f = std::fopen(scratchPath, "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return scratchPath;
}
