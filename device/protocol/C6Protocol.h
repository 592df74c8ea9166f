// What the host and the board agree on: the C6 request code and the values
// that choose what a request does, the channels, the tick clock, and the ramp
// record that the ramp requests carry. Shared by the host's request set
// (device/requests) and the board libraries (boardlib/); no Qt, no calls.
#pragma once

#include "velquor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

namespace c6 {

/// The device selector that means "the attached board".
inline constexpr std::uint32_t kBoardSelector = VELQUOR_BOARD_SELECTOR;

/// The vendor request code of every board request.
inline constexpr std::uint8_t kRequestCode = 0xC6;

/// The largest data stage one control transfer can carry.
inline constexpr std::uint32_t kMaxTransferBytes = VELQUOR_MAX_TRANSFER_BYTES;

/// bmRequestType of the board's requests in a USB setup packet: a vendor
/// request to the device, host to board (out) or board to host (in).
inline constexpr std::uint8_t kRequestTypeOut = 0x40;
inline constexpr std::uint8_t kRequestTypeIn = 0xC0;

/// The value field of a C6 request: it chooses what the request does. The
/// index carries the channel, except for the tick, where it is the divisor.
namespace value {
inline constexpr std::uint16_t kStatusRead = 0; ///< read: the channel's status block
inline constexpr std::uint16_t kRawWrite =
    0; ///< write, any bytes: the low-level write (a ramp load to the board)
inline constexpr std::uint16_t kLoadRamp = 0;   ///< write, a ramp record: store it
inline constexpr std::uint16_t kOutputRamp = 1; ///< write, a ramp record: store it and start
inline constexpr std::uint16_t kStartDac = 1;   ///< write, no data: start the channel
inline constexpr std::uint16_t kStopDac = 2;    ///< write, no data: stop the channel
inline constexpr std::uint16_t kSetGlobalTick = 0x8000; ///< write, no data: index = divisor
} // namespace value

/// The number of DAC channels; a channel index is 0 to kChannelCount - 1.
inline constexpr std::uint16_t kChannelCount = 3;

/// The size of a channel's status block, what a status read asks for.
inline constexpr std::uint16_t kStatusBlockSize = 22;

/// The clock the global tick divides: divisor d gives a tick of 4 MHz / d.
inline constexpr std::uint32_t kTickClockHz = 4'000'000;

/// The slowest and fastest tick rates the board can be given: the divisor
/// must fit the request's 16-bit index as 1 to 65,535.
inline constexpr std::int32_t kMinTickRateHz = 62;
inline constexpr std::int32_t kMaxTickRateHz = 4'000'000;

/// The tick divisor for a rate in hertz: 4,000,000 / rate, remainder dropped.
/// Throws std::domain_error "Division by zero" for a rate of 0, and
/// std::out_of_range, naming the accepted range, for a rate whose divisor does
/// not fit 1 to 65,535 (rates below 62 Hz, above 4,000,000 Hz, or negative).
std::uint16_t TickDivisor(std::int32_t rateHz);

/// The tick the board really gets from a divisor: 4 MHz / divisor (0: none).
double TickRateHz(std::uint16_t divisor);

/// That rate as people read it: at most two decimals, no trailing zeros
/// ("10000" for 400, "3000.75" for 1333).
std::string TickRateText(std::uint16_t divisor);

/// How long `ticks` ticks last at a divisor, in milliseconds, as people read
/// it: three significant digits, whole milliseconds from 100 ms up, no
/// trailing zeros ("65" for 650 ticks at 400, "217" for 650 at 1333, "0.163"
/// for 650 at 1).
std::string TicksMsText(std::uint64_t ticks, std::uint16_t divisor);

/// "<subject> <number> is out of range: <taker> takes 0 to <largest>": the one
/// wording of every width refusal. Throws std::out_of_range.
[[noreturn]] void RefuseOutOfRange(const std::string &subject, std::int64_t number,
                                   const std::string &taker, std::int64_t largest);

/// A number typed for a request field of type Field (a channel, value, index,
/// request code or length), where tools refuse rather than wrap: throws
/// std::out_of_range outside 0 to the field's largest value ("70000 is out of
/// range: it takes 0 to 65535").
template <typename Field> Field CheckedField(std::int32_t number)
{
    constexpr std::int32_t kMax = std::numeric_limits<Field>::max();
    if (number < 0 || number > kMax)
        RefuseOutOfRange({}, number, "it", kMax);
    return static_cast<Field>(number);
}

/// The ramp record: 9 bytes, multi-byte fields least significant byte first,
/// no header, no checksum. All fields are in the board's own units.
struct RampRecord {
    static constexpr std::size_t kSize = 9;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::uint16_t Bias = 0;          ///< output level the ramp starts from and returns to
    std::uint16_t Amplitude = 0;     ///< rise above the bias at the top of the ramp
    std::uint16_t RampDuration = 0;  ///< ramp-up time in ticks
    std::uint16_t HoldDuration = 0;  ///< time at the top in ticks
    std::uint8_t OuttroDuration = 0; ///< ramp-down time in ticks

    /// A record from the integers typed into the ramp fields: each field keeps
    /// the low 16 (OuttroDuration: 8) bits, so out-of-range values wrap.
    static RampRecord FromFields(std::int32_t bias, std::int32_t amplitude,
                                 std::int32_t rampDuration, std::int32_t holdDuration,
                                 std::int32_t outtroDuration);

    /// The same record from fields that must fit their widths: a value
    /// outside its field's range is refused with std::out_of_range, naming the
    /// field as the window labels it and its range ("The ramp down 300 is out
    /// of range: the record takes 0 to 255"), rather than wrapped.
    static RampRecord FromCheckedFields(std::int32_t bias, std::int32_t amplitude,
                                        std::int32_t rampDuration, std::int32_t holdDuration,
                                        std::int32_t outtroDuration);

    Bytes Encode() const;
    static RampRecord Decode(std::span<const std::uint8_t, kSize> bytes);

    friend bool operator==(const RampRecord &, const RampRecord &) = default;
};

/// The ramp the window's fields start with, and dacctl's and the Python
/// module's defaults: bytes 88 13 60 EA F4 01 64 00 32.
inline constexpr RampRecord kDefaultRamp{.Bias = 5000,
                                         .Amplitude = 60000,
                                         .RampDuration = 500,
                                         .HoldDuration = 100,
                                         .OuttroDuration = 50};

} // namespace c6
