// The root driver, alpha-beta search, move ordering, quiescence search,
// the search control values, the search tree and the root records.
#pragma once

#include <algorithm>
#include <cstdint>

#include "genmov.h"
#include "timer.h"
#include "utils.h"

// What the root driver hands back: the last word is the chosen move.
constexpr int SEARCH_RESULT_WORDS = 104;
constexpr int CHOSEN_MOVE_WORD = SEARCH_RESULT_WORDS - 1;
struct SearchResult {
    MoveWord words[SEARCH_RESULT_WORDS];
    // The book chose the move: no search ran, and rootScore is still the
    // score of an earlier one.
    bool fromBook;
    // The reply the chosen move's line expects (0: the line ends there).
    MoveWord ponderMove;
    // The search ended while it still pondered: it learned nothing, which
    // LearnSearchResult makes up for once its move is played.
    bool learnPending;
};

// ---------------------------------------------------------------------------
// Scores: from the side to move's point of view, a pawn is 1000.

// The bound of the root window; 1,000,000 - searchPly is the score of a
// position in which the side to move could capture the enemy king.
constexpr int INFINITE_SCORE = 1000000;
// searchPly - MATED_SCORE is the score of being checkmated.
constexpr int MATED_SCORE = 999999;
// The root score of a move that checkmates at once.
constexpr int MATE_IN_ONE_SCORE = MATED_SCORE - 1;
// Scores beyond this, either way, announce a mate.
constexpr int MATE_BOUND = 999900;

// A mate score counts its plies from the root of the search. A table (the
// hash tables, the learn table) keeps it counted from the position it was
// stored for, so that a hit at another ply reads the same distance to the
// mate: add the node's ply on the way in, take it off on the way out.
constexpr int ScoreToTable(int score, int ply) {
    return score > MATE_BOUND ? score + ply : score < -MATE_BOUND ? score - ply : score;
}
constexpr int ScoreFromTable(int score, int ply) {
    return score > MATE_BOUND ? score - ply : score < -MATE_BOUND ? score + ply : score;
}

// The moves to the mate a score announces: N for a mate in N, -N for
// being mated in N, 0 for no mate. A mate for the side to move ends after
// an odd number of plies, one against it after an even number.
constexpr int MateMoves(int score) {
    if (score > MATE_BOUND) return (MATED_SCORE - score + 1) / 2;
    if (score < -MATE_BOUND) return -std::max((MATED_SCORE + score + 1) / 2, 1);
    return 0;
}
// The score of a status line, one pawn = 100: the tenths of the search's
// score plus its last digit; a mate in N shows 100000 + N, being mated in
// N shows -100000 - N, as GUIs read it.
constexpr int MATE_SHOWN = 100000;
constexpr int ShownScore(int score) {
    int moves = MateMoves(score);
    if (moves != 0) return moves > 0 ? MATE_SHOWN + moves : -MATE_SHOWN + moves;
    return score / 10 + score % 10;
}

constexpr int MAX_ITERATION_DEPTH = 90;
constexpr int MAX_ROOT_MOVES = 400;
constexpr int LINE_LENGTH = 100;
// Beyond this ply a node is only evaluated statically.
constexpr int STATIC_ONLY_PLY = 96;

// ---------------------------------------------------------------------------
// Search control, reset at the start of every search (the clock and the
// node count are the timer's).

extern SEARCH_THREAD_STATE int iterationDepth;
// The root moves the running iteration has entered so far (for the
// interface's status reports).
extern SEARCH_THREAD_STATE int rootMovesSearched;
extern SEARCH_THREAD_STATE int inNullMove;       // a null-move search runs above this node
extern SEARCH_THREAD_STATE int inReducedSearch;  // a futility-reduced search runs above this node
extern SEARCH_THREAD_STATE int nullMoveAllowed;
extern SEARCH_THREAD_STATE int rootMaterial[2];

