// The simulated board behind its library's two calls: what it answers, what
// it refuses, and its ramps in time, on a clock the test moves by hand.
#include "RampShapeCases.h"
#include "SimBoard.h"
#include "velquor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace value = c6::value;
using sim::Phase;
using sim::SimBoard;
using sim::StatusBlock;

constexpr std::uint32_t kBoard = c6::kBoardSelector;
constexpr std::uint8_t kC6 = c6::kRequestCode;

std::uint16_t U16(const std::array<std::uint8_t, StatusBlock::kSize> &b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t U32(const std::array<std::uint8_t, StatusBlock::kSize> &b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The library's board, on a clock that only moves when the test says so.
class SimBoardTest : public ::testing::Test {
protected:
    std::chrono::nanoseconds now{1s};
    SimBoard &board = sim::TheBoard();

    void SetUp() override
    {
        board = SimBoard([this] { return now; });
    }
    void TearDown() override { board = SimBoard(); }

    static std::uint32_t Write(std::uint32_t selector, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, const std::vector<std::uint8_t> &data)
    {
        return GenericVendorWrite(selector, request, value, index,
                                  static_cast<std::uint32_t>(data.size()),
                                  data.empty() ? nullptr : data.data());
    }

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
        ASSERT_EQ(Write(value::kOutputRamp, channel, Ramp(r)), 0u);
    }
};

TEST_F(SimBoardTest, AnswersEveryRequestOfTheSetAndRefusesWhatItCannotDo)
{
    const std::vector<std::uint8_t> nine(9, 0x01), three(3, 0x01);
    const struct {
        const char *what;
        std::uint32_t selector;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        std::vector<std::uint8_t> data;
        std::uint32_t status;
    } cases[] = {
        {"load ramp", kBoard, kC6, value::kLoadRamp, 2, nine, 0},
        {"output ramp", kBoard, kC6, value::kOutputRamp, 1, nine, 0},
        {"start", kBoard, kC6, value::kStartDac, 0, {}, 0},
        {"stop", kBoard, kC6, value::kStopDac, 2, {}, 0},
        {"set tick", kBoard, kC6, value::kSetGlobalTick, 400, {}, 0},
        {"set fastest tick", kBoard, kC6, value::kSetGlobalTick, 1, {}, 0},
        {"another selector", 0, kC6, value::kStartDac, 0, {}, ENODEV},
        {"another request code", kBoard, 0xC7, value::kStartDac, 0, {}, EPIPE},
        {"channel 3", kBoard, kC6, value::kStartDac, 3, {}, EPIPE},
        {"channel 65535", kBoard, kC6, value::kLoadRamp, 0xFFFF, nine, EPIPE},
        {"unknown value", kBoard, kC6, 3, 0, {}, EPIPE},
        {"load ramp of 3 bytes", kBoard, kC6, value::kLoadRamp, 0, three, EPIPE},
        {"load ramp of no bytes", kBoard, kC6, value::kLoadRamp, 0, {}, EPIPE},
        {"output ramp of 3 bytes", kBoard, kC6, value::kOutputRamp, 0, three, EPIPE},
        {"stop with data", kBoard, kC6, value::kStopDac, 0, three, EPIPE},
        {"tick divisor 0", kBoard, kC6, value::kSetGlobalTick, 0, {}, EPIPE},
        {"tick with data", kBoard, kC6, value::kSetGlobalTick, 400, three, EPIPE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.selector, c.request, c.value, c.index, c.data), c.status);
    }
}

TEST_F(SimBoardTest, RefusesCallsNoLibraryCouldCarry)
{
    std::uint8_t byte = 0;
    EXPECT_EQ(GenericVendorWrite(kBoard, kC6, value::kLoadRamp, 0, 9, nullptr), EINVAL);
    EXPECT_EQ(GenericVendorWrite(kBoard, kC6, value::kLoadRamp, 0, 0x10000, &byte), EINVAL);
    std::uint32_t count = 1;
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 0, &count, nullptr), EINVAL);
    EXPECT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 0, nullptr, &byte), EINVAL);
}

