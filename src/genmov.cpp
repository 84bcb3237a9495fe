#include "genmov.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hash.h"

SEARCH_THREAD_STATE Position pos{};
SEARCH_THREAD_STATE int searchPly{};
int assertFailures;

int attackMask[240];
int attackStep[240];

SEARCH_THREAD_STATE MoveWord moveStack[MOVE_STACK_SIZE]{};
SEARCH_THREAD_STATE int moveKey[MOVE_STACK_SIZE]{};
SEARCH_THREAD_STATE int moveListStart[MAX_SEARCH_PLY + 1]{};

void Assert(int condition) {
    if (condition) return;
    assertFailures++;
    std::abort();
}

// The number of ply indices of the history in use.
static int HistoryInUse(const Position& p) {
    int used = std::max(int(p.gameMoves[0]), p.gamePly) + MAX_SEARCH_PLY + 1;
    return std::min(used, MAX_PLY_INDEX);
}

void CopyPosition(Position& to, const Position& from) {
    // The entries beyond the source's history are zero; those of the target
    // in use must become so.
    int n = std::max(HistoryInUse(from), HistoryInUse(to));
    std::memcpy(&to, &from, POSITION_HEAD_BYTES);
    std::memcpy(to.gameMoves, from.gameMoves, sizeof(MoveWord) * size_t(n + 1));
    std::memcpy(to.hashHistory, from.hashHistory, sizeof(uint64_t) * size_t(n));
    std::memcpy(to.undoStack, from.undoStack, sizeof(UndoRecord) * size_t(n));
}

// ---------------------------------------------------------------------------
// Lifting a piece off its square and putting one on an empty square: the only
// places where the board and its derived counters change.

static inline void LiftPiece(int col, int kind, int sq, int slot) {
    Assert(slot >= 0 && slot < 32 && pos.board[sq] == kind && pos.color[sq] == col &&
           pos.pieceIndex[sq] == slot && pos.pieceList[slot] == sq);
    pos.board[sq] = EMPTY;
    pos.color[sq] = NO_COLOR;
    pos.pieceIndex[sq] = -1;
    pos.pieceList[slot] = -1;
    pos.material[col] -= pieceValue[kind];
    pos.pieceCount[col][kind]--;
    if (kind == PAWN) {
        pos.pawnsOnFile[col][File(sq)]--;
        pos.pawnsOnRank[col][Row(sq)]--;
    }
    pos.hashKey ^= zobristKey[col][kind][sq];
}

static inline void PutPiece(int col, int kind, int sq, int slot) {
    Assert(slot >= 0 && slot < 32 && pos.board[sq] == EMPTY && pos.pieceIndex[sq] == -1 &&
           pos.pieceList[slot] == -1);
    pos.board[sq] = kind;
    pos.color[sq] = col;
    pos.pieceIndex[sq] = slot;
    pos.pieceList[slot] = sq;
    pos.material[col] += pieceValue[kind];
    pos.pieceCount[col][kind]++;
    if (kind == PAWN) {
        pos.pawnsOnFile[col][File(sq)]++;
        pos.pawnsOnRank[col][Row(sq)]++;
    } else if (kind == KING) {
        pos.kingSquare[col] = sq;
    }
    pos.hashKey ^= zobristKey[col][kind][sq];
}

// LiftPiece from from and PutPiece on to of the same piece in one, with the
// same checks; material and piece counts stay as they are.
static inline void ShiftPiece(int col, int kind, int from, int to, int slot) {
    Assert(slot >= 0 && slot < 32 && pos.board[from] == kind && pos.color[from] == col &&
           pos.pieceIndex[from] == slot && pos.pieceList[slot] == from && pos.board[to] == EMPTY &&
           pos.pieceIndex[to] == -1);
    pos.board[from] = EMPTY;
    pos.color[from] = NO_COLOR;
    pos.pieceIndex[from] = -1;
    pos.board[to] = kind;
    pos.color[to] = col;
    pos.pieceIndex[to] = slot;
    pos.pieceList[slot] = to;
    if (kind == PAWN) {
        pos.pawnsOnFile[col][File(from)]--;
        pos.pawnsOnRank[col][Row(from)]--;
        pos.pawnsOnFile[col][File(to)]++;
        pos.pawnsOnRank[col][Row(to)]++;
    } else if (kind == KING) {
        pos.kingSquare[col] = to;
    }
    pos.hashKey ^= zobristKey[col][kind][from] ^ zobristKey[col][kind][to];
}

