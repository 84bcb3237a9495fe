#include "score.h"

#include <cstdint>
#include <cstring>

SEARCH_THREAD_STATE int scoreTable[2][8][64]{};
SEARCH_THREAD_STATE int attackMap[2][64]{};
SEARCH_THREAD_STATE int hangingValue[2]{};

// ---------------------------------------------------------------------------
// Game stage and piece-square tables.

double Stage(int colour) {
    const int* count = pos.pieceCount[colour ^ 1];
    int units = 3 * count[KNIGHT] + 4 * count[BISHOP] + 6 * count[ROOK] + 14 * count[QUEEN];
    // A lone minor piece cannot drive a king back: it counts as nothing.
    if (units <= 4) units = 0;
    if (units > 40) units = 40;
    return units / 40.0;
}

namespace {

// The value the best square of each generated table is scaled to.
constexpr int tableMaxScore[8] = {0, 0, 34, 32, 32, 32, 36, 0};

// Black's pawn table as it stands; White's is the same turned half round.
// clang-format off
constexpr int basePawnTable[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,
    4,  4,  4,  0,  0,  4,  4,  4,
    6,  8,  2,  10, 10, 2,  8,  6,
    6,  8,  12, 16, 16, 12, 8,  6,
    8,  12, 16, 24, 24, 16, 12, 8,
    12, 16, 24, 32, 32, 24, 16, 12,
    12, 16, 24, 32, 32, 24, 16, 12,
    0,  0,  0,  0,  0,  0,  0,  0,
};
// clang-format on

// Extra weight against a king on the central files while the opponent still
// has most of its pieces.
constexpr int kingFileBonus[8] = {0, 0, 3, 4, 4, 3, 0, 0};

// Turns the king table from "centralise and advance" (opponent stripped of
// pieces) into "stay back on the wings" (opponent keeps most of them).
void BlendKingTable(int colour) {
    double b = pos.pieceCount[colour][PAWN] == 0 ? 0.0 : Stage(colour);
    int* table = scoreTable[colour][KING];
    for (int q = 0; q < 64; q++) {
        int v = table[q] + (b > 0.5 ? kingFileBonus[File(q)] : 0);
        table[q] = int((0.0 - v) * b + v * (1.0 - b));
    }
}

}  // namespace

// Scores each square by how many well-advanced squares the piece reaches
// from it on an empty board, spread over three passes.
int GenScoreTable(int kind, int colour, int table[64], int maxScore) {
    for (int q = 0; q < 64; q++) table[q] = colour == WHITE ? 7 - Row(q) : Row(q);
    int acc[64] = {};
    int best = 0;
    bool slides = IsSlider(kind);
    for (int pass = 0; pass < 3; pass++) {
        for (int q = 0; q < 64; q++) {
            // Only non-negative values are added: the running maximum is
            // the square's final sum.
            int sum = acc[q];
            for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
                int n = slides ? RaySteps(q, d) : Min(RaySteps(q, d), 1);
                for (int t = q + squareStep[d]; n > 0; n--, t += squareStep[d]) sum += table[t];
            }
            acc[q] = sum;
            best = Max(best, sum);
        }
        std::memcpy(table, acc, sizeof acc);
    }
    for (int q = 0; q < 64; q++) table[q] = table[q] * maxScore / best;
    return best;
}

namespace {

// The evaluation table. An entry holds, slot by slot, the square and kind
// of the piece (0 for an empty slot): the order of the slots is part of what
// the evaluation depends on, since the rook terms truncate a running sum.
constexpr int EVAL_CACHE_ENTRIES = 1 << 15;

struct EvalCacheEntry {
    uint16_t placement[32];
    uint32_t context;     // side to move, castling rights, castlings made
    uint32_t generation;  // of the piece-square tables; 0 in an unused entry
    int value;
    int hanging[2];
};

SEARCH_THREAD_STATE EvalCacheEntry evalCache[EVAL_CACHE_ENTRIES]{};
SEARCH_THREAD_STATE uint32_t tableGeneration = 1;

}  // namespace

