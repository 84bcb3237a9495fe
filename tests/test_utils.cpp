// Position setup, the game record, move notation and the command loop's
// own state (time budget, undo and redo).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "genmov.h"
#include "play.h"
#include "test_support.h"
#include "timer.h"
#include "utils.h"

namespace {

std::string Text(MoveWord m) {
    char buffer[8];
    return MoveToStr(m, buffer);
}

bool Line(LoopState& state, const std::string& text) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s\n", text.c_str());
    return HandleLine(state, line);
}

}  // namespace

TEST(Fen, AcceptedTexts) {
    struct Case {
        const char* fen;
        int whiteKing, blackKing, side, rights, ep;
    };
    const Case cases[] = {
        {"8/8/8/8/8/8/8/K6k w - -", 56, 63, WHITE, 0, 0},  // squares run on past the ranks
        {"4k3/8/8/8/8/8/8/4K3", 60, 4, WHITE, 0, 0},       // only the placement
        {"4k4/8/8/8/8/8/8/4K3 w", 61, 4, WHITE, 0, 0},     // a ninth square shifts the rest
        {"4k3/8/8/8/8/8/8/4K3 - -", 60, 4, WHITE, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b", 60, 4, BLACK, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w kqKQQ", 60, 4, WHITE, 15, 0},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", 60, 4, WHITE, 15, 19},
        {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3", 60, 4, BLACK, 15, 43},
        // Rights that the board contradicts are dropped, not rejected.
        {"r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq -", 60, 4, WHITE, 1 | 4 | 8, 0},
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -", 61, 4, WHITE, 4 | 8, 0},
        {"1r2k1r1/8/8/8/8/8/8/R3K2R w KQkq -", 60, 4, WHITE, 1 | 2, 0},
        {"4k3/8/8/8/8/8/8/4K2r w K -", 60, 4, WHITE, 0, 0},
    };
    for (const Case& c : cases) {
        timePerMove = 1234;
        ASSERT_EQ(InitGame(c.fen), 1) << c.fen;
        EXPECT_EQ(pos.kingSquare[WHITE], c.whiteKing) << c.fen;
        EXPECT_EQ(pos.kingSquare[BLACK], c.blackKing) << c.fen;
        EXPECT_EQ(pos.side, c.side) << c.fen;
        EXPECT_EQ(pos.xside, c.side ^ 1) << c.fen;
        EXPECT_EQ(pos.castleRights, c.rights) << c.fen;
        EXPECT_EQ(pos.epSquare, c.ep) << c.fen;
        EXPECT_EQ(pos.gamePly, 0);
        EXPECT_EQ(timePerMove, 750);
    }
}

TEST(Fen, RejectedTextsChangeNothing) {
    std::string tooLong = std::string(START_FEN) + std::string(256, ' ') + "0 1";
    const char* cases[] = {
        "",
        "   ",
        "8/8/8/8/8/8/8/8/K w - -",                   // a piece on square 64
        "4k3/8/8/8/8/8/8/4K3x w - -",                // unknown symbol
        "4k3/pppppppp/pppppppp/p7/8/8/8/4K3 w - -",  // 17 black pieces
        "8/8/8/8/8/8/8/4K3 w - -",                   // no black king
        "4k3/8/8/8/8/8/8/3KK3 w - -",                // two white kings
        "4k3/8/8/8/8/8/8/4K3 W - -",
        "4k3/8/8/8/8/8/8/4K3 wb - -",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQx -",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq e6",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d3",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq c6",  // no pawn behind it
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq z9",
        "P3k3/8/8/8/8/8/8/4K3 w - -",  // pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 w - -",  // pawn on the first rank
        "4k3/8/8/8/8/8/8/4K2p b - -",
        tooLong.c_str(),
    };
    SetPosition(START_FEN);
    for (const char* m :
         {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7"})
        ASSERT_TRUE(InsertMoveInGame(ParseMove(m)));
    timePerMove = 4321;
    static Position before;
    std::memcpy(&before, &pos, sizeof pos);
    for (const char* fen : cases) {
        EXPECT_EQ(InitGame(fen), 0) << fen;
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << fen;
        EXPECT_EQ(timePerMove, 4321) << fen;
    }
    EXPECT_EQ(InitGame(nullptr), 0);
    EXPECT_EQ(pos.gamePly, 10);
}

// Chess960 castling fields: X-FEN (K and Q for the outermost rook, a file
// letter for another) and Shredder-FEN (file letters) give the same rights
// with the same rooks; a letter naming no rook beside the king on the back
// rank gives none. The standard game reads only the corner rooks with the
// king on e.
TEST(Fen, Chess960CastlingFields) {
    struct Case {
        bool chess960;
        const char* fen;
        int rights;
        int rookFrom[4];  // of each right held, in the order Q, K, q, k
    };
    const Case cases[] = {
        {true, "1r2k1r1/8/8/8/8/8/8/RR2K1R1 w BGbg -", 15, {57, 62, 1, 6}},
        {true, "1r2k1r1/8/8/8/8/8/8/RR2K1R1 w BKqk -", 15, {57, 62, 1, 6}},
        {true, "1r2k1r1/8/8/8/8/8/8/RR2K1R1 w QKqk -", 15, {56, 62, 1, 6}},  // Q: the outer rook
        {true, "1r2k1r1/8/8/8/8/8/8/RR2K1R1 w AGbg -", 15, {56, 62, 1, 6}},
        {true, "rk5r/8/8/8/8/8/8/RK5R b HAha -", 15, {56, 63, 0, 7}},
        {true, "rk5r/8/8/8/8/8/8/RK5R b KQkq -", 15, {56, 63, 0, 7}},
        {true, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 15, {56, 63, 0, 7}},
        {true, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha -", 15, {56, 63, 0, 7}},
        // Letters that name no rook on that side of the king are dropped.
        {true, "4k3/8/8/8/8/8/8/R3K3 w KCc -", 0, {}},
        {true, "4k3/8/8/8/8/8/8/4K2R w EA -", 0, {}},
        {true, "4k3/8/8/8/8/8/8/K6R w Q -", 0, {}},
        {true, "4k3/8/8/8/8/8/4K3/R6R w KQ -", 0, {}},
        // The standard game: the corners with the king on e, in either form.
        {false, "r3k2r/8/8/8/8/8/8/R3K2R w HAha -", 15, {56, 63, 0, 7}},
        {false, "1r2k1r1/8/8/8/8/8/8/RR2K1R1 w BGbg -", 0, {}},
        {false, "rk5r/8/8/8/8/8/8/RK5R b KQkq -", 0, {}},
    };
    for (const Case& c : cases) {
        chess960 = c.chess960;
        ASSERT_EQ(InitGame(c.fen), 1) << c.fen;
        EXPECT_EQ(pos.castleRights, c.rights) << c.fen;
        for (int i = 0; i < 4; i++) {
            if (c.rights & (1 << i)) {
                EXPECT_EQ(pos.castling[i].rookFrom, c.rookFrom[i]) << c.fen << " right " << i;
            }
        }
        CheckPosition();
    }
    chess960 = false;
    EXPECT_EQ(InitGame("4k3/8/8/8/8/8/8/4K2R w Kx -"), 0);
}

TEST(Fen, DroppedRightNeverCastlesLater) {
    // Without the check against the board, the rook arriving on h1 would
    // let the king castle with a right that was never real.
    SetPosition("r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq -");
    ASSERT_TRUE(InsertMoveInGame(ParseMove("g1h1")));
    ASSERT_TRUE(InsertMoveInGame(ParseMove("a8b8")));
    MoveWord m;
    EXPECT_EQ(StrToMove("e1g1", &m), 0);
    EXPECT_EQ(StrToMove("o-o", &m), 0);
}

TEST(Notation, SquaresAndMoves) {
    EXPECT_EQ(StrToSq("a8"), 0);
    EXPECT_EQ(StrToSq("h1"), 63);
    EXPECT_EQ(StrToSq("e3xyz"), 44);
    for (const char* bad : {"A8", "i9", "a", "", "a9"}) EXPECT_EQ(StrToSq(bad), -1) << bad;

    SetPosition(START_FEN);
    MoveWord m = 0;
    ASSERT_TRUE(StrToMove("e2e4", &m));
    EXPECT_EQ(MoveFrom(m), 52);
    EXPECT_EQ(MoveTo(m), 36);
    ASSERT_TRUE(StrToMove("e2e4anything", &m));
    for (const char* bad : {"e2e5", "o-o", "E2E4", "e2", "O-O", "0-0", "e1g1"})
        EXPECT_EQ(StrToMove(bad, &m), 0) << bad;

    SetPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    MoveWord word = 0, coords = 0;
    ASSERT_TRUE(StrToMove("o-o", &word));
    ASSERT_TRUE(StrToMove("e1g1", &coords));
    EXPECT_EQ(word, coords);
    EXPECT_EQ(Text(word), "e1g1");
    ASSERT_TRUE(StrToMove("o-o-o", &word));
    EXPECT_EQ(Text(word), "e1c1");
    // Capitals, zeros and the king taking its rook are Chess960's forms.
    for (const char* other : {"O-O", "0-0", "O-O-O", "e1h1"})
        EXPECT_EQ(StrToMove(other, &word), 0) << other;
    SetPosition("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
    ASSERT_TRUE(StrToMove("o-o-o", &word));
    EXPECT_EQ(Text(word), "e8c8");

    SetPosition("7k/4P3/8/8/8/8/8/4K3 w - -");
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c : {Case{"e7e8", "e7e8q"},
                   {"e7e8x", "e7e8q"},
                   {"e7e8R", "e7e8r"},
                   {"e7e8n", "e7e8n"},
                   {"e7e8b", "e7e8b"},
                   {"e7e8Q", "e7e8q"}}) {
        ASSERT_TRUE(StrToMove(c.in, &m)) << c.in;
        EXPECT_EQ(Text(m), c.out) << c.in;
    }
}

TEST(GameRecord, FullRecordAndRedoTail) {
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - -");
    const char* shuffle[4] = {"a1a2", "e8d8", "a2a1", "d8e8"};
    const int last = MAX_GAME_MOVES - 1;
    for (int i = 0; i < last; i++) ASSERT_TRUE(InsertMoveInGame(ParseMove(shuffle[i % 4])));
    EXPECT_EQ(pos.gamePly, last);
    EXPECT_TRUE(InsertMoveInGame(ParseMove(shuffle[last % 4])));
    EXPECT_EQ(pos.gamePly, MAX_GAME_MOVES);
    MoveWord m = ParseMove(shuffle[0]);
    EXPECT_EQ(InsertMoveInGame(m), 0);
    EXPECT_EQ(pos.gamePly, MAX_GAME_MOVES);
    EXPECT_EQ(pos.gameMoves[0], MoveWord(MAX_GAME_MOVES));
}

// The fifth field, the plies since the last pawn move or capture, starts the
// fifty-move count; missing or malformed it counts as 0. A rejected text
// leaves the count of the position before it.
TEST(GameRecord, HalfmoveClockFromTheFen) {
    struct Case {
        const char* fen;
        int clock;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w - - 37 80", 37}, {"4k3/8/8/8/8/8/8/R3K3 b - - 99 80", 99},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 150", 150},  {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", 0},        {"4k3/8/8/8/8/8/8/R3K3", 0},
        {"4k3/8/8/8/8/8/8/R3K3 w - - x 1", 0},    {"4k3/8/8/8/8/8/8/R3K3 w - - -3 1", 0},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 4x 1", 0},   {"4k3/8/8/8/8/8/8/R3K3 w - - 99999999999 1", 0},
    };
    for (const Case& c : cases) {
        SetPosition(c.fen);
        EXPECT_EQ(pos.setupHalfmoveClock, c.clock) << c.fen;
    }
    SetPosition("4k3/8/8/8/8/8/8/R3K3 w - - 37 80");
    EXPECT_EQ(InitGame("4k3/8/8/8/8/8/8/R3K3 x - - 12 80"), 0);
    EXPECT_EQ(pos.setupHalfmoveClock, 37);
    ASSERT_TRUE(InitGame("4k3/8/8/8/8/8/8/R3K3 w - - 12 80"));
    EXPECT_EQ(pos.setupHalfmoveClock, 12);
}

// Copies and setups handle only the part of the record a game has used: a
// setup after 1,000 plies leaves the record as one after start-up.
TEST(GameRecord, SetupAfterALongGameLeavesNothingBehind) {
    static Position fresh;
    std::memset(&pos, 0, sizeof pos);
    SetPosition(START_FEN);
    std::memcpy(&fresh, &pos, sizeof pos);
    SetPosition(LONG_LINE_FEN);
    for (const std::string& move : LongRepeatingLine())
        ASSERT_TRUE(InsertMoveInGame(ParseMove(move.c_str())));
    EXPECT_EQ(InitGame("8/8/8 w"), 0);
    EXPECT_EQ(pos.gamePly, 1000);
    SetPosition(START_FEN);
    EXPECT_EQ(std::memcmp(&fresh, &pos, sizeof pos), 0);
}

TEST(GameRecord, MoveNumberCountsFromTheFen) {
    struct Case {
        const char* fen;
        int plies;
        int number;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, 1},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 1, 1},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 2, 2},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 3 8", 0, 8},
        {"4k3/8/8/8/8/8/8/R3K3 b - - 3 8", 0, 8},
        {"4k3/8/8/8/8/8/8/R3K3 b - - 3 8", 1, 9},
        {"4k3/8/8/8/8/8/8/R3K3 b - - 3 8", 3, 10},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", 2, 2},      // no move number: 1
        {"4k3/8/8/8/8/8/8/R3K3 b - - 0 0", 0, 1},  // none of the numbers counts
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 x7", 0, 1},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 99999999999999", 0, 1},
    };
    const char* shuffle[2][2] = {{"a1a2", "a2a1"}, {"e8d8", "d8e8"}};
    for (const Case& c : cases) {
        SetPosition(c.fen);
        int count[2] = {0, 0};
        for (int i = 0; i < c.plies; i++) {
            int side = pos.side;
            ASSERT_TRUE(InsertMoveInGame(ParseMove(shuffle[side][count[side]++ % 2])));
        }
        EXPECT_EQ(MoveNumber(), c.number) << c.fen << " after " << c.plies;
    }
}