void InsertPiece(int kind, int colour, int square, int slot) { PutPiece(colour, kind, square, slot); }

// ---------------------------------------------------------------------------
// Castling squares.

bool CastlingPiecesAtHome(const CastlingRule& rule) {
    return pos.board[rule.kingFrom] == KING && pos.color[rule.kingFrom] == rule.colour &&
           pos.board[rule.rookFrom] == ROOK && pos.color[rule.rookFrom] == rule.colour;
}

bool CastlingPathClear(const CastlingRule& rule) {
    for (int i = 0; i < rule.emptyCount; i++)
        if (pos.color[rule.mustBeEmpty[i]] != NO_COLOR) return false;
    return pos.color[rule.rookFrom] == rule.colour && pos.board[rule.rookFrom] == ROOK;
}

void SetCastling(const CastlingRule& rule) {
    for (int i = 0; i < 4; i++)
        if (rule.right == 1 << i) pos.castling[i] = rule;
    std::memset(pos.rightsEndedAt, 0, sizeof pos.rightsEndedAt);
    for (const CastlingRule& r : pos.castling) {
        pos.rightsEndedAt[r.kingFrom] |= uint8_t(CastleRightsOf(r.colour));
        pos.rightsEndedAt[r.rookFrom] |= uint8_t(r.right);
    }
}

void ResetCastling() {
    pos.castleRights = 0;
    for (const CastlingRule& rule : standardCastling) SetCastling(rule);
}

namespace {

// The key of a set of rights: the XOR of their rooks' keys when keyed.
uint64_t RightsKeyOf(int rights, bool keyed) {
    uint64_t key = 0;
    for (int i = 0; i < 4; i++) {
        const CastlingRule& rule = pos.castling[i];
        if (keyed && (rights & rule.right)) key ^= castlingRookKey.key[rule.colour][File(rule.rookFrom)];
    }
    return key;
}

}  // namespace

void KeyCastlingRights(bool keyed) {
    pos.hashKey ^= pos.rightsKey[pos.castleRights];
    for (int rights = 0; rights < 16; rights++) pos.rightsKey[rights] = RightsKeyOf(rights, keyed);
    pos.hashKey ^= pos.rightsKey[pos.castleRights];
}

// ---------------------------------------------------------------------------
// The consistency check.

namespace {

#ifdef VINTREL_CHECK_POSITION
constexpr bool CHECK_EVERY_MOVE = true;
#else
constexpr bool CHECK_EVERY_MOVE = false;
#endif

// Every occupied square names a slot of its colour that points back to it,
// and every used slot names such a square.
void CheckSlots() {
    for (int col = WHITE; col <= BLACK; col++) {
        int base = col == WHITE ? 0 : 16;
        Assert(pos.firstSlot[col] == base && pos.lastSlot[col] >= base - 1 &&
               pos.lastSlot[col] < base + 16);
        for (int slot = base; slot < base + 16; slot++) {
            int sq = pos.pieceList[slot];
            if (slot > pos.lastSlot[col]) {
                Assert(sq == -1);
                continue;
            }
            if (sq < 0) {
                Assert(sq == -1);
                continue;
            }
            Assert(sq < 64 && pos.board[sq] != EMPTY && pos.color[sq] == col &&
                   pos.pieceIndex[sq] == slot);
        }
    }
}

// The key the board and the castling rights give, with the null moves on
// the search path: each toggles the null key of the side that passed.
uint64_t KeyOfBoard() {
    uint64_t key = pos.rightsKey[pos.castleRights];
    for (int sq = 0; sq < 64; sq++)
        if (pos.board[sq] != EMPTY) key ^= zobristKey[pos.color[sq]][pos.board[sq]][sq];
    int last = PlyIndex();
    for (int i = pos.gamePly + 1; i <= last; i++) {
        if (pos.gameMoves[i] != 0) continue;
        int passed = pos.side ^ 1 ^ ((last - i) & 1);
        key ^= zobristKey[passed][PAWN][0];
    }
    return key;
}

bool RightsKeysAre(bool keyed) {
    for (int rights = 0; rights < 16; rights++)
        if (pos.rightsKey[rights] != RightsKeyOf(rights, keyed)) return false;
    return true;
}

// A right is held only while its king and rook stand at home; the keys of
// the rights are those of their rooks, or none at all.
void CheckCastleRights() {
    Assert(pos.castleRights >= 0 && pos.castleRights <= 15);
    for (const CastlingRule& rule : pos.castling)
        if (pos.castleRights & rule.right) Assert(CastlingPiecesAtHome(rule));
    Assert(RightsKeysAre(false) || RightsKeysAre(true));
}

}  // namespace

