// The C6 request set: what each request puts on the boundary, the ramp record's
// bytes, and the tick divisor.
#include "C6Requests.h"
#include "RecordingBoard.h"
#include "StatusBlock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace dacbench;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins the bytes and calls that requests to the board turn into. The first tests compare ramp
// records, status blocks and tick divisors with literal values and need no library. The
// RequestTest cases pass requests to c6::Send and then read back what the recording library noted,
// which is state shared by the whole process and is therefore reset around each test and before
// each table case. The threaded test also sets a listener and compares the order it heard with the
// order recorded.
TEST(RampRecord, EncodesLittleEndianWithEachFieldsLowBits)
{
    const struct {
        const char *what;
        // The defaults let a case name just the fields it changes. Four fields take two bytes
        // each, low byte first, and down takes one: 5000 is 0x1388 and gives 88 13. Higher bits
        // are dropped: 70000 is 0x11170 and leaves 70 11, and a down of 300 is 0x12C and leaves
        // 2C.
        std::int32_t bias = 5000, amplitude = 60000, up = 500, hold = 100, down = 50;
        Bytes bytes;
    } cases[] = {
        {.what = "defaults", .bytes = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32}},
        {.what = "amplitude 70000 wraps",
         .amplitude = 70000,
         .bytes = {0x88, 0x13, 0x70, 0x11, 0xF4, 0x01, 0x64, 0x00, 0x32}},
        {.what = "ramp down 300 wraps",
         .down = 300,
         .bytes = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x2C}},
        {.what = "bias -1",
         .bias = -1,
         .bytes = {0xFF, 0xFF, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32}},
        {.what = "extremes",
         .bias = INT32_MIN,
         .amplitude = INT32_MAX,
         .up = 65536,
         .hold = 65535,
         .down = -1,
         .bytes = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto record = c6::RampRecord::FromFields(c.bias, c.amplitude, c.up, c.hold, c.down);
        const auto encoded = record.Encode();
        EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), c.bytes);
        // This holds for the wrapped cases too, so the record must already carry the cut values:
        // an amplitude of 70000 has to compare equal to the 4464 that is decoded.
        EXPECT_EQ(c6::RampRecord::Decode(encoded), record);
    }
}

