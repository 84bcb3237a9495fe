// Position record, attack tables, generators and make/unmake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "genmov.h"
#include "hash.h"
#include "test_support.h"
#include "utils.h"

namespace {

std::vector<std::string> ListMoves(bool legalOnly) {
    if (legalOnly)
        LegalMoveList();
    else
        Generate();
    std::vector<std::string> moves;
    char text[8];
    for (int i = moveListStart[searchPly]; i < moveListStart[searchPly + 1]; i++)
        moves.push_back(MoveToStr(moveStack[i], text));
    return moves;
}

}  // namespace

TEST(Random, FirstDrawsAndFirstKeyAreFixed) {
    uint32_t saved = rand15State;
    srand15(1);
    std::vector<int> draws;
    for (int i = 0; i < 5; i++) draws.push_back(rand15());
    EXPECT_EQ(draws, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    srand15(saved);
    EXPECT_EQ(zobristKey[WHITE][PAWN][0], 0x9904662FB3C24AE1ULL);
    for (int col = 0; col < 2; col++)
        for (int sq = 0; sq < 64; sq++) {
            EXPECT_EQ(zobristKey[col][EMPTY][sq], 0u);
            EXPECT_EQ(zobristKey[col][7][sq], 0u);
        }
}

TEST(MoveWordLayout, GeneratedWordsHaveTheDocumentedBits) {
    struct Case {
        const char* fen;
        const char* move;
        MoveWord word;
    };
    const Case cases[] = {
        {START_FEN, "e2e4", 0x1D24},
        {"4k3/8/8/8/8/8/8/4K2R w K -", "e1g1", 0x8006F3E},
        {"4k3/8/8/8/8/8/8/R3K3 w Q -", "e1c1", 0x10006F3A},
        {"4k2r/8/8/8/8/8/8/4K3 b k -", "e8g8", 0x8006106},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e7e8q", 0x80005304},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e7e8n", 0x80002304},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 0x60001713},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(ParseMove(c.move), c.word) << c.fen << " " << c.move;
    }
}

// The mask has one bit per kind that can attack across the difference (the
// pawn bit on the diagonal neighbours, either colour); the step is the one a
// slider takes along it.
TEST(AttackTables, MaskAndStepExamples) {
    auto kinds = [](std::initializer_list<int> list) {
        int mask = 0;
        for (int kind : list) mask |= 1 << kind;
        return mask;
    };
    struct Case {
        int diff, mask, step;
    };
    const Case cases[] = {
        {1, kinds({ROOK, QUEEN, KING}), 1},            // beside on the rank
        {2, kinds({ROOK, QUEEN}), 1},                  // two files along it
        {15, kinds({PAWN, BISHOP, QUEEN, KING}), 15},  // diagonal neighbour
        {14, kinds({KNIGHT}), 0},
        {34, kinds({BISHOP, QUEEN}), 17},  // two diagonal steps
        {0, 0, 0},
        {-7, kinds({ROOK, QUEEN}), -1},  // seven files along the rank
        {-33, kinds({KNIGHT}), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(attackMask[c.diff + 119], c.mask) << c.diff;
        EXPECT_EQ(attackStep[c.diff + 119], c.step) << c.diff;
    }
}

TEST(AttackTests, PiecesAttackAsTheyMove) {
    struct Case {
        const char* fen;
        int square, colour, attacked;
    };
    const Case cases[] = {
        {"4k3/8/8/8/4P3/8/8/4K3 w - -", 27, WHITE, 1},   // e4 pawn attacks d5
        {"4k3/8/8/8/4P3/8/8/4K3 w - -", 29, WHITE, 1},   // and f5
        {"4k3/8/8/8/4P3/8/8/6K1 w - -", 43, WHITE, 0},   // not d3
        {"4k3/8/8/8/4P3/8/8/K7 w - -", 45, WHITE, 0},    // nor f3
        {"7k/8/8/4p3/8/8/8/K7 w - -", 35, BLACK, 1},     // e5 pawn attacks d4
        {"7k/8/8/4p3/8/8/8/K7 w - -", 37, BLACK, 1},     // and f4
        {"k7/8/8/8/8/8/8/R6K w - -", 0, WHITE, 1},       // rook a1 sees a8
        {"k7/8/8/p7/8/8/8/R6K w - -", 0, WHITE, 0},      // blocked by a black piece
        {"k7/8/8/8/8/8/P7/R6K w - -", 0, WHITE, 0},      // and by a white one
        {"7k/8/8/8/8/8/8/3QK3 w - -", 31, WHITE, 1},     // queen d1 sees h5
        {"7k/8/8/8/8/5P2/8/3QK3 w - -", 31, WHITE, 0},   // f3 blocks
        {"7k/8/8/8/8/8/3PP3/3NK3 w - -", 36, WHITE, 0},  // no knight jump there
        {"7k/8/8/8/8/8/3PPP2/4NK2 w - -", 35, WHITE, 0},
        {"7k/8/8/8/8/8/2PPP3/3N1K2 w - -", 44, WHITE, 1},  // knights jump over pieces
        {"7k/8/8/8/8/8/8/3K4 w - -", 50, WHITE, 1},        // king's neighbour
        {"7k/8/8/8/8/8/8/3K4 w - -", 43, WHITE, 0},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(SqAttack(c.square, c.colour), c.attacked) << c.fen << " square " << c.square;
    }
}

// Where the random games start: the positions of the perft table, with
// castling, en passant and promotions close at hand.
const std::vector<const char*> RANDOM_GAME_STARTS = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
};

