// The USB device library (libvelquor.so) as the window uses it, with the real
// libusb underneath, talking to a board emulated with umockdev. Each test is a
// conversation: the requests the library sends, the setup packets and data
// that reach the board, the board's replies, and the status the caller gets.
// Then which board answers: the settings and where they come from, several
// boards, and boards that go and come back.
//
// Every case runs in a process of its own, with board settings of its own
// (SettingsFolder.h), since the library reads them once, at the first
// request.
#include "BoardSettings.h"
#include "EmulatedTestMain.h"
#include "SettingsFolder.h"
#include "velquor.h"

#if defined(DACBENCH_BOARD_NAME) // built with the window
#include "BoardName.h"
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <ostream>
#include <vector>

using namespace dacbench;
using namespace dacbench::app;

using usbtest::EmulatedBoard;
using usbtest::PlugOptions;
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

class UsbBoard : public testing::Test {
protected:
    usbtest::EmulatedBus &Bus() { return usbtest::TheBus(); }
    usbtest::SettingsFolder &Settings() { return usbtest::TheSettings(); }
    // A strict board: a request its test did not script is stalled, so that
    // no conversation passes on a request it did not expect.
    EmulatedBoard &PlugBoard()
    {
        return Bus().Plug({.vendorId = kVendorId, .productId = kProductId, .strict = true});
    }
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
    bool read = false; // GenericVendorRead; else GenericVendorWrite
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
    {.name = "RampWriteCarriesItsDataStage",
     .value = 1,
     .index = 2,
     .out = kRamp,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x02, 0x00, 0x09, 0x00}},
    {.name = "StartHasNoDataStage",
     .value = 1,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "TickSendsValueAndIndexWhole",
     .value = 0x8000,
     .index = 400,
     .setup = {0x40, 0xC6, 0x00, 0x80, 0x90, 0x01, 0x00, 0x00}},
    // 4,096 bytes: the most that libusb on Linux carries in one control
    // transfer; one more is refused before anything reaches the board.
    {.name = "LargestWriteGoesOutWhole",
     .out = Iota(4096),
     .setup = {0x40, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
    {.name = "LargestReadComesBackWhole",
     .read = true,
     .asked = 4096,
     .reply = Reply::Ack(Iota(4096)),
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10},
     .in = Iota(4096)},
    {.name = "WriteOfOneMoreIsRefusedBeforeTheBoard",
     .out = Iota(4097),
     .status = EINVAL,
     .reaches = false},
    {.name = "ReadOfOneMoreIsRefusedBeforeTheBoard",
     .read = true,
     .asked = 4097,
     .status = EINVAL,
     .reaches = false},
    {.name = "StatusReadReturnsTheBoardsBytes",
     .read = true,
     .index = 1,
     .asked = 22,
     .reply = Reply::Ack(Iota(22)),
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00},
     .in = Iota(22)},
    {.name = "ShortAnswerGivesItsCount",
     .read = true,
     .index = 2,
     .asked = 22,
     .reply = Reply::Ack({0xDE, 0xAD, 0xBE}),
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x02, 0x00, 0x16, 0x00},
     .in = {0xDE, 0xAD, 0xBE}},
    {.name = "ReadOfNothingHasNoDataStage",
     .read = true,
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},

    // The board failing each way it can, and the status the caller sees.
    {.name = "StalledWriteIsBrokenPipe",
     .value = 7,
     .out = {0x01},
     .reply = Reply::Status(-EPIPE),
     .status = EPIPE,
     .setup = {0x40, 0xC6, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00}},
    {.name = "StalledReadIsBrokenPipe",
     .read = true,
     .index = 3,
     .asked = 22,
     .reply = Reply::Status(-EPIPE),
     .status = EPIPE,
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x03, 0x00, 0x16, 0x00}},
    {.name = "BabbleIsOverflow",
     .read = true,
     .asked = 4,
     .reply = Reply::Status(-EOVERFLOW),
     .status = EOVERFLOW,
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}},
    {.name = "ProtocolErrorIsIoError",
     .index = 1,
     .out = kRamp,
     .reply = Reply::Status(-EPROTO),
     .status = EIO,
     .setup = {0x40, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00}},
    {.name = "CrcErrorIsIoError",
     .read = true,
     .asked = 22,
     .reply = Reply::Status(-EILSEQ),
     .status = EIO,
     .setup = {0xC0, 0xC6, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00}},
    {.name = "SilentBoardIsTimedOut",
     .value = 1,
     .reply = Reply::Silence(),
     .status = ETIMEDOUT,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "BoardGoneDuringTheRequestIsNoSuchDevice",
     .value = 1,
     .reply = Reply::Status(-ESHUTDOWN),
     .status = ENODEV,
     .setup = {0x40, 0xC6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {.name = "BoardGoneBeforeTheRequestIsNoSuchDevice",
     .value = 1,
     .reply = Reply::Vanish(),
     .status = ENODEV,
     .reaches = false},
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
    const auto seen =
        c.reaches ? std::vector<SeenRequest>{{c.setup, c.out}} : std::vector<SeenRequest>{};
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

// The emulated board of these tests is strict: what a test did not script is
// stalled, so that no test passes on a request it did not expect.
TEST_F(UsbBoard, AnUnscriptedRequestIsStalled)
{
    EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Ack()});
    EXPECT_EQ(Write(1, 0, {}), 0u);
    EXPECT_EQ(Write(1, 1, {}), uint32_t{EPIPE});
    EXPECT_EQ(board.StalledUnscripted(), 1);
}

