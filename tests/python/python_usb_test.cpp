// dacbench._usb, the module's USB build, end to end: python3 runs as a child
// process with the real libusb inside libvelquor.so, and its requests reach a
// board emulated with umockdev in this process.
#include "EmulatedBoard.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <numeric>

using usbtest::Reply;
using usbtest::SeenRequest;

namespace {

usbtest::EmulatedBus *g_bus = nullptr;

class PythonUsb : public testing::Test {
protected:
    usbtest::EmulatedBoard &PlugBoard()
    {
        return g_bus->Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);
    }
    void TearDown() override { g_bus->UnplugAll(); }

    // Runs `script` after `import dacbench` in the system's python3.
    static process::Result Python(const std::string &script)
    {
        return process::Run({PYTHON, "-c", "import dacbench\n" + script});
    }
};

TEST_F(PythonUsb, StatusReadReachesTheBoardAndReturnsItsAnswer)
{
    usbtest::EmulatedBoard &board = PlugBoard();
    std::vector<uint8_t> block(22);
    std::iota(block.begin(), block.end(), uint8_t{0});
    board.Script({Reply::Ack(block)});

    const process::Result result = Python("print(dacbench.open('usb').status(1).hex(' '))");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15\n");
    const SeenRequest expected{{0xC0, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00}, {}};
    EXPECT_EQ(board.Seen(), std::vector<SeenRequest>{expected});
}

TEST_F(PythonUsb, AStallIsABoardErrorWithItsErrno)
{
    usbtest::EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Status(-EPIPE)});

    const process::Result result = Python(R"(
import errno
try:
    dacbench.open('usb').start(2)
except OSError as e:
    print(type(e).__name__, e.errno == errno.EPIPE, e)
)");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "BoardError True start on channel 2: 32: Broken pipe\n");
    EXPECT_EQ(board.Seen().size(), 1u);
}

TEST_F(PythonUsb, NoBoardIsNoSuchDevice)
{
    const process::Result result = Python(R"(
try:
    dacbench.open('usb').set_tick(10000)
except dacbench.BoardError as e:
    print(e)
)");
    EXPECT_EQ(result.out, "tick: 19: No such device\n") << result.err;
}

// A test can drive the simulated board and the real one side by side: each
// request reaches its own board only.
TEST_F(PythonUsb, TheSimulatedBoardAndTheRealOneSideBySide)
{
    usbtest::EmulatedBoard &board = PlugBoard();
    const process::Result result = Python(R"(
sim, usb = dacbench.open('sim'), dacbench.open('usb')
sim.output_ramp(1, dacbench.RampRecord())
usb.stop(1)
print(sim.status(1)[:2].hex(' '))
)");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "01 03\n"); // channel 1, running and loaded: the stop went to USB
    const SeenRequest stop{{0x40, 0xC6, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}, {}};
    EXPECT_EQ(board.Seen(), std::vector<SeenRequest>{stop});
}

} // namespace

int main(int argc, char **argv)
{
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    testing::InitGoogleTest(&argc, argv);
    setenv("PYTHONPATH", DACBENCH_PYTHONPATH, 1);
    setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    usbtest::EmulatedBus bus;
    g_bus = &bus;
    const int result = RUN_ALL_TESTS();
    g_bus = nullptr;
    return result;
}
