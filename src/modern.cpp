#include "modern.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hash.h"
#include "score.h"
#include "timer.h"
#include "utils.h"

SearchMode searchMode = SEARCH_CLASSIC;
SEARCH_THREAD_STATE ModernThreadState modern{};

bool SetSearchModeByName(const char* name) {
    for (int i = 0; i < SEARCH_MODE_COUNT; i++) {
        if (strcasecmp(name, SEARCH_MODE_NAMES[i]) != 0) continue;
        searchMode = SearchMode(i);
        return true;
    }
    return false;
}

namespace {

// ---------------------------------------------------------------------------
// The numbers the modern search decides by (a pawn is 1000).

struct ModernTuning {
    int aspirationDepth;   // iterations from this depth on start in a window around the last score
    int aspirationWindow;  // its half width at first; it widens by half again at each failure
    int nullMinDepth;      // a null move is tried from this depth on, when the static value reaches beta
    int nullBase;          // it is searched this many plies shallower than a move would be,
    int nullDepthDivisor;  // one more for each this many plies of depth,
    int nullEvalDivisor;   // and one more for each this much of static value above beta,
    int nullEvalMax;       // up to this many more for the value
    int nullMinPieces;     // and only for a side with this many pieces besides pawns and king
    int historyMax;        // the bound of a history credit, either way
    int historyBonusMax;   // a cut by a quiet move credits it depth squared times 32, up to this
    int lmrMinDepth;       // late quiet moves are first searched shallower from this depth on,
    int lmrBase100;        // by (this + ln depth * ln moves * 100 / lmrDivisor100) / 100 plies,
    int lmrDivisor100;     // (the divisor of that product, times 100)
    int lmrHistoryDivisor;  // one ply less for each this much history credit (more for a debit)
    int rfpMaxDepth;        // up to this depth a node whose static value is beyond beta
    int rfpMargin;          // by this much per ply (one ply less when improving) returns it
    int lmpBase;  // at most (this + depth squared) quiet moves are tried (half when not improving)
    int futilityMaxDepth;     // up to this depth quiet moves are passed over
    int futilityBase;         // when the static value plus this
    int futilityPerPly;       // and this per ply of depth does not reach alpha
    int seePruneMaxDepth;     // up to this depth captures are passed over
    int seePrunePerPly;       // that lose more than this per ply of depth in the exchange
    int singularMinDepth;     // from this depth on the hash move may be singular:
    int singularMargin;       // no other move reaches its value less this much per ply
    int probCutMinDepth;      // from this depth on a capture may cut the node
    int probCutMargin;        // when it reaches beta plus this
    int probCutReduction;     // in a search this many plies shallower
    int iirMinDepth;          // a node with no hash move is searched a ply shallower from this depth on
    int checkExtensionPlies;  // a check that keeps its material is searched a ply deeper up to this many times the iteration depth from the root
    int softPercent;          // an iteration starts only before this percentage of the budget is gone,
    int changePercent;  // this much more for the best move changing in the last iteration (half as much the one before),
    int dropPercent;  // this much more when the score fell by a pawn or more since the iteration before,
    int standOutPercent;  // this much less when the best move took this share of the root's nodes
    int standOutShare;    // (that share, in percent)
    int contempt;  // a draw is worth this much less than even to the side a game's move is searched for
};

constexpr ModernTuning TUNE = {
    .aspirationDepth = 5,
    .aspirationWindow = 150,
    .nullMinDepth = 3,
    .nullBase = 3,
    .nullDepthDivisor = 4,
    .nullEvalDivisor = 2000,
    .nullEvalMax = 3,
    .nullMinPieces = 2,
    .historyMax = 16384,
    .historyBonusMax = 1600,
    .lmrMinDepth = 3,
    .lmrBase100 = 100,
    .lmrDivisor100 = 200,
    .lmrHistoryDivisor = 16384,
    .rfpMaxDepth = 7,
    .rfpMargin = 700,
    .lmpBase = 3,
    .futilityMaxDepth = 8,
    .futilityBase = 1000,
    .futilityPerPly = 1000,
    .seePruneMaxDepth = 6,
    .seePrunePerPly = 1000,
    .singularMinDepth = 8,
    .singularMargin = 20,
    .probCutMinDepth = 5,
    .probCutMargin = 1800,
    .probCutReduction = 4,
    .iirMinDepth = 4,
    .checkExtensionPlies = 2,
    .softPercent = 100,
    .changePercent = 60,
    .dropPercent = 50,
    .standOutPercent = 40,
    .standOutShare = 90,
    .contempt = 200,
};

// The keys of move ordering, highest first.
constexpr int HASH_MOVE_ORDER = 1 << 30;
constexpr int CAPTURE_ORDER = 1 << 28;
constexpr int KILLER_ORDER = 1 << 27;  // the first killer one above
constexpr int COUNTER_ORDER = 1 << 26;
// Captures that lose material in the exchange come after the quiet moves.
constexpr int BAD_CAPTURE_ORDER = -(1 << 26);
// The most quiet moves a node remembers trying, for the history's malus.
constexpr int QUIETS_REMEMBERED = 64;

// ---------------------------------------------------------------------------
// The hash tables.

// The modern search lays out the tables' memory as its own: an entry is
// one 64-bit word, read and written whole, so that a thread never takes the
// fields of two stores for one entry, and four entries make a cluster in
// which a position may stand anywhere. That fits three entries in the
// space of one of the classic search's, whose layout is left as it is (a
// change of mode clears the tables).
using PackedEntry = uint64_t;
constexpr int CLUSTER_ENTRIES = 4;
struct Cluster {
    PackedEntry entry[CLUSTER_ENTRIES];
};

// The fields of an entry, from its low bit: the key's top 16 bits (the
// cluster comes from its low word), the move, the value, the depth, the
// bound and the generation of the search that stored it.
struct EntryField {
    int shift, bits;
};
constexpr EntryField KEY_FIELD{0, 16};
constexpr EntryField MOVE_FIELD{16, 17};
constexpr EntryField VALUE_FIELD{33, 18};
constexpr EntryField DEPTH_FIELD{51, 7};
constexpr EntryField BOUND_FIELD{58, 2};
constexpr EntryField GENERATION_FIELD{60, 4};

constexpr uint64_t FieldOf(PackedEntry e, EntryField f) {
    return (e >> f.shift) & ((uint64_t(1) << f.bits) - 1);
}
constexpr PackedEntry FieldWord(uint64_t v, EntryField f) {
    return (v & ((uint64_t(1) << f.bits) - 1)) << f.shift;
}

uint64_t KeyCheck(uint64_t key) { return key >> (64 - KEY_FIELD.bits); }

// The generation of the entries the running search stores.
int hashGeneration;
constexpr int GENERATION_COUNT = 1 << GENERATION_FIELD.bits;

// Values in 18 bits: a mate keeps its distance to the edge, anything else
// is held within the range below the mates (no real position comes near).
constexpr int VALUE_EDGE = (1 << (VALUE_FIELD.bits - 1)) - 1;
constexpr int MATE_CODES = INFINITE_SCORE - MATE_BOUND;
constexpr int LARGEST_PLAIN_VALUE = VALUE_EDGE - MATE_CODES;

constexpr int PackValue(int v) {
    if (v > MATE_BOUND) return VALUE_EDGE - (INFINITE_SCORE - v);
    if (v < -MATE_BOUND) return -VALUE_EDGE + (INFINITE_SCORE + v);
    return v > LARGEST_PLAIN_VALUE    ? LARGEST_PLAIN_VALUE
           : v < -LARGEST_PLAIN_VALUE ? -LARGEST_PLAIN_VALUE
                                      : v;
}
constexpr int UnpackValue(uint64_t field) {
    int v = int(field);
    if (v > VALUE_EDGE) v -= 1 << VALUE_FIELD.bits;
    if (v > LARGEST_PLAIN_VALUE) return INFINITE_SCORE - (VALUE_EDGE - v);
    if (v < -LARGEST_PLAIN_VALUE) return -INFINITE_SCORE + (VALUE_EDGE + v);
    return v;
}
constexpr int LARGEST_DEPTH = (1 << DEPTH_FIELD.bits) - 1;

Cluster* ClusterOf(uint64_t key) {
    uint64_t clusters = hashEntryCount * sizeof(HashEntry) / sizeof(Cluster);
    auto* table = reinterpret_cast<Cluster*>(hashTable[pos.side]);
    return &table[(uint64_t(uint32_t(key)) * clusters) >> 32];
}

bool OfThisSearch(PackedEntry e) { return int(FieldOf(e, GENERATION_FIELD)) == hashGeneration; }

// What an entry is worth keeping, when a store needs its place: its depth,
// and nothing beside any entry of this search when it is of an earlier one;
// an empty entry least of all.
int EntryWorth(PackedEntry e) {
    if (FieldOf(e, BOUND_FIELD) == BOUND_EMPTY) return -3 * LARGEST_DEPTH;
    int depth = int(FieldOf(e, DEPTH_FIELD));
    return OfThisSearch(e) ? depth : depth - 2 * LARGEST_DEPTH;
}

}  // namespace