void CheckPosition() {
    int count[2][8] = {}, material[2] = {}, onFile[2][8] = {}, onRank[2][8] = {}, king[2] = {-1, -1};
    for (int sq = 0; sq < 64; sq++) {
        int kind = pos.board[sq], col = pos.color[sq];
        if (kind == EMPTY) {
            Assert(col == NO_COLOR && pos.pieceIndex[sq] == -1);
            continue;
        }
        Assert(kind >= PAWN && kind <= KING && (col == WHITE || col == BLACK));
        int slot = pos.pieceIndex[sq];
        Assert(slot >= 0 && slot < 32 && pos.pieceList[slot] == sq);
        count[col][kind]++;
        material[col] += pieceValue[kind];
        if (kind == PAWN) {
            // A pawn on its first or last rank would lead the generator off the board.
            Assert(Row(sq) != 0 && Row(sq) != 7);
            onFile[col][File(sq)]++;
            onRank[col][Row(sq)]++;
        }
        if (kind == KING) king[col] = sq;
    }
    CheckSlots();
    for (int col = WHITE; col <= BLACK; col++) {
        Assert(count[col][KING] == 1 && pos.kingSquare[col] == king[col]);
        Assert(material[col] == pos.material[col]);
        for (int i = 0; i < 8; i++) {
            Assert(pos.pieceCount[col][i] == count[col][i]);
            Assert(pos.pawnsOnFile[col][i] == onFile[col][i] &&
                   pos.pawnsOnRank[col][i] == onRank[col][i]);
        }
    }
    Assert((pos.side == WHITE || pos.side == BLACK) && pos.xside == (pos.side ^ 1));
    CheckCastleRights();
    Assert(pos.castled[WHITE] >= 0 && pos.castled[BLACK] >= 0);
    Assert(pos.gamePly >= 0 && pos.gamePly <= MAX_GAME_MOVES);
    Assert(pos.hashKey == KeyOfBoard());
}

// ---------------------------------------------------------------------------
// Attack tables and tests.

void InitAtk() {
    for (int kind = KNIGHT; kind <= KING; kind++) {
        int mask = 1 << kind;
        for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
            int step = dirOffset[d];
            int idx = step + 119;
            for (int n = 1; n <= 7; n++) {
                attackMask[idx] |= mask;
                if (kind == BISHOP && n == 1) attackMask[idx] |= 1 << PAWN;
                if (!IsSlider(kind)) break;
                attackStep[idx] = step;
                idx += step;
            }
        }
    }
}

int Attack(int kind, int colour, int from, int target, int diffIndex) {
    if (IsSlider(kind)) {
        int step = attackStep[diffIndex];
        for (int t = To88(target) + step;; t += step) {
            if (!OnBoard88(t)) return 0;
            int s = From88(t);
            if (s == from) return 1;
            if (pos.color[s] != NO_COLOR) return 0;
        }
    }
    if (kind == KNIGHT || kind == KING) return 1;
    // A pawn attacks only forwards: a white one towards rank 8.
    return colour == WHITE ? Row(from) > Row(target) : Row(from) < Row(target);
}

// Looks outwards from the square: the two squares a pawn of colour would
// attack it from, the knight jumps, the king, and the first piece on each
// line, the way Attack judges each kind.
int SqAttack(int square, int colour) {
    const int* count = pos.pieceCount[colour];
    int file = File(square);
    if (count[PAWN]) {
        // A white pawn attacks towards rank 8, so from one row further down.
        int behind = square - pawnDir[colour];
        if (behind >= 0 && behind < 64) {
            if (file > 0 && pos.board[behind - 1] == PAWN && pos.color[behind - 1] == colour) return 1;
            if (file < 7 && pos.board[behind + 1] == PAWN && pos.color[behind + 1] == colour) return 1;
        }
    }
    if (count[KNIGHT]) {
        for (int d = firstDir[KNIGHT]; d <= lastDir[KNIGHT]; d++) {
            if (RaySteps(square, d) == 0) continue;
            int t = square + squareStep[d];
            if (pos.board[t] == KNIGHT && pos.color[t] == colour) return 1;
        }
    }
    if ((attackMask[DiffIndex(pos.kingSquare[colour], square)] >> KING) & 1) return 1;
    bool straight = count[ROOK] || count[QUEEN];
    bool diagonal = count[BISHOP] || count[QUEEN];
    for (int d = straight ? 0 : 4; d <= (diagonal ? 7 : 3); d++) {
        int step = squareStep[d];
        int t = square;
        for (int n = RaySteps(square, d); n > 0; n--) {
            t += step;
            if (pos.color[t] == NO_COLOR) continue;
            int kind = pos.board[t];
            if (pos.color[t] == colour && (kind == QUEEN || kind == (d < 4 ? ROOK : BISHOP))) return 1;
            break;
        }
    }
    return 0;
}

