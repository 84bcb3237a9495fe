// The position record, the move word, attack tables, move generation,
// making and unmaking moves, and the consistency check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threads.h"

// ---------------------------------------------------------------------------
// Board conventions: square 0 = a8, 7 = h8, 56 = a1, 63 = h1.
// Row = square >> 3 (row 0 is rank 8), file = square & 7 (0 is file a).

constexpr int WHITE = 0;
constexpr int BLACK = 1;
constexpr int NO_COLOR = 2;

constexpr int EMPTY = 0;
constexpr int PAWN = 1;
constexpr int KNIGHT = 2;
constexpr int BISHOP = 3;
constexpr int ROOK = 4;
constexpr int QUEEN = 5;
constexpr int KING = 6;

constexpr int pieceValue[8] = {0, 1000, 3000, 3000, 5000, 10000, 1000000, 0};
// The letters of the kinds as a FEN writes them: upper case for White, lower
// case for Black and for the new kind of a promotion in move text.
constexpr char pieceLetter[2][8] = {{' ', 'P', 'N', 'B', 'R', 'Q', 'K', ' '},
                                    {' ', 'p', 'n', 'b', 'r', 'q', 'k', ' '}};
// The kind that a letter of either case names, or EMPTY.
constexpr int KindOfLetter(char letter) {
    for (int kind = PAWN; kind <= KING; kind++)
        if (letter == pieceLetter[WHITE][kind] || letter == pieceLetter[BLACK][kind]) return kind;
    return EMPTY;
}
constexpr int pawnDir[2] = {-8, 8};
constexpr int promotionRow[2] = {0, 7};
constexpr int doublePushRow[2] = {6, 1};

// Capacities of the game record, the per-ply history and the search. The
// game record has room for the longest game the fifty-move rule allows
// (5,949 moves), so a GUI's game never outgrows it in practice.
constexpr int MAX_GAME_MOVES = 12000;
constexpr int MAX_SEARCH_PLY = 100;
constexpr int MAX_PLY_INDEX = MAX_GAME_MOVES + MAX_SEARCH_PLY;
// The fifty-move rule: a draw once 100 plies in a row moved no pawn and
// captured nothing.
constexpr int FIFTY_MOVE_PLIES = 100;
constexpr int MOVE_STACK_SIZE = 10000;
// No chess position has more than 218 pseudo-legal moves; a generator needs
// this much room above its list start or it records nothing.
constexpr int MAX_MOVES_PER_POSITION = 256;

constexpr inline int Row(int sq) { return sq >> 3; }
constexpr inline int File(int sq) { return sq & 7; }
constexpr inline int To88(int sq) { return (sq >> 3) * 16 + (sq & 7); }
constexpr inline int From88(int s88) { return (s88 >> 4) * 8 + (s88 & 7); }
constexpr inline bool OnBoard88(int s88) { return (s88 & 0x88) == 0; }

// ---------------------------------------------------------------------------
// Move word: to in bits 0-5, from in bits 6-11, kind (the new kind for a
// promotion) in bits 12-14, flags in bits 27-31. The word 0 is no move, or
// the null move when made.

using MoveWord = uint32_t;

constexpr MoveWord MOVE_CASTLE_KING = 0x08000000u;
constexpr MoveWord MOVE_CASTLE_QUEEN = 0x10000000u;
constexpr MoveWord MOVE_EN_PASSANT = 0x20000000u;
constexpr MoveWord MOVE_CAPTURE = 0x40000000u;
constexpr MoveWord MOVE_PROMOTION = 0x80000000u;
constexpr MoveWord MOVE_CASTLE = MOVE_CASTLE_KING | MOVE_CASTLE_QUEEN;

constexpr inline int MoveTo(MoveWord m) { return int(m & 63); }
constexpr inline int MoveFrom(MoveWord m) { return int((m >> 6) & 63); }
constexpr inline int MoveKind(MoveWord m) { return int((m >> 12) & 7); }
constexpr inline MoveWord MakeMoveWord(int kind, int from, int to) {
    return (MoveWord(kind) << 12) | (MoveWord(from) << 6) | MoveWord(to);
}
constexpr MoveWord MOVE_KIND_BITS = 0x7000;
// The same move with another kind (of a promotion).
constexpr inline MoveWord WithKind(MoveWord m, int kind) {
    return (m & ~MOVE_KIND_BITS) | (MoveWord(kind) << 12);
}

