// A model of the board, in plain C++: three DAC channels that play ramps at
// the global tick, answering C6 requests as the board does. The simulated
// device library (SimLibrary.cpp) puts one of these behind the C ABI.
#pragma once

#include "C6Protocol.h"
#include "RampShape.h"
#include "StatusBlock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace sim {

class SimBoard {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    /// The divisor the board powers up with: 400, a 10 kHz tick.
    static constexpr std::uint16_t kPowerUpDivisor = 400;

    /// A board whose time comes from `clock` (monotonic; steady_clock if empty).
    explicit SimBoard(Clock clock = {});

    /// One write to the board. Returns 0, or EPIPE (a stall) for what the
    /// board cannot do.
    std::uint32_t Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<const std::uint8_t> data);

    /// One read: the channel's status block, at most buffer.size() bytes;
    /// `received` is set to how many were written into the buffer.
    std::uint32_t Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<std::uint8_t> buffer, std::uint32_t &received);

    /// The status block of a channel as of now.
    c6::StatusBlock::Bytes Status(std::uint16_t channel) const;

    /// The code a channel's DAC drives now.
    std::uint16_t Output(std::uint16_t channel) const;
    c6::Phase PhaseOf(std::uint16_t channel) const;
    std::uint16_t Divisor() const { return divisor_; }

private:
    struct Channel {
        c6::RampRecord ramp;
        bool loaded = false;
        bool running = false;
        // Ticks counted up to `since`; the rest are counted from the clock.
        std::uint64_t ticksBefore = 0;
        std::chrono::nanoseconds since{};
    };

    std::uint64_t TicksOf(const Channel &ch) const;
    c6::RampOutput OutputAt(const Channel &ch, std::uint64_t ticks) const;
    std::uint32_t Refuse(std::uint32_t error);
    void Start(Channel &ch);

    Clock clock_;
    std::uint16_t divisor_ = kPowerUpDivisor;
    std::array<Channel, c6::kChannelCount> channels_{};
    std::uint8_t refusals_ = 0;
};

/// The board behind this library's GenericVendorWrite/GenericVendorRead
/// (SimLibrary.cpp): one for the life of the process, as if plugged in when
/// the tool started. Tests that link the library's objects directly may
/// replace it (TheBoard() = SimBoard(fakeClock)) to drive time by hand.
SimBoard &TheBoard();

} // namespace sim