void ClearEvaluationTable() { std::memset(evalCache, 0, sizeof evalCache); }

void InitEvaluate() {
    // New tables: the values in the evaluation table no longer hold.
    tableGeneration = tableGeneration == UINT32_MAX ? 1 : tableGeneration + 1;
    for (int kind = KNIGHT; kind <= KING; kind++)
        for (int colour = WHITE; colour <= BLACK; colour++)
            GenScoreTable(kind, colour, scoreTable[colour][kind], tableMaxScore[kind]);
    for (int q = 0; q < 64; q++) {
        scoreTable[BLACK][PAWN][q] = basePawnTable[q];
        scoreTable[WHITE][PAWN][q] = basePawnTable[63 - q];
    }
    BlendKingTable(WHITE);
    BlendKingTable(BLACK);
}

// ---------------------------------------------------------------------------
// Attack maps.

namespace {

constexpr int attackBit[8] = {0,           ATTACK_PAWN,  ATTACK_KNIGHT, ATTACK_BISHOP,
                              ATTACK_ROOK, ATTACK_QUEEN, ATTACK_KING,   0};

// The count sits in the low bits, so one more attack is a plain increment.
inline void MarkAttack(int* map, int sq, int bit) { map[sq] = (map[sq] + 1) | bit; }

// Kinds that slide along each straight (0-3) and diagonal (4-7) direction.
constexpr int slidesAlong[8] = {
    1 << ROOK | 1 << QUEEN,   1 << ROOK | 1 << QUEEN,   1 << ROOK | 1 << QUEEN,
    1 << ROOK | 1 << QUEEN,   1 << BISHOP | 1 << QUEEN, 1 << BISHOP | 1 << QUEEN,
    1 << BISHOP | 1 << QUEEN, 1 << BISHOP | 1 << QUEEN,
};

// What the last GenerateAttackes found on each line of each slider: the
// empty squares before the first piece, and that piece's square (-1 when
// the line runs to the edge). The slider terms of the same evaluation read
// them instead of walking the lines again.
SEARCH_THREAD_STATE signed char rayFirstPiece[64][8]{};
SEARCH_THREAD_STATE unsigned char rayEmptySquares[64][8]{};

// A slider's ray up to the first piece; through an own slider moving along
// the same line it goes on as an x-ray, which counts but names no attacker.
void MarkRay(int* map, int colour, int sq, int d, int bit) {
    int step = squareStep[d];
    int n = RaySteps(sq, d);
    int t = sq;
    for (; n > 0; n--) {
        t += step;
        MarkAttack(map, t, bit);
        if (pos.color[t] != NO_COLOR) break;
    }
    rayEmptySquares[sq][d] = static_cast<unsigned char>(RaySteps(sq, d) - n);
    rayFirstPiece[sq][d] = static_cast<signed char>(n == 0 ? -1 : t);
    if (n == 0 || pos.color[t] != colour || !((slidesAlong[d] >> pos.board[t]) & 1)) return;
    for (n--; n > 0; n--) {
        t += step;
        map[t] += 1;
        if (pos.color[t] != NO_COLOR) break;
    }
}

// The targets of a pawn, knight or king from every square, listed once so
// that marking them needs no edge tests.
struct LeapTargets {
    unsigned char count[64];
    unsigned char square[64][8];
};

constexpr LeapTargets MakeLeapTargets(int first, int last) {
    LeapTargets r{};
    for (int q = 0; q < 64; q++) {
        int n = 0;
        for (int d = first; d <= last; d++)
            if (rayLength.steps[q][d] > 0)
                r.square[q][n++] = static_cast<unsigned char>(q + squareStep[d]);
        r.count[q] = static_cast<unsigned char>(n);
    }
    return r;
}

// A pawn's two forward diagonals are listed under kinds 0 (white) and 1.
constexpr LeapTargets leapTargets[7] = {
    MakeLeapTargets(firstDir[0], lastDir[0]),
    MakeLeapTargets(firstDir[1], lastDir[1]),
    MakeLeapTargets(firstDir[KNIGHT], lastDir[KNIGHT]),
    {},
    {},
    {},
    MakeLeapTargets(firstDir[KING], lastDir[KING]),
};

void MarkPieceAttacks(int* map, int colour, int sq, int kind) {
    int bit = attackBit[kind];
    if (IsSlider(kind)) {
        for (int d = firstDir[kind]; d <= lastDir[kind]; d++) MarkRay(map, colour, sq, d, bit);
        return;
    }
    const LeapTargets& targets = leapTargets[kind == PAWN ? colour : kind];
    const unsigned char* squares = targets.square[sq];
    for (int i = 0, n = targets.count[sq]; i < n; i++) MarkAttack(map, squares[i], bit);
}

}  // namespace

