// The learn file loader on arbitrary files, followed by what the engine
// does with a loaded table: a book choice among the start position's
// replies (which compares the stored text keys) and saving it back.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "genmov.h"
#include "learn.h"
#include "utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartEngineOnce();
    ClearLearnTable();
    LoadLearnTable(WriteScratchFile(data, size));
    InitNewGame();
    LegalMoveList();
    MoveFromLib(moveListStart[0], moveListStart[1] - 1);
    SaveLearnTable(OutputScratchPath());
    CheckPosition();
    // The engine keeps its learn memory for the whole run; a fuzz input
    // gives it back, or the leak checker counts it at exit.
    ClearLearnTable();
    return 0;
}