TEST(CommandLoop, LevelIsReadOrRefused) {
    struct Case {
        const char* command;
        int moves, baseCs, incrementCs;
    };
    const Case accepted[] = {
        {"level 40 5 0", 40, 30000, 0},
        {"level 40 0:30 0", 40, 3000, 0},
        {"level 0 2:30 1", 0, 15000, 100},
        {"level 0 0:10 0.1", 0, 1000, 10},
        {"level 0 1 0.05", 0, 6000, 5},
        {"level 0 1 1.999", 0, 6000, 199},
        {"level 60 120 30 trailing words", 60, 720000, 3000},
    };
    for (const Case& c : accepted) {
        LoopState state;
        timeControl = TimeControl{};
        testing::internal::CaptureStderr();
        Line(state, c.command);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.command;
        EXPECT_TRUE(timeControl.known) << c.command;
        EXPECT_EQ(timeControl.movesPerSession, c.moves) << c.command;
        EXPECT_EQ(timeControl.baseCs, c.baseCs) << c.command;
        EXPECT_EQ(timeControl.incrementCs, c.incrementCs) << c.command;
    }
    const char* refused[] = {"level",          "level 40",       "level 40 5",    "level -1 5 0",
                             "level 40 5: 0",  "level 40 :30 0", "level 40 x 0",  "level 40 5 0.",
                             "level 40 5 1e3", "level 4o 5 0",   "level 40 5 -1", "level 40 5.5 0"};
    for (const char* command : refused) {
        LoopState state;
        Line(state, "level 40 4 2");
        testing::internal::CaptureStderr();
        Line(state, command);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "#error: level\n") << command;
        EXPECT_EQ(timeControl.movesPerSession, 40) << command;
        EXPECT_EQ(timeControl.baseCs, 24000) << command;
        EXPECT_EQ(timeControl.incrementCs, 200) << command;
    }
    timeControl = TimeControl{};
}

