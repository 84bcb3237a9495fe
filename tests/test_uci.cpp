// The engine in UCI mode as a GUI or match runner drives it: transcripts
// against both builds, and the protocol facts every UCI engine shares also
// against Debian's stockfish where it is installed, so that the
// transcripts themselves are known to be right.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine_process.h"
#include "genmov.h"
#include "learn.h"
#include "test_support.h"
#include "utils.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const STOCKFISH_PATHS[] = {"/usr/games/stockfish", "/usr/bin/stockfish"};

std::string StockfishPath() {
    for (const char* path : STOCKFISH_PATHS)
        if (FileExists(path)) return path;
    return "";
}

bool IsOurs(const std::string& binary) { return binary.find("stockfish") == std::string::npos; }

std::string ProgramName(const testing::TestParamInfo<std::string>& info) {
    return ProgramTestName(info.param);
}

std::vector<std::string> UciPrograms() {
    std::vector<std::string> programs = EngineBinaries();
    std::string stockfish = StockfishPath();
    if (!stockfish.empty())
        programs.push_back(stockfish);
    else
        std::fprintf(stderr, "SKIPPED: the transcripts against stockfish (not installed)\n");
    return programs;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The value after a word of an info line ("nodes 1234"), or -1.
long long InfoField(const std::string& line, const std::string& name) {
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        if (word == name && in >> word) return std::stoll(word);
    return -1;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// One program in UCI mode, in a directory of its own (with the book, for
// ours), after the handshake.
struct UciSession {
    explicit UciSession(const std::string& binary, bool withBook = true)
        : engine(binary, dir.path, withBook && IsOurs(binary)) {
        engine.Send("uci");
        handshake = Collect("uciok", 10000);
    }

    // Sends a line and collects the output up to the line starting with
    // prefix; the last line is that one, or "" on time-out.
    std::vector<std::string> Ask(const std::string& line, const std::string& prefix,
                                 int timeoutMs = 20000) {
        engine.Send(line);
        return Collect(prefix, timeoutMs);
    }

    std::vector<std::string> Collect(const std::string& prefix, int timeoutMs) {
        std::vector<std::string> lines;
        std::string last = engine.WaitFor(prefix, timeoutMs, &lines);
        lines.push_back(last);
        return lines;
    }

    // Everything up to the answer of an "isready" sent now.
    std::vector<std::string> Sync() { return Ask("isready", "readyok"); }

    TempDir dir;
    EngineProcess engine;
    std::vector<std::string> handshake;
};

std::vector<std::string> InfoStrings(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const auto& l : lines)
        if (StartsWith(l, "info string")) found.push_back(l);
    return found;
}

// Whether the text is a legal move in the position of fen after moves,
// by the test program's own copy of the engine.
bool LegalIn(const std::string& fen, const std::vector<std::string>& moves, const std::string& text) {
    if (!InitGame(fen.c_str())) return false;
    MoveWord m;
    for (const auto& move : moves)
        if (!StrToMove(move.c_str(), &m) || !InsertMoveInGame(m)) return false;
    return StrToMove(text.c_str(), &m) != 0;
}

std::string BestMove(const std::vector<std::string>& lines) {
    const std::string& last = lines.back();
    return StartsWith(last, "bestmove ") ? last.substr(9, last.find(' ', 9) - 9) : "";
}

// A 1,000-ply game of random legal moves (the same every time) in which
// neither side runs out of moves.
std::vector<std::string> LongGame() {
    for (uint32_t seed = 1;; seed++) {
        InitNewGame();
        std::vector<std::string> moves;
        uint32_t state = seed;
        while (moves.size() < 1000) {
            LegalMoveList();
            int first = moveListStart[searchPly], count = moveListStart[searchPly + 1] - first;
            if (count == 0) break;
            state = state * 1103515245u + 12345u;
            MoveWord m = moveStack[first + int((state >> 16) % uint32_t(count))];
            char text[8];
            moves.push_back(MoveToStr(m, text));
            InsertMoveInGame(m);
        }
        if (moves.size() == 1000) return moves;
    }
}

std::string Join(const std::vector<std::string>& words, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) text += (i ? " " : "") + words[i];
    return text;
}

class UciShared : public testing::TestWithParam<std::string> {};
class Uci : public testing::TestWithParam<std::string> {};

}  // namespace

// ---------------------------------------------------------------------------
// What every UCI engine does.

TEST_P(UciShared, HandshakeThenReadyok) {
    UciSession s(GetParam());
    ASSERT_EQ(s.handshake.back(), "uciok");
    auto name = std::find_if(s.handshake.begin(), s.handshake.end(),
                             [](const std::string& l) { return StartsWith(l, "id name "); });
    ASSERT_NE(name, s.handshake.end());
    // From the name on, only ids and options: a client reads nothing else.
    for (auto l = name; l + 1 != s.handshake.end(); ++l)
        EXPECT_TRUE(l->empty() || StartsWith(*l, "id ") || StartsWith(*l, "option name ")) << *l;
    if (IsOurs(GetParam())) {
        EXPECT_EQ(std::vector<std::string>(name, s.handshake.end()),
                  (std::vector<std::string>{
                      "id name Vintrel", "id author the Vintrel authors",
                      "option name OwnBook type check default true",
                      "option name Learning type check default true",
                      "option name Ponder type check default false",
                      "option name UCI_Chess960 type check default false",
                      "option name MultiPV type spin default 1 min 1 max 64",
                      "option name Hash type spin default 24 min 1 max 65536",
                      "option name Threads type spin default 1 min 1 max 256",
                      "option name Search type combo default classic var classic var modern", "uciok"}));
        // Before the first line the engine cannot know the protocol: it
        // greets as an xboard engine, which a UCI client passes over.
        for (auto l = s.handshake.begin(); l != name; ++l) EXPECT_TRUE(StartsWith(*l, "feature ")) << *l;
    }
    EXPECT_EQ(s.Sync(), std::vector<std::string>{"readyok"});
    s.engine.Send("quit");
    EXPECT_EQ(s.engine.Finish(), 0);
}

