// The static evaluation: piece-square tables and game stage, attack maps
// with mobility, pins and x-rays, pawn structure, piece terms and king
// safety. Scores are from the side to move's point of view, pawn = 1000.
#pragma once

#include "genmov.h"
#include "threads.h"

// One attack-summary word per colour and square: the number of attacks in
// the low four bits (x-rays included), one bit per kind of direct attacker.
constexpr int ATTACK_COUNT = 0xF;
constexpr int ATTACK_KING = 0x400;
constexpr int ATTACK_QUEEN = 0x800;
constexpr int ATTACK_ROOK = 0x1000;
constexpr int ATTACK_BISHOP = 0x2000;
constexpr int ATTACK_KNIGHT = 0x4000;
constexpr int ATTACK_PAWN = 0x8000;
constexpr int ATTACK_KINDS = 0xFC00;

// scoreTable[colour][kind][square], rebuilt by InitEvaluate for the root.
extern SEARCH_THREAD_STATE int scoreTable[2][8][64];
// attackMap[colour][square], rebuilt by every full evaluation.
extern SEARCH_THREAD_STATE int attackMap[2][64];
// The largest piece value of each colour found under threat by the last
// evaluation (0 after a shortcut exit).
extern SEARCH_THREAD_STATE int hangingValue[2];

void InitEvaluate();
// Fills one piece-square table and returns the largest accumulated value,
// the one that is scaled to maxScore.
int GenScoreTable(int kind, int colour, int table[64], int maxScore);
// The opponent's remaining piece material, 0.0 .. 1.0.
double Stage(int colour);

constexpr inline int Min(int a, int b) { return a < b ? a : b; }
constexpr inline int Max(int a, int b) { return a > b ? a : b; }
constexpr inline int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }
// King moves between two squares.
constexpr inline int Distance(int a, int b) {
    return Max(AbsDiff(Row(a), Row(b)), AbsDiff(File(a), File(b)));
}

void GenerateAttackes();
int Mobile_Pin_XRay(int square, int kind, int colour, const int ownMap[64], const int enemyMap[64]);
int KingSFTY(int colour);

int Evaluate(int alpha, int beta);

// Evaluate for the search: the same value and the same hangingValue. The
// full evaluations since the last InitEvaluate are kept in a table under
// the exact placement of every piece, the side to move and the castling
// state, so that a position met again is not worked out again; a value
// taken from the table leaves the attack maps as they were.
int CachedEvaluate(int alpha, int beta);
// Start-up: the table's memory written once, so that the first search does
// not wait for the system to map its pages in.
void ClearEvaluationTable();
// Asks the memory for the table entry of the current position, unless an
// evaluation with this window takes a shortcut that needs no entry.
void PrefetchCachedEvaluation(int alpha, int beta);
