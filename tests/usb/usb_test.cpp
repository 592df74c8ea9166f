// The USB device library (libvelquor.so) as the window uses it, with the real
// libusb underneath, talking to a board emulated with umockdev. Each test is a
// conversation: the requests the library sends, the setup packets and data
// that reach the board, the board's replies, and the status the caller gets.
#include "EmulatedBoard.h"
#include "velquor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <ostream>
#include <vector>

using usbtest::EmulatedBoard;
using usbtest::Reply;
using usbtest::SeenRequest;
using Bytes = std::vector<uint8_t>;
using Setup = std::array<uint8_t, 8>;

namespace {

constexpr uint32_t kBoard = 0xFFFFFFFDu; // the selector that means "the attached board"
constexpr uint16_t kVendorId = VELQUOR_USB_VENDOR_ID;
constexpr uint16_t kProductId = VELQUOR_USB_PRODUCT_ID;
constexpr auto kTimeout = std::chrono::milliseconds(VELQUOR_USB_TIMEOUT_MS);
constexpr uint8_t kC6 = 0xC6;

usbtest::EmulatedBus *g_bus = nullptr;

class UsbBoard : public testing::Test {
protected:
    usbtest::EmulatedBus &Bus() { return *g_bus; }
    EmulatedBoard &PlugBoard() { return Bus().Plug(kVendorId, kProductId); }
    // Every test starts with an empty bus, whatever the library still holds.
    void TearDown() override { Bus().UnplugAll(); }
};

uint32_t Write(uint16_t value, uint16_t index, const Bytes &data)
{
    return GenericVendorWrite(kBoard, kC6, value, index, static_cast<uint32_t>(data.size()),
                              data.empty() ? nullptr : data.data());
}

Bytes Iota(std::size_t n)
{
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// ---- Conversations with an attached board ----------------------------------

struct Conversation {
    const char *name;
    bool read = false;          // GenericVendorRead; else GenericVendorWrite
    uint16_t value = 0;
    uint16_t index = 0;
    Bytes out;                  // write: the data stage sent
    uint32_t asked = 0;         // read: the count asked for
    Reply reply = Reply::Ack(); // how the board answers
    uint32_t status = 0;        // what the caller gets
    bool reaches = true;        // whether the request reaches the board at all
    Setup setup{};              // the setup packet that reaches the board
    Bytes in;                   // read: the bytes (and count) the caller gets
};

const Bytes kRamp = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};

const Conversation kConversations[] = {
    {.name = "RampWriteCarriesItsDataStage", .value = 1, .index = 2, .out = kRamp,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x02, 0x00, 0x09, 0x00}},
    {.name = "StartHasNoDataStage", .value = 1,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "TickSendsValueAndIndexWhole", .value = 0x8000, .index = 400,
     .setup = {0x40, 0xC6, 0x00, 0x80, 0x90, 0x01, 0x00, 0x00}},
    // 4,096 bytes: the most that libusb on Linux carries in one control
    // transfer; one more is refused before anything reaches the board.
    {.name = "LargestWriteGoesOutWhole", .out = Iota(4096),
     .setup = {0x40, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
    {.name = "LargestReadComesBackWhole", .read = true, .asked = 4096,
     .reply = Reply::Ack(Iota(4096)),
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .in = Iota(4096)},
    {.name = "WriteOfOneMoreIsRefusedBeforeTheBoard", .out = Iota(4097), .status = EINVAL,
     .reaches = false},
    {.name = "ReadOfOneMoreIsRefusedBeforeTheBoard", .read = true, .asked = 4097,
     .status = EINVAL, .reaches = false},
    {.name = "StatusReadReturnsTheBoardsBytes", .read = true, .index = 1, .asked = 22,
     .reply = Reply::Ack(Iota(22)),
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00}, .in = Iota(22)},
    {.name = "ShortAnswerGivesItsCount", .read = true, .index = 2, .asked = 22,
     .reply = Reply::Ack({0xDE, 0xAD, 0xBE}),
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x02, 0x00, 0x16, 0x00}, .in = {0xDE, 0xAD, 0xBE}},
    {.name = "ReadOfNothingHasNoDataStage", .read = true,
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},

