// The host's C6 request set: every vendor request the tool sends, each by
// name, over the device library's two calls. Handlers use these and never
// spell a request code, value or selector themselves.
#pragma once

#include "C6Protocol.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

/// Which way a request's data stage goes.
enum class Direction : std::uint8_t {
    Out, ///< host to board (GenericVendorWrite)
    In,  ///< board to host (GenericVendorRead)
};

/// One request as a value, before it is sent: its setup packet's fields and
/// its data stage. A tool that shows what it sends (dacctl --verbose, --json)
/// describes it with these and sends it with Send(); the functions above are
/// the same requests, sent at once.
struct Request {
    Direction direction = Direction::Out;
    std::uint8_t request = kRequestCode;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data; ///< out: the data stage
    std::uint16_t length = 0;       ///< in: how many bytes to ask for
    bool nullBuffer = false;        ///< out, no data: the library gets no buffer at all

    /// bmRequestType of its setup packet (kRequestTypeOut or kRequestTypeIn).
    std::uint8_t RequestType() const;
    /// wLength of its setup packet: the bytes sent or asked for.
    std::uint32_t Length() const;

    static Request StatusRead(std::uint16_t channel, std::uint16_t length = kStatusBlockSize);
    static Request Ramp(RampAction action, std::uint16_t channel,
                        std::span<const std::uint8_t> data);
    static Request StartDac(std::uint16_t channel);
    static Request StopDac(std::uint16_t channel);
    static Request SetGlobalTick(std::uint16_t divisor);
    static Request VendorRead(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::uint16_t length);
    static Request VendorWrite(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                               std::span<const std::uint8_t> data);

    friend bool operator==(const Request &, const Request &) = default;
};

/// Make one request: one call into the device library. For an in request,
/// `received` (if given) is set to the bytes that arrived (none on failure).
/// Returns the library's status.
std::uint32_t Send(const Request &request, std::vector<std::uint8_t> *received = nullptr);

/// The C library's text for a status, an errno value ("No such device" for
/// ENODEV, "Success" for 0); "Unknown error <status>" beyond what an errno
/// can hold.
std::string StatusText(std::uint32_t status);

} // namespace c6