// The tests that look only at the squares a move changed give SqAttack's
// answers, for every pseudo-legal move along random games: discovered
// attacks, pins, promotions, en passant and castling included.
TEST(AttackTests, MoveShortcutsAgreeWithTheFullTest) {
    std::vector<const char*> fens = RANDOM_GAME_STARTS;
    fens.insert(fens.end(),
                {
                    "8/8/3k4/8/1K1Pp2r/8/8/8 b - d3",  // en passant opens the king's rank
                    "8/k7/8/8/3Pp3/8/8/4K1B1 b - d3",  // and a diagonal through the captured pawn
                    "8/K7/8/8/3Pp3/8/8/4k1b1 b - d3",
                    "4k3/8/8/1b6/8/8/4PP2/r3K2R w K -",
                });
    uint32_t seed = 777;
    int tried = 0;
    for (const char* fen : fens) {
        for (int game = 0; game < 12; game++) {
            SetPosition(fen);
            for (int ply = 0; ply < 60; ply++) {
                bool inCheck = Check();
                Generate();
                int first = moveListStart[searchPly], last = moveListStart[searchPly + 1];
                for (int i = first; i < last; i++) {
                    MoveWord m = moveStack[i];
                    if ((m & MOVE_CASTLE) && !LegalCastl(m)) continue;
                    MakeMove(m);
                    int exposed = SqAttack(pos.kingSquare[pos.xside], pos.side);
                    if (!inCheck) {
                        EXPECT_EQ(MoveLeftKingAttacked(m), exposed) << fen << " " << m;
                    }
                    if (!exposed) {
                        EXPECT_EQ(MoveGaveCheck(m), Check()) << fen << " " << m;
                    }
                    UnMakeMove(m);
                    tried++;
                }
                if (RandomWalk(1, &seed, nullptr) == 0) break;
            }
            if (HasFailure()) return;
        }
    }
    searchPly = 0;
    EXPECT_GT(tried, 100000);
}

TEST(AttackTests, CastlingLegality) {
    struct Case {
        const char* fen;
        MoveWord move;
        int legal;
    };
    const MoveWord WK = 0x8006F3E, WQ = 0x10006F3A;
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", WK, 1},   {"4k3/8/8/8/8/8/8/R3K2R w KQ -", WQ, 1},
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ -", WK, 0},   // f1 attacked
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ -", WQ, 1},  // only b1 attacked
        {"4r1k1/8/8/8/8/8/8/R3K2R w KQ -", WK, 0},  // in check
        {"4r1k1/8/8/8/8/8/8/R3K2R w KQ -", WQ, 0}, {"4k3/8/8/8/8/8/8/R3K2R w Q -", WK, 0},  // no right
        {"4k3/8/8/8/8/8/8/R3K1NR w KQ -", WK, 0},  // g1 occupied
        {"4k3/8/8/8/8/8/8/RN2K2R w KQ -", WQ, 0},  // b1 occupied
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(LegalCastl(c.move), c.legal) << c.fen;
    }
    // The right alone is not enough: the corner must hold a rook of the mover.
    for (const char* fen : {"4k3/8/8/8/8/8/8/R3K2r w Q -", "4k3/8/8/8/8/8/8/R3K2B w Q -"}) {
        SetPosition(fen);
        pos.castleRights |= 2;
        EXPECT_EQ(LegalCastl(WK), 0) << fen;
    }
}

