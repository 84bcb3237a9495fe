// The developer tools, run as programs.
#include <gtest/gtest.h>

#include <string>
#include "engine_process.h"


TEST(PerftTool, DivideListsEveryRootMoveThenTheTotal) {
    std::string out;
    ASSERT_EQ(RunCommand(std::string(BUILD_DIR) + "/perft \"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/"
                  "PPPBBPPP/R3K2R w KQkq -\" 2 --divide", out), 0);
    int lines = 0;
    long long sum = 0;
    size_t start = 0, nl;
    std::string last;
    while ((nl = out.find('\n', start)) != std::string::npos) {
        std::string line = out.substr(start, nl - start);
        start = nl + 1;
        if (line.rfind("nodes ", 0) == 0) {
            last = line;
            continue;
        }
        lines++;
        sum += std::stoll(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(lines, 48);
    EXPECT_EQ(sum, 2039);
    EXPECT_EQ(last.rfind("nodes 2039 ms ", 0), 0u) << last;
    EXPECT_NE(out.find("e1g1 "), std::string::npos);
}

TEST(PerftTool, RejectedFenExitsWithOne) {
    std::string out;
    EXPECT_EQ(RunCommand(std::string(BUILD_DIR) + "/perft \"8/8/8 w\" 3", out), 1);
    EXPECT_EQ(out, "");
}
