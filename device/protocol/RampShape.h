// A ramp record's shape in time, as the board plays it: one step a tick, from
// the bias up by the amplitude over RampDuration ticks (the top saturating at
// the DAC's full scale), HoldDuration ticks at the top, and back down to the
// bias over OuttroDuration ticks, repeated for as long as the channel runs. A
// ramp with no ticks at all holds its bias. The simulated board plays this
// shape and the window draws it, so the two always agree.
#pragma once

#include "C6Protocol.h"

#include <cstdint>
#include <vector>

namespace c6 {

/// The DAC's full scale: the highest code a channel can drive.
inline constexpr std::uint16_t kFullScale = 0xFFFF;

/// Where a channel is in its ramp: stopped, or the part of the period it
/// plays now. The status block carries it as a byte of these values.
enum class Phase : std::uint8_t { Stopped = 0, Up = 1, Hold = 2, Down = 3 };

/// "stopped", "up", "hold", "down".
const char *PhaseName(Phase phase);

/// A corner of one period's trace. Between two corners the output moves in a
/// straight line, one step a tick, each step rounded toward the level the
/// segment starts from; two corners on the same tick are a jump.
struct RampCorner {
    std::uint32_t tick = 0;
    std::uint16_t level = 0;

    friend bool operator==(const RampCorner &, const RampCorner &) = default;
};

/// The output at one tick and the phase it belongs to (never Stopped).
struct RampOutput {
    std::uint16_t level = 0;
    Phase phase = Phase::Hold;
};

struct RampShape {
    std::uint16_t bias = 0;
    std::uint16_t top = 0;  ///< bias + amplitude, at most kFullScale
    bool saturated = false; ///< bias + amplitude is above kFullScale
    std::uint32_t up = 0;   ///< ticks rising
    std::uint32_t hold = 0; ///< ticks at the top
    std::uint32_t down = 0; ///< ticks falling

    static RampShape Of(const RampRecord &record);

    /// Ticks in one period (0: the ramp holds its bias).
    std::uint32_t Period() const { return up + hold + down; }

    /// The output `tick` ticks after the channel started.
    RampOutput At(std::uint64_t tick) const;

    /// One period's trace, from tick 0 to tick Period(), where the next period
    /// starts: (0, bias), (up, top), (up + hold, top), (period, bias), less any
    /// corner that repeats the one before it. A ramp with no ticks has the one
    /// corner (0, bias).
    std::vector<RampCorner> Corners() const;
};

} // namespace c6