TEST(Setup, StartPositionCounters) {
    SetPosition(START_FEN);
    CheckPosition();
    EXPECT_EQ(pos.material[WHITE], 1040000);
    EXPECT_EQ(pos.material[BLACK], 1040000);
    for (int col = 0; col < 2; col++) {
        EXPECT_EQ(pos.pieceCount[col][PAWN], 8);
        for (int f = 0; f < 8; f++) EXPECT_EQ(pos.pawnsOnFile[col][f], 1);
    }
    EXPECT_EQ(pos.pawnsOnRank[WHITE][6], 8);
    EXPECT_EQ(pos.pawnsOnRank[BLACK][1], 8);
    EXPECT_EQ(pos.kingSquare[WHITE], 60);
    EXPECT_EQ(pos.kingSquare[BLACK], 4);
    EXPECT_EQ(pos.lastSlot[WHITE], 15);
    EXPECT_EQ(pos.lastSlot[BLACK], 31);
    const int blackOrder[16] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK,
                                PAWN, PAWN,   PAWN,   PAWN,  PAWN, PAWN,   PAWN,   PAWN};
    for (int i = 0; i < 16; i++) EXPECT_EQ(pos.board[pos.pieceList[16 + i]], blackOrder[i]);

    SetPosition("4k3/8/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(pos.material[WHITE], 1000000);
    EXPECT_EQ(pos.lastSlot[WHITE], 0);
    EXPECT_EQ(pos.lastSlot[BLACK], 16);
}

TEST(Setup, SideToMoveIsNotInTheKey) {
    SetPosition("4k3/8/8/8/8/8/8/4K2R w - -");
    uint64_t white = pos.hashKey;
    SetPosition("4k3/8/8/8/8/8/8/4K2R b - -");
    EXPECT_EQ(pos.hashKey, white);
}

// The check catches a record that disagrees with its board in any of the
// derived fields.
TEST(CheckPositionDeath, EveryDerivedFieldIsCompared) {
    struct Case {
        const char* what;
        const char* fen;
        void (*spoil)();
    };
    const Case cases[] = {
        {"hash key", START_FEN, [] { pos.hashKey ^= 1; }},
        {"material", START_FEN, [] { pos.material[BLACK] += 1; }},
        {"piece count", START_FEN, [] { pos.pieceCount[WHITE][KNIGHT]++; }},
        {"pawns on a file", START_FEN, [] { pos.pawnsOnFile[BLACK][3]--; }},
        {"pawns on a rank", START_FEN, [] { pos.pawnsOnRank[WHITE][6]++; }},
        {"king square", START_FEN, [] { pos.kingSquare[WHITE] = 59; }},
        {"slot of a square", START_FEN, [] { pos.pieceIndex[60] = 3; }},
        {"square of a slot", START_FEN, [] { pos.pieceList[9] = 40; }},
        {"used slot beyond the last", START_FEN, [] { pos.lastSlot[BLACK] = 30; }},
        {"colour of an empty square", START_FEN, [] { pos.color[35] = WHITE; }},
        {"side and other side", START_FEN, [] { pos.xside = pos.side; }},
        {"right without its rook", "4k3/8/8/8/8/8/8/4K1R1 w - -", [] { pos.castleRights |= 2; }},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        CheckPosition();
        EXPECT_DEATH(
            {
                c.spoil();
                CheckPosition();
            },
            "")
            << c.what;
    }
}