// ---------------------------------------------------------------------------
// Castling. Each right is one bit of the position's castleRights, in the
// order Q, K, q, k (that of the letters in the learn file's text keys). The
// squares of each castling belong to the position: the standard ones, or
// those of a Chess960 start, where king and rook may start on any squares
// of the back rank and end where they end in the standard game (the king on
// the g or c file, the rook beside it on the f or d file).

struct CastlingRule {
    int right;  // the bit in castleRights
    int colour;
    int kingFrom, kingTo;
    int rookFrom, rookTo;
    // The squares from the first to the last of the four above, all of
    // which but the king's and the rook's must be empty: emptyCount of
    // them in mustBeEmpty, the nearest to the king first.
    int spanFirst, spanLast;
    int emptyCount;
    int8_t mustBeEmpty[7];
    MoveWord flag;  // MOVE_CASTLE_KING or MOVE_CASTLE_QUEEN
    char letter;    // in a FEN's castling field
    // The rook starts in the corner on its side, as in the standard game.
    bool rookInCorner;
};

// The castling of one right with king and rook starting on the given
// squares.
constexpr CastlingRule MakeCastlingRule(int colour, bool kingSide, int kingFrom, int rookFrom) {
    int backRank = colour == 0 ? 56 : 0;
    CastlingRule r{};
    r.right = 1 << (2 * colour + (kingSide ? 1 : 0));
    r.colour = colour;
    r.kingFrom = kingFrom;
    r.kingTo = backRank + (kingSide ? 6 : 2);
    r.rookFrom = rookFrom;
    r.rookTo = backRank + (kingSide ? 5 : 3);
    int first = kingFrom < rookFrom ? kingFrom : rookFrom, last = kingFrom + rookFrom - first;
    r.spanFirst =
        first < r.kingTo && first < r.rookTo ? first : (r.kingTo < r.rookTo ? r.kingTo : r.rookTo);
    r.spanLast = last > r.kingTo && last > r.rookTo ? last : (r.kingTo > r.rookTo ? r.kingTo : r.rookTo);
    // Outwards from the king: towards the rook, then beyond the king.
    int step = rookFrom > kingFrom ? 1 : -1;
    for (int sq = kingFrom + step; sq >= r.spanFirst && sq <= r.spanLast; sq += step)
        if (sq != rookFrom) r.mustBeEmpty[r.emptyCount++] = int8_t(sq);
    for (int sq = kingFrom - step; sq >= r.spanFirst && sq <= r.spanLast; sq -= step)
        r.mustBeEmpty[r.emptyCount++] = int8_t(sq);
    r.flag = kingSide ? MOVE_CASTLE_KING : MOVE_CASTLE_QUEEN;
    r.letter = colour == 0 ? (kingSide ? 'K' : 'Q') : (kingSide ? 'k' : 'q');
    r.rookInCorner = File(rookFrom) == (kingSide ? 7 : 0);
    return r;
}

// The standard game's castlings, which every set-up starts from.
constexpr CastlingRule standardCastling[4] = {
    MakeCastlingRule(WHITE, false, 60, 56),
    MakeCastlingRule(WHITE, true, 60, 63),
    MakeCastlingRule(BLACK, false, 4, 0),
    MakeCastlingRule(BLACK, true, 4, 7),
};

constexpr bool StandardCastlingAsBefore() {
    constexpr int squares[4][4] = {{60, 58, 56, 59}, {60, 62, 63, 61}, {4, 2, 0, 3}, {4, 6, 7, 5}};
    constexpr int spans[4][2] = {{56, 60}, {60, 63}, {0, 4}, {4, 7}};
    for (int i = 0; i < 4; i++) {
        const CastlingRule& r = standardCastling[i];
        if (r.right != 1 << i || r.kingFrom != squares[i][0] || r.kingTo != squares[i][1] ||
            r.rookFrom != squares[i][2] || r.rookTo != squares[i][3] || r.spanFirst != spans[i][0] ||
            r.spanLast != spans[i][1] || !r.rookInCorner)
            return false;
    }
    const CastlingRule& q = standardCastling[0];
    return q.letter == 'Q' && standardCastling[3].letter == 'k' && q.emptyCount == 3 &&
           q.mustBeEmpty[0] == 59 && q.mustBeEmpty[2] == 57 && standardCastling[1].emptyCount == 2;
}
static_assert(StandardCastlingAsBefore());