TEST_F(UsbBoard, HandleIsOpenedOnceAndKept)
{
    EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Ack(), Reply::Ack(), Reply::Ack()});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(1, static_cast<uint16_t>(i), {}), 0u);
    EXPECT_EQ(board.Seen().size(), 3u);
    EXPECT_EQ(board.Opens(), 1);
}

TEST_F(UsbBoard, SilentBoardTimesOutAndTheNextRequestWorks)
{
    EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Silence(), Reply::Ack()});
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
    first.Script({Reply::Ack()});
    ASSERT_EQ(Write(1, 0, {}), 0u);

    Bus().Unplug(first);
    EXPECT_EQ(Write(1, 1, {}), uint32_t{ENODEV});
    EXPECT_EQ(Write(1, 2, {}), uint32_t{ENODEV});

    EmulatedBoard &second = PlugBoard();
    second.Script({Reply::Ack(), Reply::Ack()});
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
    first.Script({Reply::Ack()});
    ASSERT_EQ(Write(1, 0, {}), 0u);
    Bus().Unplug(first);
    EmulatedBoard &second = PlugBoard();
    second.Script({Reply::Ack()});

    EXPECT_EQ(Write(1, 1, {}), 0u);
    EXPECT_EQ(second.Seen().size(), 1u);
}

// A request goes out at most once. The board took this one and then dropped
// off the bus: sending it again to the board found afresh would run "Output
// ramp now" or a raw write twice.
TEST_F(UsbBoard, RequestTheBoardTookBeforeDroppingOffIsNotSentAgain)
{
    EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Ack(), Reply::Status(-ENODEV), Reply::Ack()});
    ASSERT_EQ(Write(1, 0, {}), 0u); // the handle is kept from here on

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
    board.Script({Reply::Vanish(), Reply::Ack()});
    EXPECT_EQ(Write(1, 0, {}), uint32_t{ENODEV});
    EXPECT_EQ(Write(1, 1, {}), 0u);
    EXPECT_EQ(board.Opens(), 2);
}

// ---- Which board: the settings -------------------------------------------

// The library's settings from the environment this process has now, as the
// tests' build reads them; its error is the message dacctl doctor shows.
usb::SettingsReading SettingsNow()
{
    return usb::ReadSettings(
        usb::SettingsSources::FromEnvironment(usbtest::TheSettings().SystemFile()),
        usb::BuiltInSettings());
}

// The IDs the library is built with, as the settings write them.
const std::string kIds = usb::BuiltInSettings().id.Text();

// Three boards on one bus: A and C with the built-in IDs, B with other IDs
// in between.
constexpr uint16_t kOtherVendor = 0xABCD, kOtherProduct = 0x00B2;
const PlugOptions kBoardA{.ports = {1}, .serial = "A-0001"};
const PlugOptions kBoardB{.vendorId = kOtherVendor,
                          .productId = kOtherProduct,
                          .bus = 1,
                          .ports = {2},
                          .serial = "B-0002"};
const PlugOptions kBoardC{.bus = 1, .ports = {3}, .serial = "C-0003"};