// Destination, origin and kind (bits 0-14), and the castling flags brought
// down from bits 27-28 to 15-16.
MoveKey KeyOfMove(MoveWord m) { return MoveKey((m & 0x7FFF) | ((m & MOVE_CASTLE) >> 12)); }

ModernProbe ProbeModernHash() {
    const Cluster* cluster = ClusterOf(pos.hashKey);
    uint64_t check = KeyCheck(pos.hashKey);
    for (int i = 0; i < CLUSTER_ENTRIES; i++) {
        PackedEntry e = LoadRelaxed(cluster->entry[i]);
        int bound = int(FieldOf(e, BOUND_FIELD));
        if (bound == BOUND_EMPTY || FieldOf(e, KEY_FIELD) != check) continue;
        return ModernProbe{true, ScoreFromTable(UnpackValue(FieldOf(e, VALUE_FIELD)), searchPly), bound,
                           int(FieldOf(e, DEPTH_FIELD)), MoveKey(FieldOf(e, MOVE_FIELD))};
    }
    return ModernProbe{false, 0, BOUND_EMPTY, 0, 0};
}

// A store goes to the position's own entry of the cluster, where a deeper
// bound of this search stays unless this one is exact; otherwise to the
// entry worth least.
void StoreModernHash(int value, int depth, int bound, MoveWord move) {
    Cluster* cluster = ClusterOf(pos.hashKey);
    uint64_t check = KeyCheck(pos.hashKey);
    MoveKey key = move ? KeyOfMove(move) : 0;
    PackedEntry* slot = nullptr;
    for (int i = 0; i < CLUSTER_ENTRIES && !slot; i++) {
        PackedEntry old = LoadRelaxed(cluster->entry[i]);
        if (FieldOf(old, BOUND_FIELD) == BOUND_EMPTY || FieldOf(old, KEY_FIELD) != check) continue;
        slot = &cluster->entry[i];
        if (key == 0) key = MoveKey(FieldOf(old, MOVE_FIELD));
        if (bound != BOUND_EXACT && depth + 2 < int(FieldOf(old, DEPTH_FIELD)) && OfThisSearch(old))
            return;
    }
    if (!slot) {
        slot = &cluster->entry[0];
        for (int i = 1; i < CLUSTER_ENTRIES; i++)
            if (EntryWorth(LoadRelaxed(cluster->entry[i])) < EntryWorth(LoadRelaxed(*slot)))
                slot = &cluster->entry[i];
    }
    if (depth > LARGEST_DEPTH) depth = LARGEST_DEPTH;
    PackedEntry e = FieldWord(check, KEY_FIELD) | FieldWord(key, MOVE_FIELD) |
                    FieldWord(uint64_t(PackValue(ScoreToTable(value, searchPly))), VALUE_FIELD) |
                    FieldWord(uint64_t(depth), DEPTH_FIELD) | FieldWord(uint64_t(bound), BOUND_FIELD) |
                    FieldWord(uint64_t(hashGeneration), GENERATION_FIELD);
    StoreRelaxed(*slot, e);
}

