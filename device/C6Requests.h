// The board's C6 request set: every vendor request the tool sends, each by
// name, and the ramp record that the ramp requests carry. Handlers use these
// and never spell a request code, value or selector themselves.
#pragma once

#include "velquor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace c6 {

/// The device selector that means "the attached board".
inline constexpr std::uint32_t kBoardSelector = VELQUOR_BOARD_SELECTOR;

/// The vendor request code of every board request.
inline constexpr std::uint8_t kRequestCode = 0xC6;

/// The largest data stage one control transfer can carry.
inline constexpr std::uint32_t kMaxTransferBytes = VELQUOR_MAX_TRANSFER_BYTES;

/// The value field of a C6 write: it chooses what the write does.
enum class WriteValue : std::uint16_t {
    LoadRamp = 0,       ///< with a ramp record: store it for the channel in the index
    OutputRamp = 1,     ///< with a ramp record: store it and start the channel at once
    StartDac = 1,       ///< without data: start the channel in the index
    StopDac = 2,        ///< without data: stop the channel in the index
    SetGlobalTick = 0x8000, ///< without data: the index carries the tick divisor
};

/// The value field of the status read.
inline constexpr std::uint16_t kStatusReadValue = 0;

/// The number of DAC channels; a channel index is 0 to kChannelCount - 1.
inline constexpr std::uint16_t kChannelCount = 3;

/// The clock the global tick divides: divisor d gives a tick of 4 MHz / d.
inline constexpr std::uint32_t kTickClockHz = 4'000'000;

/// The ramp record: 9 bytes, multi-byte fields least significant byte first,
/// no header, no checksum. All fields are in the board's own units.
struct RampRecord {
    static constexpr std::size_t kSize = 9;
    using Bytes = std::array<std::uint8_t, kSize>;

    std::uint16_t Bias = 0;         ///< output level the ramp starts from and returns to
    std::uint16_t Amplitude = 0;    ///< rise above the bias at the top of the ramp
    std::uint16_t RampDuration = 0; ///< ramp-up time in ticks
    std::uint16_t HoldDuration = 0; ///< time at the top in ticks
    std::uint8_t OuttroDuration = 0; ///< ramp-down time in ticks

    /// A record from the integers typed into the ramp fields: each field keeps
    /// the low 16 (OuttroDuration: 8) bits, so out-of-range values wrap.
    static RampRecord FromFields(std::int32_t bias, std::int32_t amplitude,
                                 std::int32_t rampDuration, std::int32_t holdDuration,
                                 std::int32_t outtroDuration);

    Bytes Encode() const;
    static RampRecord Decode(std::span<const std::uint8_t, kSize> bytes);

    friend bool operator==(const RampRecord &, const RampRecord &) = default;
};

/// The tick divisor for a rate in hertz: 4,000,000 / rate, remainder dropped.
/// Throws std::domain_error "Division by zero" for a rate of 0, and
/// std::out_of_range, naming the accepted range, for a rate whose divisor does
/// not fit the request's 16-bit index as 1 to 65,535 (rates below 62 Hz, above
/// 4,000,000 Hz, or negative).
std::uint16_t TickDivisor(std::int32_t rateHz);

/// The slowest and fastest tick rates the board can be given.
inline constexpr std::int32_t kMinTickRateHz = 62;
inline constexpr std::int32_t kMaxTickRateHz = 4'000'000;

// The requests. Each makes one call into the device library with the board
// selector and request code C6 and returns the library's status (0: success,
// otherwise an errno value).

/// Status read: asks for buffer.size() bytes of the channel's status block;
/// on success `received` is how many arrived (never more than asked).
std::uint32_t ReadStatus(std::uint8_t request, std::uint16_t value, std::uint16_t channel,
                         std::span<std::uint8_t> buffer, std::uint32_t &received);

/// Raw write of any bytes (possibly none) with the given request and value.
std::uint32_t WriteRaw(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<const std::uint8_t> data);

/// Load ramp (value 0) or output ramp (value 1) with whatever bytes are given.
std::uint32_t SendRamp(WriteValue value, std::uint16_t channel,
                       std::span<const std::uint8_t> data);

/// Start or stop a channel: no data stage, null buffer.
std::uint32_t StartDac(std::uint16_t channel);
std::uint32_t StopDac(std::uint16_t channel);

/// Set the global tick divisor: no data stage, null buffer.
std::uint32_t SetGlobalTick(std::uint16_t divisor);

} // namespace c6