// Builds with VINTREL_CHECK_POSITION run the check after every make and
// unmake: a record spoiled before a move stops the program at that move.
// Only the checking builds have the test (Debug, or -DVINTREL_CHECK_POSITION=ON),
// so that the other builds list no skipped test.
#ifdef VINTREL_CHECK_POSITION
TEST(CheckPositionDeath, ChecksBuildsCheckEveryMakeAndUnmake) {
    SetPosition(START_FEN);
    MoveWord m = ParseMove("e2e4");
    EXPECT_DEATH(
        {
            pos.material[WHITE]++;
            MakeMove(m);
        },
        "");
    MakeMove(m);
    EXPECT_DEATH(
        {
            pos.pawnsOnRank[WHITE][4]--;
            UnMakeMove(m);
        },
        "");
    UnMakeMove(m);
    EXPECT_DEATH(
        {
            pos.hashKey ^= 1;
            MakeMove(0);
        },
        "");
}
#endif

TEST(InsertPieceDeath, OccupiedSquareOrUsedSlotAborts) {
    SetPosition(START_FEN);
    EXPECT_DEATH(InsertPiece(QUEEN, WHITE, 60, 15 /* e1 is taken */), "");
    EXPECT_DEATH(InsertPiece(QUEEN, WHITE, 36, 0 /* slot 0 holds a piece */), "");
}

TEST(Generate, StartPositionOrder) {
    SetPosition(START_FEN);
    std::vector<std::string> expected;
    for (char f = 'a'; f <= 'h'; f++) {
        expected.push_back(std::string{f, '2', f, '3'});
        expected.push_back(std::string{f, '2', f, '4'});
    }
    for (const char* m : {"b1c3", "b1a3", "g1h3", "g1f3"}) expected.push_back(m);
    EXPECT_EQ(ListMoves(false), expected);
}

TEST(Generate, PromotionsQueenThenKnightPushFirst) {
    SetPosition("k2n1b2/4P3/8/8/8/8/8/4K3 w - -");
    std::vector<std::string> moves = ListMoves(false);
    std::vector<std::string> first(moves.begin(), moves.begin() + 6);
    EXPECT_EQ(first, (std::vector<std::string>{"e7e8q", "e7e8n", "e7d8q", "e7d8n", "e7f8q", "e7f8n"}));
    SetPosition("k2n1b2/4P3/8/8/8/8/8/4K3 w - -");
    GenerateCaptures();
    EXPECT_EQ(moveListStart[1] - moveListStart[0], 6);
}

TEST(Generate, EnPassantHigherFileFirstAndOnlyRightAfterTheDoublePush) {
    SetPosition("4k3/4p3/8/3P1P2/8/8/8/4K3 b - -");
    MoveWord push = ParseMove("e7e5");
    MakeMove(push);
    std::vector<std::string> moves = ListMoves(false);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], "f5e6");
    EXPECT_EQ(moves[1], "d5e6");
    EXPECT_TRUE(moveStack[moveListStart[1]] & MOVE_EN_PASSANT);
    UnMakeMove(push);
    // The setup's en-passant square counts only at the set-up position.
    SetPosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    EXPECT_EQ(ListMoves(true)[0], "e5d6");
    MakeMove(ParseMove("e1d1"));
    MakeMove(ParseMove("e8d8"));
    for (const std::string& m : ListMoves(true)) EXPECT_NE(m, "e5d6");
    UnMakeMove(pos.gameMoves[2]);
    UnMakeMove(pos.gameMoves[1]);
}

TEST(Generate, KingCaptureMeansTheLastMoveWasIllegal) {
    SetPosition("4k3/8/8/8/8/8/4R3/4K3 w - -");  // white to move can take the king
    EXPECT_EQ(Generate(), 0);
    EXPECT_EQ(moveListStart[1], moveListStart[0]);
    EXPECT_EQ(GenerateCaptures(), 0);
    EXPECT_EQ(LegalMoveList(), 0);
}

TEST(Generate, CastlingThroughCheckIsPseudoLegalOnly) {
    SetPosition("4kr2/8/8/8/8/8/8/4K2R w K -");
    std::vector<std::string> pseudo = ListMoves(false), legal = ListMoves(true);
    EXPECT_NE(std::find(pseudo.begin(), pseudo.end(), "e1g1"), pseudo.end());
    EXPECT_EQ(std::find(legal.begin(), legal.end(), "e1g1"), legal.end());
}

