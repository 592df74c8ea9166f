// A bench setup: the tick and each channel's ramp and state, in one file that
// every front end reads and writes alike (the window, dacctl, the instrument
// server, Python). The file is JSON:
//
//   {"format": "dacbench-setup", "version": 1, "tick_hz": 10000,
//    "channels": [{"channel": 0, "state": "running",
//                  "ramp": {"bias": 5000, "amplitude": 60000, "up": 500,
//                           "hold": 100, "down": 50}}],
//    "note": "..."}
//
// read strictly and whole before anything is sent (an unknown key, a wrong
// type, a number out of its field's range, a channel given twice, a newer
// version or malformed JSON is refused with the file, the place and what is
// wrong), and written whole or not at all. A channel left out, or the tick
// left out, is left alone by apply. docs/setups.md documents the format and
// docs/setup.schema.json describes it. Applying a setup, taking one from
// the board and comparing the two are SetupBoard.h's. No Qt.
#pragma once

#include "C6Protocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::frontend {

/// The file's "format" and the newest "version" this build reads and writes.
inline constexpr std::string_view kSetupFormat = "dacbench-setup";
inline constexpr std::int64_t kSetupVersion = 1;

/// The largest setup file read.
inline constexpr std::size_t kMaxSetupFile = 1 << 20;

/// What apply leaves a channel doing.
enum class ChannelState : std::uint8_t {
    Stopped, ///< its ramp loaded, the channel stopped
    Loaded,  ///< its ramp loaded; running or stopped as it was
    Running, ///< its ramp loaded, the channel started
};

/// "stopped", "loaded", "running": the state as the file names it.
const char *ChannelStateName(ChannelState state);

/// One channel of a setup.
struct ChannelSetup {
    std::uint16_t channel = 0; ///< 0 to c6::kChannelCount - 1
    c6::RampRecord ramp = c6::kDefaultRamp;
    ChannelState state = ChannelState::Loaded;

    friend bool operator==(const ChannelSetup &, const ChannelSetup &) = default;
};

/// A setup: what apply puts on the board.
struct Setup {
    /// The tick rate in hertz (kMinTickRateHz to kMaxTickRateHz); none: the
    /// tick is left alone.
    std::optional<std::int32_t> tickHz;
    /// In the order of their channel numbers, each at most once; a channel
    /// not here is left alone.
    std::vector<ChannelSetup> channels;
    std::string note; ///< the user's own words, UTF-8

    /// The channel's setup, or null when the setup leaves it alone.
    const ChannelSetup *Find(std::uint16_t channel) const;
    /// Sets a channel's setup, in its place in channel order.
    void Put(const ChannelSetup &channel);

    friend bool operator==(const Setup &, const Setup &) = default;
};

/// A setup refused, or a setup file that cannot be read or written: "<file>:
/// <place>: <what is wrong>" ("bench.json: channels[1].ramp.down: 300 is out
/// of range: it takes 0 to 255").
class SetupError : public std::runtime_error {
public:
    explicit SetupError(const std::string &message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError)
    {
    }
    /// Why the file could not be opened or written: the system's error code
    /// (an errno value, ENOENT when there is no such file; on Windows a
    /// Windows error code when writing); 0 for a fault in the setup itself.
    int systemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

/// The state a name names ("stopped", "loaded", "running"); throws
/// SetupError for another: ""playing" is none of stopped, loaded, running".
ChannelState ChannelStateNamed(std::string_view name);

/// Refuses a setup made in code that a file could not hold, naming the place
/// as a file would ("tick_hz: 61 is out of range: it takes 62 to 4000000",
/// "channels[1].channel: 3 is out of range: it takes 0 to 2", "channels[1]:
/// channel 0 is given twice (also channels[0])"); puts its channels in order.
void CheckSetup(Setup &setup);

/// The setup in a setup file's text; `where` names the file in faults.
/// Throws SetupError "<where>: <place>: <what>".
Setup ParseSetup(std::string_view text, std::string_view where);

/// The setup in the file at `path` (UTF-8): a regular file of at most
/// kMaxSetupFile bytes. Throws SetupError starting with the path, with
/// systemError set when it could not be opened.
Setup ReadSetupFile(const std::string &path);

/// The setup as its file holds it: keys in the documented order, indented
/// by two, ending in a line break. ParseSetup reads it back as it was.
std::string SetupJson(const Setup &setup);

/// Writes the setup to `path` (UTF-8) whole or not at all (a new file
/// renamed over the old). Throws SetupError "<path>: cannot write it: <why>",
/// with systemError set.
void WriteSetupFile(const std::string &path, const Setup &setup);

/// The tick a rate gives on the board, as people read it: "10000 Hz, divisor
/// 400"; a rate the board cannot give exactly says what it gives: "3000 Hz,
/// divisor 1333: the board gives 3000.75 Hz". For a rate that CheckSetup
/// takes.
std::string TickText(std::int32_t hz);

} // namespace dacbench::frontend