struct SettingsCase {
    const char *name;
    const char *variable = nullptr;   // DACBENCH_BOARD, unless null
    const char *userFile = nullptr;   // the user's board.conf, unless null
    const char *systemFile = nullptr; // the system's board.conf, unless null
    char answers = 0;                 // the board that answers, 'A' to 'C'; 0: none
    // For malformed settings: the message, with {user} and {system} for the
    // files' paths. Every request is then refused with EINVAL.
    const char *error = nullptr;
};

const SettingsCase kSettingsCases[] = {
    {.name = "NoneTheBuiltInIdsLowestPath", .answers = 'A'},
    {.name = "VariableIds", .variable = "abcd:b2", .answers = 'B'},
    {.name = "VariableIdsAndSerial", .variable = "{ids}/C-0003", .answers = 'C'},
    {.name = "UserFile", .userFile = "# the second bench\nusb-id = ABCD:00B2\n", .answers = 'B'},
    {.name = "SystemFile", .systemFile = "serial = C-0003\ntimeout-ms = 500\n", .answers = 'C'},
    {.name = "UserFileWinsOverSystemFile",
     .userFile = "usb-id = abcd:00b2\n",
     .systemFile = "serial = C-0003\n",
     .answers = 'B'},
    {.name = "VariableWinsOverFiles",
     .variable = "{ids}/C-0003",
     .userFile = "usb-id = abcd:00b2\n",
     .systemFile = "usb-id = abcd:00b2\n",
     .answers = 'C'},
    {.name = "VariableWinsOverABrokenFile",
     .variable = "abcd:00b2",
     .userFile = "colour = blue\n",
     .answers = 'B'},

    // Malformed: never ignored, never passed over for the next source.
    {.name = "VariableBadHex",
     .variable = "12g9:0001",
     .error = "DACBENCH_BOARD: vendor ID '12g9' is not 1 to 4 hexadecimal digits"},
    {.name = "VariableMissingColon",
     .variable = "12090001",
     .error = "DACBENCH_BOARD: '12090001' has no colon; expected vvvv:pppp or vvvv:pppp/SERIAL"},
    {.name = "VariableEmptySerial",
     .variable = "{ids}/",
     .error = "DACBENCH_BOARD: the serial number after '/' is empty"},
    {.name = "UserFileBadHex",
     .userFile = "usb-id = 1209:00x1\n",
     .error = "{user}:1: product ID '00x1' is not 1 to 4 hexadecimal digits"},
    {.name = "UserFileMissingColonIsNotPassedOver",
     .userFile = "\n\nusb-id = 1209\n",
     .systemFile = "serial = C-0003\n",
     .error = "{user}:3: '1209' has no colon; expected vvvv:pppp"},
    {.name = "SystemFileUnknownKey",
     .systemFile = "serial = C-0003\ncolour = blue\n",
     .error = "{system}:2: unknown key 'colour'; the keys are usb-id, serial, timeout-ms and "
              "status_layout"},
    {.name = "SystemFileEmptySerial",
     .systemFile = "serial =\n",
     .error = "{system}:1: serial is empty"},
};

void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }

std::string Fill(std::string text)
{
    const std::pair<std::string, std::string> fields[] = {
        {"{ids}", kIds},
        {"{user}", usbtest::TheSettings().UserFile()},
        {"{system}", usbtest::TheSettings().SystemFile()}};
    for (const auto &[field, value] : fields)
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at))
            text.replace(at, field.size(), value);
    return text;
}

class UsbSettings : public UsbBoard, public testing::WithParamInterface<SettingsCase> {};

TEST_P(UsbSettings, ChooseTheBoardThatAnswers)
{
    const SettingsCase &c = GetParam();
    if (c.variable)
        Settings().SetBoardVariable(Fill(c.variable));
    if (c.userFile)
        Settings().WriteUserFile(c.userFile);
    if (c.systemFile)
        Settings().WriteSystemFile(c.systemFile);
    std::map<char, EmulatedBoard *> boards = {
        {'A', &Bus().Plug(kBoardA)}, {'B', &Bus().Plug(kBoardB)}, {'C', &Bus().Plug(kBoardC)}};

    const uint32_t expected = c.error ? EINVAL : 0;
    EXPECT_EQ(Write(1, 0, {}), expected);
    EXPECT_EQ(Write(1, 1, {}), expected) << "the settings are not read again";
    for (const auto &[name, board] : boards) {
        SCOPED_TRACE(std::string("board ") + name);
        EXPECT_EQ(board->Seen().size(), name == c.answers ? 2u : 0u);
        EXPECT_EQ(board->Opens(), name == c.answers ? 1 : 0);
    }
    EXPECT_EQ(SettingsNow().error, c.error ? Fill(c.error) : "");
}