    // The board failing each way it can, and the status the caller sees.
    {.name = "StalledWriteIsBrokenPipe", .value = 7, .out = {0x01},
     .reply = Reply::Status(-EPIPE), .status = EPIPE,
     .setup = {0x40, 0xC6, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00}},
    {.name = "StalledReadIsBrokenPipe", .read = true, .index = 3, .asked = 22,
     .reply = Reply::Status(-EPIPE), .status = EPIPE,
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x03, 0x00, 0x16, 0x00}},
    {.name = "BabbleIsOverflow", .read = true, .asked = 4, .reply = Reply::Status(-EOVERFLOW),
     .status = EOVERFLOW, .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}},
    {.name = "ProtocolErrorIsIoError", .index = 1, .out = kRamp, .reply = Reply::Status(-EPROTO),
     .status = EIO, .setup = {0x40, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00}},
    {.name = "CrcErrorIsIoError", .read = true, .asked = 22, .reply = Reply::Status(-EILSEQ),
     .status = EIO, .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00}},
    {.name = "SilentBoardIsTimedOut", .value = 1, .reply = Reply::Silence(), .status = ETIMEDOUT,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "BoardGoneDuringTheRequestIsNoSuchDevice", .value = 1,
     .reply = Reply::Status(-ESHUTDOWN), .status = ENODEV,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "BoardGoneBeforeTheRequestIsNoSuchDevice", .value = 1, .reply = Reply::Vanish(),
     .status = ENODEV, .reaches = false},
};

void PrintTo(const Conversation &c, std::ostream *os) { *os << c.name; }

class UsbConversation : public UsbBoard, public testing::WithParamInterface<Conversation> {};

TEST_P(UsbConversation, ReachesTheBoardAndAnswers)
{
    const Conversation &c = GetParam();
    EmulatedBoard &board = PlugBoard();
    board.Script({c.reply});

    uint32_t status = 0;
    Bytes got;
    if (c.read) {
        // A buffer larger than asked: the library must not write past the count.
        Bytes buffer(c.asked + 8, 0xA5);
        uint32_t count = c.asked;
        status = GenericVendorRead(kBoard, kC6, c.value, c.index, &count,
                                   c.asked ? buffer.data() : nullptr);
        if (status == 0) {
            ASSERT_LE(count, c.asked);
            got.assign(buffer.begin(), buffer.begin() + count);
            EXPECT_EQ(Bytes(buffer.begin() + c.asked, buffer.end()), Bytes(8, 0xA5));
        }
    } else {
        status = Write(c.value, c.index, c.out);
    }

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(got, c.in);
    const auto seen = c.reaches ? std::vector<SeenRequest>{{c.setup, c.out}}
                                : std::vector<SeenRequest>{};
    EXPECT_EQ(board.Seen(), seen);
}

INSTANTIATE_TEST_SUITE_P(, UsbConversation, testing::ValuesIn(kConversations),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Requests refused before anything reaches USB ---------------------------

struct Refusal {
    const char *name;
    std::function<uint32_t()> call;
    uint32_t status;
};

const Bytes kTooLong(0x10000, 0x55);
uint8_t g_readBuffer[0x10000];

const Refusal kRefusals[] = {
    {"WriteToAnotherSelector", [] { return GenericVendorWrite(0, kC6, 1, 0, 0, nullptr); }, ENODEV},
    {"WriteToSelectorMinusOne",
     [] { return GenericVendorWrite(0xFFFFFFFFu, kC6, 1, 0, 0, nullptr); }, ENODEV},
    {"ReadFromAnotherSelector",
     [] {
         uint32_t count = 22;
         return GenericVendorRead(1, kC6, 0, 0, &count, g_readBuffer);
     },
     ENODEV},
    {"WriteAboveOneTransfer",
     [] { return GenericVendorWrite(kBoard, kC6, 0, 0, 0x10000, kTooLong.data()); }, EINVAL},
    {"WriteOfAllBits",
     [] { return GenericVendorWrite(kBoard, kC6, 0, 0, 0xFFFFFFFFu, kTooLong.data()); }, EINVAL},
    {"ReadAboveOneTransfer",
     [] {
         uint32_t count = 0x10000;
         return GenericVendorRead(kBoard, kC6, 0, 0, &count, g_readBuffer);
     },
     EINVAL},
    {"WriteOfBytesWithoutBuffer", [] { return GenericVendorWrite(kBoard, kC6, 0, 0, 9, nullptr); },
     EINVAL},
    {"ReadWithoutCount", [] { return GenericVendorRead(kBoard, kC6, 0, 0, nullptr, g_readBuffer); },
     EINVAL},
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class UsbRefusal : public UsbBoard, public testing::WithParamInterface<Refusal> {};

TEST_P(UsbRefusal, NeverReachesTheBoard)
{
    EmulatedBoard &board = PlugBoard();
    EXPECT_EQ(GetParam().call(), GetParam().status);
    EXPECT_EQ(board.Opens(), 0);
    EXPECT_TRUE(board.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(, UsbRefusal, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Finding the board, losing it, finding it again ------------------------

TEST_F(UsbBoard, NoBoardIsNoSuchDevice)
{
    uint32_t count = 22;
    uint8_t buffer[22];
    EXPECT_EQ(Write(1, 0, {}), uint32_t{ENODEV});
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, 0, 0, &count, buffer), uint32_t{ENODEV});
}

TEST_F(UsbBoard, DeviceWithOtherIdsIsNotTheBoard)
{
    EmulatedBoard &other = Bus().Plug(kVendorId, static_cast<uint16_t>(kProductId + 1));
    EXPECT_EQ(Write(1, 0, {}), uint32_t{ENODEV});
    EXPECT_EQ(other.Opens(), 0);
}

TEST_F(UsbBoard, HandleIsOpenedOnceAndKept)
{
    EmulatedBoard &board = PlugBoard();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(1, static_cast<uint16_t>(i), {}), 0u);
    EXPECT_EQ(board.Seen().size(), 3u);
    EXPECT_EQ(board.Opens(), 1);
}

TEST_F(UsbBoard, TwoBoardsTheFirstFoundAnswersEveryRequest)
{
    EmulatedBoard &a = PlugBoard();
    EmulatedBoard &b = PlugBoard();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(1, 0, {}), 0u);
    const std::size_t seenA = a.Seen().size();
    const std::size_t seenB = b.Seen().size();
    EXPECT_TRUE((seenA == 3 && seenB == 0) || (seenA == 0 && seenB == 3))
        << "a saw " << seenA << ", b saw " << seenB;
}

TEST_F(UsbBoard, SilentBoardTimesOutAndTheNextRequestWorks)
{
    EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Silence()});
    uint8_t buffer[22];
    uint32_t count = sizeof buffer;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, 0, 0, &count, buffer), uint32_t{ETIMEDOUT});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 10 * kTimeout) << "the call must come back after its timeout";
    EXPECT_EQ(board.Cancels(), 1) << "the request is cancelled, not left in flight";

    EXPECT_EQ(Write(2, 0, {}), 0u);
    EXPECT_EQ(board.Seen().size(), 2u);
    EXPECT_EQ(board.Opens(), 1);
}

