// Start-up initialisation, position setup, the game record, move notation
// and the search status line.
#pragma once

#include <cstdint>

#include "genmov.h"

constexpr int FEN_BUFFER_SIZE = 256;
extern const char* const START_FEN;

// The move time budget of one search in centiseconds.
constexpr int DEFAULT_TIME_PER_MOVE = 750;
extern int timePerMove;
// The score shown by the last status line (one pawn = 100).
extern int rootScore;

extern const char squareName[64][3];

void InitAllVar();

int InitGame(const char* fen);
void InitNewGame();
int InsertMoveInGame(MoveWord move);

int StrToSq(const char* text);
int StrToMove(const char* text, MoveWord* move);
char* MoveToStr(MoveWord move, char* buffer);

// The score of a status line, one pawn = 100 (a mate in one shows 100007).
int ShownScore(int score);
void PrintSearchStatus(int depth, int score, int time, uint64_t nodes, const MoveWord* line);
