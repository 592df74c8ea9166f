// Reading what a user gives a front end (a field's text, a command-line
// argument, a Python number, a SCPI parameter) into a request's fields, by one
// set of rules. A front end only maps a Refusal to its own error: dacctl's
// exit status 2, Python's ValueError, a SCPI error code.
//
// Two readings, where the window and the tools differ:
//   - the tools' (dacctl, Python, the instrument server) refuse a number that
//     does not fit its field: Read*, Check*;
//   - the window's keeps the low bits of its fields, as it always has, and
//     reports text that is not a number with the conversion failure's own
//     message: Window*.
#pragma once

#include "C6Protocol.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::frontend {

/// Why input was refused.
enum class RefusalKind : std::uint8_t {
    NotANumber,  ///< not an integer: "'x' is not a valid integer value"
    NotByteText, ///< byte text with a piece that is not a hexadecimal number
    OutOfRange,  ///< a number outside what its field, the record or the board takes
};

/// Input a front end refuses; nothing is sent. The message says what is wrong
/// and, for a record field or the tick, names it; the front end says where
/// the text came from (an argument's name, a field).
class Refusal : public std::runtime_error {
public:
    Refusal(RefusalKind kind, std::string message);
    RefusalKind kind() const noexcept { return kind_; }
    /// The whole message. Same as what() unless the quoted text holds a NUL
    /// character, where what(), a C string, stops.
    const std::string &message() const noexcept { return message_; }

private:
    RefusalKind kind_;
    std::string message_;
};

/// `message` with the place it is about in front: "ramp --bias: 70000 is
/// out of range: ...", the place an argument, option or parameter as the
/// front end names it; the message alone when `place` is empty. Every front
/// end names the place of a refusal so.
std::string Placed(std::string_view place, std::string_view message);
/// The refusal, its message Placed at `place`.
Refusal At(std::string_view place, const Refusal &refusal);

// ---- the tools' reading --------------------------------------------------------

/// A number: decimal, or hexadecimal after $, x, X, 0x or 0X, as the window
/// reads its decimal fields (bytetext::TextToInteger).
std::int32_t ReadNumber(std::string_view text);

/// A number for a request field of type Field (a channel, value, index or
/// length: std::uint16_t; a request code: std::uint8_t), refused outside
/// 0 to its largest value: "70000 is out of range: it takes 0 to 65535".
template <typename Field> Field CheckField(std::int32_t number);
template <typename Field> Field ReadField(std::string_view text)
{
    return CheckField<Field>(ReadNumber(text));
}

/// Byte text: hexadecimal numbers separated by blanks, commas or line breaks.
/// A piece that is none is quoted as it was typed: "'zz' is not a valid
/// integer value".
std::vector<std::uint8_t> ReadBytes(std::string_view text);

/// The tick divisor for a rate in hertz, refused outside 62 to 4,000,000 Hz
/// ("The tick rate 61 Hz is out of range: ...") and for 0 ("Division by zero").
std::uint16_t CheckTickRate(std::int32_t hz);

/// A pause between requests in milliseconds (a script's wait), refused when
/// negative: "-5 is out of range: it takes 0 or more".
std::uint32_t CheckPause(std::int32_t milliseconds);

/// A repeat count (watch --count), refused below 1: "0 is out of range: it
/// takes 1 or more".
std::uint32_t CheckCount(std::int32_t count);

/// The shortest and longest interval between samples (watch --interval).
inline constexpr std::chrono::microseconds kShortestInterval{1000};
inline constexpr std::chrono::microseconds kLongestInterval{3600 * 1'000'000LL};

/// An interval in seconds, decimal with a fraction or not ("0.1", "2",
/// "5e-3"), to the microsecond; refused when it is no number ("'x' is not a
/// number of seconds") or outside 0.001 to 3600 seconds.
std::chrono::microseconds ReadSeconds(std::string_view text);

/// The five fields of a ramp record as numbers, before they are checked.
struct RampFields {
    std::int32_t bias = c6::kDefaultRamp.Bias;
    std::int32_t amplitude = c6::kDefaultRamp.Amplitude;
    std::int32_t up = c6::kDefaultRamp.RampDuration;
    std::int32_t hold = c6::kDefaultRamp.HoldDuration;
    std::int32_t down = c6::kDefaultRamp.OuttroDuration;
};

/// The record of those fields, each refused outside its width, named as the
/// window labels it: "The ramp down 300 is out of range: the record takes 0
/// to 255".
c6::RampRecord CheckRamp(const RampFields &fields);

/// A ramp record field as the window labels it: "bias", "amplitude", "ramp
/// up", "hold duration", "ramp down".
const char *RampFieldLabel(c6::RampRecord::Field field);

/// "<subject> <number> is out of range: <taker> takes 0 to <largest>": the
/// one wording of every width refusal ("The ramp down 300 is out of range:
/// the record takes 0 to 255"; with no subject, "70000 is out of range: it
/// takes 0 to 65535").
std::string OutOfRangeText(std::string_view subject, std::int64_t number, std::string_view taker,
                           std::int64_t largest);

/// "0 to <largest>", a range as help texts give it, from the constant.
std::string RangeText(std::int64_t largest);

// ---- the window's reading ------------------------------------------------------
// These throw bytetext::ConversionError for text that is not a number: the
// window's error box shows its message as it always has.

/// A decimal field (the DAC number) as a request field: its low bits.
template <typename Field> Field WindowDecimalField(std::string_view text);

/// A hexadecimal field (request code, value, index) as a request field: its
/// low bits.
template <typename Field> Field WindowHexField(std::string_view text);

/// The ramp record of the window's five fields: each keeps its low 16 (the
/// ramp down: 8) bits, so a value outside its field wraps.
c6::RampRecord WindowRamp(const RampFields &fields);

/// The window's hexadecimal read length, refused when it cannot size a read:
/// "The read length FFFFFFFF is out of range: one read takes 0 to FFFF bytes".
std::uint16_t WindowReadLength(std::string_view text);

/// The tick divisor for the window's rate: throws std::domain_error
/// "Division by zero" for a rate of 0, as the window always said, and
/// std::out_of_range naming the range for a rate the board cannot take.
std::uint16_t WindowTickDivisor(std::int32_t rateHz);

// ---- definitions ---------------------------------------------------------------

std::int32_t WindowNumber(std::string_view text, bool hex);

template <typename Field> Field CheckField(std::int32_t number)
{
    constexpr std::int32_t kMax = std::numeric_limits<Field>::max();
    if (number < 0 || number > kMax)
        throw Refusal(RefusalKind::OutOfRange, OutOfRangeText({}, number, "it", kMax));
    return static_cast<Field>(number);
}

template <typename Field> Field WindowDecimalField(std::string_view text)
{
    return static_cast<Field>(WindowNumber(text, false));
}

template <typename Field> Field WindowHexField(std::string_view text)
{
    return static_cast<Field>(WindowNumber(text, true));
}

} // namespace dacbench::frontend