void GenerateAttackes() {
    std::memset(attackMap, 0, sizeof attackMap);
    for (int colour = WHITE; colour <= BLACK; colour++) {
        for (int slot = pos.firstSlot[colour]; slot <= pos.lastSlot[colour]; slot++) {
            int sq = pos.pieceList[slot];
            if (sq < 0) continue;
            MarkPieceAttacks(attackMap[colour], colour, sq, pos.board[sq]);
        }
    }
}

// ---------------------------------------------------------------------------
// Mobility, pins and x-rays of one bishop, rook or queen.

namespace {

// Piece worth in pawns, to tell whether the piece behind a screen is worth
// more than the slider aiming at it.
constexpr int unitValue[8] = {0, 1, 3, 3, 5, 10, 20, 0};

// The bonus of a slider of this kind and colour looking through the piece on
// screen at the piece on target: a bigger piece, or one nobody defends, is
// worth aiming at.
inline int XRayBonus(int screen, int target, int kind, int colour, const int ownMap[64],
                     const int enemyMap[64]) {
    int targetKind = pos.board[target];
    if (pos.color[target] != (colour ^ 1)) return 0;
    if (unitValue[targetKind] <= unitValue[kind] && enemyMap[target] != 0) return 0;
    if (pos.color[screen] == colour) return targetKind == KING ? 8 : 6;       // a discovered attack
    if (targetKind == KING) return (ownMap[screen] & ATTACK_PAWN) ? 16 : 12;  // pinned
    return 8;  // pinned to a bigger piece, or skewered
}

}  // namespace

int Mobile_Pin_XRay(int square, int kind, int colour, const int ownMap[64], const int enemyMap[64]) {
    int score = 0, mobility = 0;
    for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
        int step = squareStep[d];
        int n = RaySteps(square, d);
        for (int screen = square + step; n > 0; n--, screen += step) {
            int screenKind = pos.board[screen];
            if (screenKind == EMPTY) {
                mobility++;
                continue;
            }
            if (screenKind == PAWN || screenKind == KING) break;
            int target = screen + step;
            for (n--; n > 0 && pos.board[target] == EMPTY; n--) target += step;
            if (n > 0) score += XRayBonus(screen, target, kind, colour, ownMap, enemyMap);
            break;
        }
    }
    return mobility > 0 ? score + mobility / 3 : score - 3;
}

namespace {

// Mobile_Pin_XRay for a slider of the position the attack maps were last
// built for, from the first pieces they recorded.
int SliderTerms(int square, int kind, int colour, const int ownMap[64], const int enemyMap[64]) {
    int score = 0, mobility = 0;
    for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
        mobility += rayEmptySquares[square][d];
        int screen = rayFirstPiece[square][d];
        if (screen < 0) continue;
        int screenKind = pos.board[screen];
        if (screenKind == PAWN || screenKind == KING) continue;
        int step = squareStep[d];
        int n = RaySteps(screen, d);
        int target = screen + step;
        for (; n > 0 && pos.board[target] == EMPTY; n--) target += step;
        if (n > 0) score += XRayBonus(screen, target, kind, colour, ownMap, enemyMap);
    }
    return mobility > 0 ? score + mobility / 3 : score - 3;
}

}  // namespace