// From a sample at the start of both tables (the keys spread the entries
// evenly), as the classic count is taken.
int ModernHashFull() {
    constexpr int SAMPLE_CLUSTERS = HASHFULL_SAMPLE_ENTRIES / CLUSTER_ENTRIES;
    int used = 0;
    for (int side = WHITE; side <= BLACK; side++) {
        const auto* table = reinterpret_cast<const Cluster*>(hashTable[side]);
        for (int i = 0; i < SAMPLE_CLUSTERS; i++)
            for (const PackedEntry& word : table[i].entry) {
                PackedEntry e = LoadRelaxed(word);
                used += FieldOf(e, BOUND_FIELD) != BOUND_EMPTY && OfThisSearch(e);
            }
    }
    return used * 1000 / (2 * SAMPLE_CLUSTERS * CLUSTER_ENTRIES);
}

namespace {

// ---------------------------------------------------------------------------
// The static exchange evaluation.

constexpr uint64_t Bit(int square) { return uint64_t(1) << square; }

// The pieces that could take on a square, were nothing in their way: each
// side's, cheapest first (in the order of the piece list where they are
// worth the same), and the squares every piece stands on.
struct ExchangeCandidates {
    int8_t square[2][16];
    int count[2];
    uint64_t occupied;
};

// The attack tables' test, with a slider's line left to LineOpen.
bool MayAttack(int from, int to) {
    int kind = pos.board[from], index = DiffIndex(from, to);
    if (!((attackMask[index] >> kind) & 1)) return false;
    return IsSlider(kind) || Attack(kind, pos.color[from], from, to, index);
}

ExchangeCandidates CandidatesFor(int to) {
    ExchangeCandidates c{};
    for (int colour = WHITE; colour <= BLACK; colour++) {
        for (int slot = pos.firstSlot[colour]; slot <= pos.lastSlot[colour]; slot++) {
            int sq = pos.pieceList[slot];
            if (sq < 0) continue;
            c.occupied |= Bit(sq);
            if (sq == to || !MayAttack(sq, to)) continue;
            int n = c.count[colour]++;
            int value = pieceValue[pos.board[sq]];
            for (; n > 0 && pieceValue[pos.board[c.square[colour][n - 1]]] > value; n--)
                c.square[colour][n] = c.square[colour][n - 1];
            c.square[colour][n] = int8_t(sq);
        }
    }
    return c;
}

// Whether nothing of occupied stands between a slider on from and to.
bool LineOpen(int from, int to, uint64_t occupied) {
    int step = attackStep[DiffIndex(from, to)];  // in 0x88 steps, from to towards from
    for (int t = To88(to) + step;; t += step) {
        int sq = From88(t);
        if (sq == from) return true;
        if (occupied & Bit(sq)) return false;
    }
}

// The square of colour's least valuable candidate still among occupied
// that attacks to, or -1.
int LeastValuableAttacker(const ExchangeCandidates& c, int colour, int to, uint64_t occupied) {
    for (int i = 0; i < c.count[colour]; i++) {
        int sq = c.square[colour][i];
        if (!(occupied & Bit(sq))) continue;
        if (!IsSlider(pos.board[sq]) || LineOpen(sq, to, occupied)) return sq;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Move ordering.

int CaptureOrder(MoveWord m) {
    int victim = (m & MOVE_EN_PASSANT) ? PAWN : pos.board[MoveTo(m)];
    int key = 8 * victim - pos.board[MoveFrom(m)];
    if (m & MOVE_PROMOTION) key += 8 * MoveKind(m);
    return key;
}

bool IsQuiet(MoveWord m) { return !(m & (MOVE_CAPTURE | MOVE_PROMOTION)); }

// A capture of a piece worth as much as the capturer never loses.
bool LosesExchange(MoveWord m) {
    if (!(m & MOVE_EN_PASSANT) && pieceValue[pos.board[MoveTo(m)]] >= pieceValue[pos.board[MoveFrom(m)]])
        return false;
    return StaticExchange(m) < 0;
}

// The counter-move slot of the move that led here, or nullptr after a
// null move and at the start of the game record.
MoveWord* CounterSlot() {
    MoveWord last = LastMove();
    if (last == 0) return nullptr;
    int to = MoveTo(last);
    return &modern.counterMove[pos.xside][pos.board[to]][to];
}

int& HistoryOf(MoveWord m) { return modern.history[pos.side][MoveFrom(m)][MoveTo(m)]; }

// Moves the credit toward the bound of the bonus's sign, the faster the
// further it is from it: old credit fades as new credit comes.
void AddHistory(int& h, int bonus) { h += bonus - h * std::abs(bonus) / TUNE.historyMax; }

// The piece on a square, its colour and kind in one index.
int PieceCode(int sq) { return 8 * pos.color[sq] + pos.board[sq]; }

// The continuation table a move (not yet made) opens for the two plies
// after it.
ContinuationTable* ContinuationOf(MoveWord m) {
    return &modern.continuation[PieceCode(MoveFrom(m))][MoveTo(m)];
}

// The credit of a quiet move (not yet made) by itself and after the moves
// one and two plies before it.
int QuietHistory(MoveWord m) {
    int piece = PieceCode(MoveFrom(m)), to = MoveTo(m);
    int h = HistoryOf(m);
    for (int back = 0; back < 2; back++)
        if (ContinuationTable* table = modern.continuationAt[searchPly + 1 - back])
            h += (*table)[piece][to];
    return h;
}

void AddQuietHistory(MoveWord m, int bonus) {
    AddHistory(HistoryOf(m), bonus);
    int piece = PieceCode(MoveFrom(m)), to = MoveTo(m);
    for (int back = 0; back < 2; back++) {
        ContinuationTable* table = modern.continuationAt[searchPly + 1 - back];
        if (!table) continue;
        int h = (*table)[piece][to];
        AddHistory(h, bonus);
        (*table)[piece][to] = int16_t(h);
    }
}

// Keys every move of the node's list: the hash move, captures and
// promotions by victim and attacker, the killers, the counter-move, then
// quiet moves by history. Whether a capture loses the exchange is judged
// only when it comes up (see PickOrderedMove).
void OrderMoves(MoveKey hashMove) {
    int p = searchPly;
    const MoveWord* killers = modern.killers[p];
    MoveWord* counterSlot = CounterSlot();
    MoveWord counter = counterSlot ? *counterSlot : 0;
    for (int i = moveListStart[p]; i < moveListStart[p + 1]; i++) {
        MoveWord m = moveStack[i];
        int key;
        if (KeyOfMove(m) == hashMove)
            key = HASH_MOVE_ORDER;
        else if (!IsQuiet(m))
            key = CAPTURE_ORDER + CaptureOrder(m);
        else if (m == killers[0])
            key = KILLER_ORDER + 1;
        else if (m == killers[1])
            key = KILLER_ORDER;
        else if (m == counter)
            key = COUNTER_ORDER;
        else
            key = QuietHistory(m);
        moveKey[i] = key;
    }
}

// A quiet move cut the node: it becomes the first killer and the
// counter-move, its history gains and that of the quiet moves tried
// before it loses.
void CreditQuietCut(MoveWord m, int depth, const MoveWord* tried, int triedCount) {
    int p = searchPly;
    MoveWord* killers = modern.killers[p];
    if (killers[0] != m) killers[1] = killers[0], killers[0] = m;
    if (MoveWord* slot = CounterSlot()) *slot = m;
    int bonus = 32 * depth * depth;
    if (bonus > TUNE.historyBonusMax) bonus = TUNE.historyBonusMax;
    AddQuietHistory(m, bonus);
    for (int i = 0; i < triedCount; i++) AddQuietHistory(tried[i], -bonus);
}

// The reduction of a late move by depth and by the number of the move
// (both up to 63).
struct ReductionTable {
    int plies[64][64];
};

ReductionTable MakeReductionTable() {
    ReductionTable t{};
    for (int d = 1; d < 64; d++)
        for (int m = 1; m < 64; m++)
            t.plies[d][m] = int(
                (TUNE.lmrBase100 + std::log(d) * std::log(m) * 100 * 100 / TUNE.lmrDivisor100) / 100);
    return t;
}

int LateMoveReduction(int depth, int moves) {
    static const ReductionTable table = MakeReductionTable();
    return table.plies[depth < 63 ? depth : 63][moves < 63 ? moves : 63];
}

// A check just made (m) that does not lose material in the exchange on
// its destination: judged on the position before it.
bool SafeCheck(MoveWord m) {
    UnMakeMove(m);
    bool safe = !LosesExchange(m);
    MakeMove(m);
    return safe;
}

// The entry of i .. end - 1 with the highest key, brought to i.
MoveWord PickMove(int i, int end) {
    int best = i;
    for (int j = i + 1; j < end; j++)
        if (moveKey[j] > moveKey[best]) best = j;
    if (best != i) {
        std::swap(moveStack[i], moveStack[best]);
        std::swap(moveKey[i], moveKey[best]);
    }
    return moveStack[i];
}

bool IsUnjudgedCapture(int key) { return key >= CAPTURE_ORDER - 64 && key < HASH_MOVE_ORDER; }

// The next move of i .. end - 1 by its key. A capture that loses the
// exchange goes behind the quiet moves when it comes up: most nodes cut
// before the exchanges of their later captures need working out.
MoveWord PickOrderedMove(int i, int end) {
    for (;;) {
        MoveWord m = PickMove(i, end);
        if (!IsUnjudgedCapture(moveKey[i]) || !LosesExchange(m)) return m;
        moveKey[i] = BAD_CAPTURE_ORDER + CaptureOrder(m);
    }
}

// ---------------------------------------------------------------------------
// The searches.

// Asks the memory for the hash entry and the evaluation entry of the
// position just reached, so that they arrive while the move is judged.
void PrefetchEntries(int childAlpha, int childBeta) {
    // A cluster is 32 bytes, and the tables are aligned: one line.
    __builtin_prefetch(ClusterOf(pos.hashKey));
    PrefetchCachedEvaluation(childAlpha, childBeta);
}

// A static value that no position has: the side to move was in check.
constexpr int NO_EVAL = -INFINITE_SCORE;

// Two pieces besides pawns and the king at least: with fewer, passing
// may be the best move (zugzwang), and the null move lies.
bool HasPieces(int side) {
    const int* count = pos.pieceCount[side];
    return count[KNIGHT] + count[BISHOP] + count[ROOK] + count[QUEEN] >= TUNE.nullMinPieces;
}

int Search(int alpha, int beta, int depth, int inCheck, bool cutNode);

// The null move: passing, searched shallower with a null window at beta;
// a score at beta still stands for the node (it is returned, or NO_EVAL).
int NullMoveScore(int beta, int depth, int eval) {
    int extra = (eval - beta) / TUNE.nullEvalDivisor;
    int r = TUNE.nullBase + depth / TUNE.nullDepthDivisor +
            (extra < TUNE.nullEvalMax ? extra : TUNE.nullEvalMax);
    int p = searchPly;
    // This node has not generated yet: the child's list starts here.
    moveListStart[p + 1] = moveListStart[p];
    modern.continuationAt[p + 2] = nullptr;
    MakeMove(0);
    int v = -Search(-beta, -beta + 1, depth - 1 - r, 0, false);
    UnMakeMove(0);
    if (timeUp || v < beta) return NO_EVAL;
    // A mate found by passing proves nothing.
    return v > MATE_BOUND ? beta : v;
}

// A draw found in the tree: the side the search plays for avoids it while
// it keeps a fair game, the other side seeks it.
int DrawValue() { return modern.drawValue[pos.side]; }

void ClearLine(int p) { modern.lineLength[p] = p; }

void ExtendLine(int p, MoveWord m) {
    modern.line[p][p] = m;
    int n = modern.lineLength[p + 1];
    for (int i = p + 1; i < n && i < MODERN_PLIES; i++) modern.line[p][i] = modern.line[p + 1][i];
    modern.lineLength[p] = n > p + 1 ? n : p + 1;
}

int QSearch(int alpha, int beta, int inCheck) {
    int p = searchPly;
    ClearLine(p);
    if (PeriodicCheck()) return 0;
    if (p > selDepth) selDepth = p;
    if (p >= STATIC_ONLY_PLY) return CachedEvaluate(alpha, beta);

    ModernProbe e = ProbeModernHash();
    if (e.found && (e.bound == BOUND_EXACT || (e.bound == BOUND_LOWER && e.value >= beta) ||
                    (e.bound == BOUND_UPPER && e.value <= alpha)))
        return e.value;

    int alphaIn = alpha;
    int best = -INFINITE_SCORE;
    if (inCheck) {
        if (!LegalMoveList()) return INFINITE_SCORE - p;
        if (moveListStart[p + 1] == moveListStart[p]) return p - MATED_SCORE;
    } else {
        best = CachedEvaluate(alpha, beta);
        if (best >= beta) return best;
        if (best > alpha) alpha = best;
        if (!GenerateCaptures()) return INFINITE_SCORE - p;
    }
    OrderMoves(e.move);
    MoveWord bestMove = 0;
    int end = moveListStart[p + 1];
    for (int i = moveListStart[p]; i < end; i++) {
        MoveWord m = PickOrderedMove(i, end);
        // The captures that lose the exchange come last, and the stand-pat
        // value is better than any of them.
        if (!inCheck && moveKey[i] < 0) break;
        MakeMove(m);
        PrefetchEntries(-beta, -alpha);
        if (!inCheck && MoveLeftKingAttacked(m)) {
            UnMakeMove(m);
            continue;
        }
        int v = -QSearch(-beta, -alpha, MoveGaveCheck(m));
        UnMakeMove(m);
        if (timeUp) return 0;
        if (v > best) {
            best = v;
            if (v > alpha) {
                alpha = v;
                bestMove = m;
                if (v >= beta) break;
            }
        }
    }
    int bound = best >= beta ? BOUND_LOWER : best > alphaIn ? BOUND_EXACT : BOUND_UPPER;
    StoreModernHash(best, 0, bound, bestMove);
    return best;
}

// A capture that wins well beyond beta in a shallow search would most
// likely do so in the full one too: the node cuts on it (the value, or
// NO_EVAL). Only captures whose exchange can reach that far are tried,
// each first in the quiescence search.
int ProbCutScore(int beta, int depth, int eval, const ModernProbe& e) {
    int probBeta = beta + TUNE.probCutMargin;
    if (e.found && e.depth >= depth - TUNE.probCutReduction + 1 && e.value < probBeta) return NO_EVAL;
    int p = searchPly;
    if (!GenerateCaptures()) return INFINITE_SCORE - p;
    OrderMoves(e.move);
    int end = moveListStart[p + 1];
    for (int i = moveListStart[p]; i < end; i++) {
        MoveWord m = PickOrderedMove(i, end);
        if (moveKey[i] < 0) break;
        if (StaticExchange(m) < probBeta - eval) continue;
        modern.continuationAt[p + 2] = ContinuationOf(m);
        MakeMove(m);
        if (MoveLeftKingAttacked(m)) {
            UnMakeMove(m);
            continue;
        }
        int givesCheck = MoveGaveCheck(m);
        int v = -QSearch(-probBeta, -probBeta + 1, givesCheck);
        if (v >= probBeta && !timeUp)
            v = -Search(-probBeta, -probBeta + 1, depth - TUNE.probCutReduction, givesCheck, false);
        UnMakeMove(m);
        if (timeUp) return NO_EVAL;
        if (v >= probBeta) {
            StoreModernHash(v, depth - TUNE.probCutReduction + 1, BOUND_LOWER, m);
            return v;
        }
    }
    return NO_EVAL;
}

// The root's line after move m: m and the child's line.
void RootLine(MoveWord m, MoveWord* line) {
    std::memset(line, 0, LINE_LENGTH * sizeof(MoveWord));
    line[0] = m;
    int n = modern.lineLength[1];
    for (int i = 1; i < n && i < LINE_LENGTH - 1; i++) line[i] = modern.line[1][i];
}

// Bookkeeping at the root for a move that raised alpha: its record, the
// status line, and the front of the tree's root list, where the root
// driver finds the move to play.
void NewRootBest(MoveWord m, int v, int depth) {
    MoveWord line[LINE_LENGTH];
    RootLine(m, line);
    SaveRootScore(v, m, depth, line);
    CreditMove(&treeRoot, m);
}

int Search(int alpha, int beta, int depth, int inCheck, bool cutNode) {
    int p = searchPly;
    bool pvNode = beta - alpha > 1;
    ClearLine(p);
    if (depth <= 0) return QSearch(alpha, beta, inCheck);
    if (PeriodicCheck()) return 0;
    if (p > selDepth) selDepth = p;
    if (p >= STATIC_ONLY_PLY) return CachedEvaluate(alpha, beta);
    bool root = p == 0;
    if (!root) {
        int draw = DrawScan();
        if (draw == REPETITION_DRAW) return DrawValue();
        if (draw == FIFTY_MOVE_DRAW)
            return inCheck && LegalMoveList() && moveListStart[p + 1] == moveListStart[p]
                       ? p - MATED_SCORE
                       : DrawValue();
        // No mate found from here is shorter than one at the next ply.
        int mated = p - MATED_SCORE, mating = MATED_SCORE - p - 1;
        if (alpha < mated) alpha = mated;
        if (beta > mating) beta = mating;
        if (alpha >= beta) return alpha;
    }

    MoveKey excluded = modern.excluded[p];
    ModernProbe e = ProbeModernHash();
    MoveKey hashMove = e.found ? e.move : 0;
    if (root && treeRoot) hashMove = KeyOfMove(treeRoot->move);
    // A PV node takes only a mate proven to the end from the tables: any
    // other hit would cut its line short. The entry of a node that leaves
    // a move out is that of the whole node.
    if (e.found && e.depth >= depth && !excluded &&
        (!pvNode ? e.bound == BOUND_EXACT || (e.bound == BOUND_LOWER && e.value >= beta) ||
                       (e.bound == BOUND_UPPER && e.value <= alpha)
                 : !root && e.bound == BOUND_EXACT && std::abs(e.value) > MATE_BOUND))
        return e.value;

    int eval = inCheck ? NO_EVAL : CachedEvaluate(-INFINITE_SCORE, INFINITE_SCORE);
    modern.staticEval[p] = eval;
    // The evaluation counts material on the board: the most valuable piece
    // of the side to move under threat is not yet lost, but the cuts by
    // the static value must not take it for safe.
    int hanging = inCheck ? 0 : hangingValue[pos.side];
    // The static value rose since the side to move last moved (unknown in
    // the first two plies): pruning may trust it more, reductions less.
    bool improving = p < 2 || (eval != NO_EVAL && modern.staticEval[p - 2] != NO_EVAL &&
                               eval > modern.staticEval[p - 2]);
    // A hash entry whose bound lies beyond the static value on its own
    // side is a better guess of what the node is worth.
    if (eval != NO_EVAL && e.found && !excluded && std::abs(e.value) < MATE_BOUND &&
        (e.bound == BOUND_EXACT || (e.bound == BOUND_LOWER && e.value > eval) ||
         (e.bound == BOUND_UPPER && e.value < eval)))
        eval = e.value;
    if (!pvNode && !inCheck && !root && !excluded) {
        if (depth <= TUNE.rfpMaxDepth && eval - hanging - TUNE.rfpMargin * (depth - improving) >= beta &&
            eval < MATE_BOUND)
            return eval;
        if (depth >= TUNE.nullMinDepth && eval - hanging >= beta && LastMove() != 0 &&
            std::abs(beta) < MATE_BOUND && HasPieces(pos.side)) {
            int v = NullMoveScore(beta, depth, eval);
            if (timeUp) return 0;
            if (v != NO_EVAL) return v;
        }
        if (depth >= TUNE.probCutMinDepth && std::abs(beta) < MATE_BOUND) {
            int v = ProbCutScore(beta, depth, eval, e);
            if (timeUp) return 0;
            if (v != NO_EVAL) return v;
        }
    }

    // A node the tables know no move for is searched a ply shallower: its
    // first search is mostly there to find one.
    if (hashMove == 0 && depth >= TUNE.iirMinDepth && !excluded) depth--;

    // The singular test: when the hash move is known to reach a value and
    // no other move comes near it in a shallower search, the hash move is
    // searched a ply deeper; when others reach beta too, the node cuts.
    bool singular = false;
    if (!root && !excluded && depth >= TUNE.singularMinDepth && hashMove != 0 && e.depth >= depth - 3 &&
        e.bound != BOUND_UPPER && std::abs(e.value) < MATE_BOUND &&
        p < TUNE.checkExtensionPlies * iterationDepth) {
        int singularBeta = e.value - TUNE.singularMargin * depth;
        modern.excluded[p] = hashMove;
        int v = Search(singularBeta - 1, singularBeta, (depth - 1) / 2, inCheck, cutNode);
        modern.excluded[p] = 0;
        if (timeUp) return 0;
        if (v < singularBeta)
            singular = true;
        else if (singularBeta >= beta)
            return singularBeta;
    }

    if (!root) {
        if (inCheck ? !LegalMoveList() : !Generate()) return INFINITE_SCORE - p;
        if (moveListStart[p + 1] == moveListStart[p]) return inCheck ? p - MATED_SCORE : DrawValue();
    }
    OrderMoves(hashMove);

    int alphaIn = alpha;
    int best = -INFINITE_SCORE;
    MoveWord bestMove = 0;
    int moves = 0;
    MoveWord quiets[QUIETS_REMEMBERED];
    int quietCount = 0;
    if (p + 1 < MODERN_PLIES) modern.killers[p + 1][0] = modern.killers[p + 1][1] = 0;
    int end = moveListStart[p + 1];
    for (int i = moveListStart[p]; i < end; i++) {
        MoveWord m = PickOrderedMove(i, end);
        if (root && RootMoveExcluded(m)) continue;
        if (KeyOfMove(m) == excluded) continue;
        if ((m & MOVE_CASTLE) && !root && !LegalCastl(m)) continue;
        // Near the leaves, a capture that loses much in the exchange is
        // passed over once a move has kept the node from being lost.
        if (!root && !inCheck && depth <= TUNE.seePruneMaxDepth && moveKey[i] < 0 && !IsQuiet(m) &&
            best > -MATE_BOUND && StaticExchange(m) < -TUNE.seePrunePerPly * depth)
            continue;
        uint64_t nodesBefore = searchNodes;
        int moveHistory = IsQuiet(m) ? QuietHistory(m) : 0;
        modern.continuationAt[p + 2] = ContinuationOf(m);
        MakeMove(m);
        PrefetchEntries(-alpha - 1, -alpha);
        if (!inCheck && !root && MoveLeftKingAttacked(m)) {
            UnMakeMove(m);
            continue;
        }
        int givesCheck = MoveGaveCheck(m);
        // Near the leaves, late quiet moves and quiet moves that leave the
        // static value far below alpha are passed over, once a move has
        // kept the node from being lost.
        if (!root && !inCheck && !givesCheck && IsQuiet(m) && best > -MATE_BOUND &&
            (quietCount >= (TUNE.lmpBase + depth * depth) / (2 - improving) ||
             (depth <= TUNE.futilityMaxDepth &&
              eval + TUNE.futilityBase + TUNE.futilityPerPly * depth <= alpha))) {
            UnMakeMove(m);
            continue;
        }
        moves++;
        if (root) {
            rootMovesSearched = moves;
            if (rootMoveHook && !isHelperThread) rootMoveHook(m, moves);
        }
        int newDepth = depth - 1;
        if (singular && KeyOfMove(m) == hashMove)
            newDepth++;
        else if (givesCheck && p < TUNE.checkExtensionPlies * iterationDepth && SafeCheck(m))
            newDepth++;
        int v;
        if (moves == 1) {
            v = -Search(-beta, -alpha, newDepth, givesCheck, !pvNode && !cutNode);
        } else {
            int r = 0;
            if (depth >= TUNE.lmrMinDepth && IsQuiet(m) && !inCheck && !givesCheck &&
                moves > 1 + pvNode) {
                r = LateMoveReduction(depth, moves);
                r -= pvNode;
                r += !improving;
                // A node expected to cut: its late moves are expected to fail.
                r += cutNode;
                if (moveKey[i] >= COUNTER_ORDER) r -= 1;
                // A move of a piece of the threatened kind may be the one
                // that saves it.
                if (hanging && pieceValue[pos.board[MoveTo(m)]] == hanging) r -= 1;
                r -= moveHistory / TUNE.lmrHistoryDivisor;
                if (r > newDepth - 1) r = newDepth - 1;
                if (r < 0) r = 0;
            }
            v = -Search(-alpha - 1, -alpha, newDepth - r, givesCheck, true);
            if (r > 0 && v > alpha) v = -Search(-alpha - 1, -alpha, newDepth, givesCheck, !cutNode);
            if (v > alpha && v < beta) v = -Search(-beta, -alpha, newDepth, givesCheck, false);
        }
        UnMakeMove(m);
        if (timeUp) return 0;
        if (root) modern.rootMoveNodes[&RootRecordOf(m) - rootRecords] += searchNodes - nodesBefore;
        if (v > best) {
            best = v;
            if (v > alpha) {
                bestMove = m;
                ExtendLine(p, m);
                if (root) NewRootBest(m, v, depth);
                if (v >= beta) {
                    if (IsQuiet(m)) CreditQuietCut(m, depth, quiets, quietCount);
                    break;
                }
                alpha = v;
            }
        }
        if (IsQuiet(m) && quietCount < QUIETS_REMEMBERED) quiets[quietCount++] = m;
    }
    if (moves == 0) return root || excluded ? alpha : inCheck ? p - MATED_SCORE : DrawValue();
    int bound = best >= beta ? BOUND_LOWER : best > alphaIn ? BOUND_EXACT : BOUND_UPPER;
    if (!root && !excluded) StoreModernHash(best, depth, bound, bestMove);
    return best;
}

// One iteration in aspiration windows around the last score, widened on
// each failure until the score falls inside.
int AspirationSearch(int depth, int last) {
    int delta = TUNE.aspirationWindow;
    int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE;
    if (depth >= TUNE.aspirationDepth && std::abs(last) < MATE_BOUND) {
        alpha = last - delta;
        beta = last + delta;
    }
    for (;;) {
        int v = ModernRootSearch(alpha, beta, depth);
        if (timeUp) return v;
        if (v <= alpha && alpha > -INFINITE_SCORE) {
            beta = (alpha + beta) / 2;
            alpha = v - delta > -INFINITE_SCORE ? v - delta : -INFINITE_SCORE;
        } else if (v >= beta && beta < INFINITE_SCORE) {
            beta = v + delta < INFINITE_SCORE ? v + delta : INFINITE_SCORE;
        } else {
            return v;
        }
        delta += delta / 2;
        if (delta > 4 * TUNE.aspirationWindow * 8) alpha = -INFINITE_SCORE, beta = INFINITE_SCORE;
    }
}

// A mate this many plies away is exact once the depth is beyond it.
bool MateSettled(int score, int depth) {
    return std::abs(score) > MATE_BOUND && MATED_SCORE - std::abs(score) < depth;
}

// What the time rules remember from one iteration to the next.
struct TimeState {
    MoveWord best;
    int changes;    // the best move changed: 2 in the last iteration, 1 in the one before
    int scores[2];  // of the last two iterations, the latest first
    int iterations;
};

// The nodes the root's best move took in the iteration, as a percentage
// of the root's.
int BestMoveShare() {
    uint64_t all = 0, best = 0;
    int n = moveListStart[1] - moveListStart[0];
    for (int i = 0; i < n; i++) {
        all += modern.rootMoveNodes[i];
        if (rootRecords[i].move == treeRoot->move) best = modern.rootMoveNodes[i];
    }
    return all > 0 ? int(best * 100 / all) : 0;
}

// Whether another iteration may start after one that scored score: within
// a soft limit of the budget that grows when the best move changes or the
// score falls, and shrinks when one move stands out (the hard limit is
// the clock's, checked at every node).
bool SoftTimeLeft(TimeState& t, int score) {
    MoveWord best = treeRoot->move;
    t.changes = t.changes / 2 + (t.iterations > 0 && best != t.best ? 2 : 0);
    t.best = best;
    bool dropped = t.iterations >= 2 && score <= t.scores[1] - 1000;
    t.scores[1] = t.scores[0];
    t.scores[0] = score;
    t.iterations++;
    if (searchToLimit || pondering || noSearchLimit) return true;
    int percent =
        TUNE.softPercent + TUNE.changePercent * t.changes / 2 + (dropped ? TUNE.dropPercent : 0);
    if (BestMoveShare() >= TUNE.standOutShare) percent -= TUNE.standOutPercent * TUNE.softPercent / 100;
    // A budget of nothing (the clock's rule for a control that leaves too
    // little) lets the search run to the first clock reading.
    return double(ElapsedTime()) * 100 <= double(searchBudget) * percent;
}

}  // namespace

int StaticExchange(MoveWord move) {
    int from = MoveFrom(move), to = MoveTo(move);
    ExchangeCandidates candidates = CandidatesFor(to);
    uint64_t occupied = candidates.occupied & ~Bit(from);
    int captured = pos.board[to];
    if (move & MOVE_EN_PASSANT) {
        captured = PAWN;
        occupied &= ~Bit(to - pawnDir[pos.side]);
    }
    // gain[d]: what the side making the d-th capture wins if it stops
    // there, the later captures left out.
    int gain[32];
    int d = 0;
    gain[0] = pieceValue[captured];
    int onSquare = pieceValue[pos.board[from]];
    for (int side = pos.xside; d < 31; side ^= 1) {
        int sq = LeastValuableAttacker(candidates, side, to, occupied);
        if (sq < 0) break;
        d++;
        gain[d] = onSquare - gain[d - 1];
        onSquare = pieceValue[pos.board[sq]];
        occupied &= ~Bit(sq);
    }
    // Each side captures only when it gains by it.
    for (; d > 0; d--) gain[d - 1] = -(-gain[d - 1] > gain[d] ? -gain[d - 1] : gain[d]);
    return gain[0];
}

void StartModernSearch() {
    hashGeneration = (hashGeneration + 1) % GENERATION_COUNT;
    // The main thread's ordering of the last search is a start for this
    // one, at half its weight.
    for (auto& bySide : modern.history)
        for (auto& byFrom : bySide)
            for (int& h : byFrom) h /= 2;
    for (auto& byPiece : modern.continuation)
        for (auto& byTo : byPiece)
            for (auto& row : byTo)
                for (int16_t& h : row) h = int16_t(h / 2);
}

int ModernRootSearch(int alpha, int beta, int depth) {
    searchPly = 0;
    modern.continuationAt[0] = modern.continuationAt[1] = nullptr;
    // Only a game's move has a side to play for: a search with a clock,
    // a move time or pondering. An analysis (endless, to a depth or to a
    // node count) scores a draw even.
    bool gameMove = !noSearchLimit && (searchBudget != INT_MAX || pondering);
    int contempt = gameMove ? TUNE.contempt : 0;
    modern.drawValue[pos.side] = -contempt;
    modern.drawValue[pos.side ^ 1] = contempt;
    return Search(alpha, beta, depth, Check(), false);
}

Iterations ModernDeepen(int maxDepth) {
    Iterations done{0, 0};
    if (StopSearch()) return done;
    int last = 0;
    TimeState time{};
    for (int d = 1;; d++) {
        iterationDepth = d;
        rootMovesSearched = 0;
        std::memset(modern.rootMoveNodes, 0, sizeof modern.rootMoveNodes);
        int s = AspirationSearch(d, last);
        if (timeUp) break;
        done = {s, d};
        CompleteIteration(d);
        last = s;
        if (MateSettled(s, d)) break;
        if (!MayStartIteration(false) || !SoftTimeLeft(time, s)) break;
        if (d + 1 > maxDepth) break;
        if (StopSearch()) break;
    }
    return done;
}

void ModernDeepenHelper(int helper) {
    int last = 0;
    for (int d = 1 + helper % 2; d <= MAX_ITERATION_DEPTH; d++) {
        iterationDepth = d;
        int s = AspirationSearch(d, last);
        if (timeUp || MateSettled(s, d)) break;
        last = s;
    }
}
