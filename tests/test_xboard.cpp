// The xboard loop as GUIs drive it while the engine thinks: what stops a
// search, what it takes on the way, analysis, the depth limit, thinking
// output and the learn file at the end of a game. Transcripts against both
// programs.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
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

// Out of the book, with many moves to think about: a search of it runs to
// its time limit.
const char* const MIDDLEGAME =
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";
// Another one, black to move: a move for the first is none here.
const char* const OTHER = "4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24";
const char* const MATED = "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1";

bool IsThinkingLine(const std::string& line) {
    size_t i = line.find_first_not_of(' ');
    return i != std::string::npos && line[i] >= '0' && line[i] <= '9';
}

bool IsMoveLine(const std::string& line) { return line.rfind("move ", 0) == 0; }

int CountMoves(const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& l : lines) n += IsMoveLine(l);
    return n;
}

// The first move of a thinking line's principal variation.
std::string FirstPvMove(const std::string& line) {
    std::istringstream in(line);
    std::string depth, score, time, nodes, move;
    in >> depth >> score >> time >> nodes >> move;
    return move;
}

using Lines = std::vector<std::string>;

// The lines that set up fen in force mode, then the given ones.
Lines GameFrom(const char* fen, const Lines& then) {
    Lines lines{"new", "force", std::string("setboard ") + fen};
    lines.insert(lines.end(), then.begin(), then.end());
    return lines;
}

void SendAll(EngineProcess& engine, const Lines& lines) {
    for (const auto& line : lines) engine.Send(line);
}

int DepthOf(const std::string& line) { return std::stoi(line); }

bool LegalIn(const char* fen, const std::string& move) {
    SetPosition(fen);
    MoveWord m;
    return StrToMove(move.c_str(), &m) != 0;
}

// An engine that was told "xboard" and asked for its features, as every
// GUI starts it.
struct XboardSession {
    TempDir dir;
    EngineProcess engine;
    explicit XboardSession(const std::string& binary) : engine(binary, dir.path) {
        engine.Send("xboard");
        engine.Send("protover 2");
        EXPECT_EQ(engine.WaitFor("feature ping"), PROTOVER_REPLY);
    }
    // A search of fen at `st seconds` with thinking output, under way once
    // this returns (its first thinking line has come).
    void StartSearch(const char* fen, int seconds = 30) {
        SendAll(engine, GameFrom(fen, {"st " + std::to_string(seconds), "post", "go"}));
        std::string line;
        while (engine.ReadLine(line) && !IsThinkingLine(line)) {}
        ASSERT_TRUE(IsThinkingLine(line)) << line;
    }
    // A round trip; the lines before the pong.
    std::vector<std::string> Sync(int number = 1) {
        std::string pong = "pong " + std::to_string(number);
        engine.Send("ping " + std::to_string(number));
        std::vector<std::string> lines;
        EXPECT_EQ(engine.WaitFor(pong, 10000, &lines), pong);
        return lines;
    }
    // The lines that come within ms.
    std::vector<std::string> Quiet(int ms) {
        std::vector<std::string> lines;
        std::string line;
        while (engine.ReadLine(line, ms)) lines.push_back(line);
        return lines;
    }
};

class XboardSearch : public testing::TestWithParam<std::string> {};

}  // namespace

// A game the GUI ends (or a position it replaces) while the engine thinks
// gets no move: the stale move would land in the next game. Each line is
// handled at once; the pong after it shows the engine listening again
// within seconds of a 30-second search.
TEST_P(XboardSearch, LinesThatEndTheGameStopTheSearchWithoutAMove) {
    for (const std::string& stop : Lines{"force", "new", "result 1/2-1/2 {Draw by repetition}",
                                         "setboard " + std::string(OTHER), "undo", "remove"}) {
        XboardSession s(GetParam());
        s.StartSearch(MIDDLEGAME);
        s.engine.Send(stop);
        std::vector<std::string> lines = s.Sync(2);
        EXPECT_EQ(CountMoves(lines), 0) << stop;
        EXPECT_EQ(CountMoves(s.Quiet(300)), 0) << stop;
        EXPECT_EQ(s.engine.Finish(), 0);
        EXPECT_EQ(s.engine.err, "") << stop;
    }
    // "quit" and the end of input end the program as well as the search.
    for (bool quit : {true, false}) {
        XboardSession s(GetParam());
        s.StartSearch(MIDDLEGAME);
        if (quit) s.engine.Send("quit");
        s.engine.CloseInput();
        EXPECT_EQ(s.engine.Finish(10000), 0);
        EXPECT_EQ(CountMoves(s.engine.outLines), 0);
        EXPECT_TRUE(FileExists(s.dir.File("learnch12.dat")));
    }
}

