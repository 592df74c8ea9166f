/*
 * Turns typed text and plain numbers into checked request values, or throws. Two sets of functions
 * share the same parsers and the same tick division. The Read and Check functions report each
 * fault they find as a Refusal, turning the parser's ConversionError into one; text is read first
 * and the number then checked against its range. The Window functions let ConversionError pass
 * through and use standard exceptions for a range fault. No state is kept between calls, so a
 * result depends on the arguments alone.
 */
#include "Input.h"

#include "ByteText.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace dacbench::frontend {

// The base class is built first and copies the text; only then is `message` moved into the member,
// so both hold the full string.
Refusal::Refusal(RefusalKind kind, std::string message)
    : std::runtime_error(message), kind_(kind), message_(std::move(message))
{
}

std::string Placed(std::string_view place, std::string_view message)
{
    return place.empty() ? std::string(message) : std::string(place) + ": " + std::string(message);
}

// Builds a new Refusal with the same kind, so a front end that maps kinds to its own errors still
// can after the place is added.
Refusal At(std::string_view place, const Refusal &refusal)
{
    return Refusal(refusal.kind(), Placed(place, refusal.message()));
}

// An empty subject also drops the space after it, so the text then begins with the number.
std::string OutOfRangeText(std::string_view subject, std::int64_t number, std::string_view taker,
                           std::int64_t largest)
{
    return (subject.empty() ? "" : std::string(subject) + " ") + std::to_string(number) +
           " is out of range: " + std::string(taker) + " takes " + RangeText(largest);
}

std::string RangeText(std::int64_t largest) { return "0 to " + std::to_string(largest); }

namespace {

// The tick rate's refusal, named with the range the board takes.
std::string TickRateOutOfRange(std::int32_t hz)
{
    return "The tick rate " + std::to_string(hz) + " Hz is out of range: the board takes " +
           std::to_string(c6::kMinTickRateHz) + " to " + std::to_string(c6::kMaxTickRateHz) + " Hz";
}

constexpr const char *kDivisionByZero = "Division by zero";

} // namespace

std::int32_t ReadNumber(std::string_view text)
{
    try {
        return bytetext::TextToInteger(text);
    } catch (const bytetext::ConversionError &e) {
        throw Refusal(RefusalKind::NotANumber, e.message());
    }
}

std::vector<std::uint8_t> ReadBytes(std::string_view text)
{
    try {
        return bytetext::ParseHexBytes(text);
    } catch (const bytetext::ConversionError &e) {
        // The byte reader quotes a piece with the "$" that the window's
        // reading puts before it; the tools quote what was typed.
        std::string_view typed = e.text();
        // Only one "$" is dropped, so one the user typed after it stays in the quote.
        if (typed.starts_with('$'))
            typed.remove_prefix(1);
        throw Refusal(RefusalKind::NotByteText, bytetext::ConversionError::MessageFor(typed));
    }
}

std::uint16_t CheckTickRate(std::int32_t hz)
{
    const c6::TickDivision tick = c6::DivideTick(hz);
    switch (tick.fault) {
    case c6::TickFault::None:
        return tick.divisor;
    case c6::TickFault::ZeroRate:
        throw Refusal(RefusalKind::OutOfRange, kDivisionByZero);
    case c6::TickFault::OutOfRange:
        break;
    }
    // Reached by the out-of-range fault, which breaks out of the switch above; no path returns a
    // divisor for a refused rate.
    throw Refusal(RefusalKind::OutOfRange, TickRateOutOfRange(hz));
}

std::uint32_t CheckPause(std::int32_t milliseconds)
{
    // The sign is tested before the cast: -5 would otherwise become a pause of 4294967291 ms.
    if (milliseconds < 0)
        throw Refusal(RefusalKind::OutOfRange,
                      std::to_string(milliseconds) + " is out of range: it takes 0 or more");
    return static_cast<std::uint32_t>(milliseconds);
}