TEST(MakeMove, CastlingRightsFollowKingsAndRooks) {
    struct Case {
        const char* fen;
        const char* move;
        int rightsAfter;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1a2", 2 | 4 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1f1", 4 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", 4 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h8", 1 | 4},  // takes the h8 rook
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "a8a1", 2 | 8},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        int before = pos.castleRights;
        MoveWord m = ParseMove(c.move);
        MakeMove(m);
        EXPECT_EQ(pos.castleRights, c.rightsAfter) << c.fen << " " << c.move;
        CheckPosition();
        UnMakeMove(m);
        EXPECT_EQ(pos.castleRights, before);
    }
    // A rook that leaves its corner and comes back does not bring the right back.
    SetPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    for (const char* m : {"a1a2", "a8a7", "a2a1"}) ASSERT_TRUE(InsertMoveInGame(ParseMove(m)));
    EXPECT_EQ(pos.castleRights & 1, 0);
}

TEST(MakeMove, SpecialMovesRoundTrip) {
    // En passant lifts the pawn behind the target square.
    SetPosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    MoveWord ep = ParseMove("e5d6");
    MakeMove(ep);
    EXPECT_EQ(pos.board[27], EMPTY);
    EXPECT_EQ(pos.undoStack[0].capturedSquare, 27);
    CheckPosition();
    UnMakeMove(ep);
    EXPECT_EQ(pos.board[27], PAWN);
    EXPECT_EQ(pos.color[27], BLACK);
    // Castling moves the rook in its own slot and counts the castling.
    SetPosition("4k3/8/8/8/8/8/8/4K2R w K -");
    int rookSlot = pos.pieceIndex[63];
    MoveWord castle = ParseMove("e1g1");
    MakeMove(castle);
    EXPECT_EQ(pos.castled[WHITE], 1);
    EXPECT_EQ(pos.pieceIndex[61], rookSlot);
    EXPECT_EQ(pos.kingSquare[WHITE], 62);
    UnMakeMove(castle);
    EXPECT_EQ(pos.castled[WHITE], 0);
    EXPECT_EQ(pos.pieceIndex[63], rookSlot);
    // A promotion with capture keeps the pawn's slot for the new piece.
    SetPosition("3n2k1/4P3/8/8/8/8/8/4K3 w - -");
    int pawnSlot = pos.pieceIndex[12];
    MoveWord promo = ParseMove("e7d8q");
    MakeMove(promo);
    EXPECT_EQ(pos.board[3], QUEEN);
    EXPECT_EQ(pos.pieceIndex[3], pawnSlot);
    EXPECT_EQ(pos.material[WHITE], 1000000 + 10000);
    EXPECT_EQ(pos.pieceCount[BLACK][KNIGHT], 0);
    CheckPosition();
    UnMakeMove(promo);
    EXPECT_EQ(pos.board[12], PAWN);
    EXPECT_EQ(pos.board[3], KNIGHT);
    CheckPosition();
    // The null move changes only the key by the null key, and the side.
    uint64_t key = pos.hashKey;
    MakeMove(0);
    EXPECT_EQ(pos.hashKey, key ^ zobristKey[WHITE][PAWN][0]);
    EXPECT_EQ(pos.side, BLACK);
    UnMakeMove(0);
    EXPECT_EQ(pos.hashKey, key);
}

// Random games from varied positions: after every move the counters and
// key agree with the board, and unmaking everything restores the record.
TEST(MakeMove, RandomGamesKeepTheRecordExact) {
    const std::vector<const char*>& fens = RANDOM_GAME_STARTS;
    static Position start;
    uint32_t seed = 12345;
    for (const char* fen : fens) {
        for (int game = 0; game < 20; game++) {
            SetPosition(fen);
            std::memcpy(&start, &pos, sizeof pos);
            std::vector<MoveWord> played;
            MoveWord m;
            for (int ply = 0; ply < 80 && RandomWalk(1, &seed, &m); ply++) {
                played.push_back(m);
                CheckPosition();
            }
            for (auto it = played.rbegin(); it != played.rend(); ++it) UnMakeMove(*it);
            ASSERT_EQ(searchPly, 0);
            ASSERT_EQ(std::memcmp(&start, &pos, sizeof pos), 0) << fen;
        }
    }
}

