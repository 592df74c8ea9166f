// The simulated board behind its library's two calls: what it answers, what
// it refuses, and its ramps in time, on a clock the test moves by hand.
#include "BoardStatus.h"
#include "RampShapeCases.h"
#include "SimBoard.h"
#include "velquor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace dacbench;

namespace {

using namespace std::chrono_literals;
namespace value = c6::value;
namespace status = c6::status;
using c6::Phase;
using c6::StatusBlock;
using sim::SimBoard;

// Calls meant to succeed carry this selector and request code. Another selector is answered
// kNoBoard, another request code kStall.
constexpr std::uint32_t kBoard = c6::kBoardSelector;
constexpr std::uint8_t kC6 = c6::kRequestCode;

// What a status block says, as every tool reads it.
StatusBlock Decoded(const StatusBlock::Bytes &bytes) { return StatusBlock::Decode(bytes); }

// The library's board, on a clock that only moves when the test says so.
class SimBoardTest : public ::testing::Test {
protected:
    // The board's clock reads this member on each call, so assigning to it moves the board's time.
    // At the power-up rate of 10 kHz, 100us is one tick.
    std::chrono::nanoseconds now{1s};
    // A reference to the one board the library calls act on, so what GenericVendorWrite changes
    // can be checked here directly through Status, Output and PhaseOf.
    SimBoard &board = sim::TheBoard();

    void SetUp() override
    {
        // Assigning replaces the shared board in place, so the reference stays good and each test
        // starts with no ramps, no refusals and the power-up divisor.
        board = SimBoard([this] { return now; });
    }
    // The shared board outlives the fixture, while its clock captured this. Putting in a default
    // board drops that clock before the fixture is destroyed.
    void TearDown() override { board = SimBoard(); }

    static std::uint32_t Write(std::uint32_t selector, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, const std::vector<std::uint8_t> &data)
    {
        // Empty data goes out as length 0 with a null pointer, the form a request without a
        // payload takes.
        return GenericVendorWrite(selector, request, value, index,
                                  static_cast<std::uint32_t>(data.size()),
                                  data.empty() ? nullptr : data.data());
    }

    // Shorthand for the right selector and request code. The index carries the channel, or the
    // divisor for kSetGlobalTick.
    static std::uint32_t Write(std::uint16_t value, std::uint16_t index,
                               const std::vector<std::uint8_t> &data = {})
    {
        return Write(kBoard, kC6, value, index, data);
    }

    static std::vector<std::uint8_t> Ramp(c6::RampRecord r)
    {
        const auto bytes = r.Encode();
        return {bytes.begin(), bytes.end()};
    }

    /// Load the ramp into the channel and start it, as "Output ramp now" does.
    void OutputRamp(std::uint16_t channel, c6::RampRecord r)
    {
        // The record and the start go in one request, and the ramp begins at tick 0 of the current
        // time. A failed ASSERT returns from this helper alone; the calling test carries on,
        // marked as failed.
        ASSERT_EQ(Write(value::kOutputRamp, channel, Ramp(r)), 0u);
    }
};

TEST_F(SimBoardTest, AnswersEveryRequestOfTheSetAndRefusesWhatItCannotDo)
{
    // Nine bytes is the one length a ramp request takes. Filled with 0x01 they still decode to a
    // usable record: four 16-bit fields of 257 and a last one-byte field of 1.
    const std::vector<std::uint8_t> nine(9, 0x01), three(3, 0x01);
    const struct {
        const char *what;
        // The defaults describe a well-addressed request that succeeds on channel 0, so a row
        // names just what sets it apart. Designated initialisers must follow this order of
        // members.
        std::uint32_t selector = kBoard;
        std::uint8_t request = kC6;
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        std::vector<std::uint8_t> data;
        std::uint32_t status = 0;
    } cases[] = {
        {.what = "load ramp", .value = value::kLoadRamp, .index = 2, .data = nine},
        {.what = "output ramp", .value = value::kOutputRamp, .index = 1, .data = nine},
        {.what = "start", .value = value::kStartDac},
        {.what = "stop", .value = value::kStopDac, .index = 2},
        {.what = "set tick", .value = value::kSetGlobalTick, .index = 400},
        {.what = "set fastest tick", .value = value::kSetGlobalTick, .index = 1},
        {.what = "another selector",
         .selector = 0,
         .value = value::kStartDac,
         .status = status::kNoBoard},
        {.what = "another request code",
         .request = 0xC7,
         .value = value::kStartDac,
         .status = status::kStall},
        {.what = "channel 3", .value = value::kStartDac, .index = 3, .status = status::kStall},
        {.what = "channel 65535",
         .value = value::kLoadRamp,
         .index = 0xFFFF,
         .data = nine,
         .status = status::kStall},
        {.what = "unknown value", .value = 3, .status = status::kStall},
        {.what = "load ramp of 3 bytes",
         .value = value::kLoadRamp,
         .data = three,
         .status = status::kStall},
        {.what = "load ramp of no bytes", .value = value::kLoadRamp, .status = status::kStall},
        {.what = "output ramp of 3 bytes",
         .value = value::kOutputRamp,
         .data = three,
         .status = status::kStall},
        {.what = "stop with data",
         .value = value::kStopDac,
         .data = three,
         .status = status::kStall},
        {.what = "tick divisor 0", .value = value::kSetGlobalTick, .status = status::kStall},
        {.what = "tick with data",
         .value = value::kSetGlobalTick,
         .index = 400,
         .data = three,
         .status = status::kStall},
    };
    // The rows share one board and run in order, so the refusals are tried after a ramp was output
    // on channel 1 and channel 0 was started.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.selector, c.request, c.value, c.index, c.data), c.status);
    }
}

