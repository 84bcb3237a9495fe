// The developer tools, run as programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

// Runs perft at depth 2 and checks the divide two ways: 48 root moves, whose separate counts must
// add up to the 2039 of the closing line.
TEST(PerftTool, DivideListsEveryRootMoveThenTheTotal) {
    std::string out;
    ASSERT_EQ(RunCommand(std::string(BUILD_DIR) + "/perft \"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/"
                                                  "PPPBBPPP/R3K2R w KQkq -\" 2 --divide",
                         out),
              0);
    int lines = 0;
    long long sum = 0;
    size_t start = 0, nl;
    std::string last;
    // Only text ended by a newline counts as a line; an unterminated tail would be left unread.
    while ((nl = out.find('\n', start)) != std::string::npos) {
        std::string line = out.substr(start, nl - start);
        start = nl + 1;
        // The total is kept apart: added in, it would make 49 lines and double the sum to 4078.
        if (line.rfind("nodes ", 0) == 0) {
            last = line;
            continue;
        }
        lines++;
        // The count follows the first space, so "a2a3 14" adds 14.
        sum += std::stoll(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(lines, 48);
    EXPECT_EQ(sum, 2039);
    // The time after "ms" differs from run to run, so only the text before it is compared.
    EXPECT_EQ(last.rfind("nodes 2039 ms ", 0), 0u) << last;
    EXPECT_NE(out.find("e1g1 "), std::string::npos);
}

// A Chess960 position in Shredder-FEN: the divide as Stockfish's "go perft
// 2" with UCI_Chess960 on gives it, castling as the king taking its rook.
TEST(PerftTool, Chess960DivideAsStockfishGivesIt) {
    std::string out;
    ASSERT_EQ(RunCommand(std::string(BUILD_DIR) +
                             "/perft \"rk5r/p6p/8/8/8/8/P6P/RK5R w HAha - 0 1\" 2 --divide --chess960",
                         out),
              0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nodes ", 0) != 0) lines.push_back(line);
    // Sorted, so the test does not depend on the order in which perft lists the moves.
    std::sort(lines.begin(), lines.end());
    // b1h1 is the castling, king b1 taking rook h1; the fourteen counts add up to 186.
    EXPECT_EQ(lines, (std::vector<std::string>{"a2a3 14", "a2a4 14", "b1a1 13", "b1b2 14", "b1c1 14",
                                               "b1c2 14", "b1h1 13", "h1c1 10", "h1d1 13", "h1e1 13",
                                               "h1f1 13", "h1g1 13", "h2h3 14", "h2h4 14"}));
    EXPECT_NE(out.find("\nnodes 186 ms "), std::string::npos) << out;
}

TEST(PerftTool, RejectedFenExitsWithOne) {
    std::string out;
    EXPECT_EQ(RunCommand(std::string(BUILD_DIR) + "/perft \"8/8/8 w\" 3", out), 1);
    EXPECT_EQ(out, "");
}

// Splits output without the newlines; a final newline adds no empty entry, and empty output gives
// an empty vector.
static std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(BenchCommand, TheEngineEndsWithTheBenchTotalAndItsSpeed) {
    std::string toolOut, engineOut;
    ASSERT_EQ(RunCommand(std::string(BUILD_DIR) + "/bench-compat 4", toolOut), 0);
    ASSERT_EQ(RunCommand(std::string(ENGINE_COMPAT_BINARY) + " bench 4 </dev/null", engineOut), 0);
    std::vector<std::string> tool = Lines(toolOut), engine = Lines(engineOut);
    ASSERT_FALSE(tool.empty());
    // Equal sizes, neither empty, are settled before back() and pop_back() below rely on them.
    ASSERT_EQ(engine.size(), tool.size());
    // "nodes N ms M nps R" from the tool, "N nodes R nps" from the engine.
    std::istringstream last(tool.back());
    std::string word, total;
    last >> word >> total;
    // regex_match must cover the whole line, so the engine's node total has to equal the tool's
    // while the speed may be any number.
    EXPECT_TRUE(std::regex_match(engine.back(), std::regex(total + " nodes [0-9]+ nps")))
        << engine.back();
    // The same positions and results come first, and no protocol line.
    tool.pop_back();
    engine.pop_back();
    EXPECT_EQ(engine, tool);
}

TEST(BenchCommand, DefaultDepthIsTheSignatureDepth) {
    std::string out;
    ASSERT_EQ(RunCommand(std::string(ENGINE_COMPAT_BINARY) + " bench </dev/null", out), 0);
    // Thirteen characters reach just past the depth, here 7.
    EXPECT_EQ(Lines(out).front().substr(0, 13), " 1 depth  7 m");
    // Depth 1 is refused with exit status 2.
    EXPECT_EQ(RunCommand(std::string(ENGINE_COMPAT_BINARY) + " bench 1 </dev/null", out), 2);
}
