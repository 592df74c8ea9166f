// The status block a channel answers the status read with: 22 bytes, every
// multi-byte field least significant byte first. The board encodes it; the
// tools, the tests and the Python module decode it with the same code.
// docs/simulated-board.md documents the layout.
#pragma once

#include "C6Protocol.h"
#include "RampShape.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace c6 {

struct StatusBlock {
    static constexpr std::size_t kSize = kStatusBlockSize;
    using Bytes = std::array<std::uint8_t, kSize>;

    // Where each field lies.
    static constexpr std::size_t kChannel = 0;   ///< u8: channel number
    static constexpr std::size_t kFlags = 1;     ///< u8: bit 0 running, bit 1 ramp loaded
    static constexpr std::size_t kPhase = 2;     ///< u8: Phase
    static constexpr std::size_t kLayout = 3;    ///< u8: layout version (kLayoutVersion)
    static constexpr std::size_t kOutput = 4;    ///< u16: the code the DAC drives now
    static constexpr std::size_t kDivisor = 6;   ///< u16: global tick divisor
    static constexpr std::size_t kTicks = 8;     ///< u32: ticks since the channel started
    static constexpr std::size_t kRamp = 12;     ///< 9 bytes: the channel's ramp record
    static constexpr std::size_t kRefusals = 21; ///< u8: requests refused since power-up

    static constexpr std::uint8_t kLayoutVersion = 1;
    static constexpr std::uint8_t kFlagRunning = 0x01;
    static constexpr std::uint8_t kFlagLoaded = 0x02;

    std::uint8_t channel = 0;
    bool running = false;
    bool loaded = false;
    Phase phase = Phase::Stopped;
    std::uint16_t output = 0;  ///< the code the DAC drives now
    std::uint16_t divisor = 0; ///< the global tick divisor
    std::uint32_t ticks = 0;   ///< ticks since the channel started (wraps at 2^32)
    RampRecord ramp;           ///< the channel's ramp record (all zero before one is loaded)
    std::uint8_t refusals = 0; ///< requests the board refused since power-up (wraps at 256)

    Bytes Encode() const;

    /// The block in the bytes a status read returned. Throws
    /// std::invalid_argument, saying why, for bytes that are not a block of
    /// this layout: another length ("a status block is 22 bytes, not 8"),
    /// another layout version, or a phase byte that names no phase.
    static StatusBlock Decode(std::span<const std::uint8_t> bytes);

    friend bool operator==(const StatusBlock &, const StatusBlock &) = default;
};

} // namespace c6