// Both rights of one colour.
constexpr int CastleRightsOf(int colour) { return 3 << (2 * colour); }

// ---------------------------------------------------------------------------
// The position record. Plain data without pointers, so that position setup
// can save and restore it with one block copy.

// Aligned so that no record of the stack spans two cache lines.
struct alignas(16) UndoRecord {
    int capturedSquare;
    int capturedKind;
    int capturedSlot;
    int castleRightsBefore;
};

struct Position {
    int board[64];
    int color[64];
    int pieceIndex[64];
    int pieceList[32];
    int firstSlot[2];
    int lastSlot[2];
    int pieceCount[2][8];
    int material[2];
    int pawnsOnFile[2][8];
    int pawnsOnRank[2][8];
    int castleRights;
    int side;
    int xside;
    int castled[2];
    int kingSquare[2];
    int epSquare;
    uint64_t hashKey;
    int learnDone;
    // The FEN's halfmove clock: the plies without a pawn move or a capture
    // that led to the set-up position.
    int setupHalfmoveClock;
    // The game record: the moves, the keys after them and their undo data,
    // by ply index. Entries above the record's length plus a search line
    // are always zero, so that copies can leave them out.
    int gamePly;
    // The castling of each right, by its bit's place in castleRights.
    CastlingRule castling[4];
    // The rights that a move from or to each square ends: the king's start
    // square ends both of its colour, a rook's start square its own.
    uint8_t rightsEndedAt[64];
    // The part of hashKey that each set of castling rights gives, by its
    // castleRights: in a Chess960 game the XOR of the keys of the rights'
    // rooks, in the standard game zero (its keys hold no rights).
    uint64_t rightsKey[16];
    MoveWord gameMoves[MAX_PLY_INDEX + 1];
    uint64_t hashHistory[MAX_PLY_INDEX];
    UndoRecord undoStack[MAX_PLY_INDEX];
};

// The leading part of the record, up to the history arrays: the board and
// every counter, gamePly included.
constexpr size_t POSITION_HEAD_BYTES = offsetof(Position, gameMoves);
// The record as a block copy would give it, but copying only the head and
// the history in use in either record (the game with the moves kept for
// "redo", and a search line above it), whatever the capacity.
void CopyPosition(Position& to, const Position& from);

extern SEARCH_THREAD_STATE Position pos;
// Moves made by the search on top of the game position.
extern SEARCH_THREAD_STATE int searchPly;
inline int PlyIndex() { return pos.gamePly + searchPly; }

inline const CastlingRule& CastlingOf(int colour, bool kingSide) {
    return pos.castling[2 * colour + (kingSide ? 1 : 0)];
}
// The rule of a castling move of the given colour.
inline const CastlingRule& CastlingOfMove(int colour, MoveWord move) {
    return CastlingOf(colour, (move & MOVE_CASTLE_KING) != 0);
}
// Sets the castling of a right (the other rights keep theirs) and the
// squares that end it.
void SetCastling(const CastlingRule& rule);
// The standard castlings, no right held.
void ResetCastling();
// Gives the position's castlings their keys, those of their rooks when
// keyed (a Chess960 game) or none, and hashKey the key of the rights held.
void KeyCastlingRights(bool keyed);

// The consistency check: on failure count it and abort at once. (Spelled
// with a capital letter so as not to clash with the C library's macro.)
extern int assertFailures;
void Assert(int condition);

void InsertPiece(int kind, int colour, int square, int slot);

// The king and the rook of the rule stand on their home squares.
bool CastlingPiecesAtHome(const CastlingRule& rule);
// The path test of a castling with the king at home: the rook on its home
// square, and every other square between the first and the last of the
// king's and the rook's start and end squares empty.
bool CastlingPathClear(const CastlingRule& rule);

