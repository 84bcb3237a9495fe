// The search: status line, time check, search tree, move ordering, draws,
// the hash store, fixed-depth searches, the bench signature, and the engine
// process answering, mating, resigning and keeping its time as a GUI sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "hash.h"
#include "learn.h"
#include "score.h"
#include "search.h"
#include "test_support.h"
#include "utils.h"

namespace {

// Plays game moves given in coordinates, separated by spaces.
void PlayGame(const std::string& moves) {
    std::istringstream in(moves);
    std::string word;
    while (in >> word) {
        MoveWord m;
        ASSERT_TRUE(StrToMove(word.c_str(), &m)) << word;
        ASSERT_TRUE(InsertMoveInGame(m)) << word;
    }
}

// Fixed-depth searches in tests print no status lines.
struct QuietStatus {
    QuietStatus() { statusLinesOn = false; }
    ~QuietStatus() { statusLinesOn = true; }
};

// The state a search starts from, with a clock that never runs out.
struct SearchState {
    SearchState() {
        StartSearchClock();
        SetUnlimitedSearch();
        inNullMove = inReducedSearch = 0;
    }
    ~SearchState() { timeUp = 0; }
};

// ---------------------------------------------------------------------------
// The status line.

// Mates count moves as GUIs read them: 100000 + N for a mate in N (2N - 1
// plies), -100000 - N for being mated in N (2N plies).
TEST(StatusLine, ShownScoreKeepsTheLastDigitAndCountsMatesInMoves) {
    struct Case {
        int score, shown;
    };
    const Case cases[] = {{1234, 127},
                          {-1234, -127},
                          {0, 0},
                          {1000, 100},
                          {7, 7},
                          {-7, -7},
                          {999998, 100001},
                          {999996, 100002},
                          {999994, 100003},
                          {999990, 100005},
                          {-999997, -100001},
                          {-999995, -100002},
                          {-999993, -100003},
                          {-999989, -100005},
                          {999902, 100049}};
    for (const Case& c : cases) EXPECT_EQ(ShownScore(c.score), c.shown) << c.score;
}

TEST(StatusLine, FieldsAndLine) {
    MoveWord line[3] = {MakeMoveWord(PAWN, 52, 36), MakeMoveWord(PAWN, 12, 28), 0};
    testing::internal::CaptureStdout();
    PrintSearchStatus(5, 1234, 57, 123456, line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " 5  127   57     123456 e2e4 e7e5 \n");
    EXPECT_EQ(rootScore, 127);
}

TEST(StatusLine, PromotionLetterAndFourteenMoves) {
    MoveWord line[20] = {};
    line[0] = MakeMoveWord(QUEEN, 12, 4) | MOVE_PROMOTION;
    for (int i = 1; i < 18; i++) line[i] = MakeMoveWord(KNIGHT, 62, 45);
    testing::internal::CaptureStdout();
    PrintSearchStatus(12, -999997, 3000, 10000000000ULL, line);
    std::string text = testing::internal::GetCapturedStdout();
    std::string expected = "12 -100001 3000 10000000000 e7e8q ";
    for (int i = 1; i < 14; i++) expected += "g1f3 ";
    EXPECT_EQ(text, expected + "\n");
}

// ---------------------------------------------------------------------------
// The time check.

TEST(TimeCheck, ClockIsReadOnEvery4096thNode) {
    SearchState state;
    searchLimit = 0;  // any reading of the clock ends the search
    searchNodes = 4094;
    EXPECT_EQ(PeriodicCheck(), 0);  // node 4095: no reading
    EXPECT_EQ(searchNodes, 4095u);
    EXPECT_EQ(PeriodicCheck(), 1);  // node 4096 reads the clock
    EXPECT_EQ(timeUp, 1);
    EXPECT_EQ(PeriodicCheck(), 1);  // and the stop holds at every node after it
    EXPECT_EQ(StopSearch(), 1);
}

// A front-end's hook runs at each clock reading and may end the search.
namespace {
int hookCalls;
void StopFromHook() {
    hookCalls++;
    timeUp = 1;
}
}  // namespace

TEST(TimeCheck, HookRunsAtEachReadingAndCanStopTheSearch) {
    SearchState state;
    hookCalls = 0;
    clockCheckHook = StopFromHook;
    searchNodes = 4094;
    EXPECT_EQ(PeriodicCheck(), 0);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(PeriodicCheck(), 1);
    EXPECT_EQ(hookCalls, 1);
    clockCheckHook = nullptr;
}

TEST(TimeCheck, WrappedTickCounterRestartsTheElapsedTime) {
    SearchState state;
    searchLimit = 100;
    searchStart = ReadClock() + 1000000;  // as if the counter had wrapped since
    searchNodes = 4095;
    EXPECT_EQ(PeriodicCheck(), 0);
    EXPECT_EQ(searchStart, searchClock);
    EXPECT_EQ(timeUp, 0);
}

// ---------------------------------------------------------------------------
// The search tree.

std::vector<MoveWord> ListMoves(TreeNode* list) {
    std::vector<MoveWord> moves;
    for (; list; list = list->next) moves.push_back(list->move);
    return moves;
}

TEST(SearchTree, CreditingMovesToTheFrontWithoutDuplicates) {
    AllocateTree();
    EmptyTree();
    const MoveWord a = 1, b = 2, c = 3;
    CreditMove(&treeRoot, a);
    CreditMove(&treeRoot, b);
    CreditMove(&treeRoot, c);
    CreditMove(&treeRoot, a);
    CreditMove(&treeRoot, a);
    EXPECT_EQ(ListMoves(treeRoot), (std::vector<MoveWord>{a, c, b}));
    EXPECT_EQ(treeUsed, 3);
}

TEST(SearchTree, FullPoolMakesNoNodeButStillReorders) {
    AllocateTree();
    EmptyTree();
    CreditMove(&treeRoot, 1);
    CreditMove(&treeRoot, 2);
    treeUsed = TREE_POOL_SIZE;
    CreditMove(&treeRoot, 3);
    EXPECT_EQ(ListMoves(treeRoot), (std::vector<MoveWord>{2, 1}));
    CreditMove(&treeRoot, 1);
    EXPECT_EQ(ListMoves(treeRoot), (std::vector<MoveWord>{1, 2}));
    EXPECT_EQ(treeUsed, TREE_POOL_SIZE);
}

TEST(SearchTree, LineIsEnteredUpToItsEightiethMove) {
    AllocateTree();
    EmptyTree();
    MoveWord line[LINE_LENGTH] = {};
    for (int i = 0; i < 90; i++) line[i] = MoveWord(100 + i);
    EnterLine(line);
    int length = 0;
    for (TreeNode* node = treeRoot; node; node = node->children, length++)
        EXPECT_EQ(node->move, line[length]);
    EXPECT_EQ(length, 80);
    EXPECT_EQ(treeUsed, 80);
}

TEST(SearchTree, LineBecomesTheFirstPath) {
    AllocateTree();
    EmptyTree();
    PushRootMove(10);
    PushRootMove(11);
    PushRootMove(12);
    MoveWord old[] = {11, 20, 30, 0};
    EnterLine(old);
    MoveWord line[] = {10, 21, 0};
    EnterLine(line);
    EXPECT_EQ(ListMoves(treeRoot), (std::vector<MoveWord>{10, 11, 12}));
    EXPECT_EQ(ListMoves(treeRoot->children), (std::vector<MoveWord>{21}));
    EXPECT_EQ(ListMoves(treeRoot->next->children), (std::vector<MoveWord>{20}));
}

TEST(SearchTree, TheCurrentNodeIsFoundAlongTheMovesMade) {
    SetPosition("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    MoveWord rook = ParseMove("h1h5"), king = ParseMove("e1d1");
    AllocateTree();
    EmptyTree();
    PushRootMove(king);
    PushRootMove(rook);
    CreditMove(&treeRoot->children, ParseMove("e1f1"));  // some node under the rook move
    EXPECT_EQ(LocateTreeList(), &treeRoot);
    MakeMove(rook);
    EXPECT_EQ(LocateTreeList(), &treeRoot->children);
    UnMakeMove(rook);
    MakeMove(king);
    EXPECT_EQ(LocateTreeList(), &treeRoot->next->children);
    MoveWord reply = ParseMove("e8d8");
    MakeMove(reply);
    EXPECT_EQ(LocateTreeList(), nullptr);  // the path left the tree
    UnMakeMove(reply);
    UnMakeMove(king);
}

// ---------------------------------------------------------------------------
// The move picker.

// Runs a fresh picker over the list of ply 0 and returns the moves in the
// order handed out.
std::vector<MoveWord> PickAll(MoveWord hashMove) {
    MovePicker mp{};
    mp.hashMove = hashMove;
    std::vector<MoveWord> order;
    MoveWord m;
    while (NextMove(&mp, &m)) order.push_back(m);
    return order;
}

void SetList(const std::vector<MoveWord>& moves) {
    searchPly = 0;
    moveListStart[0] = 0;
    for (size_t i = 0; i < moves.size(); i++) moveStack[i] = moves[i];
    moveListStart[1] = int(moves.size());
}

TEST(MovePicker, StagesOrderHashCapturesKillerPvHistoryRest) {
    // Victims: rook a8, knight b8, pawns a7 and b7.
    SetPosition("rn2k3/pp6/8/8/8/8/8/4K3 w - - 0 1");
    SearchState state;
    const MoveWord quietA = MakeMoveWord(KING, 60, 61), quietB = MakeMoveWord(KING, 60, 59),
                   quietC = MakeMoveWord(KING, 60, 52), quietD = MakeMoveWord(KING, 60, 51),
                   enPassant = MakeMoveWord(PAWN, 27, 20) | MOVE_CAPTURE | MOVE_EN_PASSANT,
                   killer = MakeMoveWord(ROOK, 63, 62), pvQuiet = MakeMoveWord(ROOK, 63, 55),
                   hashQuiet = MakeMoveWord(BISHOP, 58, 44),
                   bishopTakesPawn = MakeMoveWord(BISHOP, 17, 8) | MOVE_CAPTURE,  // 997
        kingTakesPawn = MakeMoveWord(KING, 16, 9) | MOVE_CAPTURE,                 // 994
        queenTakesRook = MakeMoveWord(QUEEN, 24, 0) | MOVE_CAPTURE,               // 4995
        pawnTakesKnight = MakeMoveWord(PAWN, 16, 1) | MOVE_CAPTURE;               // 2999
    SetList({quietA, enPassant, killer, bishopTakesPawn, pvQuiet, hashQuiet, queenTakesRook, quietB,
             kingTakesPawn, quietC, pawnTakesKnight, quietD});
    HistoryInit();
    killerMove[0] = killer;
    pvMove[0] = pvQuiet;
    history[WHITE][KING][MoveTo(quietC)] = 3;
    history[WHITE][KING][MoveTo(quietB)] = 7;
    std::vector<MoveWord> order = PickAll(hashQuiet);
    std::vector<MoveWord> keyed(order.begin(), order.begin() + 10);
    EXPECT_EQ(keyed,
              (std::vector<MoveWord>{hashQuiet, queenTakesRook, pawnTakesKnight, enPassant, killer,
                                     bishopTakesPawn, kingTakesPawn, pvQuiet, quietB, quietC}));
    ASSERT_EQ(order.size(), 12u);
    std::vector<MoveWord> rest(order.begin() + 10, order.end());
    std::sort(rest.begin(), rest.end());
    std::vector<MoveWord> expectedRest{quietA, quietD};
    std::sort(expectedRest.begin(), expectedRest.end());
    EXPECT_EQ(rest, expectedRest);
    killerMove[0] = pvMove[0] = 0;
    HistoryInit();
}

TEST(MovePicker, KillerBonusAddsToACapture) {
    SetPosition("rn2k3/pp6/8/8/8/8/8/4K3 w - - 0 1");
    SearchState state;
    const MoveWord kingTakesPawn = MakeMoveWord(KING, 16, 9) | MOVE_CAPTURE,  // 994 + 1990
        enPassant = MakeMoveWord(PAWN, 27, 20) | MOVE_CAPTURE | MOVE_EN_PASSANT,
                   bishopTakesPawn = MakeMoveWord(BISHOP, 17, 8) | MOVE_CAPTURE;  // 997
    SetList({bishopTakesPawn, enPassant, kingTakesPawn});
    killerMove[0] = kingTakesPawn;
    EXPECT_EQ(PickAll(0), (std::vector<MoveWord>{kingTakesPawn, enPassant, bishopTakesPawn}));
    killerMove[0] = 0;
}

TEST(MovePicker, CaptureKeyCountsVictimRecaptureAndPromotion) {
    SetPosition("3rk3/8/8/3p4/4q3/3P4/8/K7 b - - 0 1");
    PlayGame("e4e3");
    // The queen just went to e3: taking it there is a recapture.
    EXPECT_EQ(CaptureKey(MakeMoveWord(KING, 60, 44) | MOVE_CAPTURE), 10000 - 6 + 5000);
    EXPECT_EQ(CaptureKey(MakeMoveWord(PAWN, 43, 27) | MOVE_CAPTURE), 1000 - 1);
    EXPECT_EQ(CaptureKey(MakeMoveWord(PAWN, 36, 27) | MOVE_CAPTURE | MOVE_EN_PASSANT), 2000);
    EXPECT_EQ(CaptureKey(MakeMoveWord(QUEEN, 12, 4) | MOVE_PROMOTION), 10000);
    EXPECT_EQ(CaptureKey(MakeMoveWord(KNIGHT, 12, 3) | MOVE_PROMOTION | MOVE_CAPTURE), 5000 - 2 + 3000);
    EXPECT_EQ(CaptureKey(MakeMoveWord(KING, 60, 52)), 0);
}

// Key groups of more than 30 moves are sorted at once, smaller ones are
// selected move by move; both hand out the higher keys first.
TEST(MovePicker, KeyGroupSortedAtOnceAboveThirtyMoves) {
    SetPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    SearchState state;
    for (int size : {30, 31}) {
        std::vector<MoveWord> list;
        for (int i = 0; i < size; i++) {
            int kind = i % 3 == 0 ? QUEEN : KNIGHT;
            list.push_back(MakeMoveWord(kind, 8 + i % 8, i % 8) | MOVE_PROMOTION | MoveWord(i << 16));
        }
        SetList(list);
        MovePicker mp{};
        MoveWord first;
        ASSERT_TRUE(NextMove(&mp, &first));
        bool restSorted = std::is_sorted(moveKey + 1, moveKey + size, std::greater<int>());
        EXPECT_EQ(restSorted, size == 31) << size;
        std::vector<int> keys{MoveKind(first) == QUEEN ? 10000 : 3000};
        MoveWord m;
        while (NextMove(&mp, &m)) keys.push_back(MoveKind(m) == QUEEN ? 10000 : 3000);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), std::greater<int>())) << size;
        EXPECT_EQ(int(keys.size()), size);
    }
}

