// The modern search mode: a second iterative deepening beside the classic
// one, over the same position, move generator, evaluation, hash tables,
// threads and clock. The root driver (search) stays shared: it prepares
// the root, asks the book, learns and prints, and calls the iterative
// deepening of the chosen mode. This one searches with a principal
// variation search in aspiration windows, hash entries that outlive the
// search (kept in pairs, the deep and the recent ones staying), null
// moves, a probing cut, pruning near the leaves, reductions of late moves,
// check and singular extensions, a static exchange evaluation, move
// ordering by killers, counter-moves and histories that decay (of a move
// alone and after the two moves before it), and a draw worth a little
// less than even to the side it plays for.
#pragma once

#include "genmov.h"
#include "search.h"
#include "threads.h"

// The search modes, chosen by the "Search" option of either protocol; a
// change takes effect at the next search.
enum SearchMode { SEARCH_CLASSIC, SEARCH_MODERN };
constexpr int SEARCH_MODE_COUNT = 2;
constexpr const char* SEARCH_MODE_NAMES[SEARCH_MODE_COUNT] = {"classic", "modern"};
extern SearchMode searchMode;
// The mode of the running (or last) search, as the options chose it when
// it started.
extern SearchMode runMode;
// The mode a name (any case) chooses; false, nothing changed, for a name
// that is none.
bool SetSearchModeByName(const char* name);

// What a searching thread of the modern mode keeps beside the classic
// state: static evaluations by ply, the line of each ply, and the ordering
// tables.
constexpr int MODERN_PLIES = MAX_SEARCH_PLY + 2;
using ContinuationTable = int16_t[16][64];
// A move as the modern hash entries keep it: origin, destination, kind and
// the castling flags, enough to tell it from every other move of its
// position. 0 is no move.
using MoveKey = uint32_t;
MoveKey KeyOfMove(MoveWord m);
struct ModernThreadState {
    int staticEval[MODERN_PLIES];
    MoveWord killers[MODERN_PLIES][2];
    // The reply that refuted the move before it, by that move's side,
    // piece kind and destination.
    MoveWord counterMove[2][8][64];
    // Quiet moves by side, origin and destination; it tends toward each
    // new bonus, so old credit fades.
    int history[2][64][64];
    // Quiet moves by the move one or two plies before them: by that move's
    // piece (kind and colour) and destination, then by this one's.
    int16_t continuation[16][64][16][64];
    // The continuation tables of the moves made on the way to each ply
    // (by this move's piece and destination): the move of ply p is at
    // p + 2, null for a null move and before the root.
    ContinuationTable* continuationAt[MODERN_PLIES + 2];
    MoveWord line[MODERN_PLIES][MODERN_PLIES];
    int lineLength[MODERN_PLIES];
    // The move a node leaves out, while the singular test asks how the
    // others do without it; 0 for none.
    MoveKey excluded[MODERN_PLIES];
    // What a draw in the tree is worth to each side to move.
    int drawValue[2];
    // Nodes spent below each root move in the running iteration, in the
    // order of the root records.
    uint64_t rootMoveNodes[MAX_ROOT_MOVES];
};
extern SEARCH_THREAD_STATE ModernThreadState modern;

// The start of a modern search, before any thread searches: the hash
// entries of earlier searches become older by one generation.
void StartModernSearch();
// The modern search's entry of the position on the board, its value
// relative to the root at searchPly (a mate keeps its distance from the
// node it was found at).
struct ModernProbe {
    bool found;
    int value;
    int bound;
    int depth;
    MoveKey move;  // 0 for none
};
ModernProbe ProbeModernHash();
// Stores the result of a search of the position on the board: where the
// tables keep it beside other positions, and which it displaces, is this
// mode's own rule.
void StoreModernHash(int value, int depth, int bound, MoveWord move);
// The permille of a sample of the entries the running search has stored.
int ModernHashFull();

// The iterative deepening of the main thread: until a mate, the time rules
// or maxDepth end it.
Iterations ModernDeepen(int maxDepth);
// A helper's iterative deepening: until the stop flag or a mate.
void ModernDeepenHelper(int helper);
// One search of the root with the window alpha .. beta at depth: the
// root records and the front of the tree's root list get each move that
// raised alpha (the lines after the best one search through it).
int ModernRootSearch(int alpha, int beta, int depth);

// The static exchange evaluation of a capture (or of any move): the
// material the mover gains when both sides go on capturing on the
// destination with their least valuable pieces, each free to stop.
int StaticExchange(MoveWord move);

// The bench depth of the modern mode: it searches deeper in fewer nodes.
constexpr int MODERN_BENCH_DEPTH = 10;
