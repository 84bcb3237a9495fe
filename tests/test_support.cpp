#include "test_support.h"

#include <gtest/gtest.h>

#include "genmov.h"
#include "utils.h"

void SetPosition(const char* fen) {
    ASSERT_TRUE(SetUpPosition(fen)) << fen;
    CheckPosition();
}
