// The learn file kept at every move: engines killed at random moments,
// copies sharing one directory, a disk that takes nothing more.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "genmov.h"
#include "learn.h"
#include "test_support.h"
#include "utils.h"

#ifndef FAULT_TRIALS
#define FAULT_TRIALS 200
#endif

namespace {

// Middlegames outside the book, so that every engine move is searched.
const char* const GAME_FENS[] = {
    "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2r3k1/pp3ppp/2n1b3/3p4/3P4/2N1BN2/PP3PPP/2R3K1 w - - 0 20",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "3r1rk1/p4ppp/1pn1p3/2q5/2P5/P3PN2/1Q3PPP/3R1RK1 b - - 3 18",
};
constexpr int GAME_COUNT = int(std::size(GAME_FENS));

// A learn file made from the shipped book, as a first run writes it.
std::string BookLearnFile() {
    static std::string bytes;
    if (bytes.empty()) {
        TempDir dir;
        ClearLearnTable();
        EXPECT_EQ(ReadLibFile((std::string(BUILD_DIR) + "/Morvex.bk").c_str()), 1);
        EXPECT_EQ(SaveLearnTable(dir.File("learnch12.dat").c_str()), 1);
        ClearLearnTable();
        InitNewGame();
        bytes = ReadFileBytes(dir.File("learnch12.dat"));
    }
    return bytes;
}

int NodesIn(const std::string& path) {
    ClearLearnTable();
    int count = -1;
    if (LoadLearnTable(path.c_str()) == 1) {
        count = 0;
        for (LearnNode* head : LearnTable)
            for (LearnNode* n = head; n; n = n->next) count++;
    }
    ClearLearnTable();
    return count;
}

bool IsThinkingLine(const std::string& line) {
    return line.size() > 2 && line[0] == ' ' && line[1] >= '0' && line[1] <= '9';
}

// One game the engine plays with xboard: it moves first from fen at
// depth 3, thinking lines on; the test answers as the engine expects.
struct Game {
    explicit Game(const std::string& binary, const std::string& dir, const char* start, unsigned seed)
        : fen(start), random(seed), engine(binary, dir) {
        for (const char* line : {"xboard", "new", "force"}) engine.Send(line);
        engine.Send(std::string("setboard ") + fen);
        for (const char* line : {"post", "sd 3", "go"}) engine.Send(line);
    }

    // Waits for the engine's move; false when none came.
    bool TakeMove() {
        std::vector<std::string> lines;
        std::string line = engine.WaitFor("move ", 20000, &lines);
        if (line.empty()) return false;
        roots.push_back(moves);
        moves.push_back(line.substr(5));
        expected.clear();
        for (const std::string& l : lines) {
            std::istringstream words(l);
            std::string depth, score, time, nodes, first;
            if (IsThinkingLine(l) && words >> depth >> score >> time >> nodes >> first)
                words >> expected;
        }
        return true;
    }

    // The reply the engine's last line expects, or else a random legal
    // one; false when the game is over.
    bool Reply() {
        SetPosition(fen);
        for (const std::string& text : moves) {
            MoveWord move;
            if (!StrToMove(text.c_str(), &move) || !InsertMoveInGame(move)) {
                ADD_FAILURE() << "not legal: " << text;
                return false;
            }
        }
        LegalMoveList();
        int count = moveListStart[1] - moveListStart[0];
        if (count == 0) return false;
        MoveWord reply;
        char text[8];
        if (expected.empty() || !StrToMove(expected.c_str(), &reply))
            reply = moveStack[moveListStart[0] + int(random() % unsigned(count))];
        moves.push_back(MoveToStr(reply, text));
        engine.Send(moves.back());
        return true;
    }

    const char* fen;
    std::minstd_rand random;
    EngineProcess engine;
    std::vector<std::string> moves;               // the game so far
    std::vector<std::vector<std::string>> roots;  // the moves before each engine move
    std::string expected;                         // the reply the engine's line expects
};

// What a killed game's output shows: the engine moves it printed, and
// whether a search began after the last of them.
struct KilledGame {
    int printed = 0;
    bool searchedAfterLast = false;
};

KilledGame ReadKilledGame(const std::vector<std::string>& lines) {
    KilledGame k;
    for (const std::string& line : lines) {
        if (line.rfind("move ", 0) == 0) {
            k.printed++;
            k.searchedAfterLast = false;
        } else if (IsThinkingLine(line) && k.printed > 0) {
            k.searchedAfterLast = true;
        }
    }
    return k;
}

}  // namespace