int Check() { return SqAttack(pos.kingSquare[pos.side], pos.xside); }

namespace {

// Whether a slider of colour attacks king through the square from, which
// has just been left: the first piece on the line from the king past from.
int DiscoveredAttack(int from, int king, int colour) {
    int idx = DiffIndex(from, king);
    if (!((attackMask[idx] >> QUEEN) & 1)) return 0;
    int step = attackStep[idx];  // from the king towards from
    for (int t = To88(king) + step; OnBoard88(t); t += step) {
        int s = From88(t);
        if (pos.color[s] == NO_COLOR) continue;
        if (pos.color[s] != colour) return 0;
        int kind = pos.board[s];
        return kind == QUEEN || kind == ((attackMask[idx] >> BISHOP) & 1 ? BISHOP : ROOK);
    }
    return 0;
}

}  // namespace

int MoveLeftKingAttacked(MoveWord move) {
    int mover = pos.xside;
    int king = pos.kingSquare[mover];
    if (MoveKind(move) == KING || (move & MOVE_EN_PASSANT)) return SqAttack(king, pos.side);
    // Only a line through the square left can have opened.
    return DiscoveredAttack(MoveFrom(move), king, pos.side);
}

int MoveGaveCheck(MoveWord move) {
    if (move & (MOVE_CASTLE | MOVE_EN_PASSANT)) return Check();
    int mover = pos.xside;
    int king = pos.kingSquare[pos.side];
    int to = MoveTo(move);
    int kind = pos.board[to];
    int idx = DiffIndex(to, king);
    if ((attackMask[idx] >> kind) & 1 && Attack(kind, mover, to, king, idx)) return 1;
    return DiscoveredAttack(MoveFrom(move), king, mover);
}

// The right, the path, and a king that neither stands in check nor passes
// or lands on an attacked square (its own square is left out when it is
// known not to stand in check). The squares are tested with the castling
// rook still on its start square: where a Chess960 rook shields the king's
// target from a slider behind it, the test of the king's square after the
// move, which every caller makes, finds the check.
namespace {

inline int CastlingLegal(MoveWord move, bool outOfCheck) {
    if (!(move & MOVE_CASTLE)) return 0;
    int side = pos.side, xside = pos.xside;
    const CastlingRule& rule = CastlingOfMove(side, move);
    if (!(pos.castleRights & rule.right) || pos.kingSquare[side] != rule.kingFrom ||
        !CastlingPathClear(rule))
        return 0;
    int step = rule.kingTo > rule.kingFrom ? 1 : -1;
    for (int sq = rule.kingFrom;; sq += step) {
        if (!(outOfCheck && sq == rule.kingFrom) && SqAttack(sq, xside)) return 0;
        if (sq == rule.kingTo) return 1;
    }
}

}  // namespace

int LegalCastl(MoveWord move) { return CastlingLegal(move, false); }

// ---------------------------------------------------------------------------
// Move generation. One recorder serves all three generators; it refuses a
// capture of the enemy king, which can only follow an illegal move.

namespace {

struct MoveWriter {
    int next;
    int enemyKing;
    bool kingCaptured = false;