TEST_F(SimBoardTest, StatusReadAnswersAtMostWhatWasAsked)
{
    const struct {
        std::uint32_t asked;
        std::uint32_t answered;
    } cases[] = {{22, 22}, {8, 8}, {1, 1}, {0, 0}, {100, 22}, {0xFFFF, 22}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        std::vector<std::uint8_t> buffer(c.asked + 1, 0xEE);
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
        std::uint32_t selector;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        std::uint32_t status;
    } cases[] = {
        {"another selector", 0xFFFFFFFF, kC6, 0, 0, ENODEV},
        {"another request", kBoard, 0x01, 0, 0, EPIPE},
        {"another value", kBoard, kC6, 1, 0, EPIPE},
        {"channel 3", kBoard, kC6, 0, 3, EPIPE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t count = sizeof buffer;
        EXPECT_EQ(GenericVendorRead(c.selector, c.request, c.value, c.index, &count, buffer),
                  c.status);
    }
}

TEST_F(SimBoardTest, StatusBlockDescribesTheChannel)
{
    auto b = board.Status(2);
    EXPECT_EQ(b[StatusBlock::kChannel], 2);
    EXPECT_EQ(b[StatusBlock::kFlags], 0) << "powered up: stopped, nothing loaded";
    EXPECT_EQ(b[StatusBlock::kPhase], static_cast<std::uint8_t>(Phase::Stopped));
    EXPECT_EQ(b[StatusBlock::kLayout], StatusBlock::kLayoutVersion);
    EXPECT_EQ(U16(b, StatusBlock::kDivisor), SimBoard::kPowerUpDivisor);
    EXPECT_EQ(U16(b, StatusBlock::kOutput), 0);

    const auto ramp = Ramp({.Bias = 5000,
                            .Amplitude = 60000,
                            .RampDuration = 500,
                            .HoldDuration = 100,
                            .OuttroDuration = 50});
    ASSERT_EQ(Write(value::kLoadRamp, 2, ramp), 0u);
    ASSERT_EQ(Write(value::kStartDac, 2), 0u);
    ASSERT_EQ(Write(value::kStartDac, 7), static_cast<std::uint32_t>(EPIPE));

    b = board.Status(2);
    EXPECT_EQ(b[StatusBlock::kFlags], StatusBlock::kFlagRunning | StatusBlock::kFlagLoaded);
    EXPECT_EQ(b[StatusBlock::kPhase], static_cast<std::uint8_t>(Phase::RampUp));
    EXPECT_EQ(U16(b, StatusBlock::kOutput), 5000);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + StatusBlock::kRamp,
                                        b.begin() + StatusBlock::kRamp + 9),
              ramp);
    EXPECT_EQ(b[StatusBlock::kRefusals], 1);
    EXPECT_EQ(board.Status(0)[StatusBlock::kFlags], 0) << "other channels untouched";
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
    const struct {
        std::uint32_t tick;
        Phase phase;
        std::uint16_t output;
    } cases[] = {
        {0, Phase::RampUp, 1000},   {1, Phase::RampUp, 1100}, {3, Phase::RampUp, 1300},
        {4, Phase::Hold, 1400},     {5, Phase::Hold, 1400},   {6, Phase::RampDown, 1400},
        {7, Phase::RampDown, 1200}, {8, Phase::RampUp, 1000}, {9, Phase::RampUp, 1100},
    };
    const auto start = now;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tick);
        now = start + c.tick * 100us + 50us;
        EXPECT_EQ(board.PhaseOf(1), c.phase);
        EXPECT_EQ(board.Output(1), c.output);
        EXPECT_EQ(U32(board.Status(1), StatusBlock::kTicks), c.tick);
    }
}

