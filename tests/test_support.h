// What the in-process tests share: setting up a position, in the way the
// tools and the fuzz targets do.
#pragma once

#include "genmov.h"

// SetUpPosition with a test failure for a rejected text; the record is
// checked as it stands after the set-up.
void SetPosition(const char* fen);

// The move of the text (coordinates) in the current position, with a test
// failure when it names none.
MoveWord ParseMove(const char* text);

#include <string>
#include <vector>

// A game of 1,000 plies from LONG_LINE_FEN: White's knight steps between g1
// and f3 while the black king steps between a8 and b8, and every 60th ply
// a black pawn moves instead, 16 times, so that no stretch reaches the
// fifty-move rule. After it White, a queen and four pawns down, is to move
// in a position seen ten times since the last pawn move: only g1f3, to a
// position seen as often, escapes with a draw.
extern const char* const LONG_LINE_FEN;
std::vector<std::string> LongRepeatingLine();

// Positions with a mate in so many moves for the side to move, as
// stockfish counts them.
struct MateCase {
    const char* fen;
    int moves;
};
extern const MateCase MATE_CASES[4];

// Whether the learn file at path loads whole and holds a node, made by a
// search, of fen with moves (coordinates) played from it (the test's own learn table is left empty).
bool FileHoldsSearchOf(const std::string& path, const char* fen,
                       const std::vector<std::string>& moves = {});