TEST(Perft, StandardCountsWithoutRookAndBishopPromotions) {
    struct Case {
        const char* fen;
        std::vector<uint64_t> counts;
    };
    const Case cases[] = {
        {START_FEN, {20, 400, 8902, 197281}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862}},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624}},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", {6, 240, 8549, 354089}},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", {42, 1414, 56881}},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", {46, 2079, 89890}},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        for (size_t d = 0; d < c.counts.size(); d++)
            EXPECT_EQ(Perft(int(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
    }
}

// Black's b2 pawn promotes by taking the rook on a1 and by stepping to b1:
// a queen and a knight for each, and never a rook or a bishop.
TEST(Perft, LegalListsHoldQueenAndKnightPromotionsOnly) {
    SetPosition("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -");
    MakeMove(ParseMove("c4c5"));
    LegalMoveList();
    std::vector<std::string> promotions;
    char text[8];
    for (int i = moveListStart[1]; i < moveListStart[2]; i++)
        if (moveStack[i] & MOVE_PROMOTION) promotions.push_back(MoveToStr(moveStack[i], text));
    std::sort(promotions.begin(), promotions.end());
    EXPECT_EQ(promotions, (std::vector<std::string>{"b2a1n", "b2a1q", "b2b1n", "b2b1q"}));
    UnMakeMove(pos.gameMoves[1]);
}

TEST(Generate, NeverWritesPastTheMoveStack) {
    SetPosition(START_FEN);
    int saved = moveListStart[0];
    moveListStart[0] = MOVE_STACK_SIZE - 100;  // as if a path had filled the stack
    EXPECT_EQ(Generate(), 1);
    EXPECT_EQ(moveListStart[1], moveListStart[0]);
    moveListStart[0] = MOVE_STACK_SIZE - MAX_MOVES_PER_POSITION;
    EXPECT_EQ(Generate(), 1);
    EXPECT_EQ(moveListStart[1] - moveListStart[0], 20);
    moveListStart[0] = saved;
}

// ---------------------------------------------------------------------------
// Chess960.

namespace {

// Chess960 for one test: castling letters read as X-FEN or Shredder-FEN.
struct Chess960Game {
    Chess960Game() { chess960 = true; }
    ~Chess960Game() { chess960 = false; }
};

struct PerftRow {
    std::string fen;
    int depth;
    uint64_t nodes;
};

// tests/chess960-perft.txt: "FEN; depth; leaves  # comment" (its header
// says how Stockfish counted them).
const std::vector<PerftRow>& Chess960PerftTable() {
    static std::vector<PerftRow> rows = [] {
        std::vector<PerftRow> out;
        FILE* file = std::fopen(SOURCE_DIR "/tests/chess960-perft.txt", "r");
        if (!file) return out;
        char line[512];
        while (std::fgets(line, sizeof line, file)) {
            if (line[0] == '#' || line[0] == '\n') continue;
            std::string text = line;
            size_t a = text.find(';'), b = text.find(';', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            out.push_back({text.substr(0, a), std::atoi(text.c_str() + a + 1),
                           std::strtoull(text.c_str() + b + 1, nullptr, 10)});
        }
        std::fclose(file);
        return out;
    }();
    return rows;
}

// The table in slices that ctest runs side by side. The sanitizer build,
// many times slower, counts every 8th row of each slice, up to 3 million
// leaves.
constexpr int PERFT_SLICES = 12;
#if defined(__SANITIZE_ADDRESS__)
constexpr int PERFT_ROW_STRIDE = 8;
constexpr uint64_t PERFT_MAX_LEAVES = 3000000;
#else
constexpr int PERFT_ROW_STRIDE = 1;
constexpr uint64_t PERFT_MAX_LEAVES = UINT64_MAX;
#endif

class Chess960Perft : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(Chess960Perft, AgreesWithStockfish) {
    const std::vector<PerftRow>& rows = Chess960PerftTable();
    ASSERT_GT(rows.size(), 990u);
    Chess960Game game;
    for (size_t i = size_t(GetParam()); i < rows.size(); i += PERFT_SLICES) {
        // Every slice keeps its share of the rows the sanitizer build counts.
        if ((i / PERFT_SLICES) % PERFT_ROW_STRIDE != 0 || rows[i].nodes > PERFT_MAX_LEAVES) continue;
        SetPosition(rows[i].fen.c_str());
        EXPECT_EQ(Perft(rows[i].depth), rows[i].nodes) << rows[i].fen << " depth " << rows[i].depth;
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, Chess960Perft, ::testing::Range(0, PERFT_SLICES));

// The castlings of Chess960 starts and middlegames: the move's squares, and
// that king and rook end on their targets and come back, whichever of them
// stands on the other's target or does not move at all.
TEST(Chess960, CastlingMovesKingAndRookToTheirTargets) {
    struct Case {
        const char* fen;
        const char* move;  // king takes own rook
        int king, rook;    // after it
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/5KR1 w G -", "f1g1", 62, 61},   // they swap squares
        {"4k3/8/8/8/8/8/8/6KR w H -", "g1h1", 62, 61},    // the king stays
        {"4k3/8/8/8/8/8/8/1RK5 w B -", "c1b1", 58, 59},   // the king stays, queen's side
        {"4k3/8/8/8/8/8/8/RK6 w A -", "b1a1", 58, 59},    // the king moves right
        {"4k3/8/8/8/8/8/8/1K1R4 w D -", "b1d1", 62, 61},  // the king passes the rook
        {"rk5r/8/8/8/8/8/8/4K3 b ha -", "b8h8", 6, 5},   {"rk5r/8/8/8/8/8/8/4K3 b ha -", "b8a8", 2, 3},
    };
    Chess960Game game;
    for (const Case& c : cases) {
        SetPosition(c.fen);
        static Position before;
        std::memcpy(&before, &pos, sizeof pos);
        int side = pos.side;
        MoveWord m = ParseMove(c.move);
        ASSERT_TRUE(m & MOVE_CASTLE) << c.fen << " " << c.move;
        MakeMove(m);
        CheckPosition();
        EXPECT_EQ(pos.kingSquare[side], c.king) << c.fen;
        EXPECT_EQ(pos.board[c.rook], ROOK) << c.fen;
        EXPECT_EQ(pos.castleRights & CastleRightsOf(side), 0) << c.fen;
        EXPECT_EQ(pos.castled[side], 1);
        UnMakeMove(m);
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << c.fen;
    }
}

// Chess960's legality: the squares between must be empty but for the king
// and the rook, the king's path unattacked, and the king not left in check
// by a slider its own rook shielded.
TEST(Chess960, CastlingLegality) {
    struct Case {
        const char* fen;
        const char* move;
        bool legal;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/1K3R2 w F -", "b1f1", true},
        {"4k3/8/8/8/8/8/8/1K3RN1 w F -", "b1f1", false},  // g1 blocked
        {"4k3/8/8/8/8/8/8/1KN2R2 w F -", "b1f1", false},  // c1 on the path
        {"3rk3/8/8/8/8/8/8/1K3R2 w F -", "b1f1", false},  // d1 attacked
        {"r3k3/8/8/8/8/8/8/1K3R2 w F -", "b1f1", true},   // only a1 attacked
        {"4k3/8/8/8/8/8/8/qRK5 w B -", "c1b1", false},    // the rook shielded c1
        {"4k3/8/8/8/8/8/8/5KRr w G -", "f1g1", false},    // and g1
        {"1r2k3/8/8/8/8/8/8/1RK5 w B -", "c1b1", true},   // b1 attacked: the king never passes it
        {"4k3/8/8/8/8/8/8/RK5r w A -", "b1a1", false},    // in check
        {"2r1k3/8/8/8/8/8/8/RK6 w A -", "b1a1", false},   // c1 attacked
        {"4k3/8/8/8/8/8/8/R4KN1 w A -", "f1a1", true},    // the long way: e1, d1, c1
    };
    Chess960Game game;
    for (const Case& c : cases) {
        SetPosition(c.fen);
        MoveWord m = 0;
        EXPECT_EQ(StrToMove(c.move, &m) == 1 && (m & MOVE_CASTLE), c.legal) << c.fen << " " << c.move;
    }
}

// A Chess960 key holds the castling rights, each by its rook: move by move
// it is the key that the FEN of the position reached gives, however the
// rights end (a king's move, a rook's, a rook taken, castling), KeyAfter
// foresees it, and taking the moves back gives the first key again.
TEST(Chess960, KeyMadeMoveByMoveIsTheKeyOfTheFen) {
    struct Case {
        const char* fen;
        std::vector<const char*> moves;
        const char* reached;
    };
    const char* start = "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -";
    const Case cases[] = {
        {start, {"e1e2"}, "1r2k1r1/8/8/8/8/8/4K3/1R4R1 b gb -"},
        {start, {"g1g4"}, "1r2k1r1/8/8/8/6R1/8/8/1R2K3 b Bgb -"},
        {start, {"g1g8"}, "1r2k1R1/8/8/8/8/8/8/1R2K3 b Bb -"},
        {"1r2k2r/8/8/8/8/8/8/1R2K1R1 w GBhb -", {"e1g1"}, "1r2k2r/8/8/8/8/8/8/1R3RK1 b hb -"},
        {start, {"e1b1"}, "1r2k1r1/8/8/8/8/8/8/2KR2R1 b gb -"},
        {start, {"g1g4", "b8b4", "b1b4", "e8e7"}, "6r1/4k3/8/8/1R4R1/8/8/4K3 w - -"},
        // Rights that stay, and castlings where the king or the rook
        // stays or they swap squares.
        {"rk4r1/p7/8/8/8/8/7P/RK4R1 w GAga -", {"h2h3", "b8a8"}, "2kr2r1/p7/8/8/8/7P/8/RK4R1 w GA -"},
        {"1k5r/8/8/8/8/8/8/5KR1 w Gh -", {"f1g1"}, "1k5r/8/8/8/8/8/8/5RK1 b h -"},
        {"4k3/8/8/8/8/8/8/1RK5 w B -", {"c1b1"}, "4k3/8/8/8/8/8/8/2KR4 b - -"},
    };
    Chess960Game game;
    for (const Case& c : cases) {
        SetPosition(c.fen);
        uint64_t first = pos.hashKey;
        std::vector<MoveWord> made;
        for (const char* text : c.moves) {
            MoveWord m = ParseMove(text);
            uint64_t foreseen = KeyAfter(m);
            MakeMove(m);
            EXPECT_EQ(pos.hashKey, foreseen) << c.fen << " " << text;
            CheckPosition();
            made.push_back(m);
        }
        uint64_t key = pos.hashKey;
        for (size_t i = made.size(); i-- > 0;) UnMakeMove(made[i]);
        EXPECT_EQ(pos.hashKey, first) << c.fen;
        SetPosition(c.reached);
        EXPECT_EQ(key, pos.hashKey) << c.fen << " to " << c.reached;
    }
}

// Positions that differ only in their castling rights have other keys in
// Chess960, two rooks on one side giving other rights too; without rights
// the key is the standard game's, whose keys hold no castling rights.
TEST(Chess960, CastlingRightsGiveOtherKeys) {
    const std::vector<std::vector<const char*>> alike = {
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBg -",
         "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Bgb -", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Gb -",
         "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w - -"},
        {"4k3/8/8/8/8/8/8/1K4RR w H -", "4k3/8/8/8/8/8/8/1K4RR w G -", "4k3/8/8/8/8/8/8/1K4RR w - -"},
        {START_FEN, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Qk -",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -"},
    };
    for (const std::vector<const char*>& fens : alike) {
        std::vector<uint64_t> keys;
        {
            Chess960Game game;
            for (const char* fen : fens) {
                SetPosition(fen);
                keys.push_back(pos.hashKey);
            }
        }
        std::vector<uint64_t> distinct = keys;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << fens[0];
        SetPosition(fens.back());
        EXPECT_EQ(keys.back(), pos.hashKey) << fens.back();
    }
    SetPosition(START_FEN);
    uint64_t standard = pos.hashKey;
    SetPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -");
    EXPECT_EQ(pos.hashKey, standard);
}

// The check compares the key of the castling rights too.
TEST(CheckPositionDeath, Chess960KeyOfTheRightsIsCompared) {
    Chess960Game game;
    SetPosition("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -");
    EXPECT_DEATH(
        {
            pos.castleRights &= ~2;  // a right lost, its key kept
            CheckPosition();
        },
        "");
    EXPECT_DEATH(
        {
            pos.rightsKey[2] = 0;
            CheckPosition();
        },
        "");
}