// The full consistency check of the position record: every derived field
// (piece lists and slots, king squares, counts, material, pawns by file and
// rank, the hash key with its castling rights) recomputed from the board
// and compared, failing through Assert. Builds with VINTREL_CHECK_POSITION
// run it after every make and unmake.
void CheckPosition();

// ---------------------------------------------------------------------------
// Step and attack tables. Offsets are in 0x88 coordinates.

constexpr int dirOffset[16] = {1, 16, -1, -16, 15, 17, -15, -17, 14, -14, 18, -18, 31, -31, 33, -33};
// Kind 0 and 1 hold the capture steps of a white and of a black pawn.
constexpr int firstDir[8] = {6, 4, 8, 4, 0, 0, 0, 0};
constexpr int lastDir[8] = {7, 5, 15, 7, 3, 7, 7, 0};
constexpr inline bool IsSlider(int kind) { return (0x38 >> kind) & 1; }

// Ray walks on the 64-square board: the step of each direction of dirOffset
// and, from every square, the number of steps before the edge, so that the
// walks need no 0x88 conversions.
constexpr int squareStep[16] = {1, 8, -1, -8, 7, 9, -7, -9, 6, -6, 10, -10, 15, -15, 17, -17};

struct RayLengths {
    unsigned char steps[64][16];
};

constexpr RayLengths MakeRayLengths() {
    RayLengths r{};
    for (int q = 0; q < 64; q++) {
        for (int d = 0; d < 16; d++) {
            int n = 0;
            for (int t = To88(q) + dirOffset[d]; OnBoard88(t); t += dirOffset[d]) n++;
            r.steps[q][d] = static_cast<unsigned char>(n);
        }
    }
    return r;
}

inline constexpr RayLengths rayLength = MakeRayLengths();

constexpr bool StepsMatchDirOffset() {
    for (int d = 0; d < 16; d++)
        if (From88(To88(27) + dirOffset[d]) != 27 + squareStep[d]) return false;
    return true;
}
static_assert(StepsMatchDirOffset());

inline int RaySteps(int sq, int d) { return rayLength.steps[sq][d]; }

// Index of a 0x88 difference in attackMask and attackStep.
constexpr inline int DiffIndex(int from, int target) { return To88(from) - To88(target) + 119; }

extern int attackMask[240];
extern int attackStep[240];

void InitAtk();
int Attack(int kind, int colour, int from, int target, int diffIndex);
int SqAttack(int square, int colour);
int Check();
// Right after move was made, on a board where the mover's king was not
// attacked before it (and the other king never is while the mover is to
// move): whether the move left the mover's own king attacked, and whether
// it attacks the other king. Each gives SqAttack's answer while looking
// only at the squares the move changed.
int MoveLeftKingAttacked(MoveWord move);
int MoveGaveCheck(MoveWord move);
int LegalCastl(MoveWord move);

// ---------------------------------------------------------------------------
// The move stack: the list of ply p occupies
// moveStack[moveListStart[p]] .. moveStack[moveListStart[p + 1] - 1].

extern SEARCH_THREAD_STATE MoveWord moveStack[MOVE_STACK_SIZE];
extern SEARCH_THREAD_STATE int moveKey[MOVE_STACK_SIZE];
extern SEARCH_THREAD_STATE int moveListStart[MAX_SEARCH_PLY + 1];

int Generate();
int GenerateCaptures();
int LegalMoveList();

void MakeMove(MoveWord move);
void UnMakeMove(MoveWord move);
// The hash key the position would have after move, without making it.
uint64_t KeyAfter(MoveWord move);

// ---------------------------------------------------------------------------
// Walks of the move tree for the tools, the tests and the fuzz targets.

// The number of leaves of the legal-move tree depth plies below the current
// node (depth >= 1; the last ply is counted from the legal list).
uint64_t Perft(int depth);

// The generator of a random walk: the same sequence from the same seed on
// every machine, apart from the engine's own generator.
inline int NextWalkRandom(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return int(*seed >> 16);
}
// Makes up to plies legal moves, each drawn by the walk's generator from the
// legal list, stopping early when the side to move has none. Returns the
// number made; played (room for plies moves, or null) gets them in order.
int RandomWalk(int plies, uint32_t* seed, MoveWord* played);