    void Quiet(int kind, int from, int to, MoveWord flags = 0) {
        moveStack[next++] = MakeMoveWord(kind, from, to) | flags;
    }
    // Returns false, and records nothing, if the capture would take the king.
    bool Capture(int kind, int from, int to, MoveWord flags = 0) {
        if (to == enemyKing) {
            kingCaptured = true;
            return false;
        }
        moveStack[next++] = MakeMoveWord(kind, from, to) | MOVE_CAPTURE | flags;
        return true;
    }
    // Turns the move just recorded into a queen promotion followed by a
    // knight promotion.
    void ExpandPromotion() {
        MoveWord m = moveStack[next - 1] | MOVE_PROMOTION;
        moveStack[next - 1] = WithKind(m, QUEEN);
        moveStack[next++] = WithKind(m, KNIGHT);
    }
};

// Room for one more list at ply p; a path so long that the stack is nearly
// full gets an empty list instead of writing past the stack.
inline bool RoomForList(int p) { return moveListStart[p] <= MOVE_STACK_SIZE - MAX_MOVES_PER_POSITION; }

int EnPassantTarget() {
    int ply = PlyIndex();
    if (ply == 0) return pos.epSquare;
    MoveWord last = pos.gameMoves[ply];
    if (last == 0 || MoveKind(last) != PAWN) return 0;
    int diff = Row(MoveTo(last)) - Row(MoveFrom(last));
    if (diff != 2 && diff != -2) return 0;
    return MoveTo(last) + pawnDir[pos.side];
}

void GenerateEnPassant(MoveWriter& w) {
    int ep = EnPassantTarget();
    if (ep == 0) return;
    int side = pos.side;
    int v = ep - pawnDir[side];
    if (File(v) < 7 && pos.board[v + 1] == PAWN && pos.color[v + 1] == side)
        w.Capture(PAWN, v + 1, ep, MOVE_EN_PASSANT);
    if (File(v) > 0 && pos.board[v - 1] == PAWN && pos.color[v - 1] == side)
        w.Capture(PAWN, v - 1, ep, MOVE_EN_PASSANT);
}

void GeneratePawnMoves(MoveWriter& w, int s, bool capturesOnly) {
    int side = pos.side, xside = pos.xside;
    int d = pawnDir[side];
    int ahead = s + d;
    bool promotes = Row(ahead) == promotionRow[side];
    if (pos.color[ahead] == NO_COLOR) {
        if (promotes) {
            w.Quiet(PAWN, s, ahead);
            w.ExpandPromotion();
        } else if (!capturesOnly) {
            w.Quiet(PAWN, s, ahead);
            if (Row(s) == doublePushRow[side] && pos.color[ahead + d] == NO_COLOR)
                w.Quiet(PAWN, s, ahead + d);
        }
    }
    if (File(s) > 0 && pos.color[ahead - 1] == xside) {
        if (!w.Capture(PAWN, s, ahead - 1)) return;
        if (promotes) w.ExpandPromotion();
    }
    if (File(s) < 7 && pos.color[ahead + 1] == xside) {
        if (!w.Capture(PAWN, s, ahead + 1)) return;
        if (promotes) w.ExpandPromotion();
    }
}

// The straight and diagonal rays as sets of squares, for the captures of a
// slider: the first piece on a line is found without walking to it.
struct SliderRays {
    uint64_t bits[64][8];
};

constexpr SliderRays MakeSliderRays() {
    SliderRays r{};
    for (int q = 0; q < 64; q++)
        for (int d = 0; d < 8; d++)
            for (int t = To88(q) + dirOffset[d]; OnBoard88(t); t += dirOffset[d])
                r.bits[q][d] |= uint64_t(1) << From88(t);
    return r;
}

constexpr SliderRays sliderRays = MakeSliderRays();

uint64_t OccupiedSquares() {
    uint64_t occupied = 0;
    for (int slot = 0; slot < 32; slot++) {
        int sq = pos.pieceList[slot];
        occupied |= uint64_t(sq >= 0) << (sq & 63);
    }
    return occupied;
}

// A slider's captures, one per line at most, in the order of the walk.
void GenerateSliderCaptures(MoveWriter& w, int s, int kind, uint64_t occupied) {
    int xside = pos.xside;
    for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
        uint64_t blockers = sliderRays.bits[s][d] & occupied;
        if (!blockers) continue;
        // Steps 1, 16, 15 and 17 (directions 0, 1, 4, 5) go to higher squares.
        int t = dirOffset[d] > 0 ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
        if (pos.color[t] == xside && !w.Capture(kind, s, t)) return;
    }
}

void GeneratePieceMoves(MoveWriter& w, int s, int kind, bool capturesOnly) {
    int side = pos.side, xside = pos.xside;
    bool slides = IsSlider(kind);
    for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
        int step = dirOffset[d];
        for (int t88 = To88(s) + step; OnBoard88(t88); t88 += step) {
            int t = From88(t88);
            int c = pos.color[t];
            if (c == side) break;
            if (c == xside) {
                if (!w.Capture(kind, s, t)) return;
                break;
            }
            if (!capturesOnly) w.Quiet(kind, s, t);
            if (!slides) break;
        }
    }
}