TEST(MovePicker, HistoryGroupSortsItsSecondHalfWhenLong) {
    SetPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    SearchState state;
    HistoryInit();
    std::vector<MoveWord> list;
    for (int i = 0; i < 60; i++) {
        MoveWord m = MakeMoveWord(i < 30 ? ROOK : BISHOP, 63, i) | (1u << 20);
        history[WHITE][MoveKind(m)][i] = 1 + (i * 37) % 61;
        list.push_back(m);
    }
    SetList(list);
    MovePicker mp{};
    MoveWord m;
    std::vector<int> credits;
    for (int handed = 0; handed < 31; handed++) {
        ASSERT_TRUE(NextMove(&mp, &m));
        credits.push_back(history[WHITE][MoveKind(m)][MoveTo(m)]);
        // Before the 31st move the rest is still unsorted.
        if (handed == 29) {
            EXPECT_FALSE(std::is_sorted(moveKey + 30, moveKey + 60, std::greater<int>()));
        }
    }
    EXPECT_TRUE(std::is_sorted(moveKey + 30, moveKey + 60, std::greater<int>()));
    while (NextMove(&mp, &m)) credits.push_back(history[WHITE][MoveKind(m)][MoveTo(m)]);
    EXPECT_EQ(credits.size(), 60u);
    EXPECT_TRUE(std::is_sorted(credits.begin(), credits.end(), std::greater<int>()));
    HistoryInit();
}