// ---------------------------------------------------------------------------
// King safety.

namespace {

// An own pawn in the row ahead of the king, best on the castling wings.
constexpr int shieldBonus[8] = {4, 6, 2, 0, 0, 2, 6, 4};

// Squares on the king's lines, up to the first piece, that an enemy slider
// of the right kind already reaches.
int LineDanger(int king, int firstDirection, int lastDirection, int enemy, int kinds) {
    const int* map = attackMap[enemy];
    int danger = 0;
    for (int d = firstDirection; d <= lastDirection; d++) {
        int step = squareStep[d];
        int t = king;
        for (int n = RaySteps(king, d); n > 0; n--) {
            t += step;
            if (pos.color[t] != enemy && (map[t] & kinds)) danger++;
            if (pos.color[t] != NO_COLOR) break;
        }
    }
    return danger;
}

inline bool IsPawnOf(int sq, int colour) { return pos.board[sq] == PAWN && pos.color[sq] == colour; }

// Enemy pawns storming the squares beside the one in front of the king.
int PawnStormDanger(int colour, int front) {
    int enemy = colour ^ 1;
    const int* map = attackMap[enemy];
    int step = pawnDir[colour];
    int file = File(front);
    int danger = 0;
    // An enemy pawn attacks front, so front lies at least two rows from the
    // enemy's back rank and a pawn step further from its side squares is
    // still on the board.
    if (map[front] & ATTACK_PAWN) {
        if (file > 0 && pos.color[front - 1] == NO_COLOR && IsPawnOf(front - 1 + step, enemy)) danger++;
        if (file < 7 && pos.color[front + 1] == NO_COLOR && IsPawnOf(front + 1 + step, enemy)) danger++;
    }
    if (file > 0 && pos.color[front - 1] == colour && (map[front - 1] & ATTACK_PAWN)) danger++;
    if (file < 7 && pos.color[front + 1] == colour && (map[front + 1] & ATTACK_PAWN)) danger++;
    return danger;
}

// The uncastled king loses for each castling it can no longer make, and
// most when it can make neither.
bool CanStillCastle(int colour, bool kingSide) {
    const CastlingRule& rule = CastlingOf(colour, kingSide);
    return (pos.castleRights & rule.right) && CastlingPiecesAtHome(rule);
}

int CastlingChances(int colour) {
    bool queenSide = CanStillCastle(colour, false);
    bool kingSide = CanStillCastle(colour, true);
    int score = 0;
    if (!queenSide) score -= 2;
    if (!kingSide) score -= 4;
    if (!queenSide && !kingSide) score -= 12;
    return score;
}

}  // namespace