// King side first. Whether the king passes attacked squares is left to
// LegalCastl.
void GenerateCastling(MoveWriter& w, int side) {
    if (!(pos.castleRights & CastleRightsOf(side))) return;
    for (bool kingSide : {true, false}) {
        const CastlingRule& rule = CastlingOf(side, kingSide);
        if ((pos.castleRights & rule.right) && pos.kingSquare[side] == rule.kingFrom &&
            CastlingPathClear(rule))
            w.Quiet(KING, rule.kingFrom, rule.kingTo, rule.flag);
    }
}

int GenerateMoves(bool capturesOnly) {
    int p = searchPly;
    moveListStart[p + 1] = moveListStart[p];
    if (!RoomForList(p)) return 1;
    MoveWriter w{moveListStart[p], pos.kingSquare[pos.xside]};
    if (!capturesOnly) GenerateEnPassant(w);
    int side = pos.side;
    uint64_t occupied = capturesOnly ? OccupiedSquares() : 0;
    for (int slot = pos.firstSlot[side]; slot <= pos.lastSlot[side] && !w.kingCaptured; slot++) {
        int s = pos.pieceList[slot];
        if (s < 0) continue;
        int kind = pos.board[s];
        if (kind == PAWN)
            GeneratePawnMoves(w, s, capturesOnly);
        else if (capturesOnly && IsSlider(kind))
            GenerateSliderCaptures(w, s, kind, occupied);
        else
            GeneratePieceMoves(w, s, kind, capturesOnly);
    }
    if (w.kingCaptured) return 0;
    if (!capturesOnly) GenerateCastling(w, side);
    moveListStart[p + 1] = w.next;
    return 1;
}

}  // namespace

int Generate() { return GenerateMoves(false); }

int GenerateCaptures() { return GenerateMoves(true); }

namespace {

// Whether the move from -> to, not yet made, would open a line from an
// enemy slider to king through from; to counts as occupied after it.
bool LineOpens(int from, int to, int king) {
    int idx = DiffIndex(from, king);
    if (!((attackMask[idx] >> QUEEN) & 1)) return false;
    int step = attackStep[idx];  // from the king towards from
    bool diagonal = (attackMask[idx] >> BISHOP) & 1;
    for (int t = To88(king) + step; OnBoard88(t); t += step) {
        int s = From88(t);
        if (s == to) return false;
        if (s == from || pos.color[s] == NO_COLOR) continue;
        int kind = pos.board[s];
        return pos.color[s] == pos.xside && (kind == QUEEN || kind == (diagonal ? BISHOP : ROOK));
    }
    return false;
}

// The enemy pieces that attack the king of the side to move: how many, and
// the square of one of them.
struct Checkers {
    int count;
    int square;
};

Checkers FindCheckers(int king) {
    Checkers c{0, -1};
    int xside = pos.xside;
    int king88 = To88(king);
    for (int slot = pos.firstSlot[xside]; slot <= pos.lastSlot[xside]; slot++) {
        int s = pos.pieceList[slot];
        if (s < 0) continue;
        int kind = pos.board[s];
        int idx = To88(s) - king88 + 119;
        if ((attackMask[idx] >> kind) & 1 && Attack(kind, xside, s, king, idx)) c.count++, c.square = s;
    }
    return c;
}

// Whether a move to to takes the checker or stands between it and the king.
bool MeetsCheck(int to, int king, int checker) {
    if (to == checker) return true;
    if (!IsSlider(pos.board[checker])) return false;
    int step = attackStep[DiffIndex(checker, king)];  // from the king towards the checker
    for (int t = To88(king) + step; From88(t) != checker; t += step)
        if (From88(t) == to) return true;
    return false;
}

// The legality of a pseudo-legal move: it must not leave its own king
// attacked. A king's step asks whether its target is attacked; castling,
// and en passant, which empties two squares, are made and tested; any
// other move is legal when it meets the check, if
// there is one, and opens no line to the king through the square it leaves.
bool LeavesKingSafe(MoveWord m, bool inCheck, const Checkers& checkers) {
    int king = pos.kingSquare[pos.side];
    int from = MoveFrom(m), to = MoveTo(m);
    if (MoveKind(m) == KING && !(m & MOVE_CASTLE)) {
        // The king's target, with the king lifted off its square so that a
        // line through it counts as open; a piece it takes attacks nothing
        // on its own square.
        pos.color[from] = NO_COLOR;
        bool legal = !SqAttack(to, pos.xside);
        pos.color[from] = pos.side;
        return legal;
    }
    if (MoveKind(m) == KING || (m & MOVE_EN_PASSANT)) {
        MakeMove(m);
        bool legal = !SqAttack(pos.kingSquare[pos.xside], pos.side);
        UnMakeMove(m);
        return legal;
    }
    // Two checkers cannot both be met by one move other than the king's.
    if (inCheck && (checkers.count > 1 || !MeetsCheck(to, king, checkers.square))) return false;
    return !LineOpens(from, to, king);
}

}  // namespace