// The move that led to the current node; 0 at the start of the game record
// and after a null move.
inline MoveWord LastMove() {
    int i = PlyIndex();
    return i == 0 ? 0 : pos.gameMoves[i];
}

// ---------------------------------------------------------------------------
// The search tree: for each position along the paths of earlier
// improvements, the moves that raised alpha there, most recent first.

struct TreeNode {
    TreeNode* next;      // the next move of the same list
    TreeNode* children;  // the moves that raised alpha after this one
    MoveWord move;
};

constexpr int TREE_POOL_SIZE = 10000;
// The longest line entered at the root.
constexpr int TREE_LINE_LIMIT = 80;

extern SEARCH_THREAD_STATE TreeNode* treePool;
extern SEARCH_THREAD_STATE int treeUsed;
extern SEARCH_THREAD_STATE TreeNode* treeRoot;

void AllocateTree();
void EmptyTree();
void PushRootMove(MoveWord move);
// The list of the current node (its head's address), or nullptr when the
// path from the root leaves the tree.
TreeNode** LocateTreeList();
// Moves the node of move to the front of list, making one if needed.
void CreditMove(TreeNode** list, MoveWord move);
// Enters a 0-terminated line, line[0] being the root move.
void EnterLine(const MoveWord* line);

// ---------------------------------------------------------------------------
// Root records.

struct RootRecord {
    int value;
    int depth;
    MoveWord line[LINE_LENGTH];
    MoveWord move;
};

extern SEARCH_THREAD_STATE RootRecord rootRecords[MAX_ROOT_MOVES];
extern SEARCH_THREAD_STATE MoveWord rootPV[LINE_LENGTH];

void MakeRootList();
// The record of a legal root move.
RootRecord& RootRecordOf(MoveWord move);
void SaveRootScore(int score, MoveWord move, int depth, const MoveWord* line);

// ---------------------------------------------------------------------------
// Move ordering.

extern SEARCH_THREAD_STATE MoveWord killerMove[MAX_SEARCH_PLY];
extern SEARCH_THREAD_STATE MoveWord pvMove[MAX_SEARCH_PLY];
extern SEARCH_THREAD_STATE int history[2][8][64];

constexpr int HISTORY_LIMIT = 1000000;
constexpr int HASH_MOVE_KEY = 20000;
constexpr int KILLER_KEY = 1990;
constexpr int PV_MOVE_KEY = 990;
constexpr int EN_PASSANT_KEY = 2000;
constexpr int RECAPTURE_KEY = 5000;

// The stages of NextMove, in the order it goes through them.
enum PickStage {
    PICK_START,           // take the node's list
    PICK_FIND_TREE,       // find the node's moves in the search tree
    PICK_TREE,            // the tree's moves, in the tree's order
    PICK_GATHER_KEYED,    // key the hash move, captures, promotions, killer and PV move
    PICK_KEYED,           // those, highest key first
    PICK_GATHER_HISTORY,  // key the remaining moves with a history credit
    PICK_HISTORY,         // those, highest credit first
    PICK_REST,            // the remaining moves in list order
};

struct MovePicker {
    PickStage stage;
    int cur;
    int end;
    int sorted;
    int fromTree;       // the move handed out last came from the tree
    int onTree;         // set by the caller
    MoveWord hashMove;  // set by the caller
    MoveWord killer;
    MoveWord pv;
    int half;
    TreeNode* treeNode;
};

int CaptureKey(MoveWord move);
int NextMove(MovePicker* picker, MoveWord* out);
void QSort(int lo, int hi);
void HistoryInit();

// ---------------------------------------------------------------------------
// The searches.

// What the moves behind the current node make of it: a repetition, or
// the hundredth ply in a row without a pawn move or a capture (counted on
// from the set-up position's halfmove clock).
constexpr int NO_DRAW = 0;
constexpr int REPETITION_DRAW = 1;
constexpr int FIFTY_MOVE_DRAW = 2;
int DrawScan();
void StoreHash(int value, int depth, int bound, MoveWord move);
int Quies(int alpha, int beta);
int Search(int alpha, int beta, int depth, int inCheck, MoveWord* pv, int afterNull, int onTree);
// The engine's move in the current position: a book move or a searched one,
// the search ending by the clock's limits, a mate, or maxDepth.
int SearchMove(SearchResult* result, int maxDepth = MAX_ITERATION_DEPTH);