// The budget at the controls the interface names, and the limit of the
// search it gives at the position reached (stretched in the first 60 plies,
// never beyond the clock less a tenth of it, at least half a second; on the
// last move of a session less a third of it, at least a second).
TEST(CommandLoop, BudgetsAtNamedControls) {
    struct Case {
        std::vector<std::string> lines;
        int budget, limit;
    };
    const std::string fen = "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R ";
    const std::vector<std::string> sevenEach = {"force", "g1f3", "g8f6", "f3g1", "f6g8",
                                                "g1f3",  "g8f6", "f3g1", "f6g8", "g1f3",
                                                "g8f6",  "f3g1", "f6g8", "g1f3", "g8f6"};
    std::vector<std::string> played = {"level 40 4 0", "new"};
    played.insert(played.end(), sevenEach.begin(), sevenEach.end());
    played.push_back("time 24000");
    const Case cases[] = {
        // Sessions of 40 moves: the moves to go from the move number.
        {{"level 40 4 0", "new", "time 24000"}, 600, 1200},
        {played, 727, 1454},  // move 8: 33 to go
        {{"level 40 4 0", fen + "w KQkq - 2 8", "time 24000"}, 727, 1454},
        {{"black", "level 40 4 0", fen + "b KQkq - 2 8", "time 24000"}, 727, 1454},
        {{"level 40 4 0", fen + "w KQkq - 2 41", "time 30000"}, 750, 1500},
        {{"level 40 4 0", fen + "w KQkq - 2 8", "time 6000"}, 0, 0},  // 181 a move
        // The last move of the session: the clock less its reserve, the
        // stretching included.
        {{"level 40 4 0", fen + "w KQkq - 2 40", "time 3000"}, 2000, 2000},
        // GUIs report the clock before the opponent's move: the budget is
        // that of the engine's move, the last of the session or the first
        // of the next.
        {{"level 40 0:30 0", fen + "b KQkq - 2 39", "force", "time 885", "g8f6"}, 590, 590},
        {{"level 40 0:30 0", fen + "b KQkq - 2 39", "force", "time 326", "g8f6"}, 218, 218},
        {{"level 40 0:30 0", fen + "b KQkq - 2 39", "force", "time 280", "g8f6"}, 180, 180},
        {{"level 40 0:30 0", fen + "b KQkq - 2 40", "force", "time 2999", "g8f6"}, 0, 0},
        // Sudden death, with and without increment.
        {{"level 0 5 0", "new", "time 30000"}, 1000, 2000},
        {{"level 0 5 0", "new", "time 3000"}, 100, 200},
        {{"level 0 2 1", "new", "time 12000"}, 475, 950},
        {{"level 0 2 1", "new", "time 300"}, 85, 170},
        {{"level 0 2 1", "new", "time 120"}, 70, 70},
        {{"level 40 1 2", "new", "time 600"}, 165, 330},
        // "st" is kept as set, and a set-up brings the default back.
        {{"st 2"}, 200, 195},
        {{"st 2", "time 200"}, 200, 195},  // xboard reports the move's seconds under "st"
        {{"level 0 2 1", "st 2", "time 200"}, 200, 195},
        {{"st 2", "level 0 2 1", "time 12000"}, 475, 950},
        {{"st 2", "new"}, 750, 1500},
        {{"st 2", fen + "w KQkq - 2 8"}, 750, 1500},
        {{"st 2", "deb"}, 750, 1500},
    };
    for (const Case& c : cases) {
        LoopState state;
        timeControl = TimeControl{};
        Line(state, "new");
        std::string all;
        for (const std::string& line : c.lines) {
            Line(state, line);
            all += line + "; ";
        }
        SetBudgetForMove(MoveNumber());  // the engine's move comes
        EXPECT_EQ(timePerMove, c.budget) << all;
        SetSearchLimits(pos.gamePly);
        EXPECT_EQ(searchLimit, c.limit) << all;
    }
    timeControl = TimeControl{};
}

