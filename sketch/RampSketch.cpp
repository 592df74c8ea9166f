/*
 * Turns the texts of the ramp and rate fields into the trace, labels and spoken description of one
 * ramp period. The two texts are judged apart: DivisorOf and BytesOf turn a conversion error into
 * an empty optional, so a bad rate still leaves a trace and a bad ramp still leaves the tick line.
 * SketchRamp then ends in one of three ways: no record, a record without ticks, or a full period.
 */
#include "RampSketch.h"

#include "ByteText.h"
#include "C6Protocol.h"
#include "RampShape.h"
#include "Text.h"

#include <optional>
#include <stdexcept>

namespace dacbench::sketch {
namespace {

using std::to_string;

// "1 tick", "2 ticks".
std::string Count(std::uint64_t n, const char *one, const char *many)
{
    // Only 1 takes the singular, so zero reads "0 ticks".
    return to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string Ticks(std::uint64_t n) { return Count(n, "tick", "ticks"); }

// The divisor the rate field's text gives, if the board takes that rate.
std::optional<std::uint16_t> DivisorOf(std::string_view rateText)
{
    try {
        const c6::TickDivision tick = c6::DivideTick(bytetext::TextToInteger(rateText));
        if (tick.fault != c6::TickFault::None) // a rate of 0, or one out of range
            return std::nullopt;
        return tick.divisor;
    } catch (const bytetext::ConversionError &) {
        // Text that does not convert ends like a refused rate; the caller cannot tell the two
        // apart.
        return std::nullopt;
    }
}

// The bytes of the ramp text, if it is byte text.
std::optional<std::vector<std::uint8_t>> BytesOf(std::string_view rampText)
{
    try {
        return bytetext::ParseHexBytes(rampText);
    } catch (const bytetext::ConversionError &) {
        return std::nullopt;
    }
}

std::vector<Point> Trace(const c6::RampShape &shape)
{
    const auto y = [](std::uint16_t level) { return static_cast<double>(level) / c6::kFullScale; };
    // A period of 0 would be a divisor below; two points at the bias draw a flat line across the
    // plot instead.
    if (shape.Period() == 0)
        return {{0, y(shape.bias)}, {1, y(shape.bias)}};
    std::vector<Point> trace;
    // Dividing by the period puts x between 0 and 1: in a period of 650 ticks, a corner at tick
    // 325 lands at 0.5.
    for (const c6::RampCorner &corner : shape.Corners())
        trace.push_back({static_cast<double>(corner.tick) / shape.Period(), y(corner.level)});
    return trace;
}

} // namespace

Sketch SketchRamp(std::string_view rampText, std::string_view rateText)
{
    Sketch sketch;
    const std::optional<std::uint16_t> divisor = DivisorOf(rateText);
    // Worked out from the divisor, not copied from the rate field, so the text tells the rate that
    // divisor gives.
    const std::string rate = divisor ? frontend::TickRateText(*divisor) : "";
    const std::string range =
        to_string(c6::kMinTickRateHz) + " to " + to_string(c6::kMaxTickRateHz);
    const std::string tickLine = divisor ? "divisor " + to_string(*divisor) + ", " + rate + " Hz"
                                         : "the board takes " + range + " Hz";
    const std::string tickWords =
        divisor ? "Tick divisor " + to_string(*divisor) + ", " + rate + " hertz."
                : "The board takes tick rates from " + range + " hertz.";

    const auto bytes = BytesOf(rampText);
    if (!bytes || bytes->size() != c6::RampRecord::kSize) {
        const std::string count = bytes ? Count(bytes->size(), "byte", "bytes") : "";
        sketch.notice = "no ramp record: " + (bytes ? count : "not hex bytes");
        sketch.lines = {tickLine};
        sketch.description = "No ramp record: the ramp text " +
                             (bytes ? "holds " + count + ", not 9" : "is not hex bytes") + ". " +
                             tickWords;
        return sketch;
    }

    // A span of fixed extent needs exactly kSize bytes, which the early return above ensures; keep
    // that check first.
    const auto shape = c6::RampShape::Of(
        c6::RampRecord::Decode(std::span<const std::uint8_t, c6::RampRecord::kSize>(*bytes)));
    const std::string top = to_string(shape.top), bias = to_string(shape.bias);
    const std::string period = Ticks(shape.Period());
    sketch.trace = Trace(shape);
    if (shape.Period() == 0) {
        sketch.timeAxis = "no ticks";
        sketch.lines = {"holds its bias, " + bias, tickLine};
        sketch.description =
            "The ramp has no ticks: the output holds its bias, " + bias + ". " + tickWords;
        return sketch;
    }
    sketch.lines = {"top " + top + (shape.saturated ? ", saturated" : ""), tickLine};
    // Ticks become time only through a divisor: 650 ticks at 10000 Hz last 65 ms. Without one, the
    // axis and description give ticks alone.
    const std::string ms = divisor ? frontend::TicksMsText(shape.Period(), *divisor) : "";
    sketch.timeAxis = "period " + period + (divisor ? ", " + ms + " ms" : "");
    sketch.description = "One period of the ramp: from " + bias + " up to " + top +
                         (shape.saturated ? ", saturated," : "") + " over " + Ticks(shape.up) +
                         ", " + Ticks(shape.hold) + " at the top, down to " + bias + " over " +
                         Ticks(shape.down) + "; " + period +
                         (divisor ? ", " + ms + " milliseconds" : "") + ". " + tickWords;
    return sketch;
}

} // namespace dacbench::sketch
