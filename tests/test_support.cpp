/*
 * Sets up test positions through the engine's own set-up call, and builds a long game as move text
 * alone, with no board consulted.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include "genmov.h"
#include "utils.h"

void SetPosition(const char* fen) {
    // A rejected text ends only this function; the calling test runs on.
    ASSERT_TRUE(SetUpPosition(fen)) << fen;
    CheckPosition();
}

const char* const LONG_LINE_FEN = "k7/1pppp3/8/q7/8/8/8/6NK w - - 0 1";

std::vector<std::string> LongRepeatingLine() {
    std::vector<std::string> pawnMoves;
    // Single steps, one file at a time: b7b6 down to b4b3, then c7c6.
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
            // Falls on plies 59, 119 and so on to 959, all Black's; the king's flag stays as it
            // was.
            line.push_back(pawnMoves[pawnMovesMade++]);
        } else {
            line.push_back(kingHome ? "a8b8" : "b8a8");
            kingHome = !kingHome;
        }
    }
    return line;
}