TEST(MovePicker, QSortOrdersByDescendingKey) {
    const int keys[] = {5, 1, 9, 9, 3, 0, 7, 2, 8, 6, 4, 9, 1};
    const int n = int(sizeof keys / sizeof keys[0]);
    for (int i = 0; i < n; i++)
        moveStack[100 + i] = MoveWord(keys[i] * 100 + i), moveKey[100 + i] = keys[i];
    QSort(100, 100 + n - 1);
    for (int i = 0; i < n; i++) EXPECT_EQ(int(moveStack[100 + i] / 100), moveKey[100 + i]);
    EXPECT_TRUE(std::is_sorted(moveKey + 100, moveKey + 100 + n, std::greater<int>()));
}

TEST(MovePicker, TreeMovesComeFirstInTreeOrder) {
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    SearchState state;
    LegalMoveList();
    int n = moveListStart[1];
    AllocateTree();
    EmptyTree();
    MoveWord a = moveStack[3], b = moveStack[n - 1], c = moveStack[0];
    PushRootMove(c);
    PushRootMove(b);
    PushRootMove(a);  // list a, b, c
    MovePicker mp{};
    mp.onTree = 1;
    MoveWord m;
    for (MoveWord want : {a, b, c}) {
        ASSERT_TRUE(NextMove(&mp, &m));
        EXPECT_EQ(m, want);
        EXPECT_EQ(mp.fromTree, 1);
    }
    ASSERT_TRUE(NextMove(&mp, &m));
    EXPECT_EQ(mp.fromTree, 0);
}

// ---------------------------------------------------------------------------
// Draws.

// The draw scan of the node reached by the search moves.
int DrawAfter(const std::vector<const char*>& searchMoves) {
    std::vector<MoveWord> made;
    for (const char* text : searchMoves) {
        MoveWord m = ParseMove(text);
        MakeMove(m);
        made.push_back(m);
    }
    int draw = DrawScan();
    for (auto it = made.rbegin(); it != made.rend(); ++it) UnMakeMove(*it);
    return draw;
}

TEST(DrawScan, RepetitionInsideTheSearchOrOfTheRootIsADrawAtOnce) {
    SetPosition("k7/8/8/8/8/8/8/3Q3K w - - 0 1");
    PlayGame("h1g1");
    EXPECT_EQ(DrawAfter({"a8b8", "g1h1", "b8a8", "h1g1"}), REPETITION_DRAW);  // the root again
    EXPECT_EQ(DrawAfter({"a8a7", "g1h1", "a7b7", "h1g1", "b7a7", "g1h1"}), REPETITION_DRAW);
    EXPECT_EQ(DrawAfter({"a8b8", "g1h1", "b8a8", "h1h2"}), NO_DRAW);
    // The same pieces with the other side to move are another position: the
    // king's triangle g1-h2-h1-g1 against two steps of the black king.
    EXPECT_EQ(DrawAfter({"a8b8", "g1h2", "b8a8", "h2h1", "a8b8", "h1g1"}), NO_DRAW);
}

TEST(DrawScan, PositionFromBeforeTheRootNeedsTwoEarlierOccurrences) {
    SetPosition("k7/8/8/8/8/8/8/3Q3K w - - 0 1");
    PlayGame("h1g1 a8b8 g1h1 b8a8 h1g1 a8b8 g1h1");
    EXPECT_EQ(DrawAfter({"b8a8"}), NO_DRAW);
    PlayGame("b8a8 h1g1 a8b8 g1h1");
    EXPECT_EQ(DrawAfter({"b8a8"}), REPETITION_DRAW);
}

// The same rules deep in a long game: the root's position from before,
// seen twice, a repetition at once; a new move no draw.
TEST(DrawScan, RepetitionsAfterAThousandPlies) {
    SetPosition(LONG_LINE_FEN);
    std::string line;
    for (const std::string& move : LongRepeatingLine()) line += move + " ";
    PlayGame(line);
    ASSERT_EQ(pos.gamePly, 1000);
    EXPECT_EQ(DrawAfter({"g1f3"}), REPETITION_DRAW);
    EXPECT_EQ(DrawAfter({"g1e2"}), NO_DRAW);
    EXPECT_EQ(DrawAfter({"g1e2", "a8b8", "e2g1", "b8a8"}), REPETITION_DRAW);  // the root again
}

