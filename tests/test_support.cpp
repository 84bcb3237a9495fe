/*
 * Shared helpers for the engine tests: they set the engine's current position, turn move text into
 * moves, and supply fixed positions and a long game. The position and learn table are global
 * state, so a helper that sets or clears them affects whatever the test does next.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include "genmov.h"
#include "learn.h"
#include "utils.h"

void SetPosition(const char* fen) {
    // A fatal assertion leaves only this function, so the caller carries on after a bad FEN.
    ASSERT_TRUE(SetUpPosition(fen)) << fen;
    CheckPosition();
}

const char* const LONG_LINE_FEN = "k7/1pppp3/8/q7/8/8/8/6NK w - - 0 1";

std::vector<std::string> LongRepeatingLine() {
    std::vector<std::string> pawnMoves;
    for (char file : {'b', 'c', 'd', 'e'})
        for (char rank = '7'; rank > '3'; rank--)
            pawnMoves.push_back(std::string{file, rank, file, char(rank - 1)});
    std::vector<std::string> line;
    bool knightHome = true, kingHome = true;
    size_t pawnMovesMade = 0;
    for (int ply = 0; ply < 1000; ply++) {
        if (ply % 2 == 0) {
            line.push_back(knightHome ? "g1f3" : "f3g1");
            knightHome = !knightHome;
        } else if ((ply + 1) % 60 == 0 && pawnMovesMade < pawnMoves.size()) {
            line.push_back(pawnMoves[pawnMovesMade++]);
        } else {
            line.push_back(kingHome ? "a8b8" : "b8a8");
            kingHome = !kingHome;
        }
    }
    return line;
}

// The number counts the mating side's moves, not plies: Rb7 then Ra8 gives 2 in the second case.
const MateCase MATE_CASES[4] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},
    {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2},
    {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 3},
    {"8/8/8/8/1k6/8/8/1K1Q4 w - - 0 1", 5},
};

bool FileHoldsSearchOf(const std::string& path, const char* fen, const std::vector<std::string>& moves) {
    // Emptied first so that only entries from the file can satisfy the lookup.
    ClearLearnTable();
    bool loaded = LoadLearnTable(path.c_str()) == 1;
    SetPosition(fen);
    for (const std::string& text : moves) {
        MoveWord move;
        EXPECT_TRUE(StrToMove(text.c_str(), &move) && InsertMoveInGame(move)) << text;
    }
    const LearnNode* node = FindLearnNode();
    bool held = loaded && node && node->fromBook == 0 && node->depth > 0;
    ClearLearnTable();
    return held;
}

MoveWord ParseMove(const char* text) {
    MoveWord m = 0;
    // EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(StrToMove(text, &m)) << text;
    return m;
}