TEST(StatusBlock, DecodesWhatItEncodesAndRefusesWhatIsNoBlock)
{
    // Values whose bytes differ show a swapped order: output 0x1234 must come out as 34 12, the
    // divisor 400 (0x190) as 90 01, and the ticks as EF CD AB 89. The nine ramp bytes follow, and
    // the refusal count is the last of the 22.
    const c6::StatusBlock block{.channel = 2,
                                .running = true,
                                .loaded = true,
                                .phase = c6::Phase::Down,
                                .output = 0x1234,
                                .divisor = 400,
                                .ticks = 0x89ABCDEF,
                                .ramp = c6::kDefaultRamp,
                                .refusals = 7};
    const auto bytes = block.Encode();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
              (Bytes{0x02, 0x03, 0x03, 0x01, 0x34, 0x12, 0x90, 0x01, 0xEF, 0xCD, 0xAB,
                     0x89, 0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32, 0x07}));
    EXPECT_EQ(c6::StatusBlock::Decode(bytes), block);

    // Copies the good encoding for each case and alters one byte, so that byte alone can be the
    // reason for the refusal.
    const auto changed = [&](std::size_t at, std::uint8_t to) {
        Bytes b(bytes.begin(), bytes.end());
        b[at] = to;
        return b;
    };
    // The long case is 23 zero bytes, which also has a wrong layout byte. Its message speaks of
    // the size, so the size has to be checked before the layout.
    const struct {
        const char *what;
        Bytes bytes;
        const char *message;
    } refused[] = {
        {"short", Bytes(bytes.begin(), bytes.begin() + 8), "a status block is 22 bytes, not 8"},
        {"long", Bytes(23), "a status block is 22 bytes, not 23"},
        {"another layout", changed(c6::StatusBlock::kLayout, 2),
         "status block layout 2 is not the one this build reads, 1"},
        {"no phase", changed(c6::StatusBlock::kPhase, 4),
         "the status block's phase 4 is none of 0 to 3"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        try {
            c6::StatusBlock::Decode(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TickDivisor, DividesTheFourMegahertzClockAndFaultsWhatTheBoardCannotTake)
{
    // The divisor is 4000000 / rate with the fraction cut off: 62 gives 64516.1 and so 64516, and
    // 3999999 gives just over 1 and so 1.
    const struct {
        std::int32_t rate;
        std::uint16_t divisor;
    } accepted[] = {{10000, 400}, {4000000, 1}, {62, 64516}, {3999999, 1}, {65535, 61}};
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.rate);
        const c6::TickDivision tick = c6::DivideTick(c.rate);
        EXPECT_EQ(tick.fault, c6::TickFault::None);
        EXPECT_EQ(tick.divisor, c.divisor);
    }
    // Zero has a fault of its own, as there is no quotient to judge.
    EXPECT_EQ(c6::DivideTick(0).fault, c6::TickFault::ZeroRate);
    // The limits follow from a 16-bit divisor of at least 1: 61 Hz would need 65573, and 4000001
    // Hz would give 0.
    for (std::int32_t rate : {61, 1, 4000001, -5, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(c6::DivideTick(rate).fault, c6::TickFault::OutOfRange);
    }
    EXPECT_DOUBLE_EQ(c6::TickRateHz(1333), 4'000'000.0 / 1333);
    // The result counts units of 10 ns. One clock period is 250 ns, or 25 units, so 650 x 1333 x
    // 25 = 21661250.
    EXPECT_EQ(c6::TicksDuration(650, 1333), 21'661'250u); // 216.6125 ms
}

class RequestTest : public ::testing::Test {
protected:
    // Calls and scripted answers outlive a test, so they are cleared on both sides: leftovers
    // would change the next test's answers or its list of calls.
    void SetUp() override { recording::Reset(); }
    void TearDown() override { recording::Reset(); }
};

TEST_F(RequestTest, EachRequestPutsItsFieldsOnTheBoundary)
{
    const Bytes ramp = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};
    const Bytes three = {0x12, 0x34, 0x56};
    using c6::Request;
    using recording::Call;
    constexpr auto R = Call::Kind::Read;
    // Every expected call carries this selector, the raw vendor requests included.
    constexpr std::uint32_t kBoard = 0xFFFFFFFD;
    // Fields that a case leaves out of its Call are expected at their defaults. Start, stop and
    // tick must pass a null buffer. A ramp or write of no bytes must not, although it transfers
    // nothing either.
    const struct {
        const char *what;
        Request request;
        Call call;
    } cases[] = {
        {"load ramp",
         Request::Ramp(c6::RampAction::Load, 2, ramp),
         {.selector = kBoard, .request = 0xC6, .index = 2, .count = 9, .bytes = ramp}},
        {"output ramp",
         Request::Ramp(c6::RampAction::Output, 7, ramp),
         {.selector = kBoard, .request = 0xC6, .value = 1, .index = 7, .count = 9, .bytes = ramp}},
        {"ramp of no bytes",
         Request::Ramp(c6::RampAction::Output, 0, {}),
         {.selector = kBoard, .request = 0xC6, .value = 1}},
        {"start",
         Request::StartDac(2),
         {.selector = kBoard, .request = 0xC6, .value = 1, .index = 2, .nullBuffer = true}},
        {"stop",
         Request::StopDac(0),
         {.selector = kBoard, .request = 0xC6, .value = 2, .nullBuffer = true}},
        {"set tick",
         Request::SetGlobalTick(400),
         {.selector = kBoard, .request = 0xC6, .value = 0x8000, .index = 400, .nullBuffer = true}},
        {"write",
         Request::Write(1, three),
         {.selector = kBoard, .request = 0xC6, .index = 1, .count = 3, .bytes = three}},
        {"write of no bytes",
         Request::Write(1, {}),
         {.selector = kBoard, .request = 0xC6, .index = 1}},
        {"status read",
         Request::StatusRead(1),
         {.kind = R, .selector = kBoard, .request = 0xC6, .index = 1, .count = 22}},
        {"status read of no bytes",
         Request::StatusRead(2, 0),
         {.kind = R, .selector = kBoard, .request = 0xC6, .index = 2}},
        {"vendor read",
         Request::VendorRead(0x12, 3, 4, 5),
         {.kind = R, .selector = kBoard, .request = 0x12, .value = 3, .index = 4, .count = 5}},
        {"vendor write",
         Request::VendorWrite(0x34, 5, 6, three),
         {.selector = kBoard, .request = 0x34, .value = 5, .index = 6, .count = 3, .bytes = three}},
        {"vendor write of no bytes",
         Request::VendorWrite(0xC6, 0, 1, {}),
         {.selector = kBoard, .request = 0xC6, .index = 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        // A failing status shows that Send hands back the library's own number.
        recording::Script({.status = EPIPE});
        EXPECT_EQ(c6::Send(c.request), static_cast<std::uint32_t>(EPIPE))
            << "the status comes back as is";
        // Comparing the whole list also shows that the failure led to no second call.
        EXPECT_EQ(recording::Calls(), std::vector<Call>{c.call});
    }
}

TEST_F(RequestTest, ReadTrustsTheReturnedCountOnlyUpToWhatWasAsked)
{
    const Bytes answer = {1, 2, 3, 4, 5, 6, 7, 8};
    // A status read asks for 22 bytes. A reported count of 1000 must be cut to those 22, and a
    // failed read must give none even though the script supplies eight.
    const struct {
        const char *what;
        recording::Answer answer;
        std::size_t received;
    } cases[] = {
        {"short answer", {.bytes = answer}, 8},
        {"over-reporting library", {.bytes = answer, .reportedCount = 1000}, 22},
        {"failed read", {.status = EIO, .bytes = answer}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        recording::Script(c.answer);
        // Larger than any expected result, so a buffer that Send left alone or merely appended to
        // would fail the size check.
        Bytes received(12345);
        c6::Send(c6::Request::StatusRead(0), &received);
        EXPECT_EQ(received.size(), c.received);
    }
}

TEST_F(RequestTest, SendGivesTheBytesThatArrivedAndNoneOnFailure)
{
    const Bytes answer = {1, 2, 3};
    for (const std::uint32_t status : {0u, static_cast<std::uint32_t>(EPIPE)}) {
        SCOPED_TRACE(status);
        recording::Reset();
        recording::Script({.status = status, .bytes = answer});
        // Stale content that has to go in both rounds: replaced by the answer on success, emptied
        // on failure although the scripted answer still has bytes.
        Bytes received = {9, 9};
        EXPECT_EQ(c6::Send(c6::Request::StatusRead(0), &received), status);
        EXPECT_EQ(received, status == 0 ? answer : Bytes{});
    }
}

// Hears each request, in the order Send reports them.
class HeardInOrder final : public c6::Listener {
public:
    void Heard(const c6::Exchange &exchange) noexcept override
    {
        values.push_back(exchange.request.value); // Send hears one request at a time
    }
    // Has no lock: the test clears it before listening and reads it after the threads have been
    // joined.
    std::vector<std::uint16_t> values;
};

TEST_F(RequestTest, CallsFromManyThreadsReachTheLibraryOneAtATimeAndAreHeardInTheirOrder)
{
    static HeardInOrder heard; // outlives every Send that may pick it up
    // A static object keeps its values when the test is run again in the same process.
    heard.values.clear();
    c6::Listen(&heard);
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    // The lambda copies t, because the loop goes on changing it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread's requests carry its own value: reads of status and
            // raw writes, as a board monitor and the window make them.
            for (int i = 0; i < kEach; ++i)
                c6::Send(i % 2 == 0
                             ? c6::Request::VendorRead(0xC6, static_cast<std::uint16_t>(t), 0, 22)
                             : c6::Request::VendorWrite(0xC6, static_cast<std::uint16_t>(t), 0,
                                                        Bytes{1, 2}));
        });
    for (std::thread &thread : threads)
        thread.join();
    // Comes after the joins, so that no request goes unheard.
    c6::Listen(nullptr);

    EXPECT_EQ(recording::Overlaps(), 0u);
    // Stops here if any of the 1200 calls is missing, before the two orders are compared.
    ASSERT_EQ(recording::Calls().size(), std::size_t{kThreads * kEach});
    std::vector<std::uint16_t> called;
    for (const recording::Call &call : recording::Calls())
        called.push_back(call.value);
    // The interleaving differs from run to run, so the only demand is that both sides saw the same
    // one. The values are thread numbers: a swap between threads shows, a swap within one thread
    // does not.
    EXPECT_EQ(heard.values, called);
}

TEST(Request, DescribesItsSetupPacket)
{
    const Bytes three = {1, 2, 3};
    // In the USB request type the top bit is the direction: 0xC0 is a vendor request that reads
    // from the device, 0x40 one that writes to it.
    EXPECT_EQ(c6::Request::StatusRead(0).RequestType(), 0xC0);
    EXPECT_EQ(c6::Request::StatusRead(0).Length(), 22u);
    EXPECT_EQ(c6::Request::VendorWrite(0xC6, 0, 0, three).RequestType(), 0x40);
    EXPECT_EQ(c6::Request::VendorWrite(0xC6, 0, 0, three).Length(), 3u);
    EXPECT_EQ(c6::Request::StartDac(2).Length(), 0u);
}

} // namespace