TEST_F(SimBoardTest, TopOfTheRampSaturatesAtFullScale)
{
    OutputRamp(0, {.Bias = 60000,
                   .Amplitude = 60000,
                   .RampDuration = 2,
                   .HoldDuration = 1,
                   .OuttroDuration = 0});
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
        OutputRamp(2, c.record);
        const auto start = now;
        std::vector<std::uint32_t> ticks;
        for (std::size_t i = 0; i < c.corners.size(); ++i) {
            const std::uint32_t at = c.corners[i].tick;
            ticks.insert(ticks.end(), {at - 1, at, at + 1});
            if (i > 0)
                ticks.push_back((c.corners[i - 1].tick + at) / 2);
        }
        for (std::uint32_t tick : ticks) {
            if (tick >= std::max(c.period, 1u))
                continue; // before the start, or the next period's tick 0
            SCOPED_TRACE(tick);
            const std::uint16_t expected = LevelOnCorners(c.corners, tick);
            now = start + tick * 100us + 50us;
            EXPECT_EQ(board.Output(2), expected);
            now += c.period * 100us;
            EXPECT_EQ(board.Output(2), expected) << "one period on";
        }
    }
}

TEST_F(SimBoardTest, StoppedChannelHoldsItsBiasAndStartRestartsTheRamp)
{
    OutputRamp(0, {.Bias = 100, .Amplitude = 1000, .RampDuration = 10});
    now += 550us;
    EXPECT_EQ(board.Output(0), 600);
    ASSERT_EQ(Write(value::kStopDac, 0), 0u);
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
    OutputRamp(0, {.Bias = 0, .Amplitude = 1000, .RampDuration = 1000});
    now += 1ms;                                     // 10 ticks at 10 kHz
    ASSERT_EQ(Write(value::kSetGlobalTick, 4), 0u); // 1 MHz
    EXPECT_EQ(U32(board.Status(0), StatusBlock::kTicks), 10u);
    now += 10us; // 10 more ticks at 1 MHz
    EXPECT_EQ(U32(board.Status(0), StatusBlock::kTicks), 20u);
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
    EXPECT_EQ(board.Output(0), 1050);
}

// Through the library's C ABI, as the window drives it: set the tick, output
// a ramp on channel 1, and watch successive status reads move along it.
TEST(SimLibrary, StatusReadsFollowTheRampInTime)
{
    std::chrono::nanoseconds now{5s};
    sim::TheBoard() = SimBoard([&now] { return now; });

    ASSERT_EQ(GenericVendorWrite(kBoard, kC6, value::kSetGlobalTick, 4000, 0, nullptr), 0u);
    const auto ramp = c6::RampRecord{.Bias = 5000,
                                     .Amplitude = 60000,
                                     .RampDuration = 500,
                                     .HoldDuration = 100,
                                     .OuttroDuration = 50}
                          .Encode();
    ASSERT_EQ(GenericVendorWrite(kBoard, kC6, value::kOutputRamp, 1, 9, ramp.data()), 0u);

    std::vector<std::uint16_t> outputs;
    for (int i = 0; i < 6; ++i) {
        std::array<std::uint8_t, StatusBlock::kSize> block{};
        std::uint32_t count = static_cast<std::uint32_t>(block.size());
        ASSERT_EQ(GenericVendorRead(kBoard, kC6, value::kStatusRead, 1, &count, block.data()), 0u);
        ASSERT_EQ(count, StatusBlock::kSize);
        EXPECT_EQ(block[StatusBlock::kFlags] & StatusBlock::kFlagRunning,
                  StatusBlock::kFlagRunning);
        outputs.push_back(U16(block, StatusBlock::kOutput));
        now += 100ms; // 100 ticks at 1 kHz
    }
    // Up by 12,000 each 100 ticks, then the top (65,000), held.
    EXPECT_EQ(outputs, (std::vector<std::uint16_t>{5000, 17000, 29000, 41000, 53000, 65000}));
    sim::TheBoard() = SimBoard();
}

} // namespace