// The fifty-move rule: the hundredth ply in a row without a pawn move or a
// capture, counted over the game moves, the search moves and the FEN's
// halfmove clock alike; castling does not stop the count.
TEST(DrawScan, FiftyMoveRuleAtTheHundredthQuietPly) {
    // 24 rounds of the two kings stepping aside and back: 96 quiet plies.
    std::string rounds;
    for (int i = 0; i < 24; i++) rounds += " a8b8 h1g1 b8a8 g1h1";
    // 36 quiet plies with White to move first.
    std::string kingRounds;
    for (int i = 0; i < 9; i++) kingRounds += " h1g1 a8b8 g1h1 b8a8";
    struct Case {
        const char* fen;
        std::string game;
        std::vector<const char*> search;
        int draw;
    };
    const Case cases[] = {
        // 1 + 96 in the game after the pawn move, then the search.
        {"k7/8/8/8/8/8/7P/2R4K w - - 0 1", "h2h3" + rounds, {"a8a7", "c1d1", "a7b7"}, NO_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K w - - 0 1",
         "h2h3" + rounds,
         {"a8a7", "c1d1", "a7b7", "d1e1"},
         FIFTY_MOVE_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K w - - 0 1", "h2h3" + rounds, {"a8a7", "h3h4", "a7b7", "c1d1"}, NO_DRAW},
        // The capture of the knight starts the count again, whatever the FEN's clock said.
        {"k7/8/8/8/8/8/7P/2R1n2K w - - 90 50", "c1e1" + rounds, {"a8a7", "e1d1", "a7b7"}, NO_DRAW},
        {"k7/8/8/8/8/8/7P/2R1n2K w - - 90 50",
         "c1e1" + rounds,
         {"a8a7", "e1d1", "a7b7", "d1c1"},
         FIFTY_MOVE_DRAW},
        // The halfmove clock alone, and with game moves on top.
        {"k7/8/8/8/8/8/7P/2R4K b - - 97 60", "", {"a8a7", "c1d1"}, NO_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K b - - 97 60", "", {"a8a7", "c1d1", "a7b7"}, FIFTY_MOVE_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K b - - 97 60", "", {"a8a7", "c1e1", "a7b7"}, FIFTY_MOVE_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K b - - 97 60", "", {"a8a7", "h2h3", "a7b7"}, NO_DRAW},
        {"k7/8/8/8/8/8/7P/2R1n2K b - - 97 60", "", {"a8a7", "c1e1", "a7b7"}, NO_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K w - - 60 40", kingRounds, {"c1d1", "a8a7", "d1e1"}, NO_DRAW},
        {"k7/8/8/8/8/8/7P/2R4K w - - 60 40",
         kingRounds,
         {"c1d1", "a8a7", "d1e1", "a7b7"},
         FIFTY_MOVE_DRAW},
        // Castling on the 99th ply, and the 100th after it.
        {"7k/8/8/8/8/8/7P/R3K3 w Q - 98 60", "", {"e1c1"}, NO_DRAW},
        {"7k/8/8/8/8/8/7P/R3K3 w Q - 98 60", "", {"e1c1", "h8g8"}, FIFTY_MOVE_DRAW},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        PlayGame(c.game);
        EXPECT_EQ(DrawAfter(c.search), c.draw) << c.fen << " after " << pos.gamePly << " game plies and "
                                               << c.search.size() << " in the search";
    }
}

// ---------------------------------------------------------------------------
// The hash store.

// A mate is kept counted from the node that stored it and read back
// counted from the root of the search that finds it: the entry of a node
// three plies deep holds the plies from that node on, and a search that
// meets the entry there gives back the plies from its root.
TEST(HashStore, MatesAreKeptCountedFromTheNode) {
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    const char* const texts[] = {"a1a2", "e8d8", "a2a1"};
    MoveWord line[3];
    for (int i = 0; i < 3; i++) MakeMove(line[i] = ParseMove(texts[i]));
    ASSERT_EQ(searchPly, 3);
    struct Case {
        int value, kept;
    };
    const Case cases[] = {{999994, 999997}, {-999995, -999998}, {500, 500}, {-500, -500}};
    HashEntry& e = HashEntryOf(pos.side, pos.hashKey);
    SearchState state;
    iterationDepth = 2;  // a node this deep is searched, not cut to quiescence
    for (const Case& c : cases) {
        e = HashEntry{};
        StoreHash(c.value, 9, BOUND_EXACT, 0);
        EXPECT_EQ(ReadHashEntry(e, pos.hashKey).value, c.kept) << c.value;
        MoveWord pv[LINE_LENGTH];
        EXPECT_EQ(Search(-INFINITE_SCORE, INFINITE_SCORE, 2, 0, pv, 0, 0), c.value) << c.value;
    }
    iterationDepth = 0;
    for (int i = 2; i >= 0; i--) UnMakeMove(line[i]);
}

TEST(HashStore, PriorityOfDepthAndBound) {
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    struct Case {
        int oldDepth, oldBound, newDepth, newBound;
        bool replaced;
    };
    const Case cases[] = {
        {5, BOUND_EXACT, 6, BOUND_LOWER, false},  // 11 against 10
        {5, BOUND_EXACT, 7, BOUND_LOWER, true},   // equal worth: the newer wins
        {5, BOUND_EXACT, 8, BOUND_UPPER, false},  // 11 against 10
        {5, BOUND_EXACT, 9, BOUND_UPPER, true},  {4, BOUND_UPPER, 3, BOUND_UPPER, false},
        {4, BOUND_UPPER, 4, BOUND_UPPER, true},  {9, BOUND_LOWER, 1, BOUND_EXACT, false},
        {2, BOUND_LOWER, 1, BOUND_EXACT, true},
    };
    HashEntry& e = HashEntryOf(pos.side, pos.hashKey);
    for (const Case& c : cases) {
        e = HashEntry{};
        StoreHash(111, c.oldDepth, c.oldBound, 7);
        StoreHash(222, c.newDepth, c.newBound, 8);
        HashProbe probe = ReadHashEntry(e, pos.hashKey);
        EXPECT_TRUE(probe.found);
        EXPECT_EQ(probe.value, c.replaced ? 222 : 111)
            << c.oldDepth << " " << c.oldBound << " / " << c.newDepth << " " << c.newBound;
        EXPECT_EQ(probe.move, c.replaced ? 8u : 7u);
    }
    // The priority holds whichever position the entry belongs to.
    e = HashEntry{1, 2, 333, BOUND_EXACT, 10, 9};
    StoreHash(444, 3, BOUND_EXACT, 8);
    EXPECT_EQ(e.value, 333);
    EXPECT_EQ(e.keyLow, 1u);
    e = HashEntry{};
}

TEST(HashStore, TheTwoSidesNeverShareAnEntry) {
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    int index = int(uint32_t(pos.hashKey) & hashIndexMask);
    hashTable[WHITE][index] = HashEntry{};
    hashTable[BLACK][index] = HashEntry{};
    StoreHash(555, 4, BOUND_EXACT, 0);
    EXPECT_EQ(hashTable[WHITE][index].value, 555);
    EXPECT_EQ(hashTable[BLACK][index].bound, BOUND_EMPTY);
    hashTable[WHITE][index] = HashEntry{};
}

// ---------------------------------------------------------------------------
// Searches to a fixed depth.

TEST(FixedDepth, MateInOneEndsTheIterationsAtOnce) {
    SetPosition("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    QuietStatus quiet;
    rootScore = 0;
    FixedDepthResult r;
    ASSERT_TRUE(SearchFixedDepth(20, &r));
    EXPECT_EQ(r.move, ParseMove("a1a8"));
    EXPECT_EQ(r.score, 999998);
    EXPECT_EQ(r.depth, 2);
    // Silenced status lines still leave their score for the mate line and
    // the resignation rule.
    EXPECT_EQ(rootScore, 100001);
}

// A mate on the hundredth quiet ply wins; any other move is a draw there.
TEST(FixedDepth, MateOnTheHundredthQuietPlyStillWins) {
    for (const char* fen : {"k7/8/1K6/8/8/8/8/7R w - - 99 80", "k7/8/1K6/8/8/8/8/7R w - - 0 80"}) {
        SetPosition(fen);
        QuietStatus quiet;
        FixedDepthResult r;
        ASSERT_TRUE(SearchFixedDepth(20, &r));
        EXPECT_EQ(r.move, ParseMove("h1h8")) << fen;
        EXPECT_EQ(r.score, 999998) << fen;
    }
    SetPosition("k7/8/1K6/8/8/8/8/7R w - - 99 80");
    EXPECT_EQ(DrawAfter({"h1h7"}), FIFTY_MOVE_DRAW);
}

TEST(FixedDepth, BeingMatedEndsTheIterationsFromDepthSeven) {
    SetPosition("k7/8/1K6/8/8/8/8/7R b - - 0 1");
    QuietStatus quiet;
    FixedDepthResult r;
    ASSERT_TRUE(SearchFixedDepth(20, &r));
    EXPECT_EQ(r.move, ParseMove("a8b8"));
    EXPECT_EQ(r.score, -999997);
    EXPECT_EQ(r.depth, 7);
}

TEST(FixedDepth, NoLegalMoveGivesNoSearch) {
    SetPosition("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    QuietStatus quiet;
    FixedDepthResult r;
    EXPECT_EQ(SearchFixedDepth(4, &r), 0);
}

TEST(FixedDepth, RootRecordsKeepTheScoreAndLineOfTheBestMove) {
    SetPosition("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    QuietStatus quiet;
    FixedDepthResult r;
    ASSERT_TRUE(SearchFixedDepth(4, &r));
    int n = moveListStart[1] - moveListStart[0];
    const RootRecord* best = nullptr;
    for (int i = 0; i < n; i++)
        if (rootRecords[i].move == r.move) best = &rootRecords[i];
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->value, 999998);
    EXPECT_EQ(best->depth, 2);
    EXPECT_EQ(best->line[0], r.move);
    EXPECT_EQ(best->line[1], 0u);
    EXPECT_EQ(searchPly, 0);
}

// ---------------------------------------------------------------------------
// Several lines, chosen root moves and the mate a line ends in.

namespace {

struct IterationLine {
    int depth;
    int score;
    MoveWord move;
    bool operator==(const IterationLine&) const = default;
};
std::vector<IterationLine> bestLines;
void RecordBestLine(int depth) { bestLines.push_back({depth, pvLines[0].score, pvLines[0].line[0]}); }

// The best line of every iteration of a fixed-depth search with this many
// lines, and the lines of its last iteration.
std::vector<IterationLine> BestLinesAt(const char* fen, int depth, int lines,
                                       std::vector<PvLine>* last = nullptr) {
    EXPECT_TRUE(SetUpPosition(fen)) << fen;
    bestLines.clear();
    multiPV = lines;
    iterationDoneHook = RecordBestLine;
    FixedDepthResult r;
    EXPECT_TRUE(SearchFixedDepth(depth, &r)) << fen;
    iterationDoneHook = nullptr;
    multiPV = 1;
    if (last) last->assign(pvLines, pvLines + pvLineCount);
    EXPECT_EQ(r.move, bestLines.back().move) << fen;
    return bestLines;
}

}  // namespace

// The lines after the best one run on tables of their own: the best line
// of every iteration is the one a single-line search finds, and the others
// are different moves whose scores never rise.
TEST(MultiPv, TheBestLineIsTheSingleLineAndTheOthersFollowIt) {
    QuietStatus quiet;
    for (int index : {0, 6, 9, 19, 25, 30}) {
        const char* fen = BENCH_POSITIONS[index];
        std::vector<PvLine> lines;
        std::vector<IterationLine> single = BestLinesAt(fen, 6, 1);
        EXPECT_EQ(BestLinesAt(fen, 6, 4, &lines), single) << fen;
        SetUpPosition(fen);
        LegalMoveList();
        int legal = moveListStart[1] - moveListStart[0];
        ASSERT_EQ(int(lines.size()), std::min(4, legal)) << fen;
        for (size_t k = 1; k < lines.size(); k++) {
            EXPECT_LE(lines[k].score, lines[k - 1].score) << fen << " line " << k + 1;
            for (size_t j = 0; j < k; j++) EXPECT_NE(lines[k].line[0], lines[j].line[0]) << fen;
            EXPECT_EQ(lines[k].depth, lines[0].depth) << fen;
        }
    }
}

TEST(MultiPv, SearchmovesKeepsTheListedRootMovesOnly) {
    QuietStatus quiet;
    SetUpPosition(START_FEN);
    rootMoveFilter[0] = ParseMove("a2a3");
    rootMoveFilter[1] = ParseMove("h2h4");
    rootMoveFilterCount = 2;
    FixedDepthResult r;
    ASSERT_TRUE(SearchFixedDepth(5, &r));
    EXPECT_TRUE(r.move == rootMoveFilter[0] || r.move == rootMoveFilter[1]);
    EXPECT_EQ(moveListStart[1] - moveListStart[0], 2);
    // A list naming no legal move restricts nothing.
    SetUpPosition("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    ASSERT_TRUE(SearchFixedDepth(3, &r));
    EXPECT_EQ(r.move, ParseMove("a1a8"));
    rootMoveFilterCount = 0;
}

// Pondering holds the limits back; the hit sets them from that moment, the
// time spent so far added, and ends a search that pondered for the whole
// budget at once.
TEST(TimeCheck, PonderHitStartsTheLimitsFromTheHit) {
    for (int pondered : {30, 300}) {
        SearchState state;
        SetFixedBudget(100);
        pondering = true;
        SetSearchLimits(100);
        EXPECT_EQ(searchLimit, INT_MAX);
        EXPECT_EQ(searchBudget, INT_MAX);
        searchStart = ReadClock() - pondered;
        PonderHit();
        EXPECT_FALSE(pondering);
        EXPECT_GE(searchBudget, 100 + pondered);
        EXPECT_LE(searchBudget, 102 + pondered);
        EXPECT_GE(searchLimit, 95 + pondered);  // the fixed budget less its margin
        EXPECT_LE(searchLimit, 97 + pondered);
        EXPECT_EQ(timeUp, pondered >= 100) << pondered;
        ResetBudget();
    }
}

// The limit is twice the budget in the opening, or at every move for the
// search that asks for it; never beyond the clock's cap, and never for a
// budget set by "st".
TEST(TimeCheck, LimitIsStretchedInTheOpeningOrTheWholeGame) {
    struct Case {
        bool wholeGame;
        int gamePly;
        int clockCs, movesToGo;  // 0: a fixed budget of 100 ("st 1")
        int limit;
    };
    const Case cases[] = {
        {false, 10, 30000, 30, 2000}, {false, 100, 30000, 30, 1000}, {true, 100, 30000, 30, 2000},
        {true, 10, 30000, 30, 2000},  {true, 100, 600, 1, 400},      {true, 100, 0, 0, 95},
    };
    for (const Case& c : cases) {
        SearchState state;
        if (c.clockCs > 0)
            TimeForMove(c.clockCs, 0, c.movesToGo);
        else
            SetFixedBudget(100);
        stretchWholeGame = c.wholeGame;
        SetSearchLimits(c.gamePly);
        EXPECT_EQ(searchLimit, c.limit) << c.wholeGame << " " << c.gamePly << " " << c.clockCs;
        stretchWholeGame = false;
        ResetBudget();
    }
}

TEST(Quiescence, WithoutCapturesItStandsPat) {
    SearchState state;
    struct Case {
        const char* fen;
        int alpha, beta;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", -5000, 5000},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 3000, 5000},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", -5000, 5000},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        int standPat = Evaluate(c.alpha, c.beta);
        EXPECT_EQ(Quies(c.alpha, c.beta), std::max(c.alpha, standPat)) << c.fen;
    }
}

TEST(Quiescence, TheKingCanBeTakenAfterAnIllegalMove) {
    SearchState state;
    // White to move has left its king on the rook's rank.
    SetPosition("4k3/8/8/8/8/8/8/r2K4 b - - 0 1");
    EXPECT_EQ(Quies(-100000, 100000), INFINITE_SCORE);
}

// ---------------------------------------------------------------------------
// The bench signature.

struct BenchRun {
    int lines = 0;
    std::string total;
};

BenchRun RunBench(const std::string& path, int depth) {
    BenchRun run;
    std::string command = path + " " + std::to_string(depth);
    FILE* out = popen(command.c_str(), "r");
    if (!out) return run;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::string text = line;
        if (text.rfind("nodes ", 0) == 0) {
            std::istringstream words(text);
            std::string word;
            words >> word >> run.total;
        } else if (text.find(" move ") != std::string::npos) {
            run.lines++;
        }
    }
    pclose(out);
    return run;
}

TEST(Bench, BothBuildsGiveTheSameNodeTotal) {
    BenchRun compat = RunBench(std::string(BUILD_DIR) + "/bench-compat", 4);
    EXPECT_GE(compat.lines, 30);
    ASSERT_FALSE(compat.total.empty()) << "bench-compat did not run (is it built?)";
    EXPECT_EQ(RunBench(std::string(BUILD_DIR) + "/bench-compat", 4).total, compat.total);
    if (!CpuHasX86_64_v3()) GTEST_SKIP() << "bench needs x86-64-v3";
    BenchRun fast = RunBench(std::string(BUILD_DIR) + "/bench", 4);
    EXPECT_EQ(fast.total, compat.total);
}

// ---------------------------------------------------------------------------
// The engine as a GUI runs it.

// Status lines are the output lines that start with a depth.
std::vector<std::string> StatusLines(const std::vector<std::string>& lines) {
    std::vector<std::string> status;
    for (const auto& l : lines)
        if (l.size() > 2 && (l[1] >= '0' && l[1] <= '9')) status.push_back(l);
    return status;
}

int ShownScoreOf(const std::string& statusLine) {
    std::istringstream in(statusLine);
    int depth, score;
    in >> depth >> score;
    return score;
}

TEST(EngineSearch, MateInOneIsPlayedAndAnnounced) {
    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        EngineProcess engine(binary, dir.path);
        engine.Send("new");
        engine.Send("setboard 7k/p5pp/8/8/8/8/8/1R4K1 b - - 0 1");
        engine.Send("a7a6");
        // The next line waits for the move: a "new" during the search would
        // end it without one.
        EXPECT_EQ(engine.WaitFor("move ", 10000), "move b1b8") << binary;
        std::string line;
        ASSERT_TRUE(engine.ReadLine(line));
        EXPECT_EQ(line, "computer mates") << binary;
        // The next game's first reply, from the book or not, mates nothing.
        engine.Send("new");
        engine.Send("e2e4");
        EXPECT_EQ(engine.WaitFor("move ", 20000).rfind("move ", 0), 0u) << binary;
        engine.Send("quit");
        EXPECT_EQ(engine.Finish(), 0) << binary;
        const auto& out = engine.outLines;
        EXPECT_EQ(std::count(out.begin(), out.end(), "computer mates"), 1) << binary;
        EXPECT_EQ(out.back().rfind("move ", 0), 0u) << out.back();
    }
}

TEST(EngineSearch, MateInTwoWithinAShortBudget) {
    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        EngineProcess engine(binary, dir.path);
        engine.Send("new");
        engine.Send("setboard 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1");
        engine.Send("st 1");
        engine.Send("go");
        std::vector<std::string> skipped;
        std::string reply = engine.WaitFor("move ", 10000, &skipped);
        ASSERT_TRUE(reply == "move a2a7" || reply == "move b1b7") << binary << ": " << reply;
        auto status = StatusLines(skipped);
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(ShownScoreOf(status.back()), 100002);  // mate on the third ply
        // Black's one reply, then the mate.
        SetPosition("7k/8/8/8/8/8/R7/1R4K1 w - - 0 1");
        PlayGame(reply.substr(5));
        LegalMoveList();
        ASSERT_EQ(moveListStart[1] - moveListStart[0], 1);
        char text[8];
        engine.Send(MoveToStr(moveStack[0], text));
        std::string mate = engine.WaitFor("move ", 10000);
        std::string line;
        ASSERT_TRUE(engine.ReadLine(line));
        EXPECT_EQ(line, "computer mates") << mate;
        EXPECT_EQ(engine.Finish(), 0);
    }
}

// The engine plays each game of MATE_CASES down to the mate, the opponent
// answering with the reply the engine's line expects; every move shows the
// mate in the moves that remain, and a mating reply is announced. The
// second game runs through the learn table the first one filled: its
// searches meet the later positions at some ply and must still count the
// mate from the root.
// The second move of a status line: the reply it expects.
std::string ExpectedReply(const std::string& statusLine) {
    std::istringstream in(statusLine);
    std::string word;
    for (int i = 0; i < 6 && in >> word; i++) {}
    return word;
}

TEST(EngineSearch, MatesShowTheMovesThatRemain) {
    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        EngineProcess engine(binary, dir.path);
        for (const MateCase& c : MATE_CASES) {
            for (int game = 1; game <= 2; game++) {
                SCOPED_TRACE(std::string(c.fen) + ", game " + std::to_string(game) + ", " + binary);
                for (const std::string& line : std::vector<std::string>{
                         "new", "force", std::string("setboard ") + c.fen, "st 10", "go"})
                    engine.Send(line);
                for (int left = c.moves; left >= 1; left--) {
                    std::vector<std::string> skipped;
                    // A found mate ends the search at once; the long limit
                    // is for slow builds on a loaded machine, where every
                    // move must still see its mate.
                    std::string move = engine.WaitFor("move ", 40000, &skipped);
                    ASSERT_FALSE(move.empty());
                    auto status = StatusLines(skipped);
                    ASSERT_FALSE(status.empty());
                    EXPECT_EQ(ShownScoreOf(status.back()), 100000 + left) << status.back();
                    if (left > 1) engine.Send(ExpectedReply(status.back()));
                }
                // "go" announces nothing; a reply that mates does.
                if (c.moves == 1) continue;
                std::string line;
                ASSERT_TRUE(engine.ReadLine(line));
                EXPECT_EQ(line, "computer mates");
            }
        }
        EXPECT_EQ(engine.Finish(), 0);
    }
}

TEST(EngineSearch, StalemateAndRepetitionScoreZero) {
    struct Case {
        std::vector<std::string> lines;
        std::string move;
    };
    const Case cases[] = {
        // The only move stalemates the opponent.
        {{"setboard K7/8/kp6/1p6/1P6/8/8/8 w - - 0 1"}, "move a8b8"},
        // A queen down, the king steps back to a position seen twice.
        {{"setboard k7/8/8/8/8/8/8/3Q3K w - - 0 1", "h1g1", "a8b8", "g1h1", "b8a8", "h1g1", "a8b8",
          "g1h1", "b8a8", "h1g1", "a8b8", "g1h1"},
         "move b8a8"},
    };
    for (const auto& binary : EngineBinaries()) {
        for (const Case& c : cases) {
            // The move comes before "quit": a "quit" during the search
            // would end it without one.
            TempDir dir;
            EngineProcess engine(binary, dir.path);
            std::vector<std::string> input{"new", "force"};
            input.insert(input.end(), c.lines.begin(), c.lines.end());
            input.insert(input.end(), {"st 1", "go"});
            for (const auto& line : input) engine.Send(line);
            std::vector<std::string> out;
            EXPECT_EQ(engine.WaitFor("move ", 10000, &out), c.move) << binary << " " << c.lines[0];
            EXPECT_EQ(engine.Finish(), 0);
            auto status = StatusLines(out);
            ASSERT_FALSE(status.empty());
            EXPECT_EQ(ShownScoreOf(status.back()), 0) << status.back();
        }
    }
}

// A queen against a rook after a walk of the white king: 60 quiet plies in
// the game, so 40 remain before the fifty-move rule, enough for the fork on
// the long diagonal that wins the rook. The engine plays both sides;
// White's score stays high until the rook falls.
TEST(EngineSearch, WonEndgameAfterALongManoeuvreIsConverted) {
    const char* fen = "3Q4/6k1/8/8/8/8/7K/r7 w - - 0 1";
    std::istringstream walk(
        "h2 g2 h3 h4 h5 g5 g4 g3 f2 e2 f3 f4 f5 e4 e3 d2 c2 b2 b3 b4 c3 d3 c4 b5 b6 b7 c7 c6 c5 d5 e6");
    std::vector<std::string> manoeuvre;
    std::string from, to;
    walk >> from;
    while (walk >> to) {
        manoeuvre.push_back(from + to);
        manoeuvre.push_back(manoeuvre.size() % 4 == 1 ? "g7h7" : "h7g7");
        from = to;
    }
    ASSERT_EQ(manoeuvre.size(), 60u);
    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        EngineProcess engine(binary, dir.path);
        for (const char* line : {"new", "force", "st 1"}) engine.Send(line);
        engine.Send(std::string("setboard ") + fen);
        SetPosition(fen);
        for (const std::string& move : manoeuvre) {
            engine.Send(move);
            PlayGame(move);
        }
        for (int ply = 0; ply < 8 && pos.pieceCount[BLACK][ROOK] > 0; ply++) {
            engine.Send("force");
            engine.Send("go");
            std::vector<std::string> skipped;
            std::string reply = engine.WaitFor("move ", 10000, &skipped);
            ASSERT_EQ(reply.rfind("move ", 0), 0u) << binary;
            if (pos.side == WHITE) {
                auto status = StatusLines(skipped);
                ASSERT_FALSE(status.empty());
                EXPECT_GT(ShownScoreOf(status.back()), 300) << binary << ": " << status.back();
            }
            PlayGame(reply.substr(5));
        }
        EXPECT_EQ(pos.pieceCount[BLACK][ROOK], 0) << binary;
        EXPECT_EQ(engine.Finish(), 0);
        EXPECT_EQ(engine.err, "");
    }
}