// Lines without a word before "uci" do not choose the protocol.
TEST_P(Uci, BlankLinesBeforeTheSwitch) {
    TempDir dir;
    EngineProcess engine(GetParam(), dir.path);
    engine.SendRaw("\n  \nuci\n");
    EXPECT_EQ(engine.WaitFor("uciok", 10000), "uciok");
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
    EXPECT_EQ(engine.err, "");
}

// A search that ends by itself at once (a mate in one) with its "stop"
// already read in the same chunk as its "go": the stop must still end it,
// though no further input comes.
TEST_P(Uci, StopSentWithTheGoEndsASearchThatEndedByItself) {
    for (const char* go : {"go ponder wtime 60000 btime 60000", "go infinite"}) {
        TempDir dir;
        EngineProcess engine(GetParam(), dir.path);
        engine.Send("uci");
        ASSERT_EQ(engine.WaitFor("uciok"), "uciok");
        engine.SendRaw(std::string("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\n") + go +
                       "\nstop\n");
        EXPECT_EQ(engine.WaitFor("bestmove", 5000), "bestmove a1a8") << go;
        engine.Send("quit");
        EXPECT_EQ(engine.Finish(), 0);
    }
}

TEST_P(UciShared, IsreadyAndStopDuringAnInfiniteSearch) {
    UciSession s(GetParam());
    s.engine.Send("ucinewgame");
    s.engine.Send("position startpos moves e2e4 c7c5 g1f3");
    s.engine.Send("go infinite");
    std::vector<std::string> lines = s.Collect("info depth", 10000);
    ASSERT_NE(lines.back(), "") << "no info line from the search";
    auto start = Clock::now();
    lines = s.Ask("isready", "readyok", 10000);
    EXPECT_LT(MillisecondsSince(start), 2000);
    ASSERT_EQ(lines.back(), "readyok");
    // Still searching: an infinite search gives its move only on "stop".
    std::string line;
    EXPECT_FALSE(s.engine.ReadLine(line, 1000) && StartsWith(line, "bestmove")) << line;
    start = Clock::now();
    lines = s.Ask("stop", "bestmove", 10000);
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_TRUE(LegalIn(START_FEN, {"e2e4", "c7c5", "g1f3"}, BestMove(lines))) << lines.back();
    EXPECT_EQ(s.Sync(), std::vector<std::string>{"readyok"});
}

