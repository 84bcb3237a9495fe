// The static evaluation: generated tables, game stage, attack maps,
// mobility and pins, king safety, the shortcut exits and whole values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine_process.h"
#include "genmov.h"
#include "score.h"
#include "test_support.h"
#include "utils.h"

namespace {

constexpr int FULL_ALPHA = -1000000;
constexpr int FULL_BETA = 1000000;

int Sq(const char* name) { return StrToSq(name); }

// Plays a move for good, as the command loop enters it.
void Play(const char* text) {
    MoveWord move;
    ASSERT_EQ(StrToMove(text, &move), 1) << text;
    ASSERT_EQ(InsertMoveInGame(move), 1) << text;
}

std::vector<int> TableRow(const int* table, int row) { return {table + row * 8, table + row * 8 + 8}; }

// ---------------------------------------------------------------------------
// Generated piece-square tables.

struct GeneratedTable {
    int kind;
    int maxScore;
    int largestSum;
    int white[64];
};

const GeneratedTable generatedTables[] = {
    {KNIGHT, 34, 1615, {8,  13, 17, 19, 19, 17, 13, 8,  13, 17, 24, 26, 26, 24, 17, 13,
                        15, 23, 31, 33, 33, 31, 23, 15, 15, 23, 30, 34, 34, 30, 23, 15,
                        14, 20, 27, 30, 30, 27, 20, 14, 11, 16, 22, 24, 24, 22, 16, 11,
                        7,  11, 15, 17, 17, 15, 11, 7,  4,  7,  9,  10, 10, 9,  7,  4}},
    {BISHOP, 32, 4948, {19, 17, 16, 15, 15, 16, 17, 19, 16, 22, 21, 20, 20, 21, 22, 16,
                        15, 20, 26, 26, 26, 26, 20, 15, 14, 19, 25, 32, 32, 25, 19, 14,
                        15, 19, 25, 30, 30, 25, 19, 15, 16, 20, 25, 23, 23, 25, 20, 16,
                        17, 22, 19, 18, 18, 19, 22, 17, 19, 16, 15, 14, 14, 15, 16, 19}},
    {ROOK, 32, 12054, {32, 32, 32, 32, 32, 32, 32, 32, 31, 31, 31, 31, 31, 31, 31, 31,
                       30, 30, 30, 30, 30, 30, 30, 30, 29, 29, 29, 29, 29, 29, 29, 29,
                       28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,
                       27, 27, 27, 27, 27, 27, 27, 27, 26, 26, 26, 26, 26, 26, 26, 26}},
    {QUEEN, 32, 56000, {23, 24, 24, 24, 24, 24, 24, 23, 23, 26, 27, 27, 27, 27, 26, 23,
                        23, 26, 29, 29, 29, 29, 26, 23, 23, 26, 29, 32, 32, 29, 26, 23,
                        23, 26, 29, 31, 31, 29, 26, 23, 23, 26, 28, 28, 28, 28, 26, 23,
                        22, 25, 25, 25, 25, 25, 25, 22, 22, 22, 22, 22, 22, 22, 22, 22}},
    {KING, 36, 3024, {10, 17, 20, 21, 21, 20, 17, 10, 16, 27, 32, 34, 34, 32, 27, 16,
                      16, 28, 34, 36, 36, 34, 28, 16, 14, 24, 29, 30, 30, 29, 24, 14,
                      10, 18, 22, 23, 23, 22, 18, 10, 7,  12, 15, 15, 15, 15, 12, 7,
                      4,  7,  8,  9,  9,  8,  7,  4,  1,  3,  3,  4,  4,  3,  3,  1}},
};

TEST(ScoreTables, GeneratedTablesRowByRowWithTheirLargestSums) {
    for (const GeneratedTable& g : generatedTables) {
        SCOPED_TRACE("kind " + std::to_string(g.kind));
        int white[64], black[64];
        EXPECT_EQ(GenScoreTable(g.kind, WHITE, white, g.maxScore), g.largestSum);
        EXPECT_EQ(GenScoreTable(g.kind, BLACK, black, g.maxScore), g.largestSum);
        for (int row = 0; row < 8; row++) {
            EXPECT_EQ(TableRow(white, row), TableRow(g.white, row)) << "white row " << row;
            // Black's table is White's with the rows in reverse order.
            EXPECT_EQ(TableRow(black, row), TableRow(g.white, 7 - row)) << "black row " << row;
        }
        EXPECT_EQ(*std::max_element(white, white + 64), g.maxScore);
    }
}

TEST(ScoreTables, InitEvaluateFillsTheNonKingTablesAndPawnTables) {
    SetPosition(START_FEN);
    for (const GeneratedTable& g : generatedTables) {
        if (g.kind == KING) continue;
        for (int q = 0; q < 64; q++) {
            ASSERT_EQ(scoreTable[WHITE][g.kind][q], g.white[q]) << g.kind << " " << q;
            ASSERT_EQ(scoreTable[BLACK][g.kind][q], g.white[(7 - Row(q)) * 8 + File(q)]);
        }
    }
    EXPECT_EQ(TableRow(scoreTable[BLACK][PAWN], 2), (std::vector<int>{6, 8, 2, 10, 10, 2, 8, 6}));
    EXPECT_EQ(TableRow(scoreTable[WHITE][PAWN], 5), (std::vector<int>{6, 8, 2, 10, 10, 2, 8, 6}));
    EXPECT_EQ(TableRow(scoreTable[WHITE][PAWN], 1), (std::vector<int>{12, 16, 24, 32, 32, 24, 16, 12}));
    for (int kind : {EMPTY, 7})
        for (int colour : {WHITE, BLACK})
            for (int q = 0; q < 64; q++) ASSERT_EQ(scoreTable[colour][kind][q], 0);
}

struct KingBlendCase {
    const char* fen;
    int colour;
    int row;
    std::vector<int> expected;
};

TEST(ScoreTables, KingTableBlendsWithTheOpponentsPieces) {
    const KingBlendCase cases[] = {
        // The opponent keeps everything: the inverted table with the file bonus.
        {START_FEN, WHITE, 7, {-1, -3, -6, -8, -8, -6, -3, -1}},
        {START_FEN, WHITE, 6, {-4, -7, -11, -13, -13, -11, -7, -4}},
        {START_FEN, WHITE, 2, {-16, -28, -37, -40, -40, -37, -28, -16}},
        {START_FEN, BLACK, 0, {-1, -3, -6, -8, -8, -6, -3, -1}},
        // Queen, rook, bishop and two knights: 30 of 40.
        {"qrbnnk2/8/8/8/8/8/P7/4K3 w - -", WHITE, 7, {0, -1, -3, -4, -4, -3, -1, 0}},
        // Rook and bishop: 10 of 40.
        {"rb3k2/8/8/8/8/8/P7/4K3 w - -", WHITE, 7, {0, 1, 1, 2, 2, 1, 1, 0}},
        // Exactly half: the table vanishes.
        {"rrbb1k2/8/8/8/8/8/P7/4K3 w - -", WHITE, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Without pawns the king keeps the generated table.
        {"rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w kq -", WHITE, 7, {1, 3, 3, 4, 4, 3, 3, 1}},
        {"rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w kq -", BLACK, 0, {1, 3, 3, 4, 4, 3, 3, 1}},
    };
    for (const KingBlendCase& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(TableRow(scoreTable[c.colour][KING], c.row), c.expected) << c.fen;
    }
    SetPosition(START_FEN);
    EXPECT_EQ(scoreTable[WHITE][KING][Sq("g1")], -3);
    EXPECT_EQ(scoreTable[WHITE][KING][Sq("e1")], -8);
}

TEST(ScoreTables, RebuildingDoesNotCompoundTheBlend) {
    SetPosition("qrbnnk2/8/8/8/8/8/P7/4K3 w - -");
    static int once[2][8][64];
    std::memcpy(once, scoreTable, sizeof once);
    InitEvaluate();
    EXPECT_EQ(std::memcmp(once, scoreTable, sizeof once), 0);
}

// ---------------------------------------------------------------------------
// Stage and distance.

TEST(ScoreMeasures, StageCountsTheOpponentsPieces) {
    struct Case {
        const char* fen;
        double expected;
    };
    const Case cases[] = {
        {"4k3/pppppppp/8/8/8/8/8/4K3 w - -", 0.0},
        {"1n2k3/8/8/8/8/8/8/4K3 w - -", 0.0},     // one knight
        {"2b1k3/8/8/8/8/8/8/4K3 w - -", 0.0},     // one bishop: 4 units
        {"1n2k1n1/8/8/8/8/8/8/4K3 w - -", 0.15},  // two knights
        {"r3k3/8/8/8/8/8/8/4K3 w - -", 0.15},     // one rook
        {"1nb1k3/8/8/8/8/8/8/4K3 w - -", 0.175},  // knight and bishop
        {START_FEN, 1.0},
        {"qq1rk2r/n7/8/8/8/8/8/4K3 w - -", 1.0},  // 43 units, capped
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        EXPECT_DOUBLE_EQ(Stage(WHITE), c.expected) << c.fen;
    }
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - -");
    EXPECT_DOUBLE_EQ(Stage(BLACK), 0.15);
    EXPECT_DOUBLE_EQ(Stage(WHITE), 0.0);
}

TEST(ScoreMeasures, DistanceIsTheNumberOfKingMoves) {
    EXPECT_EQ(Distance(0, 63), 7);
    EXPECT_EQ(Distance(7, 56), 7);
    EXPECT_EQ(Distance(Sq("e4"), Sq("e4")), 0);
    EXPECT_EQ(Distance(Sq("a1"), Sq("c2")), 2);
    EXPECT_EQ(Distance(Sq("c2"), Sq("a1")), 2);
    EXPECT_EQ(Distance(Sq("h1"), Sq("a2")), 7);
    EXPECT_EQ(Min(-3, 2), -3);
    EXPECT_EQ(Max(-3, 2), 2);
}

// ---------------------------------------------------------------------------
// Attack maps.

TEST(ScoreAttackMaps, StartPosition) {
    SetPosition(START_FEN);
    GenerateAttackes();
    EXPECT_EQ(attackMap[WHITE][Sq("f3")], 3 | ATTACK_PAWN | ATTACK_KNIGHT);
    EXPECT_EQ(attackMap[WHITE][Sq("e1")], 1 | ATTACK_QUEEN);
    EXPECT_EQ(attackMap[WHITE][Sq("d2")],
              4 | ATTACK_KNIGHT | ATTACK_BISHOP | ATTACK_QUEEN | ATTACK_KING);
    EXPECT_EQ(attackMap[BLACK][Sq("f6")], 3 | ATTACK_PAWN | ATTACK_KNIGHT);
    EXPECT_EQ(attackMap[BLACK][Sq("a6")], 2 | ATTACK_PAWN | ATTACK_KNIGHT);
    for (int q = 0; q < 40; q++) EXPECT_EQ(attackMap[WHITE][q], 0) << squareName[q];
    for (int q = 24; q < 64; q++) EXPECT_EQ(attackMap[BLACK][q], 0) << squareName[q];
}

TEST(ScoreAttackMaps, OneLevelOfXRayThroughAnOwnSliderOnTheSameLine) {
    struct Case {
        const char* fen;
        int colour;
        const char* square;
        int expected;
    };
    const Case cases[] = {
        // Rook a1 behind queen a2: the x-ray counts on a3..a8 without the rook bit.
        {"7k/8/8/8/8/8/Q7/R6K w - -", WHITE, "a2", 1 | ATTACK_ROOK},
        {"7k/8/8/8/8/8/Q7/R6K w - -", WHITE, "a3", 2 | ATTACK_QUEEN},
        {"7k/8/8/8/8/8/Q7/R6K w - -", WHITE, "a8", 2 | ATTACK_QUEEN},
        // The queen's ray down through the rook runs off the board.
        {"7k/8/8/8/8/8/Q7/R6K w - -", WHITE, "a1", 1 | ATTACK_QUEEN},
        // A knight does not slide: the ray stops at a2.
        {"7k/8/8/8/8/8/N7/R6K w - -", WHITE, "a2", 1 | ATTACK_ROOK},
        {"7k/8/8/8/8/8/N7/R6K w - -", WHITE, "a3", 0},
        // A bishop does not move along the file either.
        {"7k/8/8/8/8/8/B7/R6K w - -", WHITE, "a3", 0},
        // An enemy piece is no way through.
        {"7k/8/8/8/8/8/q7/R6K w - -", WHITE, "a3", 0},
        // The x-ray ends at the next piece, whatever it is.
        {"7k/8/8/P7/8/8/Q7/R6K w - -", WHITE, "a5", 2 | ATTACK_QUEEN},
        {"7k/8/8/P7/8/8/Q7/R6K w - -", WHITE, "a6", 0},
        // Queen behind bishop on a diagonal, up to and including the king.
        {"7k/8/8/8/8/8/1B6/Q6K w - -", WHITE, "c3", 2 | ATTACK_BISHOP},
        {"7k/8/8/8/8/8/1B6/Q6K w - -", WHITE, "h8", 2 | ATTACK_BISHOP},
        // Black: queen a7 in front of rook a8; black pawns take downwards.
        {"r6k/q7/8/8/8/8/8/7K b - -", BLACK, "a6", 2 | ATTACK_QUEEN},
        {"4k3/8/8/8/8/3p4/8/4K3 w - -", BLACK, "e2", 1 | ATTACK_PAWN},
        {"4k3/8/8/8/8/3p4/8/4K3 w - -", BLACK, "e4", 0},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        GenerateAttackes();
        EXPECT_EQ(attackMap[c.colour][Sq(c.square)], c.expected) << c.fen << " " << c.square;
    }
}

// ---------------------------------------------------------------------------
// Mobility, pins and x-rays.

TEST(ScoreMobility, PinsDiscoveredAttacksAndMobility) {
    struct Case {
        const char* fen;
        const char* square;
        int kind;
        int expected;
    };
    const Case cases[] = {
        // Knight d3 pinned to the king f5; two free squares (2 / 3 = 0).
        {"8/8/8/5k2/8/3n4/8/1B5K w - -", "b1", BISHOP, 12},
        // ... and an own pawn already attacks the pinned knight.
        {"8/8/8/5k2/8/3n4/4P3/1B5K w - -", "b1", BISHOP, 16},
        // The only ray is blocked at once: no mobility costs 3.
        {"8/6k1/8/8/8/8/1n6/B6K w - -", "a1", BISHOP, 9},
        // Every ray blocked at once by a pawn or a king.
        {"8/8/8/8/8/8/P7/RK5k w - -", "a1", ROOK, -3},
        // A queen in the centre of an empty board reaches 27 squares.
        {"4k3/8/8/8/3Q4/8/8/4K3 w - -", "d4", QUEEN, 9},
        // Own knight in front of an enemy queen: a discovered attack.
        {"q3k3/8/8/8/N7/8/8/R3K3 w - -", "a1", ROOK, 7},
        // Own knight in front of the enemy king.
        {"7k/8/8/8/8/2N5/8/B6K w - -", "a1", BISHOP, 8},
        // Enemy knight in front of an undefended enemy rook.
        {"4k3/8/8/8/r7/8/n7/R3K3 w - -", "a1", ROOK, 9},
        // ... which, defended and worth no more than the rook, does not count.
        {"4k3/8/8/1p6/r7/8/n7/R3K3 w - -", "a1", ROOK, 1},
        // Nothing behind the screen.
        {"4k3/8/8/8/8/8/N7/R3K3 w - -", "a1", ROOK, 1},
        // Black bishop c8: the white knight e6 is pinned to the king g4.
        {"2b1k3/8/4N3/8/6K1/8/8/8 b - -", "c8", BISHOP, 13},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        GenerateAttackes();
        int sq = Sq(c.square);
        int colour = pos.color[sq];
        ASSERT_EQ(pos.board[sq], c.kind) << c.fen;
        EXPECT_EQ(Mobile_Pin_XRay(sq, c.kind, colour, attackMap[colour], attackMap[colour ^ 1]),
                  c.expected)
            << c.fen;
    }
}

// ---------------------------------------------------------------------------
// King safety.

TEST(ScoreKingSafety, HandCountedPositions) {
    struct Case {
        const char* fen;
        int colour;
        int expected;
    };
    const Case cases[] = {
        // Shield +2 from the f-pawn, no flight square and no danger -4.
        {START_FEN, WHITE, -2},
        {START_FEN, BLACK, -2},
        // The opponent has only king and pawns, or one minor piece besides.
        {"4k3/pppppppp/8/8/8/8/8/4K3 w - -", WHITE, 0},
        {"3nk3/pppppppp/8/8/8/8/8/4K3 w - -", WHITE, 0},
        // Not castled, no enemy queen: no castling terms. Shield 2, flight
        // d1 and f1 -1, rooks on a1 and h1 give danger 2: -8; x 0.3.
        {"r3k2r/8/8/8/8/8/3PPP2/4K3 w - -", WHITE, -2},
        // Boxed-in king, knight g5 covers f3 and h3: 12 - 16 - 12 - 8 = -24,
        // x 0.15.
        {"n5k1/8/8/6n1/8/8/5PPP/5RKB w - -", WHITE, -3},
        // King a1 on the edge: the pawn storm looks at b2 only (b3 behind
        // it, +1); lines d4 f6 g7 and d1 h1 a2 +6; flight b1 b2; shield a2.
        // 2 - 1 - 28, and no castling chance -18.
        {"rnbqkbnr/8/8/8/8/1p6/P7/K7 w - -", WHITE, -45},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        GenerateAttackes();
        EXPECT_EQ(KingSFTY(c.colour), c.expected) << c.fen << " colour " << c.colour;
    }
}

TEST(ScoreKingSafety, CastledKingOnG1) {
    SetPosition("rnbqkbnr/pppppppp/8/8/8/5N2/PPPPBPPP/RNBQK2R w KQkq -");
    Play("e1g1");
    ASSERT_EQ(pos.kingSquare[WHITE], Sq("g1"));
    ASSERT_NE(pos.castled[WHITE], 0);
    GenerateAttackes();
    // Shield 2 + 6 + 4, the flight square h1 -2, castled on the king side +8.
    EXPECT_EQ(KingSFTY(WHITE), 18);
}

// ---------------------------------------------------------------------------
// Whole evaluations and the shortcut exits.

// Marks the attack maps so that a test can tell whether they were rebuilt.
// (Indexed: g++'s undefined-behaviour check takes a range loop over a
// thread's own array for a null reference.)
void PoisonAttackMaps() {
    for (int colour = WHITE; colour <= BLACK; colour++)
        for (int sq = 0; sq < 64; sq++) attackMap[colour][sq] = 0x7777;
}

bool AttackMapsRebuilt() { return attackMap[WHITE][0] != 0x7777 || attackMap[BLACK][0] != 0x7777; }

TEST(ScoreEvaluate, DeadDrawMaterialReturnsZeroWithoutAttackMaps) {
    const char* draws[] = {
        "4k3/8/8/8/8/8/8/4K3 w - -",   "4k3/8/8/8/8/8/8/4KN2 w - -",     "4k3/8/8/8/8/8/8/3NKN2 b - -",
        "4kn2/8/8/8/8/8/8/4KB2 w - -", "2n1kn2/8/8/8/8/8/8/3NKN2 w - -",
    };
    const int windows[][2] = {{FULL_ALPHA, FULL_BETA}, {0, 1}, {5000, 6000}, {-6000, -5000}};
    for (const char* fen : draws) {
        SetPosition(fen);
        for (const auto& w : windows) {
            PoisonAttackMaps();
            hangingValue[WHITE] = hangingValue[BLACK] = 77;
            EXPECT_EQ(Evaluate(w[0], w[1]), 0) << fen;
            EXPECT_FALSE(AttackMapsRebuilt()) << fen;
            EXPECT_EQ(hangingValue[WHITE], 0);
            EXPECT_EQ(hangingValue[BLACK], 0);
        }
    }
    const char* notDraws[] = {
        "4k3/8/8/8/8/8/8/2NBK3 w - -",  // knight and bishop
        "4k3/8/8/8/8/8/8/2BBK3 w - -",  // two bishops
        "4k3/p7/8/8/8/8/8/4K3 w - -",   // a pawn
        "4k3/8/8/8/8/8/8/3RK3 w - -",
    };
    for (const char* fen : notDraws) {
        SetPosition(fen);
        PoisonAttackMaps();
        Evaluate(FULL_ALPHA, FULL_BETA);
        EXPECT_TRUE(AttackMapsRebuilt()) << fen;
    }
}

TEST(ScoreEvaluate, LazyExitReturnsTheMaterialBalance) {
    const char* fen = "2r3k1/1P3ppp/8/3N4/8/5B2/5PPP/3R2K1 w - -";
    SetPosition(fen);
    const int d = 7000;
    ASSERT_EQ(pos.material[pos.side] - pos.material[pos.xside], d);
    struct Case {
        int alpha, beta, expected;
    };
    const Case cases[] = {
        {d + 500, d + 501, d},     {d + 500, FULL_BETA, d},     {d + 10000, d + 20000, d},
        {d - 1000, d - 500, d},    {FULL_ALPHA, d - 500, d},    {FULL_ALPHA, FULL_ALPHA + 1, d},
        {d + 499, d + 1000, 7277}, {FULL_ALPHA, d - 499, 7277}, {d - 1, d + 1, 7277},
    };
    for (const Case& c : cases) {
        PoisonAttackMaps();
        hangingValue[WHITE] = hangingValue[BLACK] = 77;
        EXPECT_EQ(Evaluate(c.alpha, c.beta), c.expected) << c.alpha << " " << c.beta;
        bool full = c.expected != d;
        EXPECT_EQ(AttackMapsRebuilt(), full) << c.alpha << " " << c.beta;
        EXPECT_EQ(hangingValue[WHITE], 0);
        EXPECT_EQ(hangingValue[BLACK], full ? 5000 : 0);
    }
}

struct WholeCase {
    const char* fen;
    int expected;
};

TEST(ScoreEvaluate, WholeValues) {
    const WholeCase cases[] = {
        {START_FEN, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", 0},
        // The pawn outruns the bare king: 8 x 16 on top of its passed
        // terms; the king and pawn-less Black loses 16.
        {"8/8/8/P7/8/8/8/k6K w - -", 1175},
        {"8/8/8/P7/8/8/8/k6K b - -", -1175},
        // The king on b7 catches the pawn: no race bonus, and it presses
        // on a6 a7 a8 (-3).
        {"8/1k6/8/P7/8/8/8/7K w - -", 1047},
        // The king in the rook's-pawn corner: -4.
        {"k7/8/8/P7/8/8/8/7K w - -", 1050},
        // A path attacked by an enemy pawn, and a path blocked by one: only
        // the structure terms remain.
        {"8/1p6/8/P7/8/8/8/k6K w - -", -3},
        {"8/p7/8/P7/8/8/8/k6K w - -", -5},
        {"2r3k1/1P3ppp/8/3N4/8/5B2/5PPP/3R2K1 w - -", 7277},
        // Counted by hand: an outpost knight (+4) near the king, a queen with
        // 16 free squares, doubled isolated f-pawns, blocked d-pawns, a rook
        // on an open file, a passed h-pawn covered by the g-pawn, Black's
        // king without castling chances.
        {"4r1k1/6pp/8/3pN3/3P4/3Q1P2/5P2/6K1 w - -", 8093},
        {"4r1k1/6pp/8/3pN3/3P4/3Q1P2/5P2/6K1 b - -", -8093},
        // A pawn forking two undefended knights: the second threat costs 10
        // more; the passed d-pawn feels the pressure on d2 and d1 (-4).
        {"4k3/8/8/8/3p4/2N1N3/8/4K3 w - -", 5047},
        // The same with a third threatened piece (-2 more) and a passed
        // a-pawn that outruns the king.
        {"4k3/8/1p6/P7/3p4/2N1N3/8/4K3 w - -", 5207},
    };
    for (const WholeCase& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(Evaluate(FULL_ALPHA, FULL_BETA), c.expected) << c.fen;
    }
}

// The rook's endgame term (10 x 0.25 here) truncates White's whole running
// sum. Visited first, the rook sees only its own positive terms (rounded
// down); visited after the exposed king and the weak pawns, the sum is
// negative and rounds up: the same board scores one unit better.
TEST(ScoreEvaluate, RookTruncatesTheRunningSumInSlotOrder) {
    SetPosition("r3k2r/8/8/8/3R4/3qb3/P1P5/4K3 w - -");
    int rookFirst = Evaluate(FULL_ALPHA, FULL_BETA);
    static int board[64], color[64];
    std::memcpy(board, pos.board, sizeof board);
    std::memcpy(color, pos.color, sizeof color);

    // The rook starts on h1, after every other white piece in slot order.
    SetPosition("r3k2r/8/8/8/8/3qb3/P1P5/4K2R w - -");
    for (const char* move : {"h1h4", "e8d8", "h4d4", "d8e8"}) Play(move);
    ASSERT_EQ(std::memcmp(board, pos.board, sizeof board), 0);
    ASSERT_EQ(std::memcmp(color, pos.color, sizeof color), 0);
    ASSERT_EQ(pos.side, WHITE);
    InitEvaluate();
    int rookLast = Evaluate(FULL_ALPHA, FULL_BETA);
    EXPECT_EQ(rookLast, rookFirst + 1);
}

// The table of the search's evaluations serves a value only for the same
// placement of every piece slot by slot, the same side to move and castling
// state, and tables built since; a served value leaves the maps alone.
TEST(ScoreCachedEvaluate, ServedOnlyForTheExactPlacementAndContext) {
    SetPosition("r3k2r/8/8/8/3R4/3qb3/P1P5/4K3 w - -");
    int rookFirst = CachedEvaluate(FULL_ALPHA, FULL_BETA);
    EXPECT_EQ(rookFirst, Evaluate(FULL_ALPHA, FULL_BETA));
    PoisonAttackMaps();
    EXPECT_EQ(CachedEvaluate(FULL_ALPHA, FULL_BETA), rookFirst);
    EXPECT_FALSE(AttackMapsRebuilt());

    // The same board, and the same tables, with the rook in the last slot.
    ASSERT_TRUE(InitGame("r3k2r/8/8/8/8/3qb3/P1P5/4K2R w - -"));
    for (const char* move : {"h1h4", "e8d8", "h4d4", "d8e8"}) Play(move);
    PoisonAttackMaps();
    EXPECT_EQ(CachedEvaluate(FULL_ALPHA, FULL_BETA), rookFirst + 1);
    EXPECT_TRUE(AttackMapsRebuilt());

    // The other side to move, and lost castling rights, are other positions.
    for (const char* fen :
         {"r3k2r/8/8/8/3R4/3qb3/P1P5/4K3 b - -", "r3k2r/8/8/8/3R4/3qb3/P1P5/4K3 w kq -"}) {
        ASSERT_TRUE(InitGame(fen));
        PoisonAttackMaps();
        int value = CachedEvaluate(FULL_ALPHA, FULL_BETA);
        EXPECT_TRUE(AttackMapsRebuilt()) << fen;
        EXPECT_EQ(value, Evaluate(FULL_ALPHA, FULL_BETA)) << fen;
    }

    // New tables: nothing from before is served.
    ASSERT_TRUE(InitGame("r3k2r/8/8/8/3R4/3qb3/P1P5/4K3 w - -"));
    InitEvaluate();
    PoisonAttackMaps();
    CachedEvaluate(FULL_ALPHA, FULL_BETA);
    EXPECT_TRUE(AttackMapsRebuilt());
}

// Along random games, every position evaluated twice with a spread of
// windows: the same values and threatened pieces as Evaluate.
TEST(ScoreCachedEvaluate, AgreesWithEvaluateAlongRandomGames) {
    const char* starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    };
    uint32_t seed = 99;
    int served = 0;
    for (int game = 0; game < 40; game++) {
        SetPosition(starts[game % 4]);
        for (int ply = 0; ply < 50; ply++) {
            int balance = pos.material[pos.side] - pos.material[pos.xside];
            for (int round = 0; round < 2; round++) {
                for (int offset : {0, 400, 499, 500, 501, -700}) {
                    int alpha = offset == 0 ? FULL_ALPHA : balance + offset;
                    int beta = offset == 0 ? FULL_BETA : alpha + 1;
                    int expected = Evaluate(alpha, beta);
                    int hanging[2] = {hangingValue[WHITE], hangingValue[BLACK]};
                    PoisonAttackMaps();
                    EXPECT_EQ(CachedEvaluate(alpha, beta), expected) << game << " " << ply;
                    EXPECT_EQ(hangingValue[WHITE], hanging[WHITE]);
                    EXPECT_EQ(hangingValue[BLACK], hanging[BLACK]);
                    // A full window met again: from the table.
                    if (round == 1 && offset == 0) served += !AttackMapsRebuilt();
                }
            }
            if (RandomWalk(1, &seed, nullptr) == 0) break;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(served, 1500);
}

TEST(ScoreEvaluate, HangingValueNamesTheBiggestThreatenedPiece) {
    struct Case {
        const char* fen;
        int white, black;
    };
    const Case cases[] = {
        // The rook on c8 is attacked by the pawn on b7.
        {"2r3k1/1P3ppp/8/3N4/8/5B2/5PPP/3R2K1 w - -", 0, 5000},
        {"4k3/8/8/8/3p4/2N1N3/8/4K3 w - -", 3000, 0},
        {"4k3/8/1p6/P7/3p4/2N1N3/8/4K3 b - -", 3000, 1000},
        {START_FEN, 0, 0},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        hangingValue[WHITE] = hangingValue[BLACK] = 77;
        Evaluate(FULL_ALPHA, FULL_BETA);
        EXPECT_EQ(hangingValue[WHITE], c.white) << c.fen;
        EXPECT_EQ(hangingValue[BLACK], c.black) << c.fen;
    }
}

// The FEN of the current position, or of its mirror image: ranks reversed,
// colours swapped, the other side to move.
std::string PositionFen(bool mirror) {
    std::string fen;
    for (int r = 0; r < 8; r++) {
        int row = mirror ? 7 - r : r, empty = 0;
        for (int f = 0; f < 8; f++) {
            int sq = row * 8 + f;
            if (pos.board[sq] == EMPTY) {
                empty++;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += pieceLetter[pos.color[sq] ^ (mirror ? 1 : 0)][pos.board[sq]];
        }
        if (empty) fen += char('0' + empty);
        if (r < 7) fen += '/';
    }
    fen += (pos.side ^ (mirror ? 1 : 0)) == WHITE ? " w " : " b ";
    // The mirror of a right is the other colour's right on the same wing.
    std::string castling;
    for (const CastlingRule& rule : standardCastling)
        if (pos.castleRights & rule.right)
            castling += CastlingOf(rule.colour ^ (mirror ? 1 : 0), rule.flag == MOVE_CASTLE_KING).letter;
    return fen + (castling.empty() ? "-" : castling) + " -";
}

// Every term is scored alike for both colours: a position and its mirror
// image have the same value. Only the rook term depends on slot order,
// which the mirror changes, so positions with rooks are left out.
TEST(ScoreEvaluate, MirroredPositionsScoreAlike) {
    const char* starts[] = {
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
        "1nbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBN1 w - -",
        "2b1k3/pp1n1ppp/2p5/3p4/3P1B2/2N1P3/PP3PPP/4K3 w - -",
        "4k3/pp1q1ppp/2n1bn2/2bpp3/2BPP3/2N1BN2/PP1Q1PPP/4K3 b - -",
    };
    uint32_t seed = 2024;
    int compared = 0;
    for (int game = 0; game < 120; game++) {
        SetPosition(starts[game % 4]);
        RandomWalk(NextWalkRandom(&seed) % 60, &seed, nullptr);
        if (pos.pieceCount[WHITE][ROOK] + pos.pieceCount[BLACK][ROOK] > 0) continue;
        std::string fen = PositionFen(false), mirrored = PositionFen(true);
        SetPosition(fen.c_str());
        int value = Evaluate(FULL_ALPHA, FULL_BETA);
        int hanging[2] = {hangingValue[WHITE], hangingValue[BLACK]};
        SetPosition(mirrored.c_str());
        EXPECT_EQ(Evaluate(FULL_ALPHA, FULL_BETA), value) << fen << " / " << mirrored;
        EXPECT_EQ(hangingValue[BLACK], hanging[WHITE]) << fen;
        EXPECT_EQ(hangingValue[WHITE], hanging[BLACK]) << fen;
        compared++;
    }
    EXPECT_GT(compared, 80);
}

// ---------------------------------------------------------------------------
// Both builds of the engine agree on the "score" command.

TEST(ScoreProcess, BothBuildsPrintTheSameScores) {
    const WholeCase known[] = {
        {START_FEN, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", 0},
        {"8/8/8/P7/8/8/8/k6K w - -", 1175},
        {"8/8/8/P7/8/8/8/k6K b - -", -1175},
        {"2r3k1/1P3ppp/8/3N4/8/5B2/5PPP/3R2K1 w - -", 7277},
        {"4k3/8/8/8/8/8/8/3NKN2 w - -", 0},
        {"8/1k6/8/P7/8/8/8/7K w - -", 1047},
    };
    // Values that only have to agree between the builds.
    const char* others[] = {
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ -",
        "r4rk1/4Rp2/6p1/1p1p1bNp/p1qP3P/2P1Q3/P4PP1/4R1K1 b - -",
        "2kr3r/ppp2ppp/2n5/2b1p3/4P1q1/2NP1N2/PPP2PPP/R2QKB1R w KQ -",
        "r2q1rk1/1b1nbppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 b - -",
        "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
        "8/5pk1/6p1/7p/7P/6P1/5PK1/8 b - -",
        "8/8/4k3/8/2B5/8/3NK3/8 w - -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "1k6/8/8/8/8/8/6PP/Q5K1 b - -",
        "3q2k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - -",
        "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",
        "8/8/8/3k4/8/8/1PP5/1K6 w - -",
        "4r1k1/pp3ppp/8/2b5/8/1P3N2/P4PPP/3R2K1 b - -",
    };
    std::vector<const char*> fens;
    for (const WholeCase& c : known) fens.push_back(c.fen);
    for (const char* fen : others) fens.push_back(fen);
    std::vector<std::string> input;
    for (const char* fen : fens) {
        input.push_back(std::string("setboard ") + fen);
        input.push_back("score");
    }
    input.push_back("quit");

    // The in-process evaluation (the baseline build) is the reference.
    std::vector<std::string> here;
    for (const char* fen : fens) {
        SetPosition(fen);
        here.push_back("# " + std::to_string(Evaluate(FULL_ALPHA, FULL_BETA)));
    }
    for (size_t i = 0; i < std::size(known); i++)
        ASSERT_EQ(here[i], "# " + std::to_string(known[i].expected)) << known[i].fen;

    for (const std::string& binary : EngineBinaries()) {
        Transcript t = RunEngine(binary, input);
        EXPECT_EQ(t.status, 0) << binary;
        EXPECT_EQ(t.err, "") << binary;
        std::vector<std::string> lines;
        for (const std::string& line : t.out)
            if (line.rfind("# ", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, here) << binary;
    }
}

}  // namespace
