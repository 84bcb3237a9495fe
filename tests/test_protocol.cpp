// The engine as a GUI drives it: transcripts against both programs.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

// Start-up names features but says done=1 only in the answer to "protover":
// a GUI starts a new game on every done=1 it reads.
const std::vector<std::string> FEATURES = {"feature time=1 setboard=1"};

// Only text ended by a newline becomes an element: the loop stops at the first search that finds
// none, so "a\n\nb" gives "a" and "", and the trailing "b" is dropped. Empty text gives an empty
// vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// The parameter is the engine program to run, so each TEST_P below runs once per entry of
// EngineBinaries() and has to hold for all of them alike.
class Protocol : public testing::TestWithParam<std::string> {};

}  // namespace

// No "quit" is sent, so the engine has to end by itself with status 0 when it has nothing to read.
TEST_P(Protocol, NoInputPrintsTheFeaturesAndExits) {
    Transcript t = RunEngine(GetParam(), {});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, FEATURES);
    EXPECT_EQ(t.err, "");
}

// The commands every GUI sends are taken without a word; a word the engine
// does not know, a bad move or value gets its error line.
TEST_P(Protocol, CommandTableAndErrorLines) {
    // The order matters: replies and error lines are compared as whole sequences. The second
    // "protover 2" comes after "quit" and must stay unanswered, which shows that nothing behind
    // "quit" is carried out.
    Transcript t = RunEngine(GetParam(), {"xboard",
                                          "protover 2",
                                          "accepted ping",
                                          "rejected colors",
                                          "new",
                                          "random",
                                          "level 40 5 0",
                                          "post",
                                          "hard",
                                          "easy",
                                          "nopost",
                                          "computer",
                                          "name fairymax",
                                          "rating 2000 1900",
                                          "ics -",
                                          "otim 3000",
                                          "white",
                                          "black",
                                          "force",
                                          "E2E4",
                                          "e2e5",
                                          "ping 7",
                                          "setboard",
                                          "setboard 8/8/8 w",
                                          "time",
                                          "time -5",
                                          "time abc",
                                          "st 1",
                                          "sd 4",
                                          "undo",
                                          "redo",
                                          "remove",
                                          "level 40 5",
                                          "hint",
                                          "bk",
                                          "nps 100",
                                          "memory 64",
                                          "cores 2",
                                          "?",
                                          ".",
                                          "exit",
                                          "result 1-0 {White mates}",
                                          "variant suicide",
                                          "deb",
                                          "",
                                          "\t",
                                          "ping",
                                          "quit",
                                          "protover 2"});
    EXPECT_EQ(t.status, 0);
    std::vector<std::string> out = FEATURES;
    // One reply for two "protover 2" lines; a second one would make the vectors differ.
    out.push_back(PROTOVER_REPLY);
    out.push_back("pong 7");
    // A "ping" without a number is still answered, with a bare "pong".
    out.push_back("pong");
    EXPECT_EQ(t.out, out);
    // Errors appear in input order. Both bad "setboard" lines give the same text, and the three
    // "time" lines give only two errors, so one of them passes silently. The empty line is ignored
    // while the lone tab is reported.
    EXPECT_EQ(Lines(t.err),
              (std::vector<std::string>{"#error: E2E4", "#error: e2e5", "#error: setboard",
                                        "#error: setboard", "#error time value", "#error time value",
                                        "#error: level", "#error: variant", "#error: \t"}));
}

// Moves in play after each step: e2e4 stays through the first "remove"; e7e5 g1f3 and two "undo"
// lead back to e2e4, and "redo" restores e7e5. After f1c4 g8f6 "remove" leaves two moves, after
// the next f1c4 it leaves one, and after e7e5 none, so e2e4 can be played again.
TEST_P(Protocol, ForceModeEntersMovesWithoutAnswering) {
    // "remove" takes back two moves as two "undo" do, and nothing when
    // fewer were played.
    Transcript t = RunEngine(
        GetParam(), {"new", "force", "e2e4", "remove", "e7e5", "g1f3", "undo", "undo", "redo", "f1c4",
                     "g8f6", "remove", "f1c4", "remove", "e7e5", "remove", "e2e4", "quit"});
    EXPECT_EQ(t.status, 0);
    // A move made by the engine itself would show up here as an extra line.
    EXPECT_EQ(t.out, FEATURES);
    // f1c4 is legal only after e7e5 was redone, and again after f1c4 g8f6
    // were removed; e7e5 and e2e4 only once the moves before are taken back.
    EXPECT_EQ(t.err, "");
}