int KingSFTY(int colour) {
    double stage = Stage(colour);
    if (stage == 0.0) return 0;
    int enemy = colour ^ 1;
    const int* map = attackMap[enemy];
    const int* enemyCount = pos.pieceCount[enemy];
    int k = pos.kingSquare[colour];
    int kf = File(k), kr = Row(k);

    int score = 0, flight = 0, shieldCount = 0;
    bool ownPawnNear = false;
    for (int d = 0; d < 8; d++) {
        if (RaySteps(k, d) == 0) continue;
        int t = k + squareStep[d];
        int attacks = map[t] & ATTACK_COUNT;
        if (attacks > 0)
            score -= attacks;
        else if (pos.color[t] == NO_COLOR)
            flight++;
        if (IsPawnOf(t, colour)) {
            ownPawnNear = true;
            bool inFront = colour == WHITE ? Row(t) < kr : Row(t) > kr;
            if (inFront) {
                score += shieldBonus[File(t)];
                shieldCount++;
            }
        }
    }
    if (!ownPawnNear) score -= 4;
    if (shieldCount == 0) score -= 8;
    if (pos.pawnsOnFile[colour][kf] == 0) score -= 4;

    int danger = 0;
    int front = k + pawnDir[colour];
    if (enemyCount[PAWN] > 0 && front >= 0 && front < 64) danger += PawnStormDanger(colour, front);
    if (enemyCount[BISHOP] > 0 || enemyCount[QUEEN] > 0)
        danger += LineDanger(k, 4, 7, enemy, ATTACK_BISHOP | ATTACK_QUEEN);
    if (enemyCount[ROOK] > 0 || enemyCount[QUEEN] > 0)
        danger += LineDanger(k, 0, 3, enemy, ATTACK_ROOK | ATTACK_QUEEN);
    if (enemyCount[KNIGHT] > 0) {
        for (int d = 8; d <= 15; d++) {
            if (RaySteps(k, d) == 0) continue;
            int t = k + squareStep[d];
            if (pos.color[t] == enemy || !(map[t] & ATTACK_KNIGHT)) continue;
            danger++;
            if (flight == 0) score -= 8;  // a knight check against a boxed-in king
        }
    }

    if (flight == 0)
        score -= danger > 0 ? 12 : 4;
    else if (flight == 1)
        score -= 2;
    else if (flight == 2)
        score -= 1;
    score -= Min(4 * danger, 32);

    if (pos.castled[colour] != 0)
        score = int(score + (kf <= 4 ? 6.0 : 8.0) * stage);
    else if (enemyCount[QUEEN] > 0)
        score += CastlingChances(colour);
    return int(score * stage);
}

// ---------------------------------------------------------------------------
// Position evaluation.