// The moves of a whole game on each "position" line, longer every time,
// as adapters send them: every move must be read, so the engine answers
// each position with a move that is legal there.
TEST_P(UciShared, PositionsOfALongGameSentWhole) {
    std::vector<std::string> game = LongGame();
    UciSession s(GetParam());
    std::vector<std::string> all;
    for (size_t ply = 1; ply <= game.size(); ply++) {
        s.engine.Send("position startpos moves " + Join(game, ply));
        if (ply % 30 != 0) continue;
        std::vector<std::string> lines = s.Ask("go depth 1", "bestmove");
        std::vector<std::string> played(game.begin(), game.begin() + long(ply));
        EXPECT_TRUE(LegalIn(START_FEN, played, BestMove(lines)))
            << "after " << ply << " plies: " << lines.back();
        all.insert(all.end(), lines.begin(), lines.end());
    }
    EXPECT_GT(("position startpos moves " + Join(game, game.size())).size(), 1024u);
    std::vector<std::string> lines = s.Sync();
    all.insert(all.end(), lines.begin(), lines.end());
    // Ours says what it cannot read in an info string (stockfish uses them
    // for news of its own).
    if (IsOurs(GetParam())) {
        EXPECT_EQ(InfoStrings(all), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, UciShared, testing::ValuesIn(UciPrograms()), ProgramName);

// ---------------------------------------------------------------------------
// Our engine.

namespace {

// White mates at once with b1b8.
const std::string MATE_IN_ONE = "7k/8/6K1/8/8/8/8/1R6 w - - 0 1";
// A quiet middlegame outside the book.
const std::string MIDDLEGAME = "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10";

struct GoCase {
    const char* go;
    int maxMs;           // the answer comes within this much wall time
    long long depth;     // the deepest info line has this depth (0: any)
    long long maxNodes;  // no info line counts more nodes (0: any)
    long long maxTime;   // no info line reports more milliseconds (0: any)
    // The final line, just before "bestmove", reports at least this many
    // nodes and milliseconds: a limit is used up to its end.
    long long minNodes;
    long long minTime;
};

}  // namespace

TEST_P(Uci, EveryFormOfGo) {
    // Clocks are in milliseconds: black, to move, has one second left, so
    // it answers at once, whatever White's clock says.
    const GoCase cases[] = {
        {"go depth 4", 20000, 4, 0, 0, 0, 0},
        {"go depth 1", 20000, 1, 0, 0, 0, 0},
        {"go nodes 30000", 20000, 0, 30000 + 4096, 0, 30000, 0},
        // The search keeps 5 cs of a fixed time for the 4096 nodes between
        // clock readings; a sanitizer build on a loaded machine may need a
        // little more. It starts iterations up to the end of the time.
        {"go movetime 400", 2400, 0, 0, 450, 0, 320},
        {"go wtime 600000 btime 1000 winc 0 binc 0", 3000, 0, 0, 1000, 0, 0},
        {"go wtime 600000 btime 2000 winc 1000 binc 100 movestogo 5", 4000, 0, 0, 2000, 0, 0},
        {"go unknown words wtime 600000 btime 1000 are skipped", 3000, 0, 0, 1000, 0, 0},
        {"go depth 3 movetime 10000", 20000, 3, 0, 0, 0, 0},
    };
    UciSession s(GetParam());
    s.engine.Send("setoption name OwnBook value false");
    for (const GoCase& c : cases) {
        s.engine.Send("position fen " + MIDDLEGAME);
        auto start = Clock::now();
        std::vector<std::string> lines = s.Ask(c.go, "bestmove");
        long long ms = MillisecondsSince(start);
        ASSERT_TRUE(LegalIn(MIDDLEGAME, {}, BestMove(lines))) << c.go << ": " << lines.back();
        EXPECT_LT(ms, c.maxMs) << c.go;
        long long depth = 0;
        for (const auto& l : lines) {
            if (!StartsWith(l, "info depth")) continue;
            depth = std::max(depth, InfoField(l, "depth"));
            if (c.maxNodes) {
                EXPECT_LE(InfoField(l, "nodes"), c.maxNodes) << c.go << ": " << l;
            }
            if (c.maxTime) {
                EXPECT_LE(InfoField(l, "time"), c.maxTime) << c.go << ": " << l;
            }
        }
        if (c.depth) {
            EXPECT_EQ(depth, c.depth) << c.go;
        }
        ASSERT_GE(lines.size(), 2u) << c.go;
        const std::string& last = lines[lines.size() - 2];
        ASSERT_TRUE(StartsWith(last, "info depth ")) << c.go << ": " << last;
        EXPECT_GE(InfoField(last, "nodes"), c.minNodes) << c.go << ": " << last;
        EXPECT_GE(InfoField(last, "time"), c.minTime) << c.go << ": " << last;
        EXPECT_EQ(BestMove(lines), last.substr(last.find(" pv ") + 4, 4)) << c.go << ": " << last;
        EXPECT_EQ(InfoStrings(lines), std::vector<std::string>{}) << c.go;
    }
}

// Centipawns are the engine's score divided by ten; mates are counted in
// moves, negative for the side being mated.
TEST_P(Uci, InfoLinesAndTheirScores) {
    UciSession s(GetParam());
    std::vector<std::string> lines = s.Ask("position fen " + MATE_IN_ONE + "\ngo depth 3", "bestmove");
    EXPECT_EQ(lines.back(), "bestmove b1b8");
    ASSERT_GE(lines.size(), 2u);
    const std::string& info = lines[lines.size() - 2];
    EXPECT_TRUE(StartsWith(info, "info depth ")) << info;
    EXPECT_NE(info.find(" score mate 1 time "), std::string::npos) << info;
    EXPECT_NE(info.find(" pv b1b8"), std::string::npos) << info;
    for (const char* field : {"depth", "seldepth", "time", "nodes", "nps", "hashfull"})
        EXPECT_GE(InfoField(info, field), 0) << field;
    // Black's only move, a8b8, is answered by h1h8 mate.
    lines = s.Ask("position fen k7/8/1K6/8/8/8/8/7R b - - 0 1\ngo depth 5", "bestmove");
    EXPECT_EQ(lines.back(), "bestmove a8b8 ponder h1h8");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find(" score mate -1 "), std::string::npos)
        << lines[lines.size() - 2];
    lines = s.Ask("position fen " + MIDDLEGAME + "\ngo depth 4", "bestmove");
    long long cp = -1000000;
    for (const auto& l : lines)
        if (StartsWith(l, "info depth")) cp = InfoField(l, "cp");
    EXPECT_GT(cp, -300);
    EXPECT_LT(cp, 300);
}

TEST_P(Uci, InfiniteSearchKeepsItsMoveUntilStop) {
    UciSession s(GetParam());
    // The mate is found at once, and still the move waits for "stop".
    s.engine.Send("position fen " + MATE_IN_ONE);
    s.engine.Send("go infinite");
    std::string line;
    while (s.engine.ReadLine(line, 1500)) EXPECT_FALSE(StartsWith(line, "bestmove")) << line;
    EXPECT_EQ(s.Sync().back(), "readyok");
    EXPECT_EQ(s.Ask("stop", "bestmove").back(), "bestmove b1b8");
    // A "stop" with nothing running, and the lines after it, are answered in turn.
    EXPECT_EQ(s.Ask("stop\nisready", "readyok"), std::vector<std::string>{"readyok"});
}

TEST_P(Uci, NoLegalMoveGivesTheNullMove) {
    UciSession s(GetParam());
    const char* const ended[] = {"1R5k/8/6K1/8/8/8/8/8 b - - 0 1",   // checkmate
                                 "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"};  // stalemate
    for (const char* fen : ended) {
        EXPECT_EQ(s.Ask(std::string("position fen ") + fen + "\ngo depth 3", "bestmove").back(),
                  "bestmove 0000");
        EXPECT_EQ(s.Ask("go movetime 100", "bestmove").back(), "bestmove 0000");
        s.engine.Send("go infinite");
        std::string line;
        EXPECT_FALSE(s.engine.ReadLine(line, 500)) << line;
        EXPECT_EQ(s.Ask("stop", "bestmove").back(), "bestmove 0000");
    }
}

// A bad FEN keeps the position as it was; an illegal move ends the list
// there. Each says so in one line.
TEST_P(Uci, BadPositionsAreReportedAndLeftOut) {
    UciSession s(GetParam());
    struct Case {
        std::string position;
        std::string bestmove;  // then, at depth 3
    };
    const Case cases[] = {
        {"position fen " + MATE_IN_ONE, "bestmove b1b8"},
        {"position fen 8/8/8 w - -", "bestmove b1b8"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq - 0 1", "bestmove b1b8"},
        {"position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6 e1g1 f7f6 g1h1 c8g4 h2h3 zz "
         "g4h3",
         ""},
        {"position fen " + MATE_IN_ONE + " moves b1b2 h8g8 e2e4 b2b8", "bestmove b2b8"},
        {"position", "bestmove b2b8"},
        {"position fen", "bestmove b2b8"},
    };
    int expectedLines[] = {0, 1, 1, 1, 1, 1, 1};
    int i = 0;
    for (const Case& c : cases) {
        std::vector<std::string> lines = s.Ask(c.position + "\ngo depth 3", "bestmove");
        EXPECT_EQ(InfoStrings(lines).size(), size_t(expectedLines[i++])) << c.position;
        if (!c.bestmove.empty()) {
            EXPECT_EQ(lines.back(), c.bestmove) << c.position;
        }
    }
    // The list stopped before zz: Black is to move after h2h3, and g4h3
    // was left out.
    std::vector<std::string> lines = s.Ask(cases[3].position + "\ngo depth 1", "bestmove");
    EXPECT_TRUE(LegalIn(START_FEN,
                        {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5c6", "d7c6", "e1g1", "f7f6",
                         "g1h1", "c8g4", "h2h3"},
                        BestMove(lines)))
        << lines.back();
    EXPECT_EQ(InfoStrings(lines),
              std::vector<std::string>{
                  "info string zz is no legal move here: it and the moves after it are left out"});
}

TEST_P(Uci, OptionsAndTheirErrors) {
    UciSession s(GetParam());
    const std::pair<const char*, const char*> cases[] = {
        {"setoption name OwnBook value false", nullptr},
        {"setoption name ownbook value TRUE", nullptr},
        {"setoption name Learning value true", nullptr},
        {"setoption name Hash value 24", nullptr},
        {"setoption name hash value 1", nullptr},
        {"setoption name Hash value 48", nullptr},
        {"setoption name Threads value 1", nullptr},
        {"setoption name Threads value 256", nullptr},
        {"setoption name THREADS value 3", nullptr},
        {"setoption name OwnBook value maybe",
         "info string option OwnBook takes true or false, not 'maybe'"},
        {"setoption name Hash value 0",
         "info string option Hash takes a whole number from 1 to 65536, not '0'"},
        {"setoption name Hash value 65537",
         "info string option Hash takes a whole number from 1 to 65536, not '65537'"},
        {"setoption name Hash value 16MB",
         "info string option Hash takes a whole number from 1 to 65536, not '16MB'"},
        {"setoption name Hash", "info string option Hash takes a whole number from 1 to 65536, not ''"},
        {"setoption name Threads value 0",
         "info string option Threads takes a whole number from 1 to 256, not '0'"},
        {"setoption name Threads value 257",
         "info string option Threads takes a whole number from 1 to 256, not '257'"},
        {"setoption name Threads value -4",
         "info string option Threads takes a whole number from 1 to 256, not '-4'"},
        {"setoption name Search value modern", nullptr},
        {"setoption name search value CLASSIC", nullptr},
        {"setoption name Search value fast",
         "info string option Search takes classic or modern, not 'fast'"},
        {"setoption name Search", "info string option Search takes classic or modern, not ''"},
        {"setoption name Clear Hash", "info string unknown option 'Clear Hash'"},
        {"setoption OwnBook true", "info string setoption expects: setoption name NAME value VALUE"},
        {"fly", "info string unknown command 'fly'"},
        {"debug on", nullptr},
    };
    for (const auto& [line, answer] : cases) {
        std::vector<std::string> lines = s.Ask(std::string(line) + "\nisready", "readyok");
        std::vector<std::string> expected;
        if (answer) expected.push_back(answer);
        expected.push_back("readyok");
        EXPECT_EQ(lines, expected) << line;
    }
}

// With OwnBook on, a game's move (a go with a clock) in the start position
// is answered from the book at once (nearly always: one search in twenty is
// a real one, drawn anew each second); with it off, by a search with its
// info lines. An analysing go (depth, nodes, move time, infinite, chosen
// moves) is always searched: the client wants the search's verdict.
TEST_P(Uci, OwnBookSwitchesTheBook) {
    UciSession s(GetParam());
    int fromBook = 0;
    for (int i = 0; i < 3; i++) {
        if (i > 0) usleep(1100 * 1000);
        std::vector<std::string> lines =
            s.Ask("position startpos\ngo wtime 60000 btime 60000", "bestmove");
        fromBook += lines.size() == 1;
    }
    EXPECT_GT(fromBook, 0);
    for (const char* go :
         {"go depth 5", "go nodes 20000", "go movetime 100", "go wtime 60000 btime 60000 depth 5",
          "go wtime 3000 btime 3000 searchmoves e2e4 d2d4"}) {
        std::vector<std::string> lines = s.Ask(std::string("position startpos\n") + go, "bestmove");
        EXPECT_GE(lines.size(), 2u) << go;
        EXPECT_TRUE(StartsWith(lines.front(), "info depth 2 ")) << go << ": " << lines.front();
    }
    s.engine.Send("setoption name OwnBook value false");
    std::vector<std::string> lines = s.Ask("position startpos\ngo wtime 60000 btime 60000", "bestmove");
    EXPECT_TRUE(StartsWith(lines.front(), "info depth 2 ")) << lines.front();
}

// ---------------------------------------------------------------------------
// Ending the run, and the learn file.

namespace {

int SearchedNodes(const std::string& path, std::vector<LearnNode>* nodes = nullptr) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    LearnNode node;
    const char* problem = nullptr;
    int searched = 0;
    while (ReadLearnRecord(file, &node, &problem) == 1) {
        if (node.fromBook) continue;
        searched++;
        if (nodes) nodes->push_back(node);
    }
    std::fclose(file);
    return searched;
}

}  // namespace

TEST_P(Uci, QuitDuringASearchWritesTheLearnFile) {
    UciSession s(GetParam());
    s.engine.Send("setoption name OwnBook value false");
    s.engine.Send("position fen " + MIDDLEGAME);
    s.engine.Send("go infinite");
    ASSERT_NE(s.Collect("info depth", 10000).back(), "");
    auto start = Clock::now();
    s.engine.Send("quit");
    EXPECT_EQ(s.engine.Finish(), 0);
    EXPECT_LT(MillisecondsSince(start), 5000);
    // The interrupted search was recorded: the position searched is the
    // only one in the file that no book gave.
    std::vector<LearnNode> nodes;
    EXPECT_EQ(SearchedNodes(s.dir.File("learnch12.dat"), &nodes), 1);
    ASSERT_TRUE(InitGame(MIDDLEGAME.c_str()));
    char epd[EPD_BUFFER_SIZE];
    MakeEpd(epd);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].epd, epd);
    EXPECT_GT(nodes[0].depth, 0);
}