// An engine killed with SIGKILL at a random moment of a game (searching,
// writing the learn file beside it, renaming it, or waiting) leaves a
// learn file that loads whole and holds every search of the game but the
// one in flight: the last move printed, when no search followed it.
TEST(KeepLearning, KilledAtRandomMomentsLosesOnlyTheSearchInFlight) {
    const std::string binary = EngineBinaries().front();
    std::minstd_rand random(20261231);
    int killedWritingBeside = 0, lastLost = 0, lastKept = 0, moves = 0;
    for (int trial = 0; trial < FAULT_TRIALS; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        TempDir dir;
        std::string path = dir.File("learnch12.dat");
        WriteFileBytes(path, BookLearnFile());
        const char* fen = GAME_FENS[trial % GAME_COUNT];
        Game game(binary, dir.path, fen, unsigned(random()));
        int before = int(random() % 4);
        bool replyFirst = random() % 2 == 0;
        for (int i = 0; i <= before; i++) {
            ASSERT_TRUE(game.TakeMove());
            if ((i < before || replyFirst) && !game.Reply()) break;
        }
        // The search of the reply, the move, the write and the rename take
        // a few milliseconds each.
        usleep(useconds_t(random() % 9000));
        game.engine.Signal(SIGKILL);
        ASSERT_EQ(game.engine.Finish(), -1);

        KilledGame killed = ReadKilledGame(game.engine.outLines);
        ASSERT_GE(killed.printed, int(game.roots.size()));
        // A move printed after the last one the test read answered the
        // last reply.
        if (killed.printed > int(game.roots.size())) game.roots.push_back(game.moves);
        ASSERT_EQ(killed.printed, int(game.roots.size()));
        killedWritingBeside += FileExists(path + ".new");
        EXPECT_GT(NodesIn(path), 0) << "the learn file does not load";
        for (int i = 0; i + 1 < killed.printed; i++)
            EXPECT_TRUE(FileHoldsSearchOf(path, fen, game.roots[size_t(i)]))
                << "move " << i + 1 << " lost";
        bool lastHeld = FileHoldsSearchOf(path, fen, game.roots.back());
        if (killed.searchedAfterLast) {
            EXPECT_TRUE(lastHeld) << "a search began after the last move";
        }
        lastKept += lastHeld;
        lastLost += !lastHeld;
        moves += killed.printed;

        // The next start reads the file and writes over a half-written one.
        if (trial % 20 == 0) {
            Game next(binary, dir.path, fen, unsigned(random()));
            ASSERT_TRUE(next.TakeMove());
            next.engine.Send("quit");
            EXPECT_EQ(next.engine.Finish(), 0);
            EXPECT_TRUE(FileHoldsSearchOf(path, fen));
            EXPECT_FALSE(FileExists(path + ".new"));
        }
    }
    std::printf(
        "%d trials, %d engine moves: killed while writing beside the file %d times; the last "
        "move's search kept %d times, lost in flight %d times\n",
        FAULT_TRIALS, moves, killedWritingBeside, lastKept, lastLost);
}