// "?" plays the best move found so far; a ping during the search is
// answered after the move, never before it.
TEST_P(XboardSearch, MoveNowAndPingDuringTheSearch) {
    XboardSession s(GetParam());
    s.StartSearch(MIDDLEGAME);
    s.engine.Send("?");
    std::string reply = s.engine.WaitFor("move ", 10000);
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(LegalIn(MIDDLEGAME, reply.substr(5))) << reply;

    s.StartSearch(MIDDLEGAME, 2);
    s.engine.Send("ping 7");
    std::vector<std::string> before = s.Sync(7);
    EXPECT_EQ(CountMoves(before), 1);
    EXPECT_TRUE(IsMoveLine(before.back())) << before.back();
    EXPECT_EQ(s.engine.Finish(), 0);
}

// The clock, display and informational commands arrive during searches
// (before each move, xboard reports both clocks): they are taken without an
// error line and without ending the search.
TEST_P(XboardSearch, ClockAndDisplayCommandsLeaveTheSearchRunning) {
    XboardSession s(GetParam());
    s.StartSearch(MIDDLEGAME);
    s.engine.SendRaw(
        "time 30000\notim 29000\nhard\neasy\nnopost\npost\naccepted ping\nrejected sigint\n"
        "random\ncomputer\nname hoichess\nrating 2100 1900\nics -\nhint\nbk\nnps 0\nmemory 64\n"
        "cores 1\n.\n");
    EXPECT_EQ(CountMoves(s.Quiet(500)), 0);
    s.engine.Send("?");
    std::string reply = s.engine.WaitFor("move ", 10000);
    EXPECT_TRUE(LegalIn(MIDDLEGAME, reply.substr(5))) << reply;
    EXPECT_EQ(s.engine.Finish(), 0);
    EXPECT_EQ(s.engine.err, "");
}

// Scid's analysis window sends one burst for each new position: it ends the
// old search, and every line of it is then handled in order.
TEST_P(XboardSearch, ABurstIsHandledInOrder) {
    XboardSession s(GetParam());
    s.StartSearch(MIDDLEGAME);
    s.engine.SendRaw(std::string("new\nforce\nsetboard ") + OTHER +
                     "\nblack\nst 120000\nsd 3\npost\ngo\n");
    std::vector<std::string> lines;
    std::string reply = s.engine.WaitFor("move ", 10000, &lines);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(CountMoves(lines), 0);
    EXPECT_TRUE(LegalIn(OTHER, reply.substr(5))) << reply;
    EXPECT_EQ(s.engine.Finish(), 0);
}

// "sd" limits the depth of the searches up to "new", whatever time "st"
// gives; a clock or "st" ends a search the depth would let go on.
TEST_P(XboardSearch, DepthLimitAgainstFixedTime) {
    for (int depth : {1, 3}) {
        XboardSession s(GetParam());
        SendAll(s.engine, GameFrom(MIDDLEGAME, {"st 30", "sd " + std::to_string(depth), "post", "go"}));
        std::vector<std::string> lines;
        ASSERT_FALSE(s.engine.WaitFor("move ", 10000, &lines).empty()) << depth;
        ASSERT_FALSE(lines.empty());
        for (const auto& l : lines) {
            if (IsThinkingLine(l)) {
                EXPECT_LE(DepthOf(l), depth) << l;
            }
        }
        EXPECT_EQ(DepthOf(lines.back()), depth) << lines.back();
        // "new" lifts the limit: a second of thinking goes deeper.
        SendAll(s.engine, GameFrom(MIDDLEGAME, {"st 1", "go"}));
        lines.clear();
        ASSERT_FALSE(s.engine.WaitFor("move ", 10000, &lines).empty());
        EXPECT_GT(DepthOf(lines.back()), 3) << lines.back();
        s.engine.Send("sd 0");
        s.engine.Send("sd");
        EXPECT_EQ(s.engine.Finish(), 0);
        EXPECT_EQ(s.engine.err, "#error: sd\n#error: sd\n");
    }
}