// The cap of a budget from the clock, as both protocols set it (UCI's
// movestogo is the moves to go): a tenth of the clock, at least half a
// second, is kept; on the last move before a control, where the share is
// the whole clock, a third of it and at least a second.
TEST(CommandLoop, ClockReserve) {
    struct Case {
        int clock, increment, movesToGo, budget;
    };
    const Case cases[] = {
        {3000, 0, 1, 2000}, {326, 0, 1, 218}, {280, 0, 1, 180},  {120, 0, 1, 0},
        {300, 100, 1, 200},  // the increment does not eat into the second kept
        {6000, 0, 2, 3000}, {500, 0, 2, 250}, {400, 100, 0, 88}, {40, 100, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeForMove(c.clock, c.increment, c.movesToGo), c.budget)
            << c.clock << " " << c.increment << " " << c.movesToGo;
    }
    ResetBudget();
}

TEST(CommandLoop, TimeAllocation) {
    struct Case {
        bool black;
        const char* setup;
        const char* command;
        int budget;
    };
    // The budget is capped at the clock less a tenth of it (at least 50).
    const Case cases[] = {
        {false, "", "time 30000", 750},
        {false, "", "time 400000", 10000},
        {false, "", "time 9999", 0},  // t = 249
        {false, "", "time 10000", 250},
        {false, "", "time 160000", 4000},
        {false, "", "time 160040", 4001},
        {false, "", "time 999999999999", 2147483647 / 40},
        {true, "", "time 4100", 0},        // m = 41 before black's first move
        {false, "force", "time 6000", 0},  // 20 half-moves: m = 30, t = 200
        {false, "", "st 3", 300},
        {false, "", "st 0", 500},
        {false, "", "st -5", 500},
        {false, "", "st", 500},
        {false, "", "st 99999999999", 2147483647},
        {false, "", "st 2x", 200},
    };
    timeControl = TimeControl{};  // no "level": the 40-move control
    for (const Case& c : cases) {
        LoopState state;
        state.blackMode = c.black;
        Line(state, "new");
        if (std::strcmp(c.setup, "force") == 0) {
            Line(state, "force");
            const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
            for (int i = 0; i < 20; i++) Line(state, moves[i % 4]);
            ASSERT_EQ(pos.gamePly, 20);
        }
        Line(state, c.command);
        EXPECT_EQ(timePerMove, c.budget) << c.command;
    }
    // The last move before the control gets at most the clock less a third
    // of it, and at least a second is kept.
    LoopState state;
    Line(state, "new");
    Line(state, "force");
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 78; i++) Line(state, moves[i % 4]);
    Line(state, "time 3000");
    EXPECT_EQ(timePerMove, 2000);
    Line(state, "time 300");
    EXPECT_EQ(timePerMove, 200);
    Line(state, "time 40");
    EXPECT_EQ(timePerMove, 0);
}

