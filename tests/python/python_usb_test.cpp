// dacbench._usb, the module's USB build, end to end: python3 runs as a child
// process with the real libusb inside libvelquor.so, and its requests reach a
// board emulated with umockdev in this process.
#include "EmulatedBoard.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <numeric>

using namespace dacbench;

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

// The interpreter ends while daemon threads are inside the USB library's
// calls (here, finding that no board is there): the library must outlive
// them, or the process dies at its very end.
TEST_F(PythonUsb, ExitIsCleanWhileDaemonThreadsAreInsideBoardCalls)
{
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        const process::Result result = Python(R"(
import threading
board = dacbench.open('usb')
calling = threading.Event()
def poll():
    while True:
        try:
            board.status(0)
        except dacbench.BoardError:
            pass
        calling.set()
for _ in range(4):
    threading.Thread(target=poll, daemon=True).start()
calling.wait()
)");
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_EQ(result.err, "");
    }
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

// Boards on one rig, each chosen by its serial number from one Python
// process, beside the board the settings choose: each request reaches the
// board it was meant for, and only that one.
TEST_F(PythonUsb, EachBoardChosenByItsSerialNumber)
{
    usbtest::EmulatedBoard &first = g_bus->Plug({.serial = "A7"});
    usbtest::EmulatedBoard &second = g_bus->Plug({.serial = "B9"});
    const process::Result result = Python(R"(
b9, a7 = dacbench.open('usb', serial='B9'), dacbench.open('usb', serial='A7')
b9.start(1)
a7.stop(2)
dacbench.open('usb').start(0)  # the settings' board: the first by bus and port
print(b9, a7)
)");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out,
              "<dacbench.Board 'usb' serial='B9'> <dacbench.Board 'usb' serial='A7'>\n");
    const SeenRequest stop2{{0x40, 0xC6, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00}, {}};
    const SeenRequest start0{{0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {}};
    const SeenRequest start1{{0x40, 0xC6, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, {}};
    EXPECT_EQ(first.Seen(), (std::vector<SeenRequest>{stop2, start0}));
    EXPECT_EQ(second.Seen(), std::vector<SeenRequest>{start1});
}

// A board chosen by its serial number is driven from a process of its own:
// its transcript is kept there, and closed with the Board.
TEST_F(PythonUsb, ABoardChosenByItsSerialNumberRecordsItsTranscript)
{
    g_bus->Plug({.serial = "A7"});
    const process::Result result = Python(R"(
import csv, os, tempfile
path = os.path.join(tempfile.mkdtemp(), 'a7.csv')
with dacbench.open('usb', serial='A7', trace=path) as a7:
    a7.start(2)
with open(path, newline='') as file:
    rows = list(csv.DictReader(file))
print([(row['operation'], row['status']) for row in rows])
)");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "[('start on channel 2', '0')]\n");
}

// The serial number replaces only the settings' serial: the IDs stay those
// DACBENCH_BOARD gives, and a serial no such board has finds none.
TEST_F(PythonUsb, ASerialNumberIsLookedForAmongTheSettingsBoards)
{
    usbtest::EmulatedBoard &builtIn = g_bus->Plug({.serial = "B9"});
    usbtest::EmulatedBoard &other =
        g_bus->Plug({.vendorId = 0xBEEF, .productId = 0x42, .serial = "B9"});
    const process::Result result = Python(R"(
import os
os.environ['DACBENCH_BOARD'] = 'beef:42/A7'
dacbench.open('usb', serial='B9').stop(1)
try:
    dacbench.open('usb', serial='C3').stop(1)
except dacbench.BoardError as e:
    print(e)
)");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "stop on channel 1: 19: No such device\n");
    const SeenRequest stop1{{0x40, 0xC6, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}, {}};
    EXPECT_EQ(other.Seen(), std::vector<SeenRequest>{stop1});
    EXPECT_EQ(builtIn.Seen(), std::vector<SeenRequest>{});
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