// A GUI that has gone cannot send "stop": the end of input ends an infinite
// search and the run, and the learn file is written.
TEST_P(Uci, EndOfInputEndsAnInfiniteSearch) {
    UciSession s(GetParam());
    s.engine.Send("setoption name OwnBook value false");
    s.engine.Send("position fen " + MIDDLEGAME);
    s.engine.Send("go infinite");
    ASSERT_NE(s.Collect("info depth", 10000).back(), "");
    auto start = Clock::now();
    EXPECT_EQ(s.engine.Finish(), 0);
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_TRUE(StartsWith(s.engine.outLines.back(), "bestmove ")) << s.engine.outLines.back();
    EXPECT_EQ(SearchedNodes(s.dir.File("learnch12.dat")), 1);
}

TEST_P(Uci, EndOfInputWritesTheLearnFileAndLearningOffKeepsIt) {
    {
        UciSession s(GetParam());
        s.engine.Send("position fen " + MIDDLEGAME);
        EXPECT_EQ(BestMove(s.Ask("go depth 3", "bestmove")).size(), 4u);
        EXPECT_EQ(s.engine.Finish(), 0);
        EXPECT_EQ(SearchedNodes(s.dir.File("learnch12.dat")), 1);
    }
    UciSession s(GetParam());
    s.engine.Send("setoption name Learning value false");
    s.engine.Send("position fen " + MIDDLEGAME);
    s.Ask("go depth 3", "bestmove");
    s.engine.Send("quit");
    EXPECT_EQ(s.engine.Finish(), 0);
    EXPECT_FALSE(FileExists(s.dir.File("learnch12.dat")));
}

