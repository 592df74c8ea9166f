// The contract of the two calls on the USB board's library, the real libusb
// inside it, against the board emulated with umockdev.
#include "BoardContract.h"
#include "C6Protocol.h"
#include "EmulatedTestMain.h"

#include <gtest/gtest.h>

using namespace dacbench;

TEST(BoardContract, TheUsbBoardsLibraryKeepsIt)
{
    usbtest::EmulatedBoard &board = usbtest::TheBus().Plug({.strict = true});
    const std::vector<std::uint8_t> block(c6::kStatusBlockSize, 0x5A);
    contract::ExpectTheContract(
        {.reached = [&] { return board.Seen().size(); },
         .answerReads =
             [&](int reads) {
                 board.Script(std::vector<usbtest::Reply>(static_cast<std::size_t>(reads),
                                                          usbtest::Reply::Ack(block)));
             }});
    EXPECT_EQ(board.StalledUnscripted(), 0);
}