TEST(CommandLoop, UndoRedoAndForce) {
    LoopState state;
    Line(state, "new");
    Line(state, "force");
    Line(state, "e2e4");
    Line(state, "e7e5");
    uint64_t after = pos.hashKey;
    Line(state, "undo");
    Line(state, "undo");
    EXPECT_EQ(pos.gamePly, 0);
    Line(state, "undo");  // nothing left to take back
    EXPECT_EQ(pos.gamePly, 0);
    Line(state, "e2e5");  // parses as a move but is illegal: the kept moves survive
    Line(state, "a1a1");
    Line(state, "redo");
    Line(state, "redo");
    EXPECT_EQ(pos.gamePly, 2);
    EXPECT_EQ(pos.hashKey, after);
    Line(state, "redo");
    EXPECT_EQ(pos.gamePly, 2);
    // A new move after "undo" drops the kept moves.
    Line(state, "undo");
    Line(state, "d7d5");
    EXPECT_EQ(pos.gameMoves[0], 2u);
    Line(state, "redo");
    EXPECT_EQ(pos.gamePly, 2);
    EXPECT_EQ(Text(pos.gameMoves[2]), "d7d5");
    // "new" and "setboard" keep force mode, and quit ends the loop.
    Line(state, "setboard 4k3/8/8/8/8/8/8/4K3 b - -");
    EXPECT_EQ(pos.side, BLACK);
    EXPECT_TRUE(state.forceMode);
    EXPECT_FALSE(Line(state, "quit"));
    EXPECT_TRUE(Line(state, "   "));
}
