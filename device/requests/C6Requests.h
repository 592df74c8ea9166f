// The host's C6 request set: every vendor request the tool sends, each by
// name, over the device library's two calls. Handlers use these and never
// spell a request code, value or selector themselves.
#pragma once

#include "C6Protocol.h"

#include <cstdint>
#include <span>

namespace c6 {

/// What a ramp request does with its record: the request's value field.
enum class RampAction : std::uint16_t {
    Load = value::kLoadRamp,     ///< store the record for the channel
    Output = value::kOutputRamp, ///< store it and start the channel at once
};

// Each request makes one call into the device library with the board
// selector and returns the library's status (0: success, otherwise an errno
// value).

/// Any vendor read: asks for buffer.size() bytes with the given request code,
/// value and index; on success `received` is how many arrived (never more
/// than asked, whatever the library reports), otherwise 0.
std::uint32_t ReadRaw(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      std::span<std::uint8_t> buffer, std::uint32_t &received);

/// Any vendor write of any bytes (possibly none: a valid pointer to no bytes).
std::uint32_t WriteRaw(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<const std::uint8_t> data);

/// Load or output a ramp on a channel with whatever bytes are given (a ramp
/// record is 9 bytes; the board decides what it takes).
std::uint32_t SendRamp(RampAction action, std::uint16_t channel,
                       std::span<const std::uint8_t> data);

/// Start or stop a channel: no data stage, null buffer.
std::uint32_t StartDac(std::uint16_t channel);
std::uint32_t StopDac(std::uint16_t channel);

/// Set the global tick divisor (TickDivisor): no data stage, null buffer.
std::uint32_t SetGlobalTick(std::uint16_t divisor);

} // namespace c6