// Eight copies started from one directory play at once and end in a
// random order, some by "quit", some killed after their last move was
// written: the learn file holds every search of every game, and exactly
// the nodes the games added to the book's.
TEST(KeepLearning, EightCopiesInOneDirectoryKeepEveryGame) {
    const std::string binary = EngineBinaries().front();
    std::minstd_rand random(8);
    TempDir dir;
    std::string path = dir.File("learnch12.dat");
    WriteFileBytes(path, BookLearnFile());
    int bookNodes = NodesIn(path);
    std::vector<std::unique_ptr<Game>> games;
    for (int i = 0; i < GAME_COUNT; i++)
        games.push_back(std::make_unique<Game>(binary, dir.path, GAME_FENS[i], unsigned(random())));
    constexpr int ENGINE_MOVES = 5;
    for (int move = 0; move < ENGINE_MOVES; move++)
        for (auto& game : games) {
            ASSERT_TRUE(game->TakeMove());
            ASSERT_TRUE(move + 1 == ENGINE_MOVES || game->Reply()) << game->fen;
        }
    std::shuffle(games.begin(), games.end(), random);
    for (size_t i = 0; i < games.size(); i++) {
        // "ping" is answered once the line before it (the move) is done.
        games[i]->engine.Send("ping 1");
        ASSERT_EQ(games[i]->engine.WaitFor("pong"), "pong 1");
        if (i % 2 == 0) {
            games[i]->engine.Send("quit");
            EXPECT_EQ(games[i]->engine.Finish(), 0);
        } else {
            games[i]->engine.Signal(SIGKILL);
            EXPECT_EQ(games[i]->engine.Finish(), -1);
        }
        usleep(useconds_t(random() % 3000));
    }
    std::set<std::string> added;
    for (auto& game : games) {
        for (const auto& root : game->roots) {
            EXPECT_TRUE(FileHoldsSearchOf(path, game->fen, root))
                << game->fen << " after " << root.size();
            SetPosition(game->fen);
            for (const std::string& text : root) {
                MoveWord move;
                ASSERT_TRUE(StrToMove(text.c_str(), &move) && InsertMoveInGame(move));
            }
            char epd[EPD_BUFFER_SIZE];
            MakeEpd(epd);
            added.insert(epd);
        }
    }
    EXPECT_EQ(NodesIn(path), bookNodes + int(added.size()));
    std::printf(
        "8 copies, %d searched positions: the learn file holds %d nodes, the book's %d and %zu "
        "added\n",
        GAME_COUNT * ENGINE_MOVES, NodesIn(path), bookNodes, added.size());
}

// A learn file that cannot be written: the engine plays on, says so once
// on standard error, keeps the old file whole and its own changes pending
// for a later write. A directory in the way of the file written beside
// stands for a directory without write access (the tests may run as
// root, whom permissions do not stop); /dev/full for a full disk.
TEST(KeepLearning, AFileThatCannotBeWrittenCostsNothingKept) {
    const std::string binary = EngineBinaries().front();
    const char* fen = GAME_FENS[0];
    for (bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "no room for the file beside");
        TempDir dir;
        std::string path = dir.File("learnch12.dat");
        WriteFileBytes(path, BookLearnFile());
        std::string blocker = path + ".new";
        if (fullDisk) {
            ASSERT_EQ(symlink("/dev/full", blocker.c_str()), 0);
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(blocker));
            WriteFileBytes(blocker + "/keep", "x");
        }
        Game game(binary, dir.path, fen, 5);
        // A full disk refuses the first write only: the failed file is
        // removed, and with it the link to /dev/full.
        int blocked = fullDisk ? 1 : 3;
        for (int i = 0; i < blocked; i++) {
            ASSERT_TRUE(game.TakeMove());
            ASSERT_TRUE(game.Reply());
        }
        ASSERT_TRUE(game.TakeMove());
        game.engine.Send("ping 1");
        ASSERT_EQ(game.engine.WaitFor("pong"), "pong 1");
        if (!fullDisk) {
            EXPECT_EQ(ReadFileBytes(path), BookLearnFile());
            std::filesystem::remove_all(blocker);
        }
        game.engine.Send("quit");
        EXPECT_EQ(game.engine.Finish(), 0);
        const char* said = "# cannot keep what the engine learns: ";
        EXPECT_EQ(game.engine.err.find(said), 0u) << game.engine.err;
        EXPECT_EQ(game.engine.err.find(said, 1), std::string::npos) << game.engine.err;
        EXPECT_NE(game.engine.err.find(fullDisk ? "No space left on device" : "Is a directory"),
                  std::string::npos)
            << game.engine.err;
        for (const auto& root : game.roots)
            EXPECT_TRUE(FileHoldsSearchOf(path, fen, root)) << root.size();
    }
}