INSTANTIATE_TEST_SUITE_P(, UsbSettings, testing::ValuesIn(kSettingsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UsbBoard, SettingsAreReadOnceAtTheFirstRequest)
{
    EmulatedBoard &a = Bus().Plug(kBoardA);
    EmulatedBoard &b = Bus().Plug(kBoardB);
    ASSERT_EQ(Write(1, 0, {}), 0u);

    Settings().SetBoardVariable("abcd:00b2");
    Settings().WriteUserFile("colour = blue\n");
    Bus().Unplug(a);
    EXPECT_EQ(Write(1, 1, {}), uint32_t{ENODEV}) << "still the built-in IDs";
    EXPECT_TRUE(b.Seen().empty());
}

TEST_F(UsbBoard, TimeoutFromTheSettingsFile)
{
    Settings().WriteUserFile("timeout-ms = 1\n");
    EmulatedBoard &board = PlugBoard();
    board.Script({Reply::Silence()});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Write(1, 0, {}), uint32_t{ETIMEDOUT});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeout)
        << "the file's timeout, not the built-in one";
    EXPECT_EQ(board.Cancels(), 1);
}

// ---- Which board: several boards -------------------------------------------

TEST_F(UsbBoard, WithASerialOnlyThatBoardAnswers)
{
    Settings().SetBoardVariable(kIds + "/C-0003");
    EmulatedBoard &a = Bus().Plug(kBoardA);
    EmulatedBoard &c = Bus().Plug(kBoardC);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(1, 0, {}), 0u);
    EXPECT_EQ(c.Seen().size(), 3u);
    EXPECT_TRUE(a.Seen().empty());
    EXPECT_EQ(a.Opens(), 0) << "the other board is not even opened";
}

TEST_F(UsbBoard, SerialNoBoardHasIsNoSuchDevice)
{
    Settings().SetBoardVariable(kIds + "/Z-9999");
    EmulatedBoard &a = Bus().Plug(kBoardA);
    EmulatedBoard &bare = Bus().Plug({.bus = 1, .ports = {4}}); // a board with no serial at all
    EXPECT_EQ(Write(1, 0, {}), uint32_t{ENODEV});
    EXPECT_EQ(a.Opens() + bare.Opens(), 0);
}

