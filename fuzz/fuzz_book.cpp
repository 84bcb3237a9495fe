// The text book reader on arbitrary books; the position must be the start
// position again afterwards, ready for play.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "genmov.h"
#include "learn.h"
#include "utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartEngineOnce();
    ClearLearnTable();
    ReadLibFile(WriteScratchFile(data, size));
    CheckPosition();
    InitNewGame();
    LegalMoveList();
    MoveFromLib(moveListStart[0], moveListStart[1] - 1);
    CheckPosition();
    ClearLearnTable();
    return 0;
}
