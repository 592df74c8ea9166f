// The ramp's shape in time: the table of records that matter (shared with the
// simulated board's test), each tick of a period, and the phases.
#include "RampShapeCases.h"

#include <gtest/gtest.h>

namespace {

using c6::Phase;
using c6::RampShape;

TEST(RampShape, CornersTopAndPeriodOfTheRecordsThatMatter)
{
    for (const RampShapeCase &c : kRampShapeCases) {
        SCOPED_TRACE(c.what);
        const RampShape shape = RampShape::Of(c.record);
        EXPECT_EQ(shape.bias, c.record.Bias);
        EXPECT_EQ(shape.top, c.top);
        EXPECT_EQ(shape.saturated, c.saturated);
        EXPECT_EQ(shape.Period(), c.period);
        EXPECT_EQ(shape.Corners(), c.corners);
    }
}

TEST(RampShape, EveryTickLiesOnTheCornersAndThePeriodRepeats)
{
    for (const RampShapeCase &c : kRampShapeCases) {
        SCOPED_TRACE(c.what);
        const RampShape shape = RampShape::Of(c.record);
        const std::uint32_t period = shape.Period();
        for (std::uint32_t t = 0; t < std::max(period, 1u); ++t) {
            const std::uint16_t expected = LevelOnCorners(c.corners, t);
            ASSERT_EQ(shape.At(t).level, expected) << "tick " << t;
            ASSERT_EQ(shape.At(t + std::uint64_t{period} * 1000).level, expected)
                << "tick " << t << ", 1000 periods on";
        }
    }
}

TEST(RampShape, PhasesFollowTheDurations)
{
    const RampShape shape = RampShape::Of({.Bias = 1000,
                                           .Amplitude = 400,
                                           .RampDuration = 4,
                                           .HoldDuration = 2,
                                           .OuttroDuration = 2});
    const Phase expected[] = {Phase::Up,   Phase::Up,   Phase::Up,   Phase::Up, Phase::Hold,
                              Phase::Hold, Phase::Down, Phase::Down, Phase::Up};
    for (std::uint32_t t = 0; t < std::size(expected); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(shape.At(t).phase, expected[t]);
    }
    EXPECT_EQ(RampShape::Of({.Bias = 7}).At(12345).phase, Phase::Hold)
        << "a ramp with no ticks holds";
}

} // namespace