// The engine's answer to the input lines (which end with "go"), and the
// lines before it in out; the input ends after the move.
std::string EngineMove(const std::string& binary, const std::vector<std::string>& input,
                       std::vector<std::string>* out) {
    TempDir dir;
    EngineProcess engine(binary, dir.path);
    for (const auto& line : input) engine.Send(line);
    std::string move = engine.WaitFor("move ", 20000, out);
    EXPECT_EQ(engine.Finish(), 0);
    EXPECT_EQ(engine.err, "") << binary;
    return move;
}

// The same position set up with the halfmove clock: at 97 the fork and the
// capture of the rook come in time (the capture is the hundredth ply and
// starts the count again); at 98 every line meets the fifty-move draw first.
TEST(EngineSearch, FiftyMoveRuleCountsOnFromTheFenClock) {
    struct Case {
        const char* fen;
        bool won;
    };
    for (const auto& binary : EngineBinaries()) {
        for (Case c : {Case{"3Q4/6k1/4K3/8/8/8/8/r7 w - - 97 80", true},
                       Case{"3Q4/6k1/4K3/8/8/8/8/r7 w - - 98 80", false}}) {
            std::vector<std::string> out;
            std::string move = EngineMove(
                binary, {"new", "force", std::string("setboard ") + c.fen, "st 1", "go"}, &out);
            auto status = StatusLines(out);
            ASSERT_FALSE(status.empty()) << c.fen;
            if (c.won) {
                // Either check on the long diagonal forks king and rook.
                EXPECT_TRUE(move == "move d8d4" || move == "move d8f6") << binary << " " << c.fen;
                EXPECT_GT(ShownScoreOf(status.back()), 300) << status.back();
            } else {
                EXPECT_EQ(ShownScoreOf(status.back()), 0) << status.back();
            }
        }
    }
}

