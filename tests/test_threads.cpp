// Threads and hash size: the tables' sizes and their torn entries, the
// search on several threads against the one on one thread, every helper
// ending with its search, and the engine process given threads and
// megabytes by UCI and xboard as GUIs give them.

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "hash.h"
#include "modern.h"
#include "search.h"
#include "test_support.h"
#include "threads.h"
#include "timer.h"
#include "utils.h"

namespace {

struct QuietStatus {
    QuietStatus() { statusLinesOn = false; }
    ~QuietStatus() { statusLinesOn = true; }
};

// The search threads for one test; one thread again after it.
// A search mode for the life of a test.
struct ModeOfSearch {
    explicit ModeOfSearch(SearchMode mode) { searchMode = mode; }
    ~ModeOfSearch() { searchMode = SEARCH_CLASSIC; }
};

struct ThreadCount {
    explicit ThreadCount(int threads) { SetSearchThreads(threads); }
    ~ThreadCount() { SetSearchThreads(1); }
};

// The threads of a process, as the system lists them.
int TaskCount(const std::string& pid = "self") {
    DIR* dir = opendir(("/proc/" + pid + "/task").c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') count++;
    closedir(dir);
    return count;
}

// A thread that has been joined may stay listed for a moment while the
// kernel finishes it, so counts between searches are read settled: the
// fewest seen over a short while.
int SettledTaskCount(const std::string& pid = "self") {
    int fewest = TaskCount(pid);
    for (int i = 0; i < 5; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fewest = std::min(fewest, TaskCount(pid));
    }
    return fewest;
}

// Waits up to timeoutMs for the process's thread count to be reached; the
// last count.
template <typename Reached>
int TasksOnceReached(const std::string& pid, int timeoutMs, Reached reached) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int now = TaskCount(pid);
    while (!reached(now) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = TaskCount(pid);
    }
    return now;
}

// At least count threads (a checking build may take a while to start its
// helpers).
int TasksReaching(const std::string& pid, int count, int timeoutMs) {
    return TasksOnceReached(pid, timeoutMs, [count](int now) { return now >= count; });
}

// At most count threads.
int TasksFallingTo(const std::string& pid, int count, int timeoutMs) {
    return TasksOnceReached(pid, timeoutMs, [count](int now) { return now <= count; });
}

std::string Engine() { return EngineBinaries().back(); }

// ---------------------------------------------------------------------------
// The hash tables.

TEST(HashSize, EachTableTheLargestPowerOfTwoThatFitsItsHalf) {
    struct Case {
        int megabytes;
        uint64_t entries;
    };
    // 24 bytes an entry: 24 MB is exactly 2 x 2^19 of them.
    const Case cases[] = {{1, 1 << 14},  {2, 1 << 15},   {23, 1 << 18},   {24, 1 << 19},   {47, 1 << 19},
                          {48, 1 << 20}, {256, 1 << 22}, {1024, 1 << 24}, {65536, 1 << 30}};
    for (const Case& c : cases) EXPECT_EQ(HashEntriesFor(c.megabytes), c.entries) << c.megabytes;
}

// A search at the default size gives the same nodes before and after the
// tables were resized and resized back; a resize leaves no entry behind.
TEST(HashSize, ResizedTablesAreEmptyAndTheDefaultSearchUnchanged) {
    QuietStatus quiet;
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    SetPosition(fen);
    FixedDepthResult before;
    ASSERT_TRUE(SearchFixedDepth(6, &before));

    WriteHashEntry(HashEntryOf(pos.side, pos.hashKey), pos.hashKey, 50, BOUND_EXACT, 9, 0);
    ASSERT_TRUE(ResizeHash(1));
    EXPECT_EQ(hashEntryCount, 1u << 14);
    EXPECT_FALSE(ReadHashEntry(HashEntryOf(pos.side, pos.hashKey), pos.hashKey).found);
    FixedDepthResult small;
    ASSERT_TRUE(SearchFixedDepth(6, &small));
    EXPECT_NE(small.nodes, 0u);

    ASSERT_TRUE(ResizeHash(DEFAULT_HASH_MEGABYTES));
    EXPECT_EQ(hashEntryCount, 1u << 19);
    EXPECT_EQ(HashMegabytes(), DEFAULT_HASH_MEGABYTES);
    SetPosition(fen);
    FixedDepthResult after;
    ASSERT_TRUE(SearchFixedDepth(6, &after));
    EXPECT_EQ(after.nodes, before.nodes);
    EXPECT_EQ(after.move, before.move);
}

// An entry read while another thread writes it may hold fields of two
// stores of the same position: it must not match, whichever field is
// the other store's.
TEST(HashEntryCheck, FieldsOfTwoStoresNeverMatch) {
    const uint64_t key = 0x1234567890ABCDEFull;
    HashEntry a{}, b{};
    WriteHashEntry(a, key, 150, BOUND_EXACT, 6, MakeMoveWord(KNIGHT, 62, 45));
    WriteHashEntry(b, key, -40, BOUND_LOWER, 7, MakeMoveWord(PAWN, 52, 36));
    ASSERT_TRUE(ReadHashEntry(a, key).found);
    ASSERT_TRUE(ReadHashEntry(b, key).found);
    EXPECT_FALSE(ReadHashEntry(a, key ^ (1ull << 40)).found);
    EXPECT_FALSE(ReadHashEntry(a, key ^ 1).found);
    EXPECT_FALSE(ReadHashEntry(HashEntry{}, key).found);

    struct Field {
        const char* name;
        void (*take)(HashEntry& torn, const HashEntry& other);
    };
    const Field fields[] = {
        {"check word", [](HashEntry& t, const HashEntry& o) { t.keyCheck = o.keyCheck; }},
        {"value", [](HashEntry& t, const HashEntry& o) { t.value = o.value; }},
        {"bound", [](HashEntry& t, const HashEntry& o) { t.bound = o.bound; }},
        {"depth", [](HashEntry& t, const HashEntry& o) { t.depth = o.depth; }},
        {"move", [](HashEntry& t, const HashEntry& o) { t.move = o.move; }},
    };
    for (const Field& f : fields) {
        HashEntry torn = a;
        f.take(torn, b);
        EXPECT_FALSE(ReadHashEntry(torn, key).found) << f.name;
    }
}

// ---------------------------------------------------------------------------
// The search on several threads.

// Whether move is one of the space-separated moves.
bool IsOneOf(const char* move, const char* moves) {
    std::istringstream words(moves);
    std::string word;
    while (words >> word)
        if (word == move) return true;
    return false;
}

// Mates and forced wins: four threads find what one thread finds, with the
// same score for a mate, and the modern mode finds them as the classic
// does: the same mate, or a win within a pawn of the classic's (a shallow
// depth of the modern mode, which reduces and prunes more, reaches less).
// Where two moves win the material, either will do: which one a search
// on threads settles on depends on how the helpers ran.
TEST(Threads, SameMatesAndWinsAsOneThread) {
    QuietStatus quiet;
    struct Case {
        const char* fen;
        const char* move;  // or the winning moves, separated by spaces
        int score;         // 0: a win of material, the score not compared
        int depth;
    };
    const Case cases[] = {
        // Mates in one, two and three.
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5f7", 999998, 8},
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", "a1a6", 999996, 8},
        {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", "g3g6", 999996, 8},
        {"r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - - 0 1", "h6h7", 999996, 8},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", "f8c5", 999994, 8},
        // A piece won by a pin on the king (taken by either piece), and a
        // rook lift that wins the exchange.
        {"r1bqk2r/ppp2ppp/2n5/3np3/1bB5/2N2N2/PPPP1PPP/R1BQK2R w KQkq - 0 1", "c3d5 c4d5", 0, 7},
        {"5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1", "e3g3", 0, 7},
    };
    constexpr int MODERN_EXTRA_DEPTH = 6;
    for (const Case& c : cases) {
        int classicScore = 0;
        for (SearchMode mode : {SEARCH_CLASSIC, SEARCH_MODERN}) {
            ModeOfSearch chosen(mode);
            for (int threads : {1, 4}) {
                ThreadCount count(threads);
                SetPosition(c.fen);
                FixedDepthResult r;
                ASSERT_TRUE(
                    SearchFixedDepth(c.depth + (mode == SEARCH_MODERN ? MODERN_EXTRA_DEPTH : 0), &r));
                char text[8];
                std::string where = std::string(c.fen) + " on " + std::to_string(threads) + " in " +
                                    SEARCH_MODE_NAMES[mode];
                if (mode == SEARCH_CLASSIC && threads == 1) classicScore = r.score;
                if (c.score) {
                    EXPECT_STREQ(MoveToStr(r.move, text), c.move) << where;
                    EXPECT_EQ(r.score, c.score) << where;
                } else if (mode == SEARCH_CLASSIC) {
                    EXPECT_TRUE(IsOneOf(MoveToStr(r.move, text), c.move)) << text << " in " << where;
                } else {
                    EXPECT_GT(r.score, classicScore - 1000) << where;
                }
            }
        }
    }
}

// A stop from the front-end's hook reaches every helper, and no helper
// outlives its search.
namespace {
void StopAtOnce() { timeUp = 1; }
}  // namespace

TEST(Threads, EveryHelperEndsWithItsSearch) {
    QuietStatus quiet;
    ThreadCount count(4);
    SetPosition("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    FixedDepthResult r;
    ASSERT_TRUE(SearchFixedDepth(7, &r));
    EXPECT_GT(r.nodes, 0u);
    // After a search on threads: a sanitizer keeps a thread of its own
    // from the first thread started on.
    int tasks = SettledTaskCount();

    bool savedBook = bookMovesOn, savedLearning = learningOn;
    bookMovesOn = learningOn = false;
    SetFixedBudget(INT_MAX);
    clockCheckHook = StopAtOnce;
    auto start = std::chrono::steady_clock::now();
    SearchResult result;
    ASSERT_TRUE(SearchMove(&result));
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    clockCheckHook = nullptr;
    bookMovesOn = savedBook;
    learningOn = savedLearning;
    ResetBudget();
    timeUp = 0;
    EXPECT_LT(ms.count(), 2000);
    EXPECT_LE(TasksFallingTo("self", tasks, 2000), tasks);
    MoveWord chosen = result.words[CHOSEN_MOVE_WORD];
    EXPECT_NE(chosen, 0u);
    EXPECT_EQ(RootRecordOf(chosen).move, chosen);
}

// Several lines are searched on the main thread alone, their second pair
// of tables following every resize: on four threads a search of three lines
// counts the nodes one thread counts, at any size, and none of the helpers'
// nodes of the one-line search before it. A root move list from searchmoves
// holds on every thread.
TEST(Threads, SeveralLinesAndChosenRootMoves) {
    QuietStatus quiet;
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    {
        ThreadCount count(4);
        SetPosition(START_FEN);
        FixedDepthResult r;
        ASSERT_TRUE(SearchFixedDepth(6, &r));
    }
    multiPV = 3;
    for (int megabytes : {1, 64, DEFAULT_HASH_MEGABYTES}) {
        ASSERT_TRUE(ResizeHash(megabytes));
        FixedDepthResult one, four;
        {
            ThreadCount count(1);
            SetPosition(fen);
            ASSERT_TRUE(SearchFixedDepth(6, &one));
        }
        {
            ThreadCount count(4);
            SetPosition(fen);
            ASSERT_TRUE(SearchFixedDepth(6, &four));
        }
        EXPECT_EQ(four.nodes, one.nodes) << megabytes << " MB";
        EXPECT_EQ(four.move, one.move) << megabytes << " MB";
        EXPECT_EQ(pvLineCount, 3) << megabytes << " MB";
    }
    multiPV = 1;

    ThreadCount count(4);
    SetPosition(START_FEN);
    ASSERT_TRUE(StrToMove("a2a3", &rootMoveFilter[0]));
    ASSERT_TRUE(StrToMove("h2h4", &rootMoveFilter[1]));
    rootMoveFilterCount = 2;
    FixedDepthResult r;
    ASSERT_TRUE(SearchFixedDepth(8, &r));
    rootMoveFilterCount = 0;
    EXPECT_TRUE(r.move == rootMoveFilter[0] || r.move == rootMoveFilter[1]);
    EXPECT_EQ(moveListStart[1] - moveListStart[0], 2);
}

// ---------------------------------------------------------------------------
// The engine process.

// Reads lines until one starts with prefix, at most timeoutMs; the time it
// took, or -1.
long long MillisecondsTo(EngineProcess& engine, const std::string& prefix, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    if (engine.WaitFor(prefix, timeoutMs).empty()) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// In both search modes.
class UciThreads : public testing::TestWithParam<const char*> {};

TEST_P(UciThreads, StopAndQuitReachEveryThread) {
    TempDir dir;
    EngineProcess engine(Engine(), dir.path);
    std::string pid = std::to_string(engine.pid);
    engine.Send("uci");
    ASSERT_FALSE(engine.WaitFor("uciok").empty());
    engine.Send(std::string("setoption name Search value ") + GetParam());
    engine.Send("setoption name Threads value 4");
    engine.Send("setoption name Hash value 64");
    engine.Send("setoption name OwnBook value false");
    engine.Send("position startpos moves e2e4 e7e5");
    engine.Send("go depth 4");
    ASSERT_FALSE(engine.WaitFor("bestmove ").empty());
    // Between searches, after one on threads (a sanitizer keeps a thread
    // of its own from the first thread started on).
    int idle = SettledTaskCount(pid);

    engine.Send("go infinite");
    EXPECT_GE(TasksReaching(pid, idle + 3, 5000), idle + 3);
    engine.Send("stop");
    long long ms = MillisecondsTo(engine, "bestmove ", 2000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    engine.Send("isready");
    ASSERT_FALSE(engine.WaitFor("readyok").empty());
    EXPECT_LE(TasksFallingTo(pid, idle, 2000), idle);

    engine.Send("go infinite");
    Pause(500);
    engine.Send("quit");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Finish(5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(engine.err, "");
}

// A search told its threads by "cores" and its tables by "memory" runs on
// all its threads while it thinks and plays in the time "st" gives; "?"
// and "quit" end it at once, helpers included.
class XboardThreads : public testing::TestWithParam<const char*> {};

TEST_P(XboardThreads, CoresMemoryAndTheStops) {
    TempDir dir;
    EngineProcess engine(Engine(), dir.path);
    std::string pid = std::to_string(engine.pid);
    engine.Send("protover 2");
    EXPECT_EQ(engine.WaitFor("feature ping"), PROTOVER_REPLY);
    engine.Send(std::string("option Search=") + GetParam());
    engine.Send("memory 64");
    engine.Send("cores 4");
    engine.Send("new");
    engine.Send("setboard r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10");
    engine.Send("st 1");
    engine.Send("go");
    ASSERT_FALSE(engine.WaitFor("move ", 3000).empty());
    // Between searches, after one on threads (a sanitizer keeps a thread
    // of its own from the first thread started on).
    int idle = SettledTaskCount(pid);

    engine.Send("undo");
    engine.Send("st 30");
    engine.Send("go");
    EXPECT_GE(TasksReaching(pid, idle + 3, 5000), idle + 3);
    engine.Send("?");
    long long ms = MillisecondsTo(engine, "move ", 3000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    EXPECT_LE(TasksFallingTo(pid, idle, 2000), idle);

    engine.Send("undo");
    engine.Send("go");
    Pause(400);
    engine.Send("quit");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Finish(5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(engine.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, UciThreads, testing::ValuesIn(SEARCH_MODE_NAMES));
INSTANTIATE_TEST_SUITE_P(Modes, XboardThreads, testing::ValuesIn(SEARCH_MODE_NAMES));

// Tables the system cannot give: the engine says so, keeps the tables it
// has and searches on. The address space of the engine is limited so that
// a few gigabytes cannot be had (the sanitizers need far more of it).
TEST(HashSize, AnAllocationThatFailsKeepsTheTables) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
    TempDir dir;
    std::string program = dir.File("engine");
    std::string out;
    ASSERT_EQ(RunCommand("cp " + Engine() + " " + program, out), 0);
    struct Case {
        const char* protocol;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"uci", "uci\\nsetoption name Hash value 8000\\nposition startpos\\ngo depth 5\\n",
         "info string no memory for 8000 MB of hash tables: they keep their 24 MB"},
        {"xboard", "protover 2\\nmemory 8000\\nnew\\nst 1\\ngo\\n",
         "#error: no memory for 8000 MB of hash tables, they keep their 24 MB"},
    };
    for (const Case& c : cases) {
        std::string command = "cd " + dir.path + " && (ulimit -v 2000000; (printf '" + c.input +
                              "'; sleep 2; echo quit) | ./engine 2>&1)";
        ASSERT_EQ(RunCommand(command, out), 0) << c.protocol << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.protocol << "\n" << out;
        bool moved =
            out.find("bestmove ") != std::string::npos || out.find("\nmove ") != std::string::npos;
        EXPECT_TRUE(moved) << c.protocol << "\n" << out;
    }
}

}  // namespace
