// UCI command lines from arbitrary bytes, one per line feed, as the UCI
// loop handles them. The input a search looks at is at its end from the
// start (so "go infinite" ends as when the GUI has gone), and every search
// is cut to its first clock check, 4096 nodes, so that one input stays fast.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "genmov.h"
#include "input.h"
#include "learn.h"
#include "timer.h"
#include "uci.h"
#include "utils.h"

namespace {

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    StartEngineOnce();
    int ends[2];
    if (pipe(ends) == 0) {
        close(ends[1]);
        inputFd = ends[0];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    // Each input starts from an empty learn table, as a first run does.
    ClearLearnTable();
    InitNewGame();
    StartUciMode();
    CutSearchesShort();
    ResetSearchSizes();
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (AsksForTooMuch(line.c_str())) continue;
        bool more = HandleUciLine(line.data());
        CheckPosition();
        if (!more) break;
    }
    ClearLearnTable();
    return 0;
}