// A game of 1,000 plies entered move by move: the engine searches the
// position at its end, with the repetitions of the whole record; one ply
// more, it answers for Black.
TEST(EngineSearch, ThousandPlyGameEndsInARepetition) {
    std::vector<std::string> line = LongRepeatingLine();
    for (const auto& binary : EngineBinaries()) {
        for (bool oneMore : {false, true}) {
            std::vector<std::string> input{"new", "force", std::string("setboard ") + LONG_LINE_FEN};
            input.insert(input.end(), line.begin(), line.end());
            if (oneMore) input.push_back("g1f3");
            input.insert(input.end(), {"st 1", "go"});
            std::vector<std::string> out;
            std::string move = EngineMove(binary, input, &out);
            auto status = StatusLines(out);
            ASSERT_FALSE(status.empty());
            if (!oneMore) {
                EXPECT_EQ(move, "move g1f3") << binary;
                EXPECT_EQ(ShownScoreOf(status.back()), 0) << status.back();
                continue;
            }
            ASSERT_EQ(move.rfind("move ", 0), 0u) << move;
            SetPosition(LONG_LINE_FEN);
            for (const std::string& m : line) PlayGame(m);
            PlayGame("g1f3");
            MoveWord m;
            EXPECT_TRUE(StrToMove(move.substr(5).c_str(), &m)) << move;
            EXPECT_GT(ShownScoreOf(status.back()), 300) << status.back();
        }
    }
}

