// dacctl as built for the real board, end to end: the executable runs as a
// child process with the real libusb inside libvelquor.so, and its request
// reaches a board emulated with umockdev in this process.
#include "EmulatedBoard.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

using usbtest::Reply;
using usbtest::SeenRequest;

namespace {

usbtest::EmulatedBus *g_bus = nullptr;

class DacctlUsb : public testing::Test {
protected:
    usbtest::EmulatedBoard &PlugBoard()
    {
        return g_bus->Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);
    }
    void TearDown() override { g_bus->UnplugAll(); }
};

TEST_F(DacctlUsb, StatusReadReachesTheBoardAndPrintsItsAnswer)
{
    usbtest::EmulatedBoard &board = PlugBoard();
    std::vector<uint8_t> block(22);
    std::iota(block.begin(), block.end(), uint8_t{0});
    board.Script({Reply::Ack(block)});

    const process::Result result = process::Run({DACCTL, "status", "1"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15\n");
    const SeenRequest expected{{0xC0, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00}, {}};
    EXPECT_EQ(board.Seen(), std::vector<SeenRequest>{expected});
}

TEST_F(DacctlUsb, AStallIsReportedWithTheSystemsText)
{
    usbtest::EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Status(-EPIPE)});

    const process::Result result = process::Run({DACCTL, "start", "2"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "dacctl: start on channel 2: 32: Broken pipe\n");
    EXPECT_EQ(board.Seen().size(), 1u);
}

TEST_F(DacctlUsb, NoBoardIsNoSuchDevice)
{
    const process::Result result = process::Run({DACCTL, "tick", "10000"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "dacctl: tick: 19: No such device\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    testing::InitGoogleTest(&argc, argv);
    usbtest::EmulatedBus bus;
    g_bus = &bus;
    const int result = RUN_ALL_TESTS();
    g_bus = nullptr;
    return result;
}