TEST_F(UsbBoard, UnplugIsNoSuchDeviceAndReplugWorksAgain)
{
    EmulatedBoard &first = PlugBoard();
    ASSERT_EQ(Write(1, 0, {}), 0u);

    Bus().Unplug(first);
    EXPECT_EQ(Write(1, 1, {}), uint32_t{ENODEV});
    EXPECT_EQ(Write(1, 2, {}), uint32_t{ENODEV});

    EmulatedBoard &second = PlugBoard();
    EXPECT_EQ(Write(1, 3, {}), 0u);
    EXPECT_EQ(Write(1, 4, {}), 0u);
    EXPECT_EQ(first.Seen().size(), 1u);
    ASSERT_EQ(second.Seen().size(), 2u);
    EXPECT_EQ(second.Seen()[0].setup[4], 3);
    EXPECT_EQ(second.Opens(), 1);
}

TEST_F(UsbBoard, FirstRequestAfterAReplugAlreadyWorks)
{
    EmulatedBoard &first = PlugBoard();
    ASSERT_EQ(Write(1, 0, {}), 0u);
    Bus().Unplug(first);
    EmulatedBoard &second = PlugBoard();

    EXPECT_EQ(Write(1, 1, {}), 0u);
    EXPECT_EQ(second.Seen().size(), 1u);
}

// A request goes out at most once. The board took this one and then dropped
// off the bus: sending it again to the board found afresh would run "Output
// ramp now" or a raw write twice.
TEST_F(UsbBoard, RequestTheBoardTookBeforeDroppingOffIsNotSentAgain)
{
    EmulatedBoard &board = PlugBoard();
    ASSERT_EQ(Write(1, 0, {}), 0u); // the handle is kept from here on
    board.Script({Reply::Status(-ENODEV)});

    EXPECT_EQ(Write(1, 1, kRamp), uint32_t{ENODEV});
    EXPECT_EQ(board.Seen().size(), 2u) << "the second request reached the board once";

    EXPECT_EQ(Write(1, 2, {}), 0u) << "the next request finds the board again";
    EXPECT_EQ(board.Seen().size(), 3u);
}

TEST_F(UsbBoard, BoardLostMidRequestIsFoundAgainByTheNextRequest)
{
    EmulatedBoard &board = PlugBoard();
    // The submission fails as after a disconnect, while the board is still
    // listed (it re-enumerated at once): nothing is retried within the first
    // request, as it had no handle from before.
    board.Script({Reply::Vanish()});
    EXPECT_EQ(Write(1, 0, {}), uint32_t{ENODEV});
    EXPECT_EQ(Write(1, 1, {}), 0u);
    EXPECT_EQ(board.Opens(), 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Before gtest takes its flags out of argv: the re-executed test keeps them.
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    testing::InitGoogleTest(&argc, argv);
    usbtest::EmulatedBus bus;
    g_bus = &bus;
    const int result = RUN_ALL_TESTS();
    g_bus = nullptr;
    return result;
}