TEST(EngineSearch, GoWithoutALegalMoveIsAnError) {
    for (const auto& binary : EngineBinaries()) {
        for (const char* fen :
             {"1K6/8/kp6/1p6/1P6/8/8/8 b - - 0 1", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"}) {
            Transcript t = RunEngine(binary, {"force", std::string("setboard ") + fen, "go", "quit"});
            EXPECT_NE(t.err.find("#error: go\n"), std::string::npos) << fen;
            for (const auto& line : t.out) EXPECT_NE(line.rfind("move ", 0), 0u) << line;
        }
    }
}

TEST(EngineSearch, ThreeLosingRepliesResign) {
    const char* fen = "8/8/8/3k4/8/8/8/QR5K w - - 0 1";
    const char* whiteMoves[] = {"h1g1", "g1h1", "h1h2", "h2h1", "h1g2", "g2g1"};
    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        EngineProcess engine(binary, dir.path);
        engine.Send("new");
        engine.Send(std::string("setboard ") + fen);
        engine.Send("time 100");  // budget 0: the search ends at its first clock reading
        SetPosition(fen);
        std::vector<std::string> seen;
        for (int reply = 1; reply <= 3; reply++) {
            std::string sent;
            for (const char* w : whiteMoves) {
                MoveWord m;
                if (StrToMove(w, &m) && InsertMoveInGame(m)) {
                    sent = w;
                    break;
                }
            }
            ASSERT_FALSE(sent.empty());
            engine.Send(sent);
            if (reply < 3) {
                std::vector<std::string> skipped;
                std::string move = engine.WaitFor("move ", 10000, &skipped);
                ASSERT_FALSE(move.empty()) << reply;
                for (const auto& l : skipped) EXPECT_EQ(l.find("resign"), std::string::npos) << l;
                ASSERT_FALSE(StatusLines(skipped).empty());
                EXPECT_LE(ShownScoreOf(StatusLines(skipped).back()), -900);
                PlayGame(move.substr(5));
            }
        }
        std::vector<std::string> skipped;
        EXPECT_EQ(engine.WaitFor("resign", 10000, &skipped), "resign");
        std::vector<std::string> tail;
        for (const auto& l : skipped)
            if (StatusLines({l}).empty()) tail.push_back(l);
        // xboard ends the game on "computer resigns" and ignores the line
        // after it; PyChess acts only on a line that begins with "resign".
        EXPECT_EQ(tail, (std::vector<std::string>{"Vintrel thinking about resigning", "Vintrel resigns",
                                                  "computer resigns"}));
        // No move line follows the resignation (a round trip shows it).
        engine.Send("ping 1");
        std::vector<std::string> after;
        EXPECT_EQ(engine.WaitFor("pong", 10000, &after), "pong 1");
        EXPECT_TRUE(after.empty()) << after.front();
        // The next game's first replies, from the book or not, do not
        // resign for the lost game.
        for (const char* white : {"e2e4", "d2d4"}) {
            engine.Send("new");
            engine.Send("time 100");
            engine.Send(white);
            std::vector<std::string> lines;
            ASSERT_FALSE(engine.WaitFor("move ", 10000, &lines).empty()) << white;
            for (const auto& l : lines) EXPECT_EQ(l.find("resign"), std::string::npos) << l;
        }
        EXPECT_EQ(engine.Finish(), 0);
    }
}

