// What the host and the board agree on: the C6 request code and the values
// that choose what a request does, the channels, the tick clock, and the ramp
// record that the ramp requests carry. Shared by the host's request set
// (device/requests) and the board libraries (boardlib/); no Qt, no calls.
#pragma once

#include "velquor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

/// Why a tick rate gives no divisor the board can take.
enum class TickFault : std::uint8_t {
    None,       ///< the divisor fits
    ZeroRate,   ///< a rate of 0: nothing to divide by
    OutOfRange, ///< a divisor outside 1 to 65,535: below 62 Hz, above 4 MHz, or negative
};

/// A rate's tick divisor, or why there is none.
struct TickDivision {
    std::uint16_t divisor = 0; ///< 4,000,000 / rate, remainder dropped, when fault is None
    TickFault fault = TickFault::None;
};

/// The tick divisor for a rate in hertz: 4,000,000 / rate, remainder dropped.
/// The board counts the clock down from the divisor in a 16-bit register: a
/// rate whose divisor is 0 or above 65,535 would reach it as a wrong tick,
/// so it is a fault rather than truncated.
TickDivision DivideTick(std::int32_t rateHz);

/// The tick the board really gets from a divisor: 4 MHz / divisor (0: none).
double TickRateHz(std::uint16_t divisor);

/// How long `ticks` ticks last at a divisor, in hundred-thousandths of a
/// millisecond (exact: a tick is `divisor` periods of the 4 MHz clock, 25
/// hundred-thousandths of a millisecond each).
std::uint64_t TicksDuration(std::uint64_t ticks, std::uint16_t divisor);
inline constexpr std::uint64_t kDurationUnitsPerMs = 100'000;

/// The ramp record: 9 bytes, multi-byte fields least significant byte first,
/// no header, no checksum. All fields are in the board's own units.
struct RampRecord {
    static constexpr std::size_t kSize = 9;
    using Bytes = std::array<std::uint8_t, kSize>;

    // Where each field lies in the record.
    static constexpr std::size_t kBias = 0;           ///< u16
    static constexpr std::size_t kAmplitude = 2;      ///< u16
    static constexpr std::size_t kRampDuration = 4;   ///< u16
    static constexpr std::size_t kHoldDuration = 6;   ///< u16
    static constexpr std::size_t kOuttroDuration = 8; ///< u8

    std::uint16_t Bias = 0;          ///< output level the ramp starts from and returns to
    std::uint16_t Amplitude = 0;     ///< rise above the bias at the top of the ramp
    std::uint16_t RampDuration = 0;  ///< ramp-up time in ticks
    std::uint16_t HoldDuration = 0;  ///< time at the top in ticks
    std::uint8_t OuttroDuration = 0; ///< ramp-down time in ticks

    /// The fields, in the order the record lays them out.
    enum class Field : std::uint8_t { Bias, Amplitude, RampDuration, HoldDuration, OuttroDuration };
    static constexpr std::array kFields = {Field::Bias, Field::Amplitude, Field::RampDuration,
                                           Field::HoldDuration, Field::OuttroDuration};

    /// The largest value a field holds: 65,535, and 255 for the ramp down.
    static constexpr std::int32_t MaxOf(Field field)
    {
        return field == Field::OuttroDuration ? 0xFF : 0xFFFF;
    }

    /// A record from the integers typed into the ramp fields: each field keeps
    /// the low 16 (OuttroDuration: 8) bits, so out-of-range values wrap.
    static RampRecord FromFields(std::int32_t bias, std::int32_t amplitude,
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