TEST_F(SimBoardTest, RefusesCallsNoLibraryCouldCarry)
{
    std::uint8_t byte = 0;
    // A length with no data behind it is refused as an invalid call, not as a stall: the arguments
    // are at fault, not the request.
    EXPECT_EQ(GenericVendorWrite(kBoard, kC6, value::kLoadRamp, 0, 9, nullptr), status::kInvalid);
    // 0x10000 is one more than a 16-bit length can hold. Only one byte lies behind the pointer, so
    // the refusal must come before the data is read.
    EXPECT_EQ(GenericVendorWrite(kBoard, kC6, value::kLoadRamp, 0, 0x10000, &byte),
              status::kInvalid);
    std::uint32_t count = 1;
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 0, &count, nullptr),
              status::kInvalid);
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 0, nullptr, &byte),
              status::kInvalid);
}

TEST_F(SimBoardTest, StatusReadAnswersAtMostWhatWasAsked)
{
    // The answer is the smaller of what was asked and the 22 bytes of the status block: 8 gives 8,
    // 100 gives 22.
    const struct {
        std::uint32_t asked;
        std::uint32_t answered;
    } cases[] = {{22, 22}, {8, 8}, {1, 1}, {0, 0}, {100, 22}, {0xFFFF, 22}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        // One byte more than asked, so that buffer[c.answered] exists even when the answer fills
        // the whole request. That byte must keep its 0xEE.
        std::vector<std::uint8_t> buffer(c.asked + 1, 0xEE);
        // The count goes both ways: the room offered on the way in, the bytes delivered on the way
        // out.
        std::uint32_t count = c.asked;
        ASSERT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 1, &count, buffer.data()), 0u);
        EXPECT_EQ(count, c.answered);
        EXPECT_EQ(buffer[c.answered], 0xEE) << "nothing written past the answer";
    }
    std::uint32_t count = 0;
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 0, &count, nullptr), 0u)
        << "no buffer is needed for no bytes";
}

TEST_F(SimBoardTest, StatusReadRefusals)
{
    std::uint8_t buffer[22];
    const struct {
        const char *what;
        std::uint32_t selector = kBoard;
        std::uint8_t request = kC6;
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        std::uint32_t status = 0;
    } cases[] = {
        {.what = "another selector", .selector = 0xFFFFFFFF, .status = status::kNoBoard},
        {.what = "another request", .request = 0x01, .status = status::kStall},
        {.what = "another value", .value = 1, .status = status::kStall},
        {.what = "channel 3", .index = 3, .status = status::kStall},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set afresh for each row, since the call may change the count it is given.
        std::uint32_t count = sizeof buffer;
        EXPECT_EQ(GenericVendorRead(c.selector, c.request, c.value, c.index, &count, buffer),
                  c.status);
    }
}

