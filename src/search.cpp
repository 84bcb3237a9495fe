#include "search.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "hash.h"
#include "learn.h"
#include "modern.h"
#include "score.h"

SEARCH_THREAD_STATE int iterationDepth{};
SEARCH_THREAD_STATE int rootMovesSearched{};
SEARCH_THREAD_STATE int inNullMove{};
SEARCH_THREAD_STATE int inReducedSearch{};
SEARCH_THREAD_STATE int nullMoveAllowed{};
SEARCH_THREAD_STATE int rootMaterial[2]{};

bool bookMovesOn = true;
bool learningOn = true;

SEARCH_THREAD_STATE TreeNode* treePool{};
SEARCH_THREAD_STATE int treeUsed{};
SEARCH_THREAD_STATE TreeNode* treeRoot{};

SEARCH_THREAD_STATE RootRecord rootRecords[MAX_ROOT_MOVES]{};
SEARCH_THREAD_STATE MoveWord rootPV[LINE_LENGTH]{};

SEARCH_THREAD_STATE MoveWord killerMove[MAX_SEARCH_PLY]{};
SEARCH_THREAD_STATE MoveWord pvMove[MAX_SEARCH_PLY]{};
SEARCH_THREAD_STATE int history[2][8][64]{};

int multiPV = 1;
MoveWord rootMoveFilter[MAX_ROOT_MOVES];
int rootMoveFilterCount;
PvLine pvLines[MAX_MULTI_PV];
int pvLineCount;
SEARCH_THREAD_STATE int selDepth{};
void (*iterationDoneHook)(int depth) = nullptr;
void (*rootMoveHook)(MoveWord move, int number) = nullptr;

namespace {

// ---------------------------------------------------------------------------
// The numbers the search decides by.

// Near the horizon (this many plies left) a node whose static value already
// reaches beta is cut at once instead of trying a null move.
constexpr int STATIC_CUTOFF_DEPTH = 2;
// The null move: not in the first plies, where a wrong cut costs the most,
// searched this much shallower than the node, and from this depth on only
// when the position minus its most valuable threatened piece still reaches
// beta (a piece en prise would make passing look better than it is).
constexpr int NULL_MOVE_MIN_PLY = 5;
constexpr int NULL_MOVE_REDUCTION = 3;
constexpr int NULL_MOVE_THREAT_DEPTH = 4;
// The futility reduction: a move that leaves the mover more than a rook's
// worth short of alpha is first searched a ply shallower with a null window,
// away from the root and with enough depth left for the saving to count.
constexpr int FUTILITY_MARGIN = 5000;
constexpr int FUTILITY_MIN_PLY = 4;
constexpr int FUTILITY_MIN_DEPTH = 3;
// A capture by a side that stood below its root balance, bringing it back to
// within this margin of it, is searched a ply deeper (in the last plies of
// the iteration only an exact return counts); it has the ply and depth
// limits of the futility reduction.
constexpr int RECAPTURE_EXTENSION_MARGIN = 5000;
// The first moves of a node are searched with the full window; the later
// ones with a null window first.
constexpr int FULL_WINDOW_MOVES = 3;
// Nodes further from the root than this many times the iteration depth are
// left to the quiescence search (unless in check).
constexpr int MAX_PLY_PER_ITERATION_DEPTH = 3;
// The learn table answers only this far from the root, so that the root and
// its first replies are always searched.
constexpr int LEARN_LOOK_MIN_PLY = 5;
// Sorting a whole group at once pays for more than this many moves: keyed
// moves, captures in the quiescence search, and the second half of the
// history group; smaller groups are selected move by move.
constexpr int SORT_KEYED_ABOVE = 30;
constexpr int SORT_CAPTURES_ABOVE = 20;
constexpr int SORT_HISTORY_HALF_ABOVE = 25;
// The history credit of a move that raised alpha: more for a new best move
// inside the window than for a cut, and more again for a mate.
constexpr int HISTORY_CREDIT_EXACT = 2;
constexpr int HISTORY_CREDIT_CUT = 1;
constexpr int HISTORY_CREDIT_MATE = 4;
// The longest line kept in a root record after its first move; the rest of
// the record's line stays zero as its end.
constexpr int ROOT_LINE_COPY_LIMIT = 95;
// Two iterations whose scores differ by less than this (under a tenth of a
// pawn) count as agreeing.
constexpr int STABLE_SCORE_MARGIN = 80;
// Being mated ends the iterations only from this depth on: the cuts and
// reductions of a shallow iteration can see a mate that a deeper one escapes.
constexpr int MATED_STOP_DEPTH = 7;

// The root moves the current root search leaves out: the moves of the
// lines already found at this depth.
SEARCH_THREAD_STATE MoveWord excludedRootMoves[MAX_MULTI_PV]{};
SEARCH_THREAD_STATE int excludedRootCount{};

}  // namespace

SearchMode runMode = SEARCH_CLASSIC;

bool RootMoveExcluded(MoveWord m) {
    for (int i = 0; i < excludedRootCount; i++)
        if (excludedRootMoves[i] == m) return true;
    return false;
}