namespace {

// Kind bit of each piece's own class, bishops folded in with the knights.
constexpr int classBit[8] = {0,           ATTACK_PAWN,  ATTACK_KNIGHT, ATTACK_KNIGHT,
                             ATTACK_ROOK, ATTACK_QUEEN, ATTACK_KING,   0};
constexpr int hangPenalty[8] = {0, 10, 3, 3, 5, 10, 20, 0};

// By row: the colour for which the row lies in the enemy half; the colour
// whose pawns start on it (2 = none); the passed-pawn bonus per colour.
constexpr int advancedFor[8] = {0, 0, 0, 0, 1, 1, 1, 1};
constexpr int pawnHomeSide[8] = {2, 1, 2, 2, 2, 2, 0, 2};
constexpr int passedBonus[2][8] = {{0, 64, 32, 16, 8, 4, 2, 0}, {0, 2, 4, 8, 16, 32, 64, 0}};

// clang-format off
constexpr int bishopDiagBonus[64] = {
    2, 1, 0, 0, 0, 0, 1, 2,
    1, 2, 1, 0, 0, 1, 2, 1,
    0, 1, 2, 1, 1, 2, 1, 0,
    0, 0, 1, 2, 2, 1, 0, 0,
    0, 0, 1, 2, 2, 1, 0, 0,
    0, 1, 2, 1, 1, 2, 1, 0,
    1, 2, 1, 0, 0, 1, 2, 1,
    2, 1, 0, 0, 0, 0, 1, 2,
};
// clang-format on

// Knights and bishops count as one class in the protection and threat tests.
inline int Fold(int v) { return (v & ~ATTACK_BISHOP) | ((v & ATTACK_BISHOP) << 1); }

// What one colour's pieces need to know while they are scored.
struct SideView {
    int colour, enemy, step;
    double endgame;  // 1.0 once the opponent has no pieces left
    int halfPawns;
    const int* own;
    const int* opp;
};

bool DeadDrawMaterial() {
    for (int colour = WHITE; colour <= BLACK; colour++) {
        const int* count = pos.pieceCount[colour];
        if (count[PAWN] || count[QUEEN] || count[ROOK]) return false;
        if (3 * count[KNIGHT] + 4 * count[BISHOP] >= 7) return false;
    }
    return true;
}

inline bool OnBoard(int sq) { return sq >= 0 && sq < 64; }

// No own pawn behind it or beside it can ever cover it: scans from the
// square in front back to the own edge of the board.
bool IsBackward(int sq, const SideView& v) {
    for (int t = sq + v.step; OnBoard(t); t -= v.step)
        if (v.own[t] & ATTACK_PAWN) return false;
    return true;
}

// A passed pawn racing a bare king, or escorted by its own king.
int PawnRace(int sq, const SideView& v, int bonus, int front) {
    int file = File(sq);
    int promotion = v.colour == WHITE ? file : 56 + file;
    int enemyKing = pos.kingSquare[v.enemy];
    if (Distance(sq, promotion) < Distance(enemyKing, promotion)) return 8 * bonus;
    if (v.own[front] & ATTACK_KING) {
        int u = 2;
        if (file >= 1 && file <= 6 && advancedFor[Row(sq)] == v.colour) u += 8;
        return u;
    }
    // A rook's-pawn with the defending king in its corner is a draw.
    if ((file == 0 || file == 7) && enemyKing == promotion) return -4;
    return 0;
}

int PawnTerms(int sq, const SideView& v, int own, int opp) {
    int file = File(sq), row = Row(sq);
    int front = sq + v.step;
    int ahead = v.own[front];
    bool enemyInFront = pos.color[front] == v.enemy;
    bool openFile = pos.pawnsOnFile[v.enemy][file] == 0;
    int u = 0;
    if (openFile) u += advancedFor[row] == v.colour ? 3 : 1;
    if (!(ahead & ATTACK_PAWN)) u -= 1;
    if (pos.pawnsOnFile[v.colour][file] > 1) u -= 6;

    bool leftEmpty = file == 0 || pos.pawnsOnFile[v.colour][file - 1] == 0;
    bool rightEmpty = file == 7 || pos.pawnsOnFile[v.colour][file + 1] == 0;
    if (leftEmpty && rightEmpty) {
        u -= 12;
        if (enemyInFront) u -= 2;
    } else if (IsBackward(sq, v)) {
        u -= openFile ? 4 : 2;
        if (enemyInFront) u -= 2;
    }

    // A pawn on its start square with the square ahead covered can wait.
    bool coveredAtHome = pawnHomeSide[row] == v.colour && (ahead & ATTACK_PAWN);
    if (!(own & ATTACK_PAWN) && !coveredAtHome) u -= 3 * (opp & ATTACK_COUNT);

    if (pos.color[front] != NO_COLOR) {
        u -= 1;
        // Blocked centre pawns shut in their own bishops.
        bool centre = v.colour == WHITE ? (sq == 51 || sq == 52) : (sq == 11 || sq == 12);
        if (centre) u -= 2;
    }

    // Passed: no enemy pawn ahead on the file or covering the path.
    int pressure = 0;
    for (int t = front; OnBoard(t); t += v.step) {
        int attacks = v.opp[t];
        if (attacks & ATTACK_PAWN) return u;
        if (pos.color[t] == v.enemy) {
            if (pos.board[t] == PAWN) return u;
            pressure++;
        }
        pressure += attacks & ATTACK_COUNT;
    }
    int bonus = passedBonus[v.colour][row];
    u += bonus - Min(pressure, 4);
    u += enemyInFront ? 24 : 26;
    if ((own | ahead) & ATTACK_PAWN) u += bonus / 2 + 2;
    const int* enemyCount = pos.pieceCount[v.enemy];
    if (enemyCount[KNIGHT] + enemyCount[BISHOP] + enemyCount[ROOK] + enemyCount[QUEEN] == 0)
        u += PawnRace(sq, v, bonus, front);
    return u;
}

// A piece in the enemy half that an own pawn defends, best where no enemy
// pawn can ever drive it away.
int OutpostTerms(int sq, const SideView& v, int ownFolded) {
    if (!(ownFolded & ATTACK_PAWN) || advancedFor[Row(sq)] != v.colour) return 0;
    int u = pos.pawnsOnFile[v.colour][File(sq)] > 0 ? 1 : 2;
    for (int t = sq; OnBoard(t); t += v.step)
        if (v.opp[t] & ATTACK_PAWN) return u;
    return u + 2;
}

// The rook's terms take the running sum, which they truncate.
int RookTerms(int sq, const SideView& v, int ownFolded, int u) {
    int file = File(sq), row = Row(sq);
    u += 40 + SliderTerms(sq, ROOK, v.colour, v.own, v.opp);
    if (pos.pawnsOnFile[v.colour][file] == 0) {
        u += 2;
        if (pos.pawnsOnFile[v.enemy][file] == 0) u += 2;
    }
    int seventh = v.colour == WHITE ? 1 : 6;
    int backRank = v.colour == WHITE ? 7 : 0;
    if (row == seventh)
        u += 4;
    else if (row == backRank)
        u += 1;
    if (ownFolded & ATTACK_ROOK) u += 2;
    u = int(u + 10 * v.endgame);
    if (pos.pieceCount[v.colour][ROOK] > 1) u += 4;
    return u;
}

int BishopTerms(int sq, const SideView& v) {
    int u = 60 + SliderTerms(sq, BISHOP, v.colour, v.own, v.opp);
    if (pos.pieceCount[v.colour][BISHOP] > 1) u += 8;
    return u + bishopDiagBonus[sq];
}

int QueenTerms(int sq, const SideView& v, int own, int ownFolded) {
    int u = 110 + SliderTerms(sq, QUEEN, v.colour, v.own, v.opp);
    if (ownFolded & ATTACK_ROOK) u += 1;
    if (own & ATTACK_BISHOP) u += 1;
    if (Distance(sq, pos.kingSquare[v.colour]) > 2) u -= 2;
    if (Distance(sq, pos.kingSquare[v.enemy]) <= 3) u += 5;
    const int* count = pos.pieceCount[v.colour];
    int helpers = count[KNIGHT] + count[BISHOP] + count[ROOK];
    if (helpers >= 1) u += 2;
    if (helpers >= 2) u += 4;
    return u;
}

int KnightTerms(int sq, const SideView& v, int own) {
    int u = (own & ATTACK_KNIGHT) ? 51 : 50;
    if (Distance(sq, pos.kingSquare[v.enemy]) <= 3) u += 4;
    // Knights gain with the pawns that block the bishops' lines.
    return u + v.halfPawns - 8;
}

// The positional sum of one colour, material excluded.
int ColourTotal(const SideView& v) {
    int u = 0, threatened = 0;
    int colour = v.colour;
    for (int slot = pos.firstSlot[colour]; slot <= pos.lastSlot[colour]; slot++) {
        int sq = pos.pieceList[slot];
        if (sq < 0) continue;
        int kind = pos.board[sq];
        u += scoreTable[colour][kind][sq];

        int own = v.own[sq];
        int ownFolded = Fold(own);
        int opp = Fold(v.opp[sq]);
        if (ownFolded == 0)
            u -= 1;
        else if ((ownFolded & ATTACK_KINDS) >= classBit[kind])
            u += 1;  // a defender of the same or a cheaper class
        if (opp != 0) {
            u -= opp & ATTACK_COUNT;
            // Threatened: undefended, or attacked by a cheaper class.
            if (ownFolded == 0 || (opp & ATTACK_KINDS) >= 2 * classBit[kind]) {
                threatened++;
                hangingValue[colour] = Max(hangingValue[colour], pieceValue[kind]);
                u -= hangPenalty[kind];
                if (threatened == 2)
                    u -= 10;
                else if (threatened >= 3)
                    u -= 2;
            }
        }

        switch (kind) {
            case PAWN: u += PawnTerms(sq, v, own, opp); break;
            case KING: u += KingSFTY(colour); break;
            case KNIGHT: u += OutpostTerms(sq, v, ownFolded) + KnightTerms(sq, v, own); break;
            case BISHOP: u += OutpostTerms(sq, v, ownFolded) + BishopTerms(sq, v); break;
            case ROOK: u = RookTerms(sq, v, ownFolded, u + OutpostTerms(sq, v, ownFolded)); break;
            case QUEEN: u += OutpostTerms(sq, v, ownFolded) + QueenTerms(sq, v, own, ownFolded); break;
            default: break;
        }
    }
    int pawns = pos.pieceCount[colour][PAWN];
    int total = int(pawns * v.endgame + u);
    if (pawns == 0) total -= 16;
    return total;
}

}  // namespace