// Two games of the engine against itself, each position sent whole as
// adapters do: every searched root is recorded, and learning shifts the
// book weights of a game at most once, as in xboard mode, though each
// position is set up from scratch. A White whose queen mates steadily
// gains on every move, so both games teach it.
TEST_P(Uci, LearnFileAfterTwoGames) {
    const std::string fen = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1";
    UciSession s(GetParam());
    int searched = 0;
    for (int game = 0; game < 2; game++) {
        s.engine.Send("ucinewgame");
        std::vector<std::string> moves;
        for (int ply = 0; ply < 80; ply++) {
            std::string move = BestMove(
                s.Ask("position fen " + fen + " moves " + Join(moves, moves.size()) + "\ngo depth 5",
                      "bestmove"));
            ASSERT_FALSE(move.empty());
            if (move == "0000") break;
            searched++;
            moves.push_back(move);
        }
        EXPECT_LT(moves.size(), 80u) << "no mate";
    }
    s.engine.Send("quit");
    ASSERT_EQ(s.engine.Finish(), 0);
    std::vector<LearnNode> nodes;
    int distinct = SearchedNodes(s.dir.File("learnch12.dat"), &nodes);
    EXPECT_GT(distinct, 10);
    EXPECT_LE(distinct, searched);
    int raised = 0;
    for (const LearnNode& n : nodes) {
        EXPECT_GE(n.weight, 0) << n.epd;
        EXPECT_LE(n.weight, 2) << n.epd;
        EXPECT_GE(n.depth, 2) << n.epd;
        raised += n.weight > 0;
    }
    EXPECT_GT(raised, 0);
}

// The input is read in lines of any length up to 64 kB; a longer line is
// left out whole, and a game longer than the record stops at its end.
TEST_P(Uci, OverlongInput) {
    UciSession s(GetParam());
    s.engine.SendRaw("position startpos moves " + std::string(70000, 'x') + " e2e4\n");
    std::vector<std::string> lines = s.Sync();
    EXPECT_EQ(lines, (std::vector<std::string>{"info string input line longer than 65536 bytes left out",
                                               "readyok"}));
    std::string shuffle;
    // One ply more than the record holds.
    for (int i = 0; i <= MAX_GAME_MOVES / 4; i++) shuffle += " g1f3 g8f6 f3g1 f6g8";
    lines = s.Ask("position startpos moves" + shuffle + "\ngo depth 2", "bestmove");
    EXPECT_EQ(InfoStrings(lines),
              std::vector<std::string>{
                  "info string the game record is full at g1f3: the moves from it on are left out"});
    EXPECT_EQ(s.Sync(), std::vector<std::string>{"readyok"});
}