int LegalMoveList() {
    if (!Generate()) return 0;
    int p = searchPly;
    int first = moveListStart[p], end = moveListStart[p + 1];
    if (first == end) return 1;
    bool inCheck = Check();
    Checkers checkers = inCheck ? FindCheckers(pos.kingSquare[pos.side]) : Checkers{0, -1};
    int w = first;
    for (int i = first; i < end; i++) {
        MoveWord m = moveStack[i];
        bool castling = m & MOVE_CASTLE;
        if (castling && (inCheck || !CastlingLegal(m, true))) continue;
        // The test after the move matters only where the castling rook stood
        // between the king's target and an attacker on the back rank. A rook
        // from its corner leaves empty squares between the king and the
        // edge, and ends beside the king on the other side.
        bool settled = castling && CastlingOfMove(pos.side, m).rookInCorner;
        if (!settled && !LeavesKingSafe(m, inCheck, checkers)) continue;
        moveStack[i] = moveStack[w];
        moveStack[w++] = m;
    }
    moveListStart[p + 1] = w;
    // Trying moves leaves the history entries of this ply index cleared;
    // do the same when the shortcut tried none.
    int ply = PlyIndex();
    pos.gameMoves[ply + 1] = 0;
    pos.hashHistory[ply] = 0;
    pos.undoStack[ply] = UndoRecord{0, 0, 0, 0};
    return 1;
}

// ---------------------------------------------------------------------------
// Making and unmaking moves.

namespace {

// King and rook of a castling from their start squares to their end
// squares, or back. In Chess960 either may not move at all, or end on the
// other's start square: then the rook is lifted off while the king moves.
inline void ShiftCastlingPieces(int side, const CastlingRule& rule, bool back) {
    int kingAt = back ? rule.kingTo : rule.kingFrom, kingEnd = back ? rule.kingFrom : rule.kingTo;
    int rookAt = back ? rule.rookTo : rule.rookFrom, rookEnd = back ? rule.rookFrom : rule.rookTo;
    int kslot = pos.pieceIndex[kingAt], rslot = pos.pieceIndex[rookAt];
    Assert(kslot >= 0 && rslot >= 0);
    if (rookEnd == kingAt || kingEnd == rookAt) {
        LiftPiece(side, ROOK, rookAt, rslot);
        if (kingAt != kingEnd) ShiftPiece(side, KING, kingAt, kingEnd, kslot);
        PutPiece(side, ROOK, rookEnd, rslot);
        return;
    }
    if (rookAt != rookEnd) ShiftPiece(side, ROOK, rookAt, rookEnd, rslot);
    if (kingAt != kingEnd) ShiftPiece(side, KING, kingAt, kingEnd, kslot);
}

}  // namespace

void MakeMove(MoveWord move) {
    int p = searchPly;
    int i = pos.gamePly + p;
    int side = pos.side, xside = pos.xside;
    if (move == 0) {
        pos.hashKey ^= zobristKey[side][PAWN][0];
    } else {
        int from = MoveFrom(move), to = MoveTo(move);
        int placed = MoveKind(move);
        int mover = (move & MOVE_PROMOTION) ? PAWN : placed;
        int slot = pos.pieceIndex[from];
        UndoRecord& undo = pos.undoStack[i];
        undo.castleRightsBefore = pos.castleRights;
        // The victim goes first, so that the mover can shift onto its square.
        if (move & MOVE_CAPTURE) {
            int q = (move & MOVE_EN_PASSANT) ? to - pawnDir[side] : to;
            undo.capturedSquare = q;
            undo.capturedKind = pos.board[q];
            undo.capturedSlot = pos.pieceIndex[q];
            Assert(pos.color[q] == xside);
            LiftPiece(xside, undo.capturedKind, q, undo.capturedSlot);
        }
        if (move & MOVE_CASTLE) {
            pos.castled[side]++;
            ShiftCastlingPieces(side, CastlingOfMove(side, move), false);
        } else if (mover == placed) {
            ShiftPiece(side, mover, from, to, slot);
        } else {
            LiftPiece(side, mover, from, slot);
            PutPiece(side, placed, to, slot);
        }
        // While a right is held its king and rook stand on their start
        // squares, so a move from or to one of them ends exactly the rights
        // that a king's move, a rook's move or the capture of a rook ends.
        int lost = pos.castleRights & (pos.rightsEndedAt[from] | pos.rightsEndedAt[to]);
        pos.castleRights ^= lost;
        pos.hashKey ^= pos.rightsKey[lost];
    }
    pos.gameMoves[i + 1] = move;
    pos.hashHistory[i] = pos.hashKey;
    pos.side = xside;
    pos.xside = side;
    searchPly = p + 1;
    if constexpr (CHECK_EVERY_MOVE) CheckPosition();
}

