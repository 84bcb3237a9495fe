// The modern search mode: its static exchange evaluation, mate scores
// through the hash tables it keeps from one search to the next, and its
// option in both protocols.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine_process.h"
#include "hash.h"
#include "modern.h"
#include "search.h"
#include "test_support.h"
#include "utils.h"

namespace {

struct ModernMode {
    ModernMode() {
        searchMode = SEARCH_MODERN;
        statusLinesOn = false;
    }
    ~ModernMode() {
        searchMode = SEARCH_CLASSIC;
        statusLinesOn = true;
    }
};

}  // namespace

// Exchanges worked out by hand, a pawn being 1000.
TEST(StaticExchange, ValuesOfExchangesOnOneSquare) {
    struct Case {
        const char* fen;
        const char* move;
        int value;
    };
    const Case cases[] = {
        // A pawn taken free, and one that is taken back.
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 1000},
        {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0},
        // A rook and a queen for a defended pawn and knight.
        {"4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -4000},
        {"4k3/8/4p3/3n4/8/8/8/3QK3 w - - 0 1", "d1d5", -7000},
        // The rook behind the first one recaptures: Black keeps off.
        {"4k3/3r4/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 1000},
        // En passant takes the pawn beside the destination.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1000},
        // A quiet move onto a square the pawn guards loses the knight.
        {"4k3/8/4p3/8/8/8/8/2N1K3 w - - 0 1", "c1d3", 0},
        {"4k3/8/4p3/8/8/2N5/8/4K3 w - - 0 1", "c3d5", -3000},
        // The queen behind the knight wins the bishop that took it back;
        // with a pawn to take back first, White stops before the queen.
        {"4k3/8/2b5/3n4/8/4N3/8/3QK3 w - - 0 1", "e3d5", 3000},
        {"4k3/8/2b1p3/3n4/8/4N3/8/3QK3 w - - 0 1", "e3d5", 0},
        // An undefended slider taken by a dearer piece: the victim cannot
        // take back from the square it stood on.
        {"4k3/8/8/3b4/8/8/8/3RK3 w - - 0 1", "d1d5", 3000},
        {"4k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", "d1d5", 5000},
        {"4k3/8/8/3q4/8/8/8/3R2K1 b - - 0 1", "d5d1", 5000},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(StaticExchange(ParseMove(c.move)), c.value) << c.fen << " " << c.move;
    }
}

// A mate in three: searched again from warm tables at a depth too shallow
// to see it, the hits give the same distance; two plies along its line,
// a mate in two.
TEST(ModernHash, AMateThroughTheTablesKeepsItsDistance) {
    ModernMode mode;
    const char* fen = "r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1";
    constexpr int MATE_IN_THREE = MATED_SCORE - 5;
    FixedDepthResult r;

    ClearHash();
    SetPosition(fen);
    ASSERT_TRUE(SearchFixedDepth(2, &r));
    EXPECT_LT(r.score, MATE_BOUND) << "depth 2 sees the mate without the tables";

    SetPosition(fen);
    ASSERT_TRUE(SearchFixedDepth(14, &r));
    ASSERT_EQ(r.score, MATE_IN_THREE);
    MoveWord line[2] = {pvLines[0].line[0], pvLines[0].line[1]};

    SetPosition(fen);
    ASSERT_TRUE(SearchFixedDepth(2, &r));
    EXPECT_EQ(r.score, MATE_IN_THREE);

    SetPosition(fen);
    ASSERT_TRUE(InsertMoveInGame(line[0]));
    ASSERT_TRUE(InsertMoveInGame(line[1]));
    ASSERT_TRUE(SearchFixedDepth(2, &r));
    EXPECT_EQ(r.score, MATE_IN_THREE + 2);
    ClearHash();
}

// Positions whose keys name the same cluster of four entries: four stay,
// a fifth displaces the shallowest, a shallower bound of a position does
// not displace its deeper one, and an entry of an earlier search gives way
// to any of the running one, however deep it was. Values and moves come
// back as they went in, mates and large values among them.
TEST(ModernHash, AClusterKeepsTheDeepAndTheRecent) {
    ModernMode mode;
    SetPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    const uint64_t savedKey = pos.hashKey;
    // The same low word names the same cluster; the top bits tell them apart.
    auto key = [](int n) { return 0x0000222233334440ull ^ (uint64_t(n) << 56); };
    auto store = [&](int n, int depth, int bound) {
        pos.hashKey = key(n);
        StoreModernHash(100 + depth, depth, bound, 0);
    };
    auto depthOf = [&](int n) {
        pos.hashKey = key(n);
        ModernProbe e = ProbeModernHash();
        return e.found ? e.depth : -1;
    };

    ClearHash();
    StartModernSearch();
    store(1, 10, BOUND_EXACT);
    store(2, 3, BOUND_LOWER);
    store(3, 5, BOUND_UPPER);
    store(4, 7, BOUND_UPPER);
    for (int n : {1, 2, 3, 4}) EXPECT_NE(depthOf(n), -1) << n;

    store(5, 4, BOUND_UPPER);
    EXPECT_EQ(depthOf(2), -1) << "the shallowest gives way";
    for (int n : {1, 3, 4, 5}) EXPECT_NE(depthOf(n), -1) << n;

    store(1, 4, BOUND_LOWER);
    EXPECT_EQ(depthOf(1), 10) << "a shallower bound keeps the deeper entry";
    store(1, 4, BOUND_EXACT);
    EXPECT_EQ(depthOf(1), 4) << "an exact value takes its place";
    store(1, 10, BOUND_EXACT);

    StartModernSearch();
    store(6, 1, BOUND_UPPER);
    store(7, 0, BOUND_UPPER);
    store(8, 1, BOUND_UPPER);
    EXPECT_EQ(depthOf(1), 10) << "of the old entries the deepest stays longest";
    store(9, 0, BOUND_UPPER);
    EXPECT_EQ(depthOf(1), -1) << "an old entry gives way to one of this search";
    for (int n : {6, 7, 8, 9}) EXPECT_NE(depthOf(n), -1) << n;

    SetPosition("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    const MoveWord castle = ParseMove("e1c1");
    ASSERT_NE(castle, 0u);
    for (int value : {0, -1, 41000, -41000, MATED_SCORE - 7, 7 - MATED_SCORE}) {
        StoreModernHash(value, 12, BOUND_EXACT, castle);
        ModernProbe e = ProbeModernHash();
        ASSERT_TRUE(e.found);
        EXPECT_EQ(e.value, value);
        EXPECT_EQ(e.depth, 12);
        EXPECT_EQ(e.bound, BOUND_EXACT);
        EXPECT_EQ(e.move, KeyOfMove(castle));
    }

    pos.hashKey = savedKey;
    ClearHash();
}

// "hashfull" counts the entries of the running search: those of the
// search before are there to be used, but free to be displaced.
TEST(ModernHash, HashfullCountsTheRunningSearch) {
    ModernMode mode;
    SetPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    const uint64_t savedKey = pos.hashKey;
    ClearHash();
    StartModernSearch();
    EXPECT_EQ(ModernHashFull(), 0);
    // A low word of 0 names the first cluster, which the sample reads.
    for (uint64_t n = 1; n <= 4; n++) {
        pos.hashKey = n << 56;
        StoreModernHash(0, 5, BOUND_EXACT, 0);
    }
    EXPECT_GT(ModernHashFull(), 0);
    StartModernSearch();
    EXPECT_EQ(ModernHashFull(), 0);
    pos.hashKey = savedKey;
    ClearHash();
}

// A draw in the tree is worth a fifth of a pawn less than even to the side
// a game's move is searched for; in an analysis it is even. Here every
// move reaches the fifty-move rule: none is a pawn's or a capture.
TEST(ModernDraws, ContemptForTheSideOfAGameMove) {
    ModernMode mode;
    struct Case {
        const char* fen;
        int budget;  // INT_MAX: to the depth alone, as "go depth" asks
        bool analysing;
        int score;
    };
    const char* white = "r3k3/8/8/8/8/8/8/4K2R w - - 99 80";
    const char* black = "r3k3/8/8/8/8/8/8/4K2R b - - 99 80";
    const Case cases[] = {
        {white, 1000, false, -200},
        {black, 1000, false, -200},
        {white, INT_MAX, false, 0},
        {white, 1000, true, 0},
    };
    bool savedBook = bookMovesOn, savedLearning = learningOn;
    bookMovesOn = learningOn = false;
    for (const Case& c : cases) {
        ClearHash();
        SetPosition(c.fen);
        SetFixedBudget(c.budget);
        noSearchLimit = c.analysing;
        SearchResult result;
        ASSERT_TRUE(SearchMove(&result, 4));
        noSearchLimit = false;
        MoveWord chosen = result.words[CHOSEN_MOVE_WORD];
        EXPECT_EQ(RootRecordOf(chosen).value, c.score) << c.fen << " " << c.budget << " " << c.analysing;
    }
    bookMovesOn = savedBook;
    learningOn = savedLearning;
    ResetBudget();
    ClearHash();
}

// The option as GUIs set it, and the mode searching in each protocol: a
// mate in two shown as such, and bad values refused with each protocol's
// error line.
class ModernOption : public testing::TestWithParam<std::string> {};

TEST_P(ModernOption, UciSetsTheModeAndRefusesOtherValues) {
    TempDir dir;
    EngineProcess engine(GetParam(), dir.path);
    engine.Send("uci");
    ASSERT_FALSE(engine.WaitFor("uciok").empty());
    engine.Send("setoption name Search value quick");
    EXPECT_EQ(engine.WaitFor("info string"),
              "info string option Search takes classic or modern, not 'quick'");
    engine.Send("setoption name Search value modern");
    engine.Send("position fen kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1");
    engine.Send("go depth 8");
    std::vector<std::string> lines;
    EXPECT_EQ(engine.WaitFor("bestmove", 10000, &lines), "bestmove a1a6 ponder b7a6");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" score mate 2 "), std::string::npos) << lines.back();
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
}

TEST_P(ModernOption, XboardSetsTheModeAndRefusesOtherValues) {
    TempDir dir;
    EngineProcess engine(GetParam(), dir.path);
    engine.Send("xboard");
    engine.Send("protover 2");
    EXPECT_EQ(engine.WaitFor("feature ping"), PROTOVER_REPLY);
    engine.Send("option Search=quick");
    engine.Send("option Search=modern");
    engine.Send("setboard kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1");
    engine.Send("sd 8");
    engine.Send("post");
    engine.Send("go");
    EXPECT_EQ(engine.WaitFor("move "), "move a1a6");
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
    EXPECT_EQ(engine.err, "#error: option Search=quick\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, ModernOption, testing::ValuesIn(EngineBinaries()),
                         [](const testing::TestParamInfo<std::string>& engine) {
                             return ProgramTestName(engine.param);
                         });
