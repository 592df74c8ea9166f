// Status blocks as the simulated board encodes them, for the tests that
// decode or show them: a block's bytes, and a block of a running channel.
#pragma once

#include "StatusBlock.h"

#include <cstdint>
#include <vector>

namespace testblocks {

/// The block's 22 bytes, as a status read returns them.
inline std::vector<std::uint8_t> Encoded(const c6::StatusBlock &block)
{
    const auto bytes = block.Encode();
    return {bytes.begin(), bytes.end()};
}

/// Channel 1 running up the default ramp: output 1234, tick divisor 400
/// (10 kHz), 12 ticks, no refusals.
inline const c6::StatusBlock kRunning{.channel = 1,
                                      .running = true,
                                      .loaded = true,
                                      .phase = c6::Phase::Up,
                                      .output = 1234,
                                      .divisor = 400,
                                      .ticks = 12,
                                      .ramp = c6::kDefaultRamp,
                                      .refusals = 0};

} // namespace testblocks