// Thinking lines: a console user (no "xboard") sees them; after "xboard"
// only "post" turns them on, and "nopost" off again.
TEST_P(XboardSearch, ThinkingOutputFollowsPost) {
    struct Case {
        std::vector<std::string> setup;
        bool thinking;
    };
    const Case cases[] = {{{}, true},
                          {{"xboard"}, false},
                          {{"xboard", "post"}, true},
                          {{"xboard", "post", "nopost"}, false},
                          {{"nopost"}, false}};
    for (const Case& c : cases) {
        TempDir dir;
        EngineProcess engine(GetParam(), dir.path);
        SendAll(engine, c.setup);
        SendAll(engine, GameFrom(MIDDLEGAME, {"sd 4", "go"}));
        std::vector<std::string> lines;
        EXPECT_FALSE(engine.WaitFor("move ", 10000, &lines).empty());
        bool thinking = false;
        for (const auto& l : lines) thinking |= IsThinkingLine(l);
        EXPECT_EQ(thinking, c.thinking) << testing::PrintToString(c.setup);
        EXPECT_EQ(engine.Finish(), 0);
    }
}

// Analysis follows the position through moves, "undo" and "setboard",
// reports on ".", never moves and never takes a book move; "exit" ends it.
TEST_P(XboardSearch, AnalysisFollowsThePosition) {
    XboardSession s(GetParam());
    // The start position is in the book: thinking lines show a search.
    for (const char* line : {"new", "post", "analyze"}) s.engine.Send(line);
    std::string line;
    ASSERT_TRUE(s.engine.ReadLine(line));
    EXPECT_TRUE(IsThinkingLine(line)) << line;

    // Each change of the position: the thinking lines after the round trip
    // are about the new position.
    struct Step {
        std::string command;
        const char* fen;  // the position after it
    };
    const std::string afterMove =
        "r4rk1/1pp1qppp/p1np1n2/2bNp1B1/2B1P1b1/P2P1N2/1PP1QPPP/R4RK1 b - - 1 10";
    const Step steps[] = {{"setboard " + std::string(MIDDLEGAME), MIDDLEGAME},
                          {"c3d5", afterMove.c_str()},
                          {"undo", MIDDLEGAME},
                          {"setboard " + std::string(OTHER), OTHER}};
    int ping = 10;
    for (const Step& step : steps) {
        s.engine.Send(step.command);
        std::vector<std::string> before = s.Sync(++ping);
        EXPECT_EQ(CountMoves(before), 0);
        ASSERT_TRUE(s.engine.ReadLine(line)) << step.command;
        ASSERT_TRUE(IsThinkingLine(line)) << line;
        EXPECT_TRUE(LegalIn(step.fen, FirstPvMove(line))) << step.command << ": " << line;
    }
    s.engine.Send(".");
    std::string status = s.engine.WaitFor("stat01:", 10000);
    EXPECT_TRUE(
        std::regex_match(status, std::regex("stat01: \\d+ \\d+ \\d+ \\d+ \\d+ [a-h][1-8][a-h][1-8]")))
        << status;
    s.engine.Send("exit");
    s.Sync(99);
    std::vector<std::string> after = s.Quiet(300);
    EXPECT_TRUE(after.empty()) << after.front();

    // A mate on the board: one line, and the analysis waits.
    s.engine.Send("setboard " + std::string(MATED));
    s.engine.Send("analyze");
    std::vector<std::string> skipped;
    EXPECT_EQ(s.engine.WaitFor("# ", 10000, &skipped), "# checkmate: no legal move");
    EXPECT_TRUE(skipped.empty()) << skipped.front();
    EXPECT_TRUE(s.Sync(100).empty());
    s.engine.Send("exit");
    EXPECT_EQ(s.engine.Finish(), 0);
    EXPECT_EQ(CountMoves(s.engine.outLines), 0);
    EXPECT_EQ(s.engine.err, "");
}

