// Position setup on arbitrary FEN text, read as a standard or (by the
// input's hash) a Chess960 game's; every position it accepts must
// stand up to move generation two plies deep with the making and unmaking
// that the legality tests need, a random game from it made and taken back,
// entering a move into the game record and the evaluation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "genmov.h"
#include "score.h"
#include "utils.h"

namespace {

constexpr int WALK_PLIES = 40;

// The walk's seed from the input bytes (FNV-1a), so that a finding replays.
uint32_t SeedOf(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartEngineOnce();
    std::string fen(reinterpret_cast<const char*>(data), size);
    uint32_t seed = SeedOf(data, size);
    chess960 = (seed & 1) != 0;
    bool accepted = SetUpPosition(fen.c_str());
    // Accepted or not, the record must be whole.
    CheckPosition();
    if (!accepted) {
        chess960 = false;
        return 0;
    }
    Perft(2);
    CheckPosition();
    MoveWord played[WALK_PLIES];
    for (int n = RandomWalk(WALK_PLIES, &seed, played); n > 0; n--) {
        CheckPosition();
        UnMakeMove(played[n - 1]);
    }
    CheckPosition();
    Evaluate(-1000000, 1000000);
    LegalMoveList();
    if (moveListStart[1] > moveListStart[0]) InsertMoveInGame(moveStack[moveListStart[0]]);
    CheckPosition();
    chess960 = false;
    InitNewGame();
    return 0;
}