TEST_P(Protocol, HostileBytesNeverCrash) {
    TempDir dir;
    // Declared after dir, so the engine object is destroyed before the directory it works in.
    EngineProcess engine(GetParam(), dir.path);
    engine.SendRaw(std::string(5000, 'x') + "\n");  // longer than the line buffer
    engine.SendRaw(std::string("\x01\x02\x7f\xff\xfe e2e4\r\n", 11));
    engine.SendRaw("setboard " + std::string(600, '8') + "\n");
    engine.SendRaw("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 " +
                   std::string(300, 'x') + "\n");
    // Twenty digits exceed even an unsigned 64-bit integer, so both values overflow any plain
    // conversion.
    engine.SendRaw(std::string("time 99999999999999999999\nst 99999999999999999999\n"));
    // The explicit length keeps the zero bytes; built from the literal alone, the string would end
    // at the first one and be empty.
    engine.SendRaw(std::string("\0\0\0\n", 4));
    engine.Send("protover 2");
    // The full reply shows that the engine still reads and parses commands after all the input
    // above.
    EXPECT_EQ(engine.WaitFor("feature ping"), PROTOVER_REPLY);
    EXPECT_EQ(engine.Finish(), 0);
}

TEST_P(Protocol, SignalsFromTheGuiAreIgnored) {
    TempDir dir;
    EngineProcess engine(GetParam(), dir.path);
    // Waits until the engine is up: both signals end a process by default, so one sent during
    // start-up could kill it before it ignores them. ASSERT stops the test here if the line never
    // comes.
    ASSERT_EQ(engine.WaitFor("feature time=1 setboard=1"), "feature time=1 setboard=1");
    engine.Signal(SIGINT);
    engine.Signal(SIGTERM);
    engine.Send("protover 2");
    EXPECT_EQ(engine.WaitFor("feature ping"), PROTOVER_REPLY);
    // A repeated SIGTERM must be ignored too, which a handler that works only once would not
    // manage.
    engine.Signal(SIGTERM);
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
}

// Chess960 under xboard's variant fischerandom: castling both ways read and
// written as O-O and O-O-O, from an X-FEN and a Shredder-FEN of the same
// position alike. In each position the only mate in one is a castling.
TEST_P(Protocol, Chess960CastlingAsXboardWritesIt) {
    TempDir dir;
    EngineProcess engine(GetParam(), dir.path);
    engine.Send("xboard");
    engine.Send("protover 2");
    EXPECT_EQ(engine.WaitFor("feature ping"), PROTOVER_REPLY);
    engine.Send("new");
    engine.Send("variant fischerandom");
    struct Case {
        const char* fen;
        const char* move;
    };
    const Case cases[] = {
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "move O-O-O"},  // Shredder-FEN
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w Q - 0 1", "move O-O-O"},  // X-FEN
        {"5k1r/8/8/8/8/8/4P1P1/4RKR1 b h - 0 1", "move O-O"},
        {"5k1r/8/8/8/8/8/4P1P1/4RKR1 b k - 0 1", "move O-O"},
    };
    for (const Case& c : cases) {
        engine.Send("force");
        engine.Send(std::string("setboard ") + c.fen);
        engine.Send("sd 3");
        engine.Send("go");
        EXPECT_EQ(engine.WaitFor("move "), c.move) << c.fen;
    }
    // The rook on d8 guards d1, which the king passes on the queen's side:
    // that castling is refused, the other one taken, as O-O or as the
    // king's move onto its own rook.
    engine.Send("force");
    engine.Send("setboard 3rk3/8/8/8/8/8/8/1R2K1R1 w BG - 0 1");
    engine.Send("O-O-O");
    engine.Send("O-O");
    engine.Send("setboard 3rk3/8/8/8/8/8/8/1R2K1R1 w QK - 0 1");
    engine.Send("e1b1");
    engine.Send("e1g1");
    engine.Send("ping 1");
    EXPECT_EQ(engine.WaitFor("pong"), "pong 1");
    // A new game is the standard one again: a Chess960 letter is dropped.
    engine.Send("new");
    engine.Send("force");
    engine.Send("setboard 4k3/8/8/8/8/8/8/1R2K1R1 w BG - 0 1");
    engine.Send("O-O");
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
    EXPECT_EQ(Lines(engine.err),
              (std::vector<std::string>{"#error: O-O-O", "#error: e1b1", "#error: O-O"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Protocol, testing::ValuesIn(EngineBinaries()),
                         [](const testing::TestParamInfo<std::string>& engine) {
                             // GoogleTest needs suffixes that are unique and made of letters,
                             // digits and underscores, so the raw parameter, a path, cannot serve
                             // as the name.
                             return ProgramTestName(engine.param);
                         });