TEST_F(SimBoardTest, StatusBlockDescribesTheChannel)
{
    const auto bytes = board.Status(2);
    EXPECT_EQ(bytes[StatusBlock::kLayout], StatusBlock::kLayoutVersion);
    // The whole block is compared, so fields not named here must hold their defaults.
    EXPECT_EQ(Decoded(bytes), (StatusBlock{.channel = 2, .divisor = SimBoard::kPowerUpDivisor}))
        << "powered up: stopped, nothing loaded, output 0";

    const c6::RampRecord record{.Bias = 5000,
                                .Amplitude = 60000,
                                .RampDuration = 500,
                                .HoldDuration = 100,
                                .OuttroDuration = 50};
    // Loading alone does not start the channel; the kStartDac that follows does.
    ASSERT_EQ(Write(value::kLoadRamp, 2, Ramp(record)), 0u);
    ASSERT_EQ(Write(value::kStartDac, 2), 0u);
    // Refused on purpose: channel 7 does not exist. The refusal then shows up as refusals = 1 in
    // channel 2's block, so the count belongs to the board and not to a channel.
    ASSERT_EQ(Write(value::kStartDac, 7), status::kStall);

    // The clock has not moved since the start, so the ramp is at tick 0: phase Up, output still at
    // the bias of 5000.
    EXPECT_EQ(Decoded(board.Status(2)), (StatusBlock{.channel = 2,
                                                     .running = true,
                                                     .loaded = true,
                                                     .phase = Phase::Up,
                                                     .output = 5000,
                                                     .divisor = SimBoard::kPowerUpDivisor,
                                                     .ramp = record,
                                                     .refusals = 1}));
    EXPECT_FALSE(Decoded(board.Status(0)).running) << "other channels untouched";
    EXPECT_FALSE(Decoded(board.Status(0)).loaded);
}

// Bias 1000, amplitude 400 over 4 ticks up, 2 held, 2 down: at 10 kHz a tick
// is 100 us.
TEST_F(SimBoardTest, RampRisesHoldsFallsAndRepeatsAtTheTickRate)
{
    OutputRamp(1, {.Bias = 1000,
                   .Amplitude = 400,
                   .RampDuration = 4,
                   .HoldDuration = 2,
                   .OuttroDuration = 2});
    // Tick 3 is three quarters of the way up: 1000 + 400 * 3 / 4 = 1300. Tick 6 begins the fall
    // but is still at the top, tick 7 is halfway down at 1200, and tick 8 starts the next period
    // at the bias.
    const struct {
        std::uint32_t tick;
        Phase phase;
        std::uint16_t output;
    } cases[] = {
        {0, Phase::Up, 1000},   {1, Phase::Up, 1100},   {3, Phase::Up, 1300},
        {4, Phase::Hold, 1400}, {5, Phase::Hold, 1400}, {6, Phase::Down, 1400},
        {7, Phase::Down, 1200}, {8, Phase::Up, 1000},   {9, Phase::Up, 1100},
    };
    const auto start = now;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tick);
        // The extra 50us reads in the middle of a tick, clear of its edges: tick 3 is read at
        // 350us.
        now = start + c.tick * 100us + 50us;
        EXPECT_EQ(board.PhaseOf(1), c.phase);
        EXPECT_EQ(board.Output(1), c.output);
        // The tick count runs on across periods: it is 8 and 9 where the phase has already begun
        // again.
        EXPECT_EQ(Decoded(board.Status(1)).ticks, c.tick);
    }
}

TEST_F(SimBoardTest, TopOfTheRampSaturatesAtFullScale)
{
    OutputRamp(0, {.Bias = 60000,
                   .Amplitude = 60000,
                   .RampDuration = 2,
                   .HoldDuration = 1,
                   .OuttroDuration = 0});
    // 250us falls in tick 2, the end of the rise. 60000 + 60000 = 120000 does not fit 16 bits and
    // must stop at 65535, not wrap round to 54464.
    now += 250us;
    EXPECT_EQ(board.Output(0), 0xFFFF);
}

// The records of the shape's table, played: around each corner, halfway
// between corners, and in the next period, the board drives what the table
// says, the very shape the window draws.
TEST_F(SimBoardTest, PlaysTheShapeOfTheRampShapeTable)
{
    for (const RampShapeCase &c : kRampShapeCases) {
        SCOPED_TRACE(c.what);
        // Channel 2 is still playing the previous record here. Outputting restarts it, which is
        // why start is taken from the clock right after.
        OutputRamp(2, c.record);
        const auto start = now;
        std::vector<std::uint32_t> ticks;
        for (std::size_t i = 0; i < c.corners.size(); ++i) {
            const std::uint32_t at = c.corners[i].tick;
            // For a corner at tick 0, at - 1 wraps to the largest 32-bit value; the range check in
            // the loop below drops it.
            ticks.insert(ticks.end(), {at - 1, at, at + 1});
            if (i > 0)
                ticks.push_back((c.corners[i - 1].tick + at) / 2);
        }
        for (std::uint32_t tick : ticks) {
            // Taking at least 1 keeps tick 0 in the test for a record whose period is 0.
            if (tick >= std::max(c.period, 1u))
                continue; // before the start, or the next period's tick 0
            SCOPED_TRACE(tick);
            const std::uint16_t expected = LevelOnCorners(c.corners, tick);
            now = start + tick * 100us + 50us;
            EXPECT_EQ(board.Output(2), expected);
            // Moves on from the reading just made by a whole period, so the same level is due. The
            // next tick sets the time from start again.
            now += c.period * 100us;
            EXPECT_EQ(board.Output(2), expected) << "one period on";
        }
    }
}