const char *RampFieldLabel(c6::RampRecord::Field field)
{
    using Field = c6::RampRecord::Field;
    switch (field) {
    case Field::Bias:
        return "bias";
    case Field::Amplitude:
        return "amplitude";
    case Field::RampDuration:
        return "ramp up";
    case Field::HoldDuration:
        return "hold duration";
    case Field::OuttroDuration:
        return "ramp down";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::uint32_t CheckCount(std::int32_t count)
{
    if (count < 1)
        throw Refusal(RefusalKind::OutOfRange,
                      std::to_string(count) + " is out of range: it takes 1 or more");
    return static_cast<std::uint32_t>(count);
}

std::chrono::microseconds ReadSeconds(std::string_view text)
{
    double seconds = 0;
    const char *end = text.data() + text.size();
    // `last` must reach `end`, so "2s" is refused although its "2" parses. A number too large or
    // small for a double sets result_out_of_range and leaves `seconds` at 0, so `error` is tested
    // again below.
    const auto [last, error] = std::from_chars(text.data(), end, seconds);
    // from_chars also reads "inf" and "nan": neither is an interval.
    if (text.empty() || error == std::errc::invalid_argument || last != end ||
        (error == std::errc() && !std::isfinite(seconds)))
        throw Refusal(RefusalKind::NotANumber,
                      "'" + std::string(text) + "' is not a number of seconds");
    const double micros = seconds * 1e6;
    // The lower bound allows for rounding: 0.0009996 s is 999.6 microseconds and becomes 1000. The
    // upper bound has no such slack. Testing before llround keeps the rounded value within the
    // interval's range.
    if (error != std::errc() || micros < static_cast<double>(kShortestInterval.count()) - 0.5 ||
        micros > static_cast<double>(kLongestInterval.count()))
        throw Refusal(RefusalKind::OutOfRange,
                      std::string(text) + " is out of range: it takes 0.001 to 3600 seconds");
    return std::chrono::microseconds(std::llround(micros));
}

c6::RampRecord CheckRamp(const RampFields &f)
{
    // The order must match kFields, since the loop pairs the two by index; the assertion below
    // compares only their sizes.
    const std::int32_t values[] = {f.bias, f.amplitude, f.up, f.hold, f.down};
    static_assert(std::size(values) == c6::RampRecord::kFields.size());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const c6::RampRecord::Field field = c6::RampRecord::kFields[i];
        const std::int32_t largest = c6::RampRecord::MaxOf(field);
        // Stops at the first bad field in record order, so a refusal names one field even when
        // several are wrong.
        if (values[i] < 0 || values[i] > largest)
            throw Refusal(RefusalKind::OutOfRange,
                          OutOfRangeText(std::string("The ") + RampFieldLabel(field), values[i],
                                         "the record", largest));
    }
    return c6::RampRecord::FromFields(f.bias, f.amplitude, f.up, f.hold, f.down);
}

std::int32_t WindowNumber(std::string_view text, bool hex)
{
    return hex ? bytetext::HexTextToInteger(text) : bytetext::TextToInteger(text);
}

// No range check here, unlike CheckRamp: a ramp down of 300 keeps its low 8 bits and becomes 44.
c6::RampRecord WindowRamp(const RampFields &f)
{
    return c6::RampRecord::FromFields(f.bias, f.amplitude, f.up, f.hold, f.down);
}

std::uint16_t WindowReadLength(std::string_view text)
{
    // A count that reads as negative or beyond one control transfer cannot
    // size a read: it is refused before any buffer is made.
    const std::int32_t count = bytetext::HexTextToInteger(text);
    // Hexadecimal 10000 is 65536, which the cast to 16 bits below would turn into a read of 0
    // bytes.
    if (count < 0 || static_cast<std::uint32_t>(count) > c6::kMaxTransferBytes)
        throw std::out_of_range("The read length " + std::string(text) +
                                " is out of range: one read takes 0 to FFFF bytes");
    return static_cast<std::uint16_t>(count);
}

std::uint16_t WindowTickDivisor(std::int32_t rateHz)
{
    const c6::TickDivision tick = c6::DivideTick(rateHz);
    switch (tick.fault) {
    case c6::TickFault::None:
        return tick.divisor;
    case c6::TickFault::ZeroRate:
        throw std::domain_error(kDivisionByZero);
    case c6::TickFault::OutOfRange:
        break;
    }
    throw std::out_of_range(TickRateOutOfRange(rateHz));
}

} // namespace dacbench::frontend
