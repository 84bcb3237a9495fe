/*
 * Gives the fuzz targets a quiet engine, bounded searches and scratch files named after the
 * process. StartEngineOnce comes first, since it initialises the engine; the targets that run
 * searches then call CutSearchesShort and ResetSearchSizes for each input, and pass each line
 * through AsksForTooMuch before the engine sees it. The scratch paths are shared buffers that stay
 * empty until a target first asks for one.
 */
#include "fuzz_common.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include <unistd.h>

#include "hash.h"
#include "threads.h"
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
    // A non-empty scratchPath marks all three names as made, so the exit handler is registered
    // only once.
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

void ResetSearchSizes() {
    SetSearchThreads(1);
    ResizeHash(DEFAULT_HASH_MEGABYTES);
}

namespace {

bool WordIs(const char* word, size_t length, const char* name) {
    // The length is compared first because the word runs on into the rest of the line: "hashes"
    // must not match "hash".
    return length == std::strlen(name) && strncasecmp(word, name, length) == 0;
}

}  // namespace

// A line naming threads ("cores", "Threads") or megabytes ("memory",
// "Hash") with a number beyond the fuzzing limits anywhere on it.
bool AsksForTooMuch(const char* line) {
    bool threads = false, hash = false;
    long long largest = 0;
    for (const char* p = line; *p;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        const char* word = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
        size_t length = size_t(p - word);
        threads = threads || WordIs(word, length, "cores") || WordIs(word, length, "threads");
        hash = hash || WordIs(word, length, "memory") || WordIs(word, length, "hash");
        long long value = std::strtoll(word, nullptr, 10);
        // A negative number counts by its size; LLONG_MIN has no positive counterpart, so it
        // becomes LLONG_MAX.
        if (value < 0) value = value == LLONG_MIN ? LLONG_MAX : -value;
        if (value > largest) largest = value;
    }
    // The largest number counts whichever word it follows: "threads 2 hash 16" is refused because
    // 16 exceeds 4.
    return (threads && largest > FUZZ_MAX_THREADS) || (hash && largest > FUZZ_MAX_HASH_MEGABYTES);
}

void StartEngineOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    // Redirected before InitAllVar so that start-up output is dropped too.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    InitAllVar();
    InitNewGame();
}

const char* WriteScratchFile(const uint8_t* data, size_t size) {
    NameScratchFiles();
    // Mode "wb" empties the file, so nothing of a longer earlier input remains.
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