// What a front-end may switch off (the xboard loop keeps both on): moves
// from the book, and learning, which records each search's result in the
// learn table, shifts book weights and has the learn file written after
// each move.
extern bool bookMovesOn;
extern bool learningOn;

// The learning SearchMove leaves out after a search that ended while it
// pondered, for its move (the position and the root records unchanged).
void LearnSearchResult(const SearchResult& result);

// ---------------------------------------------------------------------------
// What analysing front-ends ask of the root driver.

// The number of best root moves found at each depth, each with its own
// line and score; 1, the default, is the plain search. The best line is
// searched exactly as with 1; the others run after it on tables of their
// own (hash tables, ordering tables and tree), so they cannot change it.
constexpr int MAX_MULTI_PV = 64;
extern int multiPV;

// The root moves a search may choose from; none listed: all of them.
extern MoveWord rootMoveFilter[MAX_ROOT_MOVES];
extern int rootMoveFilterCount;

// The lines of the last completed iteration, best first.
struct PvLine {
    int score;
    int depth;
    // The move scored above the line before it, which was searched
    // first: score is that line's and only a lower bound of its own.
    bool lowerBound;
    MoveWord line[LINE_LENGTH];
};
extern PvLine pvLines[MAX_MULTI_PV];
extern int pvLineCount;

// The deepest ply a node of this thread's search was reached at.
extern SEARCH_THREAD_STATE int selDepth;

// Called after each completed iteration, with pvLines filled, and before
// each root move of the best line's search (its number in the iteration
// from 1); nullptr: nothing.
extern void (*iterationDoneHook)(int depth);
extern void (*rootMoveHook)(MoveWord move, int number);

// For tools and tests: the search of the current position as SearchMove
// runs it, but to a fixed depth, without book, clock or learning.
struct FixedDepthResult {
    MoveWord move;
    int score;  // of the last completed iteration
    int depth;  // that iteration's depth
    uint64_t nodes;
};
int SearchFixedDepth(int depth, FixedDepthResult* result);

// ---------------------------------------------------------------------------
// What the iterative deepening of each search mode shares with the root
// driver.

struct Iterations {
    int score;  // of the last iteration that ran to its end
    int depth;
};
// The end of an iteration that ran to its end: its lines (the best one
// is the record of the front of the tree's root list), the lines after it
// and the front-end told.
void CompleteIteration(int depth);
// The root moves the lines after the best one leave out: those of the
// lines above.
bool RootMoveExcluded(MoveWord m);

// ---------------------------------------------------------------------------
// The bench: a fixed list of positions searched to a fixed depth as
// SearchFixedDepth searches them. Its node total is the search's
// signature; both builds must give the same total.

constexpr int BENCH_DEPTH = 7;
constexpr int BENCH_POSITION_COUNT = 38;
extern const char* const BENCH_POSITIONS[BENCH_POSITION_COUNT];

struct BenchResult {
    uint64_t nodes;
    int64_t ms;
    uint64_t nps;
};
// Searches every bench position, printing one line for each on standard
// output; returns 0 (with a message on standard error) when a position
// does not load. Status lines are off while it runs.
int RunBench(int depth, BenchResult* result);
// The depth a bench command line names (BENCH_DEPTH without one); 0, with a
// message on standard error, when the search cannot run to it.
int ReadBenchDepth(const char* arg);
// The threads and the hash megabytes a bench command line names after the
// depth (one thread and the default tables without them), set for the
// bench; false, with a message on standard error, for a value out of
// bounds or tables the system cannot give.
bool ReadBenchSetup(const char* threadsArg, const char* hashArg);
