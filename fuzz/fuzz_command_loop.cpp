// The command loop fed arbitrary bytes, cut into lines the way the engine
// reads standard input in xboard mode (at most 1022 characters a line, a
// longer one coming as several). Every search is cut to its first clock
// check, 4096 nodes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_common.h"
#include "genmov.h"
#include "learn.h"
#include "play.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr size_t MAX_LINE = 1022;

// The next line as the engine's reader delivers it: up to and including a
// line feed, or MAX_LINE bytes; NUL bytes stay in.
size_t NextLine(const uint8_t* data, size_t size, char* line) {
    size_t n = 0;
    while (n < size && n < MAX_LINE) {
        line[n] = char(data[n]);
        if (data[n++] == '\n') break;
    }
    line[n] = 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartEngineOnce();
    // Each input starts from an empty learn table, as a first run does.
    ClearLearnTable();
    InitNewGame();
    CutSearchesShort();
    ResetSearchSizes();
    LoopState state;
    char line[1024];
    while (size > 0) {
        size_t n = NextLine(data, size, line);
        data += n;
        size -= n;
        if (AsksForTooMuch(line)) continue;
        bool more = HandleLine(state, line);
        CheckPosition();
        if (!more) break;
    }
    ClearLearnTable();
    return 0;
}