// What a search taught the engine is in the learn file once the move is
// out, before the next line is read: eboard sends "result" and kills the
// engine a millisecond later, and starts a new one for the next game.
TEST_P(XboardSearch, EachSearchIsInTheLearnFileBeforeTheNextLine) {
    for (const char* end : {"result 1-0 {White mates}", "new"}) {
        XboardSession s(GetParam());
        s.Sync();
        EXPECT_FALSE(FileExists(s.dir.File("learnch12.dat")));
        SendAll(s.engine, GameFrom(MIDDLEGAME, {"sd 4", "go"}));
        ASSERT_FALSE(s.engine.WaitFor("move ", 10000).empty());
        s.Sync(2);
        EXPECT_TRUE(FileHoldsSearchOf(s.dir.File("learnch12.dat"), MIDDLEGAME)) << end;
        s.engine.Send(end);
        usleep(1000);
        s.engine.Signal(SIGKILL);
        EXPECT_EQ(s.engine.Finish(), -1);
        EXPECT_TRUE(FileHoldsSearchOf(s.dir.File("learnch12.dat"), MIDDLEGAME)) << end;
        EXPECT_FALSE(FileExists(s.dir.File("learnch12.dat.new"))) << end;
    }
}

// ---------------------------------------------------------------------------
// Pondering: "hard" on, "easy" off (off at start).

namespace {

// The reply the engine expects to its move: the second move of the last
// thinking line before it.
std::string PredictedReply(const Lines& lines) {
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
        if (!IsThinkingLine(*l)) continue;
        std::istringstream in(*l);
        std::string depth, score, time, nodes, first, second;
        in >> depth >> score >> time >> nodes >> first >> second;
        return second;
    }
    return "";
}

// A game from MIDDLEGAME at 40 moves in a minute, the engine to move with
// "go"; returns its move, the lines up to it in *lines.
std::string EngineMoveWithPonder(XboardSession& s, bool hard, Lines* lines) {
    SendAll(s.engine, GameFrom(MIDDLEGAME, {hard ? "hard" : "easy", "level 40 1 0", "post", "time 6000",
                                            "otim 6000", "go"}));
    std::string move = s.engine.WaitFor("move ", 20000, lines);
    return move.empty() ? "" : move.substr(5);
}

bool LegalAfter(const Lines& moves, const std::string& move) {
    SetPosition(MIDDLEGAME);
    MoveWord m;
    for (const auto& text : moves)
        if (!StrToMove(text.c_str(), &m) || !InsertMoveInGame(m)) return false;
    return StrToMove(move.c_str(), &m) != 0;
}

}  // namespace

// The predicted reply turns the ponder search into the search of the move,
// which comes within the move's budget from the reply (1.5 s a move, 3 s
// at most in the opening); the clock reported meanwhile is taken.
TEST_P(XboardSearch, HardPondersAndAHitPlaysWithinTheBudget) {
    XboardSession s(GetParam());
    Lines lines;
    std::string first = EngineMoveWithPonder(s, true, &lines);
    ASSERT_TRUE(LegalAfter({}, first)) << first;
    std::string predicted = PredictedReply(lines);
    ASSERT_TRUE(LegalAfter({first}, predicted)) << predicted;
    // Pondering shows its thinking (post is on): lines for the engine's
    // next move, after the predicted reply.
    Lines pondering = s.Quiet(1500);
    ASSERT_FALSE(pondering.empty());
    for (const auto& l : pondering) {
        ASSERT_TRUE(IsThinkingLine(l)) << "pondering printed: " << l;
        EXPECT_TRUE(LegalAfter({first, predicted}, FirstPvMove(l))) << l;
    }
    s.engine.Send("time 5900");
    s.engine.Send("otim 5800");
    auto hit = std::chrono::steady_clock::now();
    s.engine.Send(predicted);
    std::string reply = s.engine.WaitFor("move ", 10000, &lines);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hit)
            .count();
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(LegalAfter({first, predicted}, reply.substr(5))) << reply;
    EXPECT_LT(ms, 3000 + 500);
    EXPECT_EQ(CountMoves(s.Sync()), 0);
    EXPECT_EQ(s.engine.err, "");
}