// "st" is a fixed time per move that the interface enforces: the search
// must end within it, early in the game too, where a clock budget would be
// stretched. In these positions a stretched budget lets the running
// iteration go on to two seconds.
TEST(EngineSearch, FixedTimePerMoveIsKept) {
    const char* fens[] = {"r4rk1/4Rp2/6p1/1p1p1bNp/p1qP3P/2P1Q3/P4PP1/4R1K1 b - - 0 1",
                          "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"};
    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        EngineProcess engine(binary, dir.path);
        for (const char* fen : fens) {
            engine.Send("new");
            engine.Send("force");
            engine.Send(std::string("setboard ") + fen);
            engine.Send("st 1");
            engine.Send("ping 1");  // a round trip: the set-up is done
            ASSERT_EQ(engine.WaitFor("pong"), "pong 1");
            auto start = std::chrono::steady_clock::now();
            engine.Send("go");
            std::vector<std::string> skipped;
            std::string reply = engine.WaitFor("move ", 10000, &skipped);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
            ASSERT_FALSE(reply.empty());
            // One second, and a margin for a loaded machine.
            EXPECT_LT(ms, 1400) << binary << " " << fen;
            for (const auto& l : StatusLines(skipped)) {
                std::istringstream in(l);
                int depth, score, time;
                in >> depth >> score >> time;
                EXPECT_LE(time, 100) << l;
            }
        }
        EXPECT_EQ(engine.Finish(), 0);
    }
}

// After a search the learn file keeps, for the root position, what the
// search found for the move it played: the score and depth of the last
// status line. Here the queen's capture of a guarded pawn has the best
// static value of all root moves, and the search refuses it.
TEST(EngineSearch, LearnFileKeepsTheScoreAndDepthOfTheMovePlayed) {
    const char* fen = "6k1/5ppp/4p3/3p4/8/8/5PPP/3Q2K1 w - - 0 1";
    SetPosition(fen);
    InitEvaluate();
    MakeRootList();
    const RootRecord* staticBest = &rootRecords[0];
    for (int i = 1; i < moveListStart[1] - moveListStart[0]; i++)
        if (rootRecords[i].value > staticBest->value) staticBest = &rootRecords[i];
    ASSERT_EQ(staticBest->move, ParseMove("d1d5"));
    char epd[EPD_BUFFER_SIZE];
    MakeEpd(epd);

    for (const auto& binary : EngineBinaries()) {
        TempDir dir;
        std::vector<std::string> skipped;
        std::string reply;
        {
            EngineProcess engine(binary, dir.path);
            engine.Send("new");
            engine.Send("force");
            engine.Send(std::string("setboard ") + fen);
            engine.Send("st 1");
            engine.Send("go");
            reply = engine.WaitFor("move ", 10000, &skipped);
            engine.Send("quit");
            ASSERT_EQ(engine.Finish(), 0) << binary;
        }
        ASSERT_FALSE(reply.empty()) << binary;
        EXPECT_NE(reply, "move d1d5") << binary;
        auto status = StatusLines(skipped);
        ASSERT_FALSE(status.empty()) << binary;
        std::istringstream last(status.back());
        int depth = 0, shown = 0;
        last >> depth >> shown;

        std::FILE* file = std::fopen(dir.File("learnch12.dat").c_str(), "rb");
        ASSERT_NE(file, nullptr) << binary;
        LearnNode node{}, root{};
        const char* problem = nullptr;
        while (ReadLearnRecord(file, &node, &problem) == 1)
            if (node.toMove == WHITE && std::strcmp(node.epd, epd) == 0) root = node;
        std::fclose(file);
        ASSERT_NE(root.size, 0) << binary << ": no node for " << epd;
        EXPECT_EQ(root.fromBook, 0);
        EXPECT_GT(root.depth, 2) << binary;
        EXPECT_EQ(root.depth, depth) << status.back();
        EXPECT_EQ(ShownScore(root.value), shown) << status.back();
        EXPECT_LT(root.value, staticBest->value) << binary;
    }
}

}  // namespace
