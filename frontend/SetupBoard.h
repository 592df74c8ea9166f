// A setup on the board: applied to it, taken from it, or compared with it.
// Applying sends the setup's requests with c6::SendTo, in order, stopping at
// the first that fails. Taking one reads each channel's status block and
// decodes it through the status layout in force (StatusLayout.h); what a
// block does not give (it does not fit the layout, or the layout names no
// such value) is said, naming the fields not read, and left out of the
// setup, never guessed. No Qt.
#pragma once

#include "C6Requests.h"
#include "Setup.h"
#include "StatusLayout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dacbench::frontend {

// ---- apply -----------------------------------------------------------------------

/// One request of an apply, and how `setup show` describes it.
struct SetupStep {
    c6::Request request;
    std::string text; ///< "tick: 3000 Hz, divisor 1333: ...", "ramp on channel 0: load 88 13 ..."
};

/// What applying the setup sends, in order: the tick, then each channel's
/// ramp (a load), then a start for each running channel and a stop for each
/// stopped one.
std::vector<SetupStep> SetupSteps(const Setup &setup);

/// How far an apply went.
struct Applied {
    std::size_t sent = 0;     ///< the steps that succeeded, from the first
    std::uint32_t status = 0; ///< 0, or the status of step `sent`, which failed
    bool Ok() const { return status == 0; }
};

/// Sends the steps in order to the board `selector` names (c6::SendTo, so a
/// transcript records each), stopping at the first that fails.
Applied ApplySteps(const std::vector<SetupStep> &steps,
                   std::uint32_t selector = c6::kBoardSelector);

/// The step an apply stopped at, and what was sent before it: "step 3 of 5,
/// ramp on channel 2 (sent before it: tick, ramp on channel 0)" ("... (nothing
/// was sent before it)"); for a failed apply.
std::string ApplyStoppedAt(const std::vector<SetupStep> &steps, const Applied &applied);

/// Why an apply stopped: ApplyStoppedAt, then the status as every message
/// words it: "step 3 of 5, ramp on channel 2 (sent before it: tick, ramp on
/// channel 0): 32: Broken pipe".
std::string ApplyFailureText(const std::vector<SetupStep> &steps, const Applied &applied);

// ---- capture and diff -------------------------------------------------------------

/// What the blocks gave.
struct Captured {
    /// What could be read: a channel whose ramp was not read, or the tick
    /// when no block gave it, is left out; a channel whose ramp was read but
    /// not whether it runs is "loaded" (its run state left alone).
    Setup setup;
    /// A part not read: the tick or a channel, and a line naming its fields
    /// and why: "channel 1: ramp and state not read: its block does not fit
    /// the layout "simulated board": it is 8 bytes, not 22".
    struct Unread {
        std::optional<std::uint16_t> channel; ///< none: the tick
        std::string text;
        friend bool operator==(const Unread &, const Unread &) = default;
    };
    std::vector<Unread> unread;
    bool Whole() const { return unread.empty(); }
    /// The lines of what was not read of what `setup` sets (all of it when
    /// `setup` is null).
    std::vector<std::string> UnreadOf(const Setup *setup = nullptr) const;
};

/// The setup that decoded blocks hold, channel i's block at [i]. A running
/// channel is "running", one that is not "stopped"; the tick is the whole
/// rate in hertz that gives the blocks' divisor.
Captured CaptureOf(std::span<const DecodedStatus> blocks);

/// A capture of the board: each channel's status block read (c6::SendTo) and
/// decoded in `layout`.
struct Capture {
    std::uint32_t status = 0;           ///< 0, or the status of the read that failed
    std::optional<c6::Request> request; ///< the read that failed
    Captured captured;                  ///< when every read succeeded
    bool Ok() const { return status == 0; }
};

/// Reads every channel's block from the board `selector` names, stopping at
/// a read that fails.
Capture CaptureSetup(const StatusLayout &layout, std::uint32_t selector = c6::kBoardSelector);

/// The whole rate in hertz that gives `divisor` (the largest, as
/// 4,000,000 / divisor rounded down), or none when no rate from
/// kMinTickRateHz to kMaxTickRateHz gives it.
std::optional<std::int32_t> RateOfDivisor(std::uint16_t divisor);

/// Where the board differs from a setup.
struct SetupDifference {
    std::optional<std::uint16_t> channel; ///< none: the tick
    std::string key;                      ///< "tick_hz", a ramp's "bias" ... "down", "state"
    std::string board;                    ///< the board's value as people read it
    std::string file;                     ///< the setup's

    /// "channel 0 bias: board 5000, file 1000"; "tick_hz: board 10000 Hz
    /// (divisor 400), file 3000.75 Hz (divisor 1333)".
    std::string Text() const;
};

/// What differs between `setup` and what the board holds. Only what the
/// setup sets is compared: a channel it leaves out, or the run state of a
/// "loaded" channel, is not. What the capture could not read is not
/// compared either: its lines are in `board.unread`.
std::vector<SetupDifference> DiffSetup(const Setup &setup, const Captured &board);

} // namespace dacbench::frontend