namespace {

inline void SwapEntries(int i, int j) {
    MoveWord m = moveStack[i];
    moveStack[i] = moveStack[j];
    moveStack[j] = m;
    int k = moveKey[i];
    moveKey[i] = moveKey[j];
    moveKey[j] = k;
}

inline void SwapMoves(int i, int j) {
    MoveWord m = moveStack[i];
    moveStack[i] = moveStack[j];
    moveStack[j] = m;
}

// Brings the entry with the highest key among lo .. hi - 1 (the first one
// on ties) to lo.
inline void SelectBest(int lo, int hi) {
    int best = lo;
    for (int i = lo + 1; i < hi; i++)
        if (moveKey[i] > moveKey[best]) best = i;
    if (best != lo) SwapEntries(lo, best);
}

// The destination of the move that led here, or -1 when there was none (a
// recapture needs something to recapture).
inline int LastMoveTo() {
    MoveWord last = LastMove();
    return last ? MoveTo(last) : -1;
}

inline int CaptureKeyAfter(MoveWord m, int lastTo) {
    int key = 0;
    if (m & MOVE_CAPTURE) {
        if (m & MOVE_EN_PASSANT) {
            key = EN_PASSANT_KEY;
        } else {
            int to = MoveTo(m);
            key = pieceValue[pos.board[to]] - MoveKind(m);
            if (to == lastTo) key += RECAPTURE_KEY;
        }
    }
    if (m & MOVE_PROMOTION) key += pieceValue[MoveKind(m)];
    return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// The search tree.

void AllocateTree() {
    if (treePool) return;
    treePool = static_cast<TreeNode*>(std::malloc(TREE_POOL_SIZE * sizeof(TreeNode)));
    // Like the hash tables, the search cannot run without it.
    Assert(treePool != nullptr);
}

void EmptyTree() {
    treeUsed = 0;
    treeRoot = nullptr;
}

static TreeNode* NewTreeNode(MoveWord move, TreeNode* next) {
    if (treeUsed >= TREE_POOL_SIZE) return nullptr;
    TreeNode* node = &treePool[treeUsed++];
    node->next = next;
    node->children = nullptr;
    node->move = move;
    return node;
}

void PushRootMove(MoveWord move) {
    TreeNode* node = NewTreeNode(move, treeRoot);
    if (node) treeRoot = node;
}

static TreeNode* FindInList(TreeNode* list, MoveWord move) {
    for (; list; list = list->next)
        if (list->move == move) return list;
    return nullptr;
}

TreeNode** LocateTreeList() {
    TreeNode** list = &treeRoot;
    for (int i = pos.gamePly; i < PlyIndex(); i++) {
        TreeNode* node = FindInList(*list, pos.gameMoves[i + 1]);
        if (!node) return nullptr;
        list = &node->children;
    }
    return list;
}

void CreditMove(TreeNode** list, MoveWord move) {
    TreeNode* prev = nullptr;
    for (TreeNode* node = *list; node; prev = node, node = node->next) {
        if (node->move != move) continue;
        if (prev) {
            prev->next = node->next;
            node->next = *list;
            *list = node;
        }
        return;
    }
    TreeNode* node = NewTreeNode(move, *list);
    if (node) *list = node;
}

void EnterLine(const MoveWord* line) {
    TreeNode** list = &treeRoot;
    for (int i = 0; i < TREE_LINE_LIMIT && line[i] != 0; i++) {
        CreditMove(list, line[i]);
        // Crediting either brought the move's node to the front or found
        // no room for it.
        TreeNode* node = *list;
        if (!node || node->move != line[i]) return;
        list = &node->children;
    }
}

// ---------------------------------------------------------------------------
// Root records.

void MakeRootList() {
    std::memset(rootRecords, 0, sizeof rootRecords);
    LegalMoveList();
    for (int i = moveListStart[0]; i < moveListStart[1]; i++) {
        MoveWord m = moveStack[i];
        RootRecord& record = rootRecords[i - moveListStart[0]];
        record.move = m;
        MakeMove(m);
        record.depth = 0;
        record.value = -CachedEvaluate(-INFINITE_SCORE, INFINITE_SCORE);
        UnMakeMove(m);
    }
}

RootRecord& RootRecordOf(MoveWord move) {
    int n = moveListStart[1] - moveListStart[0];
    int found = -1;
    for (int i = 0; i < n && found < 0; i++)
        if (rootRecords[i].move == move) found = i;
    Assert(found >= 0);
    return rootRecords[found];
}

void SaveRootScore(int score, MoveWord move, int depth, const MoveWord* line) {
    RootRecord& record = RootRecordOf(move);
    record.value = score;
    record.depth = depth;
    std::memset(record.line, 0, sizeof record.line);
    record.line[0] = move;
    for (int i = 1; i <= ROOT_LINE_COPY_LIMIT && line[i] != 0; i++) record.line[i] = line[i];
    // The status lines are the main thread's: a helper's root scores only
    // order its own next iteration.
    if (!isHelperThread) PrintSearchStatus(depth, score, ElapsedTime(), AllThreadsNodes(), record.line);
}

// ---------------------------------------------------------------------------
// Move ordering.

int CaptureKey(MoveWord move) { return CaptureKeyAfter(move, LastMoveTo()); }

void HistoryInit() { std::memset(history, 0, sizeof history); }

void QSort(int lo, int hi) {
    if (lo >= hi) return;
    int pivot = moveKey[(lo + hi) / 2];
    int i = lo, j = hi;
    do {
        while (moveKey[i] > pivot) i++;
        while (moveKey[j] < pivot) j--;
        if (i <= j) {
            SwapEntries(i, j);
            i++;
            j--;
        }
    } while (i < j);
    QSort(lo, j);
    QSort(i, hi);
}

namespace {

// PICK_GATHER_KEYED: the hash move, captures, promotions, the killer and the PV
// move gather with their keys at the front of what is left.
void GatherKeyed(MovePicker* mp) {
    int p = searchPly;
    mp->killer = killerMove[p];
    mp->pv = pvMove[p];
    int lastTo = LastMoveTo();
    int g = mp->cur;
    for (int i = mp->cur; i < mp->end; i++) {
        MoveWord m = moveStack[i];
        int key = CaptureKeyAfter(m, lastTo);
        if (m == mp->hashMove) key += HASH_MOVE_KEY;
        if (m == mp->killer) key += KILLER_KEY;
        if (m == mp->pv) key += PV_MOVE_KEY;
        if (key > 0) {
            moveKey[g] = key;
            SwapMoves(i, g);
            g++;
        }
    }
    mp->end = g;
    mp->sorted = 0;
    if (g - mp->cur > SORT_KEYED_ABOVE) {
        QSort(mp->cur, g - 1);
        mp->sorted = 1;
    }
}

// PICK_GATHER_HISTORY: the remaining moves with a history credit, keyed by it.
void GatherHistory(MovePicker* mp) {
    int p = searchPly;
    const int(*credit)[64] = history[pos.side];
    int f = mp->cur;
    for (int i = mp->cur; i < moveListStart[p + 1]; i++) {
        MoveWord m = moveStack[i];
        int h = credit[MoveKind(m)][MoveTo(m)];
        if (h > 0) {
            SwapMoves(i, f);
            moveKey[f] = h;
            f++;
        }
    }
    mp->end = f;
    mp->sorted = 0;
    mp->half = mp->cur + (f - mp->cur) / 2;
}

}  // namespace

int NextMove(MovePicker* mp, MoveWord* out) {
    int p = searchPly;
    switch (mp->stage) {
        case PICK_START:
            mp->cur = moveListStart[p];
            mp->end = moveListStart[p + 1];
            mp->stage = PICK_FIND_TREE;
            [[fallthrough]];
        case PICK_FIND_TREE:
            if (mp->onTree && !inNullMove && !inReducedSearch) {
                TreeNode** list = LocateTreeList();
                mp->treeNode = list ? *list : nullptr;
            }
            mp->stage = PICK_TREE;
            [[fallthrough]];
        case PICK_TREE:
            if (mp->treeNode && mp->cur < mp->end) {
                MoveWord want = mp->treeNode->move;
                for (int j = mp->cur; j < mp->end; j++) {
                    if (moveStack[j] != want) continue;
                    mp->treeNode = mp->treeNode->next;
                    SwapEntries(mp->cur, j);
                    mp->fromTree = 1;
                    *out = moveStack[mp->cur++];
                    return 1;
                }
            }
            // The first tree move missing from the list ends the stage.
            mp->fromTree = 0;
            mp->stage = PICK_GATHER_KEYED;
            [[fallthrough]];
        case PICK_GATHER_KEYED:
            GatherKeyed(mp);
            mp->stage = PICK_KEYED;
            [[fallthrough]];
        case PICK_KEYED:
            if (mp->cur < mp->end) {
                if (!mp->sorted) SelectBest(mp->cur, mp->end);
                *out = moveStack[mp->cur++];
                return 1;
            }
            mp->stage = PICK_GATHER_HISTORY;
            [[fallthrough]];
        case PICK_GATHER_HISTORY:
            GatherHistory(mp);
            mp->stage = PICK_HISTORY;
            [[fallthrough]];
        case PICK_HISTORY:
            if (mp->cur < mp->end) {
                // Sorting pays only for the second half of a long group.
                if (mp->cur == mp->half && mp->end - mp->cur > SORT_HISTORY_HALF_ABOVE) {
                    QSort(mp->cur, mp->end - 1);
                    mp->sorted = 1;
                } else if (!mp->sorted) {
                    SelectBest(mp->cur, mp->end);
                }
                *out = moveStack[mp->cur++];
                return 1;
            }
            mp->cur = mp->end;
            mp->end = moveListStart[p + 1];
            mp->stage = PICK_REST;
            [[fallthrough]];
        case PICK_REST:
        default:
            if (mp->cur < mp->end) {
                *out = moveStack[mp->cur++];
                return 1;
            }
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Draws and the hash tables.

int DrawScan() {
    int i = PlyIndex() - 1;
    // A repetition takes four plies at least; the fifty-move rule counts
    // the plies before the set-up position too.
    if (i < 4 && PlyIndex() + pos.setupHalfmoveClock < FIFTY_MOVE_PLIES) return NO_DRAW;
    int count = 0, repeats = 0;
    bool repeatable = true;
    for (;;) {
        MoveWord m = pos.gameMoves[i + 1];
        if (m == 0 || (m & (MOVE_PROMOTION | MOVE_CAPTURE)) || MoveKind(m) == PAWN) return NO_DRAW;
        // Castling leaves the fifty-move count running, but the positions
        // before it, with the rights still there, never come back.
        if (m & MOVE_CASTLE) repeatable = false;
        count++;
        i--;
        if (count >= FIFTY_MOVE_PLIES) return FIFTY_MOVE_DRAW;
        if (i < 0) return count + pos.setupHalfmoveClock >= FIFTY_MOVE_PLIES ? FIFTY_MOVE_DRAW : NO_DRAW;
        // The key does not hold the side to move: only every second
        // position back has the same side to move as this one.
        if (repeatable && (count & 1) == 0 && pos.hashHistory[i] == pos.hashKey) {
            if (repeats == 1) return REPETITION_DRAW;
            // The root position, or one inside the search, repeated once.
            if (i >= pos.gamePly - 1) return REPETITION_DRAW;
            repeats = 1;
        }
    }
}

static inline HashEntry& EntryOfPosition() { return HashEntryOf(pos.side, pos.hashKey); }

// Asks the memory for the hash entry, the learn bucket and the evaluation
// entry of the position just reached, so that they arrive while the move is
// being judged.
static inline void PrefetchProbes(int childAlpha, int childBeta) {
    const HashEntry* e = &EntryOfPosition();
    __builtin_prefetch(e);
    __builtin_prefetch(reinterpret_cast<const char*>(e + 1) - 1);
    __builtin_prefetch(&LearnTable[pos.hashKey & 0xFFFF]);
    PrefetchCachedEvaluation(childAlpha, childBeta);
}

// A node whose children search on asks at once for the hash entries of all
// of them: the memory answers many requests at a time, and one request
// made only when a child starts arrives too late.
static void PrefetchChildEntries() {
    const HashEntry* table = hashTable[pos.xside];
    for (int i = moveListStart[searchPly]; i < moveListStart[searchPly + 1]; i++) {
        const HashEntry* e = &table[uint32_t(KeyAfter(moveStack[i])) & hashIndexMask];
        __builtin_prefetch(e);
        __builtin_prefetch(reinterpret_cast<const char*>(e + 1) - 1);
    }
}

void StoreHash(int value, int depth, int bound, MoveWord move) {
    HashEntry& e = EntryOfPosition();
    // An exact entry is worth two plies over a lower bound and four over an
    // upper one; on equal worth the newer entry wins.
    int oldBound = LoadRelaxed(e.bound);
    if (oldBound != BOUND_EMPTY && LoadRelaxed(e.depth) + 2 * oldBound > depth + 2 * bound) return;
    WriteHashEntry(e, pos.hashKey, ScoreToTable(value, searchPly), bound, depth, move);
}

// ---------------------------------------------------------------------------
// Quiescence search.

int Quies(int alpha, int beta) {
    int p = searchPly, s = pos.side, x = pos.xside;
    if (PeriodicCheck()) return 0;
    if (p > selDepth) selDepth = p;
    int standPat = CachedEvaluate(alpha, beta);
    if (standPat >= alpha) alpha = standPat;
    if (standPat >= beta) return alpha;
    if (p > STATIC_ONLY_PLY) return alpha;
    if (!GenerateCaptures()) return INFINITE_SCORE - p;
    int first = moveListStart[p], last = moveListStart[p + 1];
    if (first == last) return alpha;

    int lastTo = LastMoveTo();
    int maxVictim = -INFINITE_SCORE;
    for (int i = first; i < last; i++) {
        MoveWord m = moveStack[i];
        moveKey[i] = CaptureKeyAfter(m, lastTo);
        if ((m & MOVE_CAPTURE) && !(m & MOVE_EN_PASSANT) && pieceValue[pos.board[MoveTo(m)]] > maxVictim)
            maxVictim = pieceValue[pos.board[MoveTo(m)]];
    }
    // When even the best capture leaves the balance short of alpha, most of
    // the list will be tried: order it once instead of move by move.
    bool sorted = false;
    if (last - first > SORT_CAPTURES_ABOVE && pos.material[s] - pos.material[x] + maxVictim < alpha) {
        QSort(first, last - 1);
        sorted = true;
    }
    for (int i = first; i < last; i++) {
        if (!sorted) SelectBest(i, last);
        MoveWord m = moveStack[i];
        MakeMove(m);
        PrefetchCachedEvaluation(-beta, -alpha);
        int v = -Quies(-beta, -alpha);
        UnMakeMove(m);
        if (v >= alpha) alpha = v;
        if (alpha >= beta) return alpha;
    }
    return alpha;
}

// ---------------------------------------------------------------------------
// Alpha-beta search.

namespace {

// Search state of one node that its steps share.
struct NodeState {
    int alpha, beta, depth, inCheck, afterNull, onTree;
    int ply, side, xside;
    int threat;    // passing would get the side to move mated
    int single;    // exactly one legal evasion
    int evasions;  // number of legal evasions when in check
    int balance;   // material balance of the side to move on entry
    MoveWord* pv;
    MoveWord* childPV;
};

// The static cut-off near the horizon, or the null move above it; 1 when
// the node may return beta.
int PruneOrNullMove(NodeState& n) {
    int p = n.ply;
    if (n.depth <= STATIC_CUTOFF_DEPTH && p >= 1 && !inNullMove && !n.inCheck)
        return CachedEvaluate(n.beta - 1, n.beta) >= n.beta;
    if (!nullMoveAllowed || n.afterNull || n.inCheck || p < NULL_MOVE_MIN_PLY) return 0;
    // The most valuable threatened piece counts against passing; the
    // evaluation finds it, so it is read after the call.
    if (n.depth >= NULL_MOVE_THREAT_DEPTH) {
        int value = CachedEvaluate(-INFINITE_SCORE, INFINITE_SCORE);
        if (value - hangingValue[n.side] < n.beta) return 0;
    }
    int savedNull = inNullMove;
    inNullMove = 1;
    // This node has not generated yet: the child's list starts here.
    moveListStart[p + 1] = moveListStart[p];
    MakeMove(0);
    n.childPV[p + 1] = 0;
    int v = -Search(-n.beta, -n.beta + 1, n.depth - NULL_MOVE_REDUCTION, 0, n.childPV, 1, 0);
    UnMakeMove(0);
    inNullMove = savedNull;
    if (v >= n.beta) return 1;
    n.threat = n.beta > -MATE_BOUND && v < -MATE_BOUND;
    return 0;
}

// The side to move, in check, has no legal move (a move stack too full to
// tell counts as moves left).
bool IsCheckmate() {
    int p = searchPly;
    return LegalMoveList() && moveListStart[p + 1] == moveListStart[p];
}

// Fills the node's move list; returns 1 with *score set when the node ends
// here.
int NodeMoveList(NodeState& n, int* score) {
    int p = n.ply;
    if (p == 0) {
        *score = 0;
        return moveListStart[1] == moveListStart[0];
    }
    if (n.inCheck) {
        if (!LegalMoveList()) return *score = INFINITE_SCORE - p, 1;
        n.evasions = moveListStart[p + 1] - moveListStart[p];
        if (n.evasions == 0) return *score = p - MATED_SCORE, 1;
        n.single = n.evasions == 1;
        return 0;
    }
    if (!Generate()) return *score = INFINITE_SCORE - p, 1;
    if (moveListStart[p + 1] == moveListStart[p]) return *score = 0, 1;
    return 0;
}

// The depth of the child after move m (already made); *forcing tells
// whether the move is too forcing for the futility reduction.
int ChildDepth(const NodeState& n, MoveWord m, int givesCheck, int* forcing) {
    int p = n.ply, s = n.side, x = n.xside;
    *forcing = 0;
    if (p <= 1) return n.depth - 1;
    int e = givesCheck, f = givesCheck;
    // A pawn stepping to the seventh rank, one step from promotion.
    if (MoveKind(m) == PAWN && Row(MoveTo(m)) == (s == WHITE ? 1 : 6)) e += 1, f = 1;
    // A capture that brings the material back to the root balance.
    if ((m & MOVE_CAPTURE) && n.depth >= FUTILITY_MIN_DEPTH && p >= FUTILITY_MIN_PLY) {
        int margin = p + 1 < iterationDepth - 2 ? RECAPTURE_EXTENSION_MARGIN : 0;
        int r = rootMaterial[s] - rootMaterial[x];
        int after = pos.material[s] - pos.material[x];
        if (n.balance < r && std::abs(after - r) <= margin) e += 1;
    }
    if (n.threat) e += 1, f = 1;
    if (n.single) e += 1;
    if (e > 1) e = 1;
    int newDepth = n.depth - 1 + e;
    // Evasions near the horizon that earn nothing are searched shallower.
    if (e == 0 && n.inCheck && !inNullMove && n.depth <= 2 && n.evasions != 2) newDepth -= 1;
    *forcing = f;
    return newDepth;
}

// The child's score with the window rules of the node: full window for
// the first moves, null windows with re-search later, and a reduced look
// at moves that leave the mover far below alpha.
int SearchChild(NodeState& n, const MovePicker& mp, int moves, int newDepth, int givesCheck,
                int forcing) {
    int alpha = n.alpha, beta = n.beta, p = n.ply;
    int onTree = mp.fromTree;
    MoveWord* cpv = n.childPV;
    cpv[p + 1] = 0;
    if (mp.fromTree && moves == 1 && alpha == -INFINITE_SCORE && beta == INFINITE_SCORE)
        return -Search(-beta, -alpha, newDepth, givesCheck, cpv, 0, onTree);
    if (newDepth <= 0) return -Search(-beta, -alpha, newDepth, givesCheck, cpv, 0, onTree);
    if (p >= FUTILITY_MIN_PLY && !inNullMove && n.depth >= FUTILITY_MIN_DEPTH && !forcing &&
        -CachedEvaluate(FUTILITY_MARGIN - 1 - alpha, FUTILITY_MARGIN - alpha) <=
            alpha - FUTILITY_MARGIN) {
        int savedReduced = inReducedSearch;
        inReducedSearch = 1;
        int v = -Search(-alpha - 1, -alpha, newDepth - 1, givesCheck, cpv, 0, onTree);
        inReducedSearch = savedReduced;
        if (v <= alpha) return alpha;
        cpv[p + 1] = 0;
        return -Search(-beta, -alpha, newDepth, givesCheck, cpv, 0, onTree);
    }
    if (moves <= FULL_WINDOW_MOVES) return -Search(-beta, -alpha, newDepth, givesCheck, cpv, 0, onTree);
    int v = -Search(-alpha - 1, -alpha, newDepth, givesCheck, cpv, 0, onTree);
    if (v > alpha && v < beta) {
        cpv[p + 1] = 0;
        v = -Search(-beta, -alpha, newDepth, givesCheck, cpv, 0, onTree);
    }
    return v;
}

// Remembers the line of an improvement in the tree (not while a null-move
// or reduced search runs, whose lines are no real lines).
void UpdateTree(const NodeState& n, MoveWord m, bool inWindow) {
    if (inNullMove || inReducedSearch) return;
    TreeNode** list = LocateTreeList();
    if (!list) return;
    CreditMove(list, m);
    if (n.ply == 0 && inWindow) EnterLine(n.pv);
}

// The bookkeeping of a move that raised alpha.
void NewBestMove(NodeState& n, MoveWord m, int v) {
    int p = n.ply;
    n.alpha = v;
    MoveWord last = LastMove();
    // A recapture on the square just moved to is no killer.
    if (last == 0 || MoveTo(m) != MoveTo(last)) killerMove[p] = m;
    int inc = v < n.beta ? HISTORY_CREDIT_EXACT : HISTORY_CREDIT_CUT;
    if (v > MATE_BOUND) inc += HISTORY_CREDIT_MATE;
    int& h = history[n.side][MoveKind(m)][MoveTo(m)];
    h = h + inc < HISTORY_LIMIT ? h + inc : HISTORY_LIMIT;
    if (p == 0) SaveRootScore(v, m, n.depth, n.childPV);
    if (v < n.beta) {
        n.pv[p] = m;
        int i = p + 1;
        for (; i < STATIC_ONLY_PLY && n.childPV[i] != 0; i++) n.pv[i] = n.childPV[i];
        n.pv[i] = 0;
        pvMove[p] = m;
    }
    if (n.onTree) UpdateTree(n, m, v < n.beta);
}

}  // namespace

int Search(int alpha, int beta, int depth, int inCheck, MoveWord* pv, int afterNull, int onTree) {
    int p = searchPly;
    if (inCheck && depth <= 0)
        depth = 1;
    else if (!inCheck && MAX_PLY_PER_ITERATION_DEPTH * iterationDepth < p)
        depth = 0;
    if (depth <= 0) return Quies(alpha, beta);
    if (PeriodicCheck()) return 0;
    if (p > selDepth) selDepth = p;
    if (p > STATIC_ONLY_PLY) return CachedEvaluate(alpha, beta);
    if (p >= 1) {
        int draw = DrawScan();
        if (draw == REPETITION_DRAW) return 0;
        // A mate on the hundredth quiet ply still wins.
        if (draw == FIFTY_MOVE_DRAW) return inCheck && IsCheckmate() ? p - MATED_SCORE : 0;
    }

    if (p >= LEARN_LOOK_MIN_PLY && !inNullMove) {
        LearnNode* first = LearnTable[pos.hashKey & 0xFFFF];
        int score;
        if (first && LearnLook(depth, p, alpha, beta, &score, first)) return score;
    }

    // The hash move is only a key for the move of the node's own list that
    // it names, so an entry stored by another thread can never have a move
    // made that this position does not have.
    MoveWord hashMove = 0;
    const HashProbe e = ReadHashEntry(EntryOfPosition(), pos.hashKey);
    if (e.found) {
        hashMove = e.move;
        int value = ScoreFromTable(e.value, p);
        if (e.depth >= depth && (e.bound == BOUND_EXACT || (e.bound == BOUND_UPPER && value <= alpha) ||
                                 (e.bound == BOUND_LOWER && value >= beta)))
            return value;
    }

    MoveWord childPV[LINE_LENGTH];
    NodeState n{alpha,
                beta,
                depth,
                inCheck,
                afterNull,
                onTree,
                p,
                pos.side,
                pos.xside,
                0,
                0,
                0,
                pos.material[pos.side] - pos.material[pos.xside],
                pv,
                childPV};
    if (PruneOrNullMove(n)) return beta;
    int score;
    if (NodeMoveList(n, &score)) return score;
    if (depth >= 2) PrefetchChildEntries();

    MovePicker mp{};
    mp.onTree = onTree;
    mp.hashMove = hashMove;
    MoveWord best = 0, m;
    int moves = 0;
    while (NextMove(&mp, &m)) {
        if ((m & MOVE_CASTLE) && !LegalCastl(m)) continue;
        if (p == 0 && excludedRootCount && RootMoveExcluded(m)) continue;
        MakeMove(m);
        // A child near the horizon first evaluates with a null window at
        // its beta.
        PrefetchProbes(-n.alpha - 1, -n.alpha);
        // The evasions of a node in check were all tried for legality
        // already; other moves can only expose the king along a line.
        if (!inCheck && MoveLeftKingAttacked(m)) {
            UnMakeMove(m);
            continue;
        }
        moves++;
        if (p == 0) rootMovesSearched = moves;
        if (p == 0 && rootMoveHook && !isHelperThread) rootMoveHook(m, moves);
        int givesCheck = MoveGaveCheck(m);
        int forcing;
        int newDepth = ChildDepth(n, m, givesCheck, &forcing);
        int v = SearchChild(n, mp, moves, newDepth, givesCheck, forcing);
        UnMakeMove(m);
        if (timeUp) return 0;
        if (v > n.alpha) {
            best = m;
            NewBestMove(n, m, v);
            if (v >= beta) break;
        }
    }
    if (moves == 0) return inCheck ? p - MATED_SCORE : 0;
    if (p == 0) return n.alpha;
    int bound = best == 0 ? BOUND_UPPER : n.alpha < beta ? BOUND_EXACT : BOUND_LOWER;
    StoreHash(n.alpha, depth, bound, best);
    return n.alpha;
}

// ---------------------------------------------------------------------------
// The root driver.

namespace {

// Best static value first in the records; the tree's root list, built by
// pushing to its front, ends up lowest first.
void OrderRootMoves() {
    int base = moveListStart[0];
    int n = moveListStart[1] - base;
    for (int i = 0; i < n; i++) {
        int best = i;
        for (int j = i + 1; j < n; j++) {
            const RootRecord& a = rootRecords[j];
            const RootRecord& b = rootRecords[best];
            if (a.depth > b.depth || (a.depth == b.depth && a.value > b.value)) best = j;
        }
        if (best != i) {
            RootRecord t = rootRecords[i];
            rootRecords[i] = rootRecords[best];
            rootRecords[best] = t;
            SwapEntries(base + i, base + best);
        }
        PushRootMove(rootRecords[i].move);
    }
}

// The listed root moves alone stay in the root list and the records; a
// list that names none of the legal moves is no restriction.
bool ListedRootMove(MoveWord m) {
    for (int i = 0; i < rootMoveFilterCount; i++)
        if (rootMoveFilter[i] == m) return true;
    return false;
}

void FilterRootMoves() {
    int base = moveListStart[0];
    int n = moveListStart[1] - base;
    int kept = 0;
    for (int i = 0; i < n; i++) kept += ListedRootMove(rootRecords[i].move);
    if (kept == 0) return;
    kept = 0;
    for (int i = 0; i < n; i++) {
        if (!ListedRootMove(rootRecords[i].move)) continue;
        rootRecords[kept] = rootRecords[i];
        moveStack[base + kept] = moveStack[base + i];
        moveKey[base + kept] = moveKey[base + i];
        kept++;
    }
    for (int i = kept; i < n; i++) rootRecords[i] = RootRecord{};
    moveListStart[1] = base + kept;
}

// The tables the lines after the best one are searched on, kept from one
// iteration to the next: searched on the best line's own tables they would
// change what its next iteration finds.
struct LineTables {
    HashEntry* hash[2];
    uint64_t hashEntries;  // of each of hash[], the main tables' when allocated
    int history[2][8][64];
    MoveWord killer[MAX_SEARCH_PLY];
    MoveWord pv[MAX_SEARCH_PLY];
    TreeNode* pool;
    int used;
    TreeNode* root;
    bool ready;  // cleared for this search, the root moves in its tree
};
LineTables otherLines;

void SwapLineTables() {
    LineTables& t = otherLines;
    std::swap(hashTable[WHITE], t.hash[WHITE]);
    std::swap(hashTable[BLACK], t.hash[BLACK]);
    std::swap(history, t.history);
    std::swap(killerMove, t.killer);
    std::swap(pvMove, t.pv);
    std::swap(treePool, t.pool);
    std::swap(treeUsed, t.used);
    std::swap(treeRoot, t.root);
}

// Allocated on the first search that wants more than one line; false when
// the memory is not there (only the best line is searched then).
bool PrepareLineTables() {
    LineTables& t = otherLines;
    if (t.ready) return true;
    // The main tables were resized since: these follow them.
    if (t.hashEntries != hashEntryCount) {
        for (int side = WHITE; side <= BLACK; side++) {
            FreeHashTable(t.hash[side], t.hashEntries);
            t.hash[side] = nullptr;
        }
        t.hashEntries = hashEntryCount;
    }
    for (int side = WHITE; side <= BLACK; side++) {
        if (!t.hash[side]) t.hash[side] = AllocateHashTable(t.hashEntries);
        if (!t.hash[side]) return false;
    }
    if (!t.pool) t.pool = static_cast<TreeNode*>(std::malloc(TREE_POOL_SIZE * sizeof(TreeNode)));
    if (!t.pool) return false;
    SwapLineTables();
    for (int side = WHITE; side <= BLACK; side++)
        std::memset(static_cast<void*>(hashTable[side]), 0, hashEntryCount * sizeof(HashEntry));
    HistoryInit();
    std::memset(killerMove, 0, sizeof killerMove);
    std::memset(pvMove, 0, sizeof pvMove);
    EmptyTree();
    // The root list in the order the best line's tree started from.
    for (int i = 0; i < moveListStart[1] - moveListStart[0]; i++) PushRootMove(rootRecords[i].move);
    SwapLineTables();
    t.ready = true;
    return true;
}

// What the lines after the best one must leave as they found it: the root
// records, the order of the root list, the last status line's score.
struct RootSnapshot {
    RootRecord records[MAX_ROOT_MOVES];
    MoveWord moves[MAX_ROOT_MOVES];
    int keys[MAX_ROOT_MOVES];
};
RootSnapshot rootSnapshot;

// The lines 2 .. multiPV of the iteration of this depth, pvLines[0] being
// the best line's: each is the best root move outside the lines above it,
// searched with a window whose top is the score of the line above, so that
// no line scores above the one before it.
void SearchOtherLines(int depth) {
    int base = moveListStart[0];
    int n = moveListStart[1] - base;
    int want = multiPV < n ? multiPV : n;
    if (want <= 1 || !PrepareLineTables()) return;
    RootSnapshot& saved = rootSnapshot;
    std::memcpy(saved.records, rootRecords, size_t(n) * sizeof(RootRecord));
    std::memcpy(saved.moves, &moveStack[base], size_t(n) * sizeof(MoveWord));
    std::memcpy(saved.keys, &moveKey[base], size_t(n) * sizeof(int));
    int savedScore = rootScore;
    bool savedStatus = statusLinesOn;
    auto savedHook = rootMoveHook;
    statusLinesOn = false;
    rootMoveHook = nullptr;
    SwapLineTables();
    for (int k = 1; k < want; k++) {
        excludedRootMoves[k - 1] = pvLines[k - 1].line[0];
        excludedRootCount = k;
        int above = pvLines[k - 1].score;
        static MoveWord pv[LINE_LENGTH];
        std::memset(pv, 0, sizeof pv);
        int v = runMode == SEARCH_MODERN ? ModernRootSearch(-INFINITE_SCORE, above + 1, depth)
                                         : Search(-INFINITE_SCORE, above + 1, depth, Check(), pv, 0, 1);
        if (timeUp) break;
        // The move that raised alpha last is at the front of the root list.
        const RootRecord& found = RootRecordOf(treeRoot->move);
        PvLine& line = pvLines[k];
        line.depth = depth;
        line.lowerBound = v > above;
        line.score = v > above ? above : v;
        std::memcpy(line.line, found.line, sizeof line.line);
        pvLineCount = k + 1;
    }
    excludedRootCount = 0;
    SwapLineTables();
    std::memcpy(rootRecords, saved.records, size_t(n) * sizeof(RootRecord));
    std::memcpy(&moveStack[base], saved.moves, size_t(n) * sizeof(MoveWord));
    std::memcpy(&moveKey[base], saved.keys, size_t(n) * sizeof(int));
    rootScore = savedScore;
    statusLinesOn = savedStatus;
    rootMoveHook = savedHook;
}

}  // namespace

void CompleteIteration(int depth) {
    const RootRecord& best = RootRecordOf(treeRoot->move);
    PvLine& first = pvLines[0];
    first.score = best.value;
    first.depth = depth;
    first.lowerBound = false;
    std::memcpy(first.line, best.line, sizeof first.line);
    pvLineCount = 1;
    if (multiPV > 1) SearchOtherLines(depth);
    if (iterationDoneHook) iterationDoneHook(depth);
}

namespace {

// The searching thread's own evaluation tables, ordering tables, root list
// and tree; returns the number of root moves.
int PrepareThread() {
    InitEvaluate();
    HistoryInit();
    std::memset(killerMove, 0, sizeof killerMove);
    std::memset(pvMove, 0, sizeof pvMove);
    MakeRootList();
    if (rootMoveFilterCount > 0) FilterRootMoves();
    selDepth = 0;
    excludedRootCount = 0;
    int n = moveListStart[1] - moveListStart[0];
    if (n == 0) return 0;
    AllocateTree();
    EmptyTree();
    OrderRootMoves();
    return n;
}

// Clock, counters and the hash tables (the classic search starts on empty
// ones, the modern keeps them but when the mode changed), then the main
// thread's own preparation; returns the number of root moves.
int PrepareSearch() {
    StartSearchClock();
    bool modeChanged = runMode != searchMode;
    runMode = searchMode;
    if (runMode == SEARCH_CLASSIC || modeChanged) ClearHash();
    if (runMode == SEARCH_MODERN) StartModernSearch();
    stretchWholeGame = runMode == SEARCH_MODERN;
    pvLineCount = 0;
    otherLines.ready = false;
    return PrepareThread();
}

void PrepareIterations() {
    rootMaterial[WHITE] = pos.material[WHITE];
    rootMaterial[BLACK] = pos.material[BLACK];
    nullMoveAllowed = pos.pieceCount[WHITE][QUEEN] && pos.pieceCount[BLACK][QUEEN];
    std::memset(rootPV, 0, sizeof rootPV);
}

// Iterative deepening from depth 2 (1 when that is the limit) until a
// mate, the time rules or maxDepth end it.
Iterations Deepen(int maxDepth) {
    Iterations done{0, 0};
    if (StopSearch()) return done;
    int prev = 0;
    for (int d = maxDepth < 2 ? 1 : 2;; d++) {
        iterationDepth = d;
        rootMovesSearched = 0;
        int s = Search(-INFINITE_SCORE, INFINITE_SCORE, d, Check(), rootPV, 0, 1);
        if (!timeUp) {
            done = {s, d};
            CompleteIteration(d);
        }
        if (s > MATE_BOUND) break;
        if (s < -MATE_BOUND && d >= MATED_STOP_DEPTH) break;
        if (!MayStartIteration(d > 2 && std::abs(prev - s) < STABLE_SCORE_MARGIN)) break;
        prev = s;
        if (d + 1 > maxDepth) break;
        if (StopSearch()) break;
    }
    return done;
}

// ---------------------------------------------------------------------------
// The helper threads.

// The root position of the running search, as the main thread left it
// before the helpers started.
Position helperRoot;

// Helper n skips some depths on a pattern of its own, so that the helpers
// spread over neighbouring depths instead of all searching the one the main
// thread searches.
constexpr int SKIP_PATTERNS = 20;
constexpr int skipSize[SKIP_PATTERNS] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int skipPhase[SKIP_PATTERNS] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

bool HelperSkipsDepth(int helper, int depth) {
    int i = (helper - 1) % SKIP_PATTERNS;
    return ((depth + skipPhase[i]) / skipSize[i]) % 2 != 0;
}

// A helper's iterative deepening: until the stop flag or a mate. It plays
// no move, so neither the time rules nor a depth limit concern it: in the
// main thread's last iteration, a helper that stopped at the same depth
// would leave it alone for the longest part of the search.
void DeepenHelper(int helper) {
    for (int d = 2; d <= MAX_ITERATION_DEPTH; d++) {
        if (HelperSkipsDepth(helper, d)) continue;
        iterationDepth = d;
        int s = Search(-INFINITE_SCORE, INFINITE_SCORE, d, Check(), rootPV, 0, 1);
        if (timeUp || std::abs(s) > MATE_BOUND) break;
    }
}

void FreeTree() {
    std::free(treePool);
    treePool = nullptr;
}

void HelperSearch(int helper) {
    CopyPosition(pos, helperRoot);
    searchPly = 0;
    searchNodes = 0;
    if (PrepareThread() > 0) {
        PrepareIterations();
        if (runMode == SEARCH_MODERN)
            ModernDeepenHelper(helper);
        else
            DeepenHelper(helper);
    }
    ReportHelperNodes();
    FreeTree();
}

// The helpers of a search from the current position, the main thread's
// root, which it has prepared.
void StartSearchHelpers() {
    // The lines after the best one are searched on tables of their own,
    // swapped in for the shared ones: the helpers would follow the swap.
    int count = multiPV > 1 ? 0 : searchThreads - 1;
    if (count > 0) CopyPosition(helperRoot, pos);
    StartHelpers(HelperSearch, count);
}

// The main thread's iterations with the helpers beside them; the helpers
// end with them.
Iterations DeepenOnAllThreads(int maxDepth) {
    StartSearchHelpers();
    Iterations done = runMode == SEARCH_MODERN ? ModernDeepen(maxDepth) : Deepen(maxDepth);
    StopHelpers();
    return done;
}

}  // namespace

int SearchMove(SearchResult* result, int maxDepth) {
    std::memset(result, 0, sizeof *result);
    srand15(uint32_t(std::time(nullptr)));
    if (PrepareSearch() == 0) return 0;

    int d = 20 - (pos.gamePly < 12 ? pos.gamePly : 12);
    if (bookMovesOn && rand15() % d != 1) {
        MoveWord book = MoveFromLib(moveListStart[0], moveListStart[1] - 1);
        if (book) {
            result->words[CHOSEN_MOVE_WORD] = book;
            result->fromBook = true;
            return 1;
        }
    }

    PrepareIterations();
    SetSearchLimits(pos.gamePly);
    DeepenOnAllThreads(maxDepth);

    // The learn table keeps what the search found for the move it plays:
    // the score of its last status line and that line's depth.
    result->words[CHOSEN_MOVE_WORD] = treeRoot->move;
    const RootRecord& chosen = RootRecordOf(treeRoot->move);
    result->ponderMove = chosen.line[1];
    // A search that still ponders may be for a move the opponent does not
    // play: it learns only once its move is played.
    result->learnPending = pondering;
    if (learningOn && !pondering) {
        SaveSearchResult(chosen.value, chosen.depth);
        TryLearn();
    }
    return 1;
}

void LearnSearchResult(const SearchResult& result) {
    if (!learningOn || !result.learnPending) return;
    const RootRecord& chosen = RootRecordOf(result.words[CHOSEN_MOVE_WORD]);
    SaveSearchResult(chosen.value, chosen.depth);
    TryLearn();
}

int SearchFixedDepth(int depth, FixedDepthResult* result) {
    *result = FixedDepthResult{0, 0, 0, 0};
    if (PrepareSearch() == 0) return 0;
    PrepareIterations();
    // Only depth and mates end the search.
    SetUnlimitedSearch();
    Iterations done = DeepenOnAllThreads(depth);
    *result = FixedDepthResult{treeRoot->move, done.score, done.depth, AllThreadsNodes()};
    return 1;
}

// ---------------------------------------------------------------------------
// The bench.

const char* const BENCH_POSITIONS[BENCH_POSITION_COUNT] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/ppp2ppp/4pn2/3p2B1/2PP4/2N5/PP2PPPP/R2QKBNR b KQkq - 3 4",
    "r1bqk2r/pppp1ppp/5n2/4b3/4P3/P1N5/1PP2PPP/R1BQKB1R w KQkq - 0 5",
    "r3k2r/ppp1pp1p/2nqb1pn/3p4/4P3/2PP4/PP1NBPPP/R2QK1NR w KQkq - 1 5",
    // Middlegames.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14",
    "4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24",
    "r3qbrk/6p1/2b2pPp/p3pP1Q/PpPpP2P/3P1B2/2PB3K/R5R1 w - - 16 42",
    "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "2r4r/1p4k1/1Pnp4/3Qb1pq/8/4BpPp/5P2/2RR1BK1 w - - 0 42",
    "r3kbbr/pp1n1p1P/3ppnp1/q5N1/1P1pP3/P1N1B3/2P1QP2/R3KB1R b KQkq b3 0 17",
    "1r4k1/4ppb1/2n1b1qp/pB4p1/1n1BP1P1/7P/2PNQPK1/3RN3 w - - 8 29",
    "3r4/ppq1ppkp/4bnp1/2pN4/2P1P3/1P4P1/PQ3PBP/R4K2 b - - 2 20",
    "r1b2k1r/5n2/p4q2/1ppn1Pp1/3pp1p1/NP2P3/P1PPBK2/1RQN2R1 w - - 0 22",
    "3r1rk1/1pp1pn1p/p1n1q1p1/3p4/Q3P3/2P5/PP1NBPPP/4RRK1 w - - 0 12",
    "r4rk1/4Rp2/6p1/1p1p1bNp/p1qP3P/2P1Q3/P4PP1/4R1K1 b - - 0 1",
    // Tactics.
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - - 0 1",
    "r1bqr1k1/pp1p1ppp/2p5/8/3N1Q2/P2BB3/1PP2PPP/R3K2n b Q - 1 12",
    "r4qk1/6r1/1p4p1/2ppBbN1/1p5Q/P7/2P3PP/5RK1 w - - 2 25",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    // Endgames.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54",
    "6k1/1R3p2/6p1/2Bp3p/3P2q1/P7/1P2rQ1K/5R2 b - - 4 44",
    "8/6pk/2b1Rp2/3r4/1R1B2PP/P5K1/8/2r5 b - - 16 42",
    "8/p2B4/PkP5/4p1pK/4Pb1p/5P2/8/8 w - - 29 68",
    "r7/6k1/1p6/2pp1p2/7Q/8/p1P2K1P/8 w - - 0 32",
    "8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1",
    "8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124",
    "8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1",
    "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
};

int ReadBenchDepth(const char* arg) {
    int depth = arg ? std::atoi(arg) : searchMode == SEARCH_MODERN ? MODERN_BENCH_DEPTH : BENCH_DEPTH;
    if (depth >= 2 && depth <= MAX_ITERATION_DEPTH) return depth;
    std::fprintf(stderr, "bench: depth must lie between 2 and %d\n", MAX_ITERATION_DEPTH);
    return 0;
}

bool ReadBenchSetup(const char* threadsArg, const char* hashArg) {
    int threads = threadsArg ? std::atoi(threadsArg) : MIN_SEARCH_THREADS;
    int megabytes = hashArg ? std::atoi(hashArg) : DEFAULT_HASH_MEGABYTES;
    if (threads < MIN_SEARCH_THREADS || threads > MAX_SEARCH_THREADS) {
        std::fprintf(stderr, "bench: threads must lie between %d and %d\n", MIN_SEARCH_THREADS,
                     MAX_SEARCH_THREADS);
        return false;
    }
    if (megabytes < MIN_HASH_MEGABYTES || megabytes > MAX_HASH_MEGABYTES) {
        std::fprintf(stderr, "bench: hash must lie between %d and %d MB\n", MIN_HASH_MEGABYTES,
                     MAX_HASH_MEGABYTES);
        return false;
    }
    if (!ResizeHash(megabytes)) {
        std::fprintf(stderr, "bench: no memory for %d MB of hash tables\n", megabytes);
        return false;
    }
    SetSearchThreads(threads);
    return true;
}

int RunBench(int depth, BenchResult* result) {
    *result = BenchResult{0, 0, 0};
    bool savedStatus = statusLinesOn;
    statusLinesOn = false;
    auto start = std::chrono::steady_clock::now();
    for (int index = 0; index < BENCH_POSITION_COUNT; index++) {
        const char* fen = BENCH_POSITIONS[index];
        if (!SetUpPosition(fen)) {
            std::fprintf(stderr, "bench: position %d does not load: %s\n", index + 1, fen);
            statusLinesOn = savedStatus;
            return 0;
        }
        FixedDepthResult r;
        char text[8] = "-";
        if (SearchFixedDepth(depth, &r)) MoveToStr(r.move, text);
        std::printf("%2d depth %2d move %-6s score %7d nodes %llu\n", index + 1, r.depth, text,
                    ShownScore(r.score), static_cast<unsigned long long>(r.nodes));
        result->nodes += r.nodes;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    result->ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    result->nps = result->ms > 0 ? result->nodes * 1000 / uint64_t(result->ms) : 0;
    statusLinesOn = savedStatus;
    return 1;
}
