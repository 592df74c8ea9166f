// The contract of the two calls on the simulated board's library (the
// test's own board: tests/CMakeLists.txt).
#include "BoardContract.h"

#include <gtest/gtest.h>

TEST(BoardContract, TheSimulatedBoardsLibraryKeepsIt) { contract::ExpectTheContract({}); }
