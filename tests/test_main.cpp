#include <gtest/gtest.h>

#include "utils.h"

// The tables, keys and start position are built once per test program, as
// the engine does at start-up.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    InitAllVar();
    InitNewGame();
    return RUN_ALL_TESTS();
}
