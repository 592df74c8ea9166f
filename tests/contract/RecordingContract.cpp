// The contract of the two calls on the recording board library, the tests'
// stand-in for the others.
#include "BoardContract.h"
#include "C6Protocol.h"
#include "RecordingBoard.h"

#include <gtest/gtest.h>

using namespace dacbench;

TEST(BoardContract, TheRecordingBoardsLibraryKeepsIt)
{
    recording::Reset();
    recording::SetDefaultAnswer({.bytes = std::vector<std::uint8_t>(c6::kStatusBlockSize, 0x5A)});
    contract::ExpectTheContract({.reached = [] { return recording::Calls().size(); }});
    EXPECT_EQ(recording::Overlaps(), 0u);
}
