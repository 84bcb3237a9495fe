// Start-up initialisation, position setup, the game record, move notation
// and the search status line.
#pragma once

#include <cstdint>

#include "genmov.h"

constexpr int FEN_BUFFER_SIZE = 256;
extern const char* const START_FEN;

// The score of the last status line (one pawn = 100), whether it was
// printed or not.
extern int rootScore;
// Status lines are printed (the bench and the tests turn them off).
extern bool statusLinesOn;

extern const char squareName[64][3];

// The game is Chess960 (UCI_Chess960, or xboard's variant fischerandom): a
// FEN's castling letters may name rooks on any squares of the back rank,
// castling may be written as the king taking its own rook, and the book
// is left alone.
extern bool chess960;
// How castling moves are written in a Chess960 game (the standard game
// writes the king's move, e1g1): as the king's move, as the king taking its
// own rook (e1h1, UCI's form), or O-O and O-O-O (xboard's). Any form is
// read.
enum class CastlingNotation { KING_MOVE, KING_TAKES_ROOK, CASTLING_SAN };
extern CastlingNotation chess960Castling;

void InitAllVar();

int InitGame(const char* fen);
void InitNewGame();
// For the tools, the tests and the fuzz targets: InitGame, then the set-up
// position as the root of a fresh search (search ply 0) with the
// evaluation's tables built for it. 0, and nothing changed, when the text
// is rejected.
int SetUpPosition(const char* fen);
int InsertMoveInGame(MoveWord move);
// The number of the move the side to move is about to make, as a FEN
// counts it, from the set-up position's move number on.
int MoveNumber();

int StrToSq(const char* text);
int StrToMove(const char* text, MoveWord* move);
char* MoveToStr(MoveWord move, char* buffer);
// The letter of a held right in a FEN's castling field, X-FEN's: K, Q, k
// or q, or the rook's file where another rook of its colour stands beyond
// it on the back rank.
char CastlingLetter(const CastlingRule& rule);

// Sets rootScore, and prints the line when status lines are on.
void PrintSearchStatus(int depth, int score, int time, uint64_t nodes, const MoveWord* line);
// The xboard form of the line alone, rootScore left as it is.
void PrintStatusLine(int depth, int score, int time, uint64_t nodes, const MoveWord* line);
// A front-end's own form of the status line, printed in its place
// (nullptr: the xboard line). line holds the moves up to a 0.
extern void (*statusLineHook)(int depth, int score, uint64_t nodes, const MoveWord* line);