// Half a pawn: the positional terms of a real position seldom reach it, so a
// material balance this far outside the window is returned as it stands.
constexpr int LAZY_MARGIN = 500;

namespace {

int FullEvaluation() {
    GenerateAttackes();
    int halfPawns = (pos.pieceCount[WHITE][PAWN] + pos.pieceCount[BLACK][PAWN]) / 2;
    int total[2];
    for (int colour = WHITE; colour <= BLACK; colour++) {
        int enemy = colour ^ 1;
        SideView v{
            colour,          enemy, pawnDir[colour], 1.0 - Stage(colour), halfPawns, attackMap[colour],
            attackMap[enemy]};
        total[colour] = pos.material[colour] + ColourTotal(v);
    }
    return total[pos.side] - total[pos.xside];
}

// The value of the shortcut exits, which need no full evaluation; false
// when the position must be evaluated in full.
bool ShortcutValue(int alpha, int beta, int* value) {
    hangingValue[WHITE] = hangingValue[BLACK] = 0;
    *value = 0;
    if (DeadDrawMaterial()) return true;
    // Far outside the window on material alone: not worth the full work.
    int balance = pos.material[pos.side] - pos.material[pos.xside];
    *value = balance;
    return alpha >= balance + LAZY_MARGIN || beta <= balance - LAZY_MARGIN;
}

inline EvalCacheEntry& CacheEntryOfPosition() {
    return evalCache[uint32_t(pos.hashKey) & (EVAL_CACHE_ENTRIES - 1)];
}

}  // namespace