uint64_t KeyAfter(MoveWord move) {
    int side = pos.side, xside = pos.xside;
    if (move == 0) return pos.hashKey ^ zobristKey[side][PAWN][0];
    int from = MoveFrom(move), to = MoveTo(move);
    int placed = MoveKind(move);
    int mover = (move & MOVE_PROMOTION) ? PAWN : placed;
    uint64_t key = pos.hashKey ^ zobristKey[side][mover][from] ^ zobristKey[side][placed][to];
    if (move & MOVE_CAPTURE) {
        int q = (move & MOVE_EN_PASSANT) ? to - pawnDir[side] : to;
        key ^= zobristKey[xside][pos.board[q]][q];
    }
    if (move & MOVE_CASTLE) {
        const CastlingRule& rule = CastlingOfMove(side, move);
        key ^= zobristKey[side][ROOK][rule.rookFrom] ^ zobristKey[side][ROOK][rule.rookTo];
    }
    return key ^ pos.rightsKey[pos.castleRights & (pos.rightsEndedAt[from] | pos.rightsEndedAt[to])];
}

void UnMakeMove(MoveWord move) {
    int p = searchPly - 1;
    int i = pos.gamePly + p;
    pos.gameMoves[i + 1] = 0;
    pos.hashHistory[i] = 0;
    pos.side ^= 1;
    pos.xside ^= 1;
    searchPly = p;
    int side = pos.side, xside = pos.xside;
    if (move == 0) {
        pos.hashKey ^= zobristKey[side][PAWN][0];
        if constexpr (CHECK_EVERY_MOVE) CheckPosition();
        return;
    }
    int from = MoveFrom(move), to = MoveTo(move);
    int placed = MoveKind(move);
    int mover = (move & MOVE_PROMOTION) ? PAWN : placed;
    int slot = pos.pieceIndex[to];
    UndoRecord& undo = pos.undoStack[i];
    pos.hashKey ^= pos.rightsKey[pos.castleRights ^ undo.castleRightsBefore];
    pos.castleRights = undo.castleRightsBefore;
    if (move & MOVE_CASTLE) {
        pos.castled[side]--;
        ShiftCastlingPieces(side, CastlingOfMove(side, move), true);
    } else if (mover == placed) {
        Assert(slot >= 0);
        ShiftPiece(side, mover, to, from, slot);
    } else {
        Assert(slot >= 0);
        LiftPiece(side, placed, to, slot);
        PutPiece(side, mover, from, slot);
    }
    if (move & MOVE_CAPTURE) PutPiece(xside, undo.capturedKind, undo.capturedSquare, undo.capturedSlot);
    undo = UndoRecord{0, 0, 0, 0};
    if constexpr (CHECK_EVERY_MOVE) CheckPosition();
}

// ---------------------------------------------------------------------------
// Walks of the move tree.

uint64_t Perft(int depth) {
    LegalMoveList();
    int p = searchPly;
    int first = moveListStart[p], last = moveListStart[p + 1];
    if (depth <= 1) return uint64_t(last - first);
    uint64_t nodes = 0;
    for (int i = first; i < last; i++) {
        MoveWord m = moveStack[i];
        MakeMove(m);
        nodes += Perft(depth - 1);
        UnMakeMove(m);
    }
    return nodes;
}

int RandomWalk(int plies, uint32_t* seed, MoveWord* played) {
    int made = 0;
    for (; made < plies; made++) {
        LegalMoveList();
        int p = searchPly;
        int n = moveListStart[p + 1] - moveListStart[p];
        if (n == 0) break;
        MoveWord m = moveStack[moveListStart[p] + NextWalkRandom(seed) % n];
        MakeMove(m);
        if (played) played[made] = m;
    }
    return made;
}
