// One request as a transcript keeps it: when it went out, how long it took,
// what it was for, its setup packet, its data and the status it got. Made once
// a request, at c6::Send, for every sink that listens (Listening.h).
#pragma once

#include "C6Requests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dacbench::transcript {

struct Record {
    std::int64_t timeUs = 0;     ///< when it went out: wall clock, µs since 1970-01-01 UTC
    std::int64_t durationNs = 0; ///< how long the device library took
    c6::Operation operation = c6::Operation::RawOut;
    std::string label; ///< as messages name it: "start on channel 2" (frontend::Label)
    std::optional<std::uint16_t> channel; ///< the channel addressed, if any (frontend::ChannelOf)
    c6::Direction direction = c6::Direction::Out;
    std::uint8_t requestType = 0;   ///< bmRequestType
    std::uint8_t request = 0;       ///< bRequest
    std::uint16_t value = 0;        ///< wValue
    std::uint16_t index = 0;        ///< wIndex
    std::uint32_t length = 0;       ///< wLength: the bytes sent, or asked for
    std::vector<std::uint8_t> data; ///< out: the bytes sent; in: the bytes received
    std::uint32_t status = 0;       ///< 0, or an operating-system error code
    std::string statusText;         ///< the system's text for it (frontend::StatusText)
    /// Asked for, or polled by a watcher of the board (the board monitor).
    c6::Origin origin = c6::Origin::Asked;

    bool Failed() const { return status != 0; }
};

/// The record of a request Send has made.
Record MakeRecord(const c6::Exchange &exchange);

/// The time as ISO 8601 in UTC, to the microsecond: "2026-12-16T07:57:17.123456Z".
std::string UtcText(std::int64_t timeUs);
/// The same, appended to `out`.
void AppendUtcText(std::string &out, std::int64_t timeUs);

/// A duration in microseconds with three decimals: "12.345".
std::string MicrosecondsText(std::int64_t durationNs);
/// The same, appended to `out`.
void AppendMicroseconds(std::string &out, std::int64_t durationNs);

/// The command dacctl names the request with, as its JSON Lines say: "status",
/// "write", "ramp", "start", "stop", "tick" or "raw".
const char *CommandName(c6::Operation operation);

} // namespace dacbench::transcript
