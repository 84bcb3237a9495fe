// Position setup on arbitrary FEN text; every position it accepts must
// stand up to move generation, making and unmaking two plies deep, entering
// a move into the game record and the evaluation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "genmov.h"
#include "score.h"
#include "utils.h"

namespace {

void WalkTwoPlies(int depth) {
    LegalMoveList();
    int p = searchPly;
    for (int i = moveListStart[p]; i < moveListStart[p + 1]; i++) {
        MoveWord m = moveStack[i];
        MakeMove(m);
        if (depth > 1) WalkTwoPlies(depth - 1);
        UnMakeMove(m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartEngineOnce();
    std::string fen(reinterpret_cast<const char*>(data), size);
    bool accepted = InitGame(fen.c_str());
    // Accepted or not, the record must be whole.
    CheckPosition();
    if (!accepted) return 0;
    WalkTwoPlies(2);
    CheckPosition();
    InitEvaluate();
    Evaluate(-1000000, 1000000);
    LegalMoveList();
    if (moveListStart[1] > moveListStart[0]) InsertMoveInGame(moveStack[moveListStart[0]]);
    CheckPosition();
    InitNewGame();
    return 0;
}