TEST_F(SimBoardTest, StoppedChannelHoldsItsBiasAndStartRestartsTheRamp)
{
    OutputRamp(0, {.Bias = 100, .Amplitude = 1000, .RampDuration = 10});
    // 550us is tick 5 of 10, so the output is 100 + 1000 * 5 / 10 = 600.
    now += 550us;
    EXPECT_EQ(board.Output(0), 600);
    ASSERT_EQ(Write(value::kStopDac, 0), 0u);
    // Time passing while stopped must not count: after the start below the ramp is back at tick 0,
    // and 150us later at tick 1, 100 higher.
    now += 1s;
    EXPECT_EQ(board.PhaseOf(0), Phase::Stopped);
    EXPECT_EQ(board.Output(0), 100);
    ASSERT_EQ(Write(value::kStartDac, 0), 0u);
    EXPECT_EQ(board.Output(0), 100);
    now += 150us;
    EXPECT_EQ(board.Output(0), 200);
}

TEST_F(SimBoardTest, NewTickRateAppliesFromNowAndKeepsTheTicksCounted)
{
    // The ramp rises by 1 per tick, so the output equals the tick count.
    OutputRamp(0, {.Bias = 0, .Amplitude = 1000, .RampDuration = 1000});
    now += 1ms;                                     // 10 ticks at 10 kHz
    ASSERT_EQ(Write(value::kSetGlobalTick, 4), 0u); // 1 MHz
    EXPECT_EQ(Decoded(board.Status(0)).ticks, 10u);
    // Counting all the time passed at the new rate would give 1010 ticks instead of 10 + 10 = 20.
    now += 10us; // 10 more ticks at 1 MHz
    EXPECT_EQ(Decoded(board.Status(0)).ticks, 20u);
    EXPECT_EQ(board.Output(0), 20);
    EXPECT_EQ(board.Divisor(), 4);
}

TEST_F(SimBoardTest, LoadingIntoARunningChannelPlaysTheNewRampWithoutRestarting)
{
    OutputRamp(0, {.Bias = 0, .Amplitude = 100, .RampDuration = 100});
    now += 5ms; // tick 50
    ASSERT_EQ(
        Write(value::kLoadRamp, 0, Ramp({.Bias = 1000, .Amplitude = 100, .RampDuration = 100})),
        0u);
    // Tick 50 of the new ramp: 1000 + 100 * 50 / 100 = 1050. A restart would show 1000.
    EXPECT_EQ(board.Output(0), 1050);
}

// Through the library's C ABI, as the window drives it: set the tick, output
// a ramp on channel 1, and watch successive status reads move along it.
TEST(SimLibrary, StatusReadsFollowTheRampInTime)
{
    std::chrono::nanoseconds now{5s};
    // No fixture here, so the test installs its own clock, which refers to the local variable
    // above.
    sim::TheBoard() = SimBoard([&now] { return now; });

    // The divisor travels in the index, with no data. 4000 gives 1 kHz, where 400 gives 10 kHz.
    ASSERT_EQ(GenericVendorWrite(kBoard, kC6, value::kSetGlobalTick, 4000, 0, nullptr), 0u);
    const auto ramp = c6::RampRecord{.Bias = 5000,
                                     .Amplitude = 60000,
                                     .RampDuration = 500,
                                     .HoldDuration = 100,
                                     .OuttroDuration = 50}
                          .Encode();
    ASSERT_EQ(GenericVendorWrite(kBoard, kC6, value::kOutputRamp, 1, 9, ramp.data()), 0u);

    std::vector<std::uint16_t> outputs;
    // The clock moves after each read, so the six reads fall on ticks 0, 100, 200, 300, 400 and
    // 500; the last is where the rise ends.
    for (int i = 0; i < 6; ++i) {
        StatusBlock::Bytes bytes{};
        std::uint32_t count = static_cast<std::uint32_t>(bytes.size());
        ASSERT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 1, &count, bytes.data()), 0u);
        ASSERT_EQ(count, StatusBlock::kSize);
        const StatusBlock block = Decoded(bytes);
        EXPECT_TRUE(block.running);
        outputs.push_back(block.output);
        now += 100ms; // 100 ticks at 1 kHz
    }
    // Up by 12,000 each 100 ticks, then the top (65,000), held.
    EXPECT_EQ(outputs, (std::vector<std::uint16_t>{5000, 17000, 29000, 41000, 53000, 65000}));
    // Replaces the board whose clock refers to now before that variable goes out of scope.
    sim::TheBoard() = SimBoard();
}

} // namespace