#if defined(DACBENCH_BOARD_NAME)
// dacbench's request log names in its title the board the library uses, as
// the settings and the bus say now.
TEST_F(UsbBoard, TheRequestLogNamesTheBoardInUse)
{
    EXPECT_EQ(BoardName(), "USB board " + kIds + " (none attached)");
    Bus().Plug(kBoardA);
    Bus().Plug(kBoardC);
    const struct {
        const char *variable;
        std::string name;
    } cases[] = {
        {"", "USB board " + kIds + ", serial A-0001"},
        {"{ids}/C-0003", "USB board " + kIds + ", serial C-0003"},
        {"{ids}/Z-9999", "USB board " + kIds + ", serial Z-9999 (not attached)"},
        {"12g9:0001",
         "USB board (DACBENCH_BOARD: vendor ID '12g9' is not 1 to 4 hexadecimal digits)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variable);
        Settings().SetBoardVariable(Fill(c.variable));
        EXPECT_EQ(BoardName(), c.name);
    }
}
#endif

// Without a serial the lowest bus and port path answers, compared number by
// number (1-2.1 before 1-10), whatever order the boards were attached in.
struct LowestPathCase {
    const char *name;
    std::vector<std::pair<int, std::vector<uint8_t>>> plugged; // bus and ports, in order
    const char *answers;                                       // the sysfs name of the one
};

const LowestPathCase kLowestPathCases[] = {
    {"LowerPortFirst", {{1, {2}}, {1, {3}}}, "1-2"},
    {"LowerPortSecond", {{1, {3}}, {1, {2}}}, "1-2"},
    {"LowerBusWinsOverLowerPort", {{2, {1}}, {1, {4}}}, "1-4"},
    {"PortsCompareAsNumbers", {{1, {10}}, {1, {2, 1}}}, "1-2.1"},
    {"DeeperBehindALowerPort", {{1, {3}}, {1, {1, 4, 2}}, {1, {2}}}, "1-1.4.2"},
};

void PrintTo(const LowestPathCase &c, std::ostream *os) { *os << c.name; }

class UsbLowestPath : public UsbBoard, public testing::WithParamInterface<LowestPathCase> {};

TEST_P(UsbLowestPath, Answers)
{
    std::vector<EmulatedBoard *> boards;
    for (const auto &[bus, ports] : GetParam().plugged)
        boards.push_back(&Bus().Plug({.bus = bus, .ports = ports}));
    ASSERT_EQ(Write(1, 0, {}), 0u);
    ASSERT_EQ(Write(1, 1, {}), 0u);
    for (EmulatedBoard *board : boards) {
        SCOPED_TRACE(board->SysName());
        const bool chosen = board->SysName() == GetParam().answers;
        EXPECT_EQ(board->Seen().size(), chosen ? 2u : 0u);
        EXPECT_EQ(board->Opens(), chosen ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(, UsbLowestPath, testing::ValuesIn(kLowestPathCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UsbBoard, ChosenBoardUnpluggedAndReplugsIsFoundAgainBySerial)
{
    Settings().SetBoardVariable(kIds + "/C-0003");
    EmulatedBoard &a = Bus().Plug(kBoardA);
    EmulatedBoard &c = Bus().Plug(kBoardC);
    ASSERT_EQ(Write(1, 0, {}), 0u);

    Bus().Unplug(c);
    EXPECT_EQ(Write(1, 1, {}), uint32_t{ENODEV}) << "the other board does not stand in";
    EmulatedBoard &back = Bus().Plug({.bus = 2, .ports = {5}, .serial = "C-0003"});
    EXPECT_EQ(Write(1, 2, {}), 0u);

    EXPECT_TRUE(a.Seen().empty());
    EXPECT_EQ(a.Opens(), 0);
    ASSERT_EQ(back.Seen().size(), 1u);
    EXPECT_EQ(back.Seen()[0].setup[4], 2);
}

TEST_F(UsbBoard, ChosenBoardReplugsIsFoundAgainByTheLowestPath)
{
    EmulatedBoard &chosen = Bus().Plug({.ports = {2}});
    EmulatedBoard &other = Bus().Plug({.bus = 1, .ports = {3}});
    ASSERT_EQ(Write(1, 0, {}), 0u);

    Bus().Unplug(chosen);
    EmulatedBoard &back = Bus().Plug({.bus = 1, .ports = {2}});
    EXPECT_EQ(Write(1, 1, {}), 0u) << "the first request after the replug";
    EXPECT_EQ(back.Seen().size(), 1u);
    EXPECT_TRUE(other.Seen().empty());

    // Away with no request in between, the rule picks the lowest board then
    // attached, and the library keeps it.
    Bus().Unplug(back);
    EXPECT_EQ(Write(1, 2, {}), 0u);
    Bus().Plug({.bus = 1, .ports = {2}});
    EXPECT_EQ(Write(1, 3, {}), 0u);
    EXPECT_EQ(other.Seen().size(), 2u);
}

TEST_F(UsbBoard, ChosenBoardThatMayNotBeOpenedIsPermissionDenied)
{
    EmulatedBoard &locked = Bus().Plug({.ports = {1}, .serial = "A-0001", .mayOpen = false});
    EmulatedBoard &other = Bus().Plug(kBoardC);
    EXPECT_EQ(Write(1, 0, {}), uint32_t{EACCES});
    EXPECT_EQ(Write(1, 1, {}), uint32_t{EACCES});
    EXPECT_TRUE(locked.Seen().empty());
    EXPECT_EQ(other.Opens(), 0) << "no other board stands in for the chosen one";
}

TEST_F(UsbBoard, BoardThatMayNotBeOpenedIsLeftAloneWhenAnotherIsChosen)
{
    Settings().SetBoardVariable(kIds + "/C-0003");
    EmulatedBoard &locked = Bus().Plug({.ports = {1}, .serial = "A-0001", .mayOpen = false});
    EmulatedBoard &c = Bus().Plug(kBoardC);
    EXPECT_EQ(Write(1, 0, {}), 0u);
    EXPECT_EQ(c.Seen().size(), 1u);
    EXPECT_EQ(locked.Opens(), 0);
}

} // namespace