// Another reply ends the ponder search without a move; the real position
// is searched afresh and answered once. A command that changes the
// position is handled as usual: "undo" takes back the engine's own move,
// the predicted reply never having been played.
TEST_P(XboardSearch, APonderMissAndCommandsDuringPondering) {
    XboardSession s(GetParam());
    Lines lines;
    std::string first = EngineMoveWithPonder(s, true, &lines);
    std::string predicted = PredictedReply(lines);
    ASSERT_FALSE(s.engine.WaitFor(" ", 5000).empty());  // pondering under way
    std::string other;
    for (const char* candidate : {"h7h6", "g7g6", "h7h5", "b7b5"})
        if (candidate != predicted && LegalAfter({first}, candidate)) other = candidate;
    ASSERT_FALSE(other.empty());
    s.engine.Send("time 5900");
    s.engine.Send("otim 5800");
    s.engine.Send(other);
    std::string reply = s.engine.WaitFor("move ", 10000);
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(LegalAfter({first, other}, reply.substr(5))) << reply;
    EXPECT_EQ(CountMoves(s.Sync(2)), 0);

    // Pondering again, after that move: "undo" twice takes back our move
    // and the opponent's, "go" plays from there.
    s.engine.Send("force");
    s.engine.Send("undo");
    s.engine.Send("undo");
    s.engine.Send("go");
    reply = s.engine.WaitFor("move ", 20000);
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(LegalAfter({first}, reply.substr(5))) << reply;
    // "easy" ends the pondering that followed: no thinking line after it.
    s.engine.Send("easy");
    s.Sync(3);
    EXPECT_EQ(s.Quiet(700), Lines{});
    EXPECT_EQ(s.engine.err, "");
}

// Pondering is off until "hard": after the move the engine is silent.
TEST_P(XboardSearch, NoPonderingWithoutHard) {
    XboardSession s(GetParam());
    Lines lines;
    ASSERT_FALSE(EngineMoveWithPonder(s, false, &lines).empty());
    s.Sync();
    EXPECT_EQ(s.Quiet(700), Lines{});
}

// "option MultiPV=N" shows N lines at the end of every iteration.
TEST_P(XboardSearch, MultiPvOption) {
    XboardSession s(GetParam());
    SendAll(s.engine, GameFrom(MIDDLEGAME, {"option MultiPV=3", "sd 5", "post", "go"}));
    Lines lines;
    ASSERT_FALSE(s.engine.WaitFor("move ", 20000, &lines).empty());
    std::vector<std::string> atFive;
    for (const auto& l : lines)
        if (IsThinkingLine(l) && DepthOf(l) == 5) atFive.push_back(FirstPvMove(l));
    // The best line's improvements, then the two other lines.
    ASSERT_GE(atFive.size(), 3u);
    std::vector<std::string> last(atFive.end() - 3, atFive.end());
    EXPECT_NE(last[1], last[2]);
    EXPECT_NE(last[0], last[1]);
    s.engine.Send("option MultiPV=0");
    s.Sync();
    EXPECT_NE(s.engine.err.find("#error: option MultiPV=0"), std::string::npos) << s.engine.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, XboardSearch, testing::ValuesIn(EngineBinaries()),
                         [](const testing::TestParamInfo<std::string>& engine) {
                             return ProgramTestName(engine.param);
                         });
