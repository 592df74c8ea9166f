// How every front end names a request: in messages ("start on channel 7: 32:
// Broken pipe"), in dacctl's JSON, in Python's BoardError, in the instrument
// server's error queue and in transcripts.
#pragma once

#include "C6Requests.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dacbench::frontend {

/// The operation's name: "status", "write", "ramp", "start", "stop", "tick",
/// "raw in", "raw out".
const char *OperationName(c6::Operation operation);

/// The channel a request addresses, for the operations that address one
/// (status, write, ramp, start, stop); none for the tick and raw requests.
std::optional<std::uint16_t> ChannelOf(const c6::Request &request);

/// The request as messages name it: "status on channel 2", "tick", "raw in on
/// index 9".
std::string Label(const c6::Request &request);

} // namespace dacbench::frontend