// A game of 1,000 plies on one "position" line: the engine answers for the
// side to move at its end, with the repetitions of the whole record.
TEST_P(Uci, ThousandPlyGameEndsInARepetition) {
    std::vector<std::string> line = LongRepeatingLine();
    UciSession s(GetParam());
    std::vector<std::string> lines = s.Ask(std::string("position fen ") + LONG_LINE_FEN + " moves " +
                                               Join(line, line.size()) + "\ngo depth 5",
                                           "bestmove");
    EXPECT_EQ(BestMove(lines), "g1f3");
    EXPECT_EQ(InfoStrings(lines), std::vector<std::string>{});
    std::string last;
    for (const auto& l : lines)
        if (StartsWith(l, "info depth")) last = l;
    EXPECT_NE(last.find(" score cp 0 "), std::string::npos) << last;
    // One ply more: Black is to move, and answers with a move of its own.
    line.push_back("g1f3");
    lines = s.Ask(std::string("position fen ") + LONG_LINE_FEN + " moves " + Join(line, line.size()) +
                      "\ngo depth 5",
                  "bestmove");
    EXPECT_TRUE(LegalIn(LONG_LINE_FEN, line, BestMove(lines))) << lines.back();
    EXPECT_EQ(InfoStrings(lines), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Pondering: "go ponder" searches the position after the predicted reply
// until "ponderhit" or "stop".

namespace {

// The position after 1. d4 d5 2. c4, with White's predicted reply to the
// engine's move already played as a GUI sends it for "go ponder".
const std::string PONDER_GAME = "position startpos moves d2d4 d7d5 c2c4 e7e6 b1c3";

// The move of "bestmove M ponder P" and its ponder move ("" when none).
std::string PonderMove(const std::string& line) {
    size_t at = line.find(" ponder ");
    return at == std::string::npos ? "" : line.substr(at + 8);
}

}  // namespace

TEST_P(Uci, PonderHitPlaysWithinTheBudgetFromTheHit) {
    UciSession s(GetParam());
    s.engine.Send("setoption name Ponder value true");
    s.engine.Send("setoption name OwnBook value false");
    s.engine.Send(PONDER_GAME);
    // 30 s of sudden death: 1 s a move, at most 2 s in the opening.
    s.engine.Send("go ponder wtime 30000 btime 30000");
    std::string line;
    auto start = Clock::now();
    while (MillisecondsSince(start) < 2500) {
        if (s.engine.ReadLine(line, 100)) {
            ASSERT_FALSE(StartsWith(line, "bestmove")) << "a move while pondering: " << line;
        }
    }
    EXPECT_EQ(s.Sync().back(), "readyok");
    auto hit = Clock::now();
    std::vector<std::string> lines = s.Ask("ponderhit", "bestmove");
    long long afterHit = MillisecondsSince(hit);
    EXPECT_LT(afterHit, 2000 + 500);
    ASSERT_TRUE(StartsWith(lines.back(), "bestmove ")) << lines.back();
    std::vector<std::string> game = {"d2d4", "d7d5", "c2c4", "e7e6", "b1c3"};
    ASSERT_TRUE(LegalIn(START_FEN, game, BestMove(lines))) << lines.back();
    std::string reply = PonderMove(lines.back());
    game.push_back(BestMove(lines));
    EXPECT_TRUE(LegalIn(START_FEN, game, reply)) << lines.back();
    // The final line counts the pondering: its time runs from the "go".
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(InfoField(lines[lines.size() - 2], "time"), 2500) << lines[lines.size() - 2];
}

// A ponder search that ends by itself (a mate found) keeps its move until
// "ponderhit"; "stop" during pondering gives a move at once, and the next
// position is searched afresh with no stale "bestmove" after its own.
TEST_P(Uci, PonderMissAndStop) {
    UciSession s(GetParam());
    s.engine.Send("setoption name Ponder value true");
    s.engine.Send("position fen " + MATE_IN_ONE);
    s.engine.Send("go ponder wtime 30000 btime 30000");
    std::string line;
    while (s.engine.ReadLine(line, 1000)) EXPECT_FALSE(StartsWith(line, "bestmove")) << line;
    EXPECT_EQ(s.Ask("ponderhit", "bestmove").back(), "bestmove b1b8");

    s.engine.Send("setoption name OwnBook value false");
    s.engine.Send(PONDER_GAME);
    s.engine.Send("go ponder wtime 30000 btime 30000");
    ASSERT_NE(s.Collect("info depth", 10000).back(), "");
    auto stop = Clock::now();
    std::vector<std::string> lines = s.Ask("stop", "bestmove");
    EXPECT_LT(MillisecondsSince(stop), 1000);
    EXPECT_TRUE(StartsWith(lines.back(), "bestmove ")) << lines.back();
    // The opponent played another move: the GUI sets up the real position.
    const std::vector<std::string> real = {"d2d4", "d7d5", "c2c4", "e7e6", "g1f3"};
    lines = s.Ask("position startpos moves " + Join(real, real.size()) + "\ngo depth 5", "bestmove");
    EXPECT_TRUE(LegalIn(START_FEN, real, BestMove(lines))) << lines.back();
    EXPECT_TRUE(StartsWith(lines.front(), "info depth 2 ")) << lines.front();
    EXPECT_EQ(s.Sync(), std::vector<std::string>{"readyok"});
}

// Only a search whose move is played learns: a ponder search that "stop"
// ended stores nothing, one that "ponderhit" confirmed stores its result.
TEST_P(Uci, OnlyAConfirmedPonderSearchLearns) {
    for (bool hit : {false, true}) {
        UciSession s(GetParam());
        s.engine.Send("setoption name OwnBook value false");
        s.engine.Send("position fen " + MIDDLEGAME);
        s.engine.Send("go ponder wtime 20000 btime 20000");
        ASSERT_NE(s.Collect("info depth 4", 10000).back(), "");
        EXPECT_TRUE(StartsWith(s.Ask(hit ? "ponderhit" : "stop", "bestmove").back(), "bestmove "));
        s.engine.Send("quit");
        EXPECT_EQ(s.engine.Finish(), 0);
        EXPECT_EQ(SearchedNodes(s.dir.File("learnch12.dat")), hit ? 1 : 0) << (hit ? "hit" : "miss");
    }
}

// ---------------------------------------------------------------------------
// Analysis: several lines, chosen root moves, honest mate scores.

namespace {

// The info lines of one depth's iteration, by their multipv number.
std::vector<std::string> LinesOfDepth(const std::vector<std::string>& lines, long long depth,
                                      int count) {
    std::vector<std::string> found(static_cast<size_t>(count));
    for (const auto& l : lines) {
        long long k = InfoField(l, "multipv");
        if (StartsWith(l, "info depth ") && InfoField(l, "depth") == depth && k >= 1 && k <= count)
            found[size_t(k - 1)] = l;
    }
    return found;
}

std::string FirstPvMove(const std::string& line) {
    size_t at = line.find(" pv ");
    if (at == std::string::npos) return "";
    std::istringstream in(line.substr(at + 4));
    std::string move;
    in >> move;
    return move;
}

// The line's score in centipawns, mates far beyond any of them.
long long ScoreOf(const std::string& line) {
    long long mate = InfoField(line, "mate");
    if (line.find(" mate ") != std::string::npos) return mate > 0 ? 100000 - mate : -100000 - mate;
    return InfoField(line, "cp");
}

}  // namespace

// MultiPV 3 at a fixed depth: three different moves, best first, scores
// never rising, and the first line is the move and score of MultiPV 1.
TEST_P(Uci, MultiPvLinesAreOrderedAndTheFirstIsTheSingleLine) {
    UciSession s(GetParam());
    s.engine.Send("setoption name OwnBook value false");
    for (const std::string& fen : {MIDDLEGAME, std::string(START_FEN)}) {
        s.engine.Send("setoption name MultiPV value 1");
        std::vector<std::string> single = s.Ask("position fen " + fen + "\ngo depth 6", "bestmove");
        const std::string& singleFinal = single[single.size() - 2];
        s.engine.Send("setoption name MultiPV value 3");
        std::vector<std::string> lines = s.Ask("position fen " + fen + "\ngo depth 6", "bestmove");
        for (long long depth = 2; depth <= 6; depth++) {
            std::vector<std::string> three = LinesOfDepth(lines, depth, 3);
            for (const auto& l : three) ASSERT_FALSE(l.empty()) << fen << " depth " << depth;
            std::vector<std::string> moves;
            for (const auto& l : three) moves.push_back(FirstPvMove(l));
            EXPECT_NE(moves[0], moves[1]) << three[1];
            EXPECT_NE(moves[0], moves[2]) << three[2];
            EXPECT_NE(moves[1], moves[2]) << three[2];
            EXPECT_GE(ScoreOf(three[0]), ScoreOf(three[1])) << three[1];
            EXPECT_GE(ScoreOf(three[1]), ScoreOf(three[2])) << three[2];
            for (const auto& m : moves) EXPECT_TRUE(LegalIn(fen, {}, m)) << m;
        }
        std::vector<std::string> last = LinesOfDepth(lines, 6, 3);
        EXPECT_EQ(BestMove(lines), BestMove(single)) << fen;
        EXPECT_EQ(FirstPvMove(last[0]), FirstPvMove(singleFinal)) << last[0] << "\n" << singleFinal;
        EXPECT_EQ(ScoreOf(last[0]), ScoreOf(singleFinal)) << last[0] << "\n" << singleFinal;
    }
    // More lines than moves: as many lines as there are moves.
    s.engine.Send("setoption name MultiPV value 64");
    std::vector<std::string> lines =
        s.Ask("position fen k7/8/1K6/8/8/8/8/7R b - - 0 1\ngo depth 3", "bestmove");
    EXPECT_EQ(lines.back(), "bestmove a8b8 ponder h1h8");
    EXPECT_TRUE(LinesOfDepth(lines, 3, 2)[1].empty());
    s.engine.Send("setoption name MultiPV value 0");
    EXPECT_EQ(InfoStrings(s.Sync()),
              std::vector<std::string>{
                  "info string option MultiPV takes a whole number from 1 to 64, not '0'"});
}

// UCI_Chess960: castling both ways as the king taking its own rook, from
// an X-FEN and a Shredder-FEN of the same position alike, where the only
// mate in one is a castling (Stockfish answers the same). An X-FEN file
// letter names the inner of two rooks; its K or Q the outer one.
TEST_P(UciShared, Chess960CastlingAsTheKingTakingItsRook) {
    UciSession s(GetParam());
    s.engine.Send("setoption name UCI_Chess960 value true");
    struct Case {
        const char* position;
        const char* go;
        const char* best;
    };
    const Case cases[] = {
        {"fen 2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "go depth 3", "b1a1"},
        {"fen 2rkr3/2p1p3/8/8/8/8/8/RK6 w Q - 0 1", "go depth 3", "b1a1"},
        {"fen 2rkr3/2p1p3/8/8/8/8/8/RRK5 w B - 0 1", "go depth 3", "c1b1"},
        {"fen 5k1r/8/8/8/8/8/4P1P1/4RKR1 b h - 0 1", "go depth 3", "f8h8"},
        {"fen 5k1r/8/8/8/8/8/4P1P1/4RKR1 b k - 0 1", "go depth 3", "f8h8"},
        // White castled on the king's side; Black castles on the queen's.
        {"fen rk5r/p6p/8/8/8/8/P6P/RK5R w HAha - 0 1 moves b1h1", "go depth 2 searchmoves b8a8", "b8a8"},
    };
    for (const Case& c : cases) {
        s.engine.Send("ucinewgame");
        s.engine.Send(std::string("position ") + c.position);
        std::vector<std::string> lines = s.Ask(c.go, "bestmove");
        EXPECT_EQ(BestMove(lines), c.best) << c.position;
        // Ours says nothing of the position (Stockfish names its network).
        if (IsOurs(GetParam())) {
            EXPECT_EQ(InfoStrings(lines), std::vector<std::string>{}) << c.position;
        }
    }
    s.engine.Send("quit");
    EXPECT_EQ(s.engine.Finish(), 0);
}

// A castling through a guarded square is refused; with UCI_Chess960 off the
// king's move to its target is castling, as before; a Chess960 game never
// plays from the book.
TEST_P(Uci, Chess960CastlingRefusedThroughAnAttackedSquare) {
    UciSession s(GetParam());
    s.engine.Send("setoption name UCI_Chess960 value true");
    s.engine.Send("position fen 3rk3/8/8/8/8/8/8/1R2K1R1 w BG - 0 1 moves e1b1");
    EXPECT_EQ(InfoStrings(s.Sync()),
              std::vector<std::string>{
                  "info string e1b1 is no legal move here: it and the moves after it are left out"});
    s.engine.Send("position fen 3rk3/8/8/8/8/8/8/1R2K1R1 w BG - 0 1 moves e1g1 e8e7");
    EXPECT_EQ(InfoStrings(s.Sync()), std::vector<std::string>{});
    s.engine.Send("setoption name UCI_Chess960 value false");
    s.engine.Send("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1");
    EXPECT_EQ(InfoStrings(s.Sync()),
              std::vector<std::string>{
                  "info string e1h1 is no legal move here: it and the moves after it are left out"});
    s.engine.Send("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8");
    EXPECT_EQ(InfoStrings(s.Sync()), std::vector<std::string>{});
    // The book holds standard openings: from the standard start, which is
    // one of Chess960's, a Chess960 game searches every move.
    s.engine.Send("setoption name UCI_Chess960 value true");
    for (int i = 0; i < 2; i++) {
        std::vector<std::string> lines =
            s.Ask("position startpos\ngo wtime 20000 btime 20000", "bestmove");
        EXPECT_TRUE(StartsWith(lines.front(), "info depth 2 ")) << lines.front();
    }
    s.engine.Send("quit");
    EXPECT_EQ(s.engine.Finish(), 0);
}

TEST_P(Uci, SearchmovesRestrictsTheRootMoves) {
    UciSession s(GetParam());
    s.engine.Send("position fen " + MIDDLEGAME);
    std::vector<std::string> lines = s.Ask("go depth 5 searchmoves h7h6 g7g5 b7b6", "bestmove");
    for (const auto& l : lines) {
        if (!StartsWith(l, "info depth ") || l.find(" pv ") == std::string::npos) continue;
        std::string m = FirstPvMove(l);
        EXPECT_TRUE(m == "h7h6" || m == "g7g5" || m == "b7b6") << l;
    }
    std::string best = BestMove(lines);
    EXPECT_TRUE(best == "h7h6" || best == "g7g5" || best == "b7b6") << lines.back();
    // The restriction lasts one search; with MultiPV it gives the lines too.
    s.engine.Send("setoption name MultiPV value 2");
    lines = s.Ask("go depth 4 searchmoves h7h6 b7b6", "bestmove");
    std::vector<std::string> two = LinesOfDepth(lines, 4, 2);
    std::vector<std::string> moves = {FirstPvMove(two[0]), FirstPvMove(two[1])};
    std::sort(moves.begin(), moves.end());
    EXPECT_EQ(moves, (std::vector<std::string>{"b7b6", "h7h6"}));
    s.engine.Send("setoption name MultiPV value 1");
    lines = s.Ask("go depth 3", "bestmove");
    EXPECT_NE(BestMove(lines), "");
}

// "score mate N" counts the moves to the mate the line shows: every line
// that ends in checkmate ends after 2N - 1 plies (2|N| when being mated).
TEST_P(Uci, MateScoresMatchTheirLines) {
    const std::string positions[] = {
        MATE_IN_ONE,
        "k7/8/1K6/8/8/8/8/7R b - - 0 1",
        // Mates in a few moves, found through transpositions.
        "8/8/8/8/8/2k5/8/K1Q5 w - - 0 1",
        "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
        "r1bqr1k1/pp1p1ppp/2p5/8/3N1Q2/P2BB3/1PP2PPP/R3K2n b Q - 1 12",
        "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    };
    UciSession s(GetParam());
    s.engine.Send("setoption name OwnBook value false");
    int mates = 0;
    for (const std::string& fen : positions) {
        std::vector<std::string> lines =
            s.Ask("position fen " + fen + "\ngo depth 9", "bestmove", 60000);
        for (const auto& l : lines) {
            if (!StartsWith(l, "info depth ") || l.find(" score mate ") == std::string::npos) continue;
            long long n = InfoField(l, "mate");
            std::istringstream in(l.substr(l.find(" pv ") + 4));
            std::vector<std::string> pv;
            for (std::string m; in >> m;) pv.push_back(m);
            ASSERT_TRUE(InitGame(fen.c_str()));
            MoveWord m;
            for (const auto& text : pv)
                ASSERT_TRUE(StrToMove(text.c_str(), &m) && InsertMoveInGame(m)) << l;
            LegalMoveList();
            bool mated = moveListStart[searchPly + 1] == moveListStart[searchPly] && Check();
            if (!mated) continue;
            mates++;
            EXPECT_EQ(long(pv.size()), n > 0 ? 2 * n - 1 : -2 * n) << fen << "\n" << l;
        }
    }
    EXPECT_GT(mates, 0);
}

// Once a search has run a second it names the root move it is on.
TEST_P(Uci, CurrmoveAfterASecond) {
    UciSession s(GetParam());
    s.engine.Send("setoption name OwnBook value false");
    s.engine.Send("position fen " + MIDDLEGAME);
    s.engine.Send("go infinite");
    // Collect up to the first currmove line (the output starts with "info
    // depth"), then a little more.
    std::vector<std::string> lines;
    std::string line;
    auto start = Clock::now();
    while (MillisecondsSince(start) < 30000 && s.engine.ReadLine(line, 30000)) {
        lines.push_back(line);
        if (line.find(" currmove ") != std::string::npos) break;
    }
    for (const auto& l : s.Ask("stop", "bestmove")) lines.push_back(l);
    int currmoves = 0;
    bool late = false;
    for (const auto& l : lines) {
        if (l.find(" currmove ") != std::string::npos) {
            currmoves++;
            std::istringstream in(l.substr(l.find(" currmove ") + 10));
            std::string move;
            in >> move;
            EXPECT_TRUE(LegalIn(MIDDLEGAME, {}, move)) << l;
            EXPECT_GE(InfoField(l, "currmovenumber"), 1) << l;
            late = true;
        } else if (StartsWith(l, "info depth ") && late) {
            EXPECT_GE(InfoField(l, "time"), 1000) << "a line from before the first second: " << l;
        }
    }
    EXPECT_GT(currmoves, 0);
}

// "score mate N" counts the moves that remain, down to the mate, with the
// opponent playing the reply the engine expects; a second game runs through
// the learn table the first one filled.
TEST_P(Uci, MatesCountTheMovesThatRemain) {
    UciSession s(GetParam());
    for (const MateCase& c : MATE_CASES) {
        for (int game = 1; game <= 2; game++) {
            SCOPED_TRACE(std::string(c.fen) + ", game " + std::to_string(game));
            s.Ask("ucinewgame\nisready", "readyok");
            std::string moves;
            for (int left = c.moves; left >= 1; left--) {
                std::string position =
                    "position fen " + std::string(c.fen) + (moves.empty() ? "" : " moves" + moves);
                std::vector<std::string> lines = s.Ask(position + "\ngo depth 20", "bestmove");
                ASSERT_GE(lines.size(), 2u);
                const std::string& info = lines[lines.size() - 2];
                EXPECT_NE(info.find(" score mate " + std::to_string(left) + " "), std::string::npos)
                    << info;
                std::istringstream in(lines.back());
                std::string word, best, ponder;
                in >> word >> best >> word >> ponder;
                moves += " " + best + (left > 1 ? " " + ponder : "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Uci, testing::ValuesIn(EngineBinaries()), ProgramName);
