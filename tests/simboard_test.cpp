// The simulated board.
#include "SimBoard.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SimBoard, Placeholder)
{
    sim::SimBoard board;
    EXPECT_EQ(board.Divisor(), 400);
}

} // namespace