int Evaluate(int alpha, int beta) {
    int value;
    if (ShortcutValue(alpha, beta, &value)) return value;
    return FullEvaluation();
}

int CachedEvaluate(int alpha, int beta) {
    int value;
    if (ShortcutValue(alpha, beta, &value)) return value;
    uint16_t placement[32];
    for (int slot = 0; slot < 32; slot++) {
        int sq = pos.pieceList[slot];
        placement[slot] = sq < 0 ? 0 : uint16_t((sq + 1) | pos.board[sq] << 7);
    }
    uint32_t context = uint32_t(pos.side) | uint32_t(pos.castleRights) << 1 |
                       uint32_t(pos.castled[WHITE] & 0xFF) << 8 |
                       uint32_t(pos.castled[BLACK] & 0xFF) << 16;
    EvalCacheEntry& e = CacheEntryOfPosition();
    if (e.generation == tableGeneration && e.context == context &&
        std::memcmp(e.placement, placement, sizeof placement) == 0) {
        hangingValue[WHITE] = e.hanging[WHITE];
        hangingValue[BLACK] = e.hanging[BLACK];
        return e.value;
    }
    value = FullEvaluation();
    std::memcpy(e.placement, placement, sizeof placement);
    e.context = context;
    e.generation = tableGeneration;
    e.value = value;
    e.hanging[WHITE] = hangingValue[WHITE];
    e.hanging[BLACK] = hangingValue[BLACK];
    return value;
}

void PrefetchCachedEvaluation(int alpha, int beta) {
    int balance = pos.material[pos.side] - pos.material[pos.xside];
    if (alpha >= balance + LAZY_MARGIN || beta <= balance - LAZY_MARGIN) return;
    const EvalCacheEntry* e = &CacheEntryOfPosition();
    __builtin_prefetch(e);
    __builtin_prefetch(reinterpret_cast<const char*>(e + 1) - 1);
}
