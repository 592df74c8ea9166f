// What the ramp picture shows, as numbers and words: the trace of one period
// read from the ramp text's bytes, the tick the rate field gives, and what it
// says when the ramp text is not one ramp record.
#include "RampSketch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dacbench;

namespace {

using sketch::Point;
using sketch::Sketch;
using sketch::SketchRamp;
using Lines = std::vector<std::string>;

constexpr const char *kDefaultRamp = " 88 13 60 EA F4 01 64 00 32"; // the window's first record
constexpr double kFullScale = 65535;

TEST(RampSketch, TracesOnePeriodOfTheRecordInTheRampText)
{
    const Sketch sketch = SketchRamp(kDefaultRamp, "10000");
    EXPECT_EQ(sketch.trace, (std::vector<Point>{{0, 5000 / kFullScale},
                                                {500.0 / 650, 65000 / kFullScale},
                                                {600.0 / 650, 65000 / kFullScale},
                                                {1, 5000 / kFullScale}}));
    EXPECT_EQ(sketch.notice, "");
    EXPECT_EQ(sketch.timeAxis, "period 650 ticks, 65 ms");
    EXPECT_EQ(sketch.lines, (Lines{"top 65000", "divisor 400, 10000 Hz"}));
    EXPECT_EQ(sketch.description,
              "One period of the ramp: from 5000 up to 65000 over 500 ticks, 100 ticks at the "
              "top, down to 5000 over 50 ticks; 650 ticks, 65 milliseconds. Tick divisor 400, "
              "10000 hertz.");
}

TEST(RampSketch, ReadsTheBytesWhateverSeparatesThem)
{
    EXPECT_EQ(SketchRamp("88,13,60,ea,f4,1,64,0,32", "10000"), SketchRamp(kDefaultRamp, "10000"));
    EXPECT_EQ(SketchRamp("88 13\r\n60 EA F4 01 64 00 132", "10000"),
              SketchRamp(kDefaultRamp, "10000"))
        << "a byte is the number's low 8 bits";
}

TEST(RampSketch, TheRateFieldGivesTheTickAndTheMilliseconds)
{
    const struct {
        const char *rate;
        const char *timeAxis;
        const char *tick;
    } cases[] = {
        {"10000", "period 650 ticks, 65 ms", "divisor 400, 10000 Hz"},
        {"3000", "period 650 ticks, 217 ms", "divisor 1333, 3000.75 Hz"},
        {"$FA0", "period 650 ticks, 163 ms", "divisor 1000, 4000 Hz"},
        {"4000000", "period 650 ticks, 0.163 ms", "divisor 1, 4000000 Hz"},
        {"62", "period 650 ticks, 10484 ms", "divisor 64516, 62 Hz"},
        // Rates the board does not take: the accepted range, and no milliseconds.
        {"61", "period 650 ticks", "the board takes 62 to 4000000 Hz"},
        {"4000001", "period 650 ticks", "the board takes 62 to 4000000 Hz"},
        {"0", "period 650 ticks", "the board takes 62 to 4000000 Hz"},
        {"-10000", "period 650 ticks", "the board takes 62 to 4000000 Hz"},
        {"", "period 650 ticks", "the board takes 62 to 4000000 Hz"},
        {"10 kHz", "period 650 ticks", "the board takes 62 to 4000000 Hz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        const Sketch sketch = SketchRamp(kDefaultRamp, c.rate);
        EXPECT_EQ(sketch.timeAxis, c.timeAxis);
        EXPECT_EQ(sketch.lines, (Lines{"top 65000", c.tick}));
    }
    EXPECT_EQ(SketchRamp(kDefaultRamp, "5").description,
              "One period of the ramp: from 5000 up to 65000 over 500 ticks, 100 ticks at the "
              "top, down to 5000 over 50 ticks; 650 ticks. The board takes tick rates from 62 to "
              "4000000 hertz.");
}

TEST(RampSketch, SaysWhenTheTopSaturates)
{
    // Bias 60000, amplitude 60000, 2 ticks up, 1 held, 1 down.
    const Sketch sketch = SketchRamp("60 EA 60 EA 02 00 01 00 01", "10000");
    EXPECT_EQ(sketch.lines, (Lines{"top 65535, saturated", "divisor 400, 10000 Hz"}));
    EXPECT_EQ(sketch.trace,
              (std::vector<Point>{
                  {0, 60000 / kFullScale}, {0.5, 1}, {0.75, 1}, {1, 60000 / kFullScale}}));
    EXPECT_EQ(sketch.timeAxis, "period 4 ticks, 0.4 ms");
    EXPECT_EQ(sketch.description,
              "One period of the ramp: from 60000 up to 65535, saturated, over 2 ticks, 1 tick "
              "at the top, down to 60000 over 1 tick; 4 ticks, 0.4 milliseconds. Tick divisor "
              "400, 10000 hertz.");
}

TEST(RampSketch, ARampWithNoTicksIsAFlatLineAtItsBias)
{
    const Sketch sketch = SketchRamp("00 80 FF FF 00 00 00 00 00", "10000");
    EXPECT_EQ(sketch.trace, (std::vector<Point>{{0, 32768 / kFullScale}, {1, 32768 / kFullScale}}));
    EXPECT_EQ(sketch.timeAxis, "no ticks");
    EXPECT_EQ(sketch.lines, (Lines{"holds its bias, 32768", "divisor 400, 10000 Hz"}));
    EXPECT_EQ(sketch.description,
              "The ramp has no ticks: the output holds its bias, 32768. Tick divisor 400, 10000 "
              "hertz.");
}

TEST(RampSketch, TextThatIsNotOneRampRecordIsSaidPlainly)
{
    const struct {
        const char *ramp;
        const char *notice;
        const char *description;
    } cases[] = {
        {"01 02 03", "no ramp record: 3 bytes",
         "No ramp record: the ramp text holds 3 bytes, not 9."},
        {"01", "no ramp record: 1 byte", "No ramp record: the ramp text holds 1 byte, not 9."},
        {"", "no ramp record: 0 bytes", "No ramp record: the ramp text holds 0 bytes, not 9."},
        {"88 13 60 EA F4 01 64 00 32 00", "no ramp record: 10 bytes",
         "No ramp record: the ramp text holds 10 bytes, not 9."},
        {"12 3G", "no ramp record: not hex bytes",
         "No ramp record: the ramp text is not hex bytes."},
        {"0x88 13 60 EA F4 01 64 00 32", "no ramp record: not hex bytes",
         "No ramp record: the ramp text is not hex bytes."},
        {"actual data that will be written to C6", "no ramp record: not hex bytes",
         "No ramp record: the ramp text is not hex bytes."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ramp);
        const Sketch sketch = SketchRamp(c.ramp, "3000");
        EXPECT_TRUE(sketch.trace.empty());
        EXPECT_EQ(sketch.notice, c.notice);
        EXPECT_EQ(sketch.timeAxis, "");
        EXPECT_EQ(sketch.lines, Lines{"divisor 1333, 3000.75 Hz"}) << "the tick is still shown";
        EXPECT_EQ(sketch.description,
                  std::string(c.description) + " Tick divisor 1333, 3000.75 hertz.");
    }
}

} // namespace
