// A model of the board, in plain C++: three DAC channels that play ramps at
// the global tick, answering C6 requests as the board does. Its state is kept
// by a StateStore (BoardStore.h): the shared one that every program of the
// user maps, which the simulated device library (SimLibrary.cpp) puts behind
// the C ABI, or one in this process's memory.
#pragma once

#include "BoardStore.h"
#include "C6Protocol.h"
#include "RampShape.h"
#include "StatusBlock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace dacbench::sim {

class SimBoard {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    /// The divisor the board powers up with: 400, a 10 kHz tick.
    static constexpr std::uint16_t kPowerUpDivisor = sim::kPowerUpDivisor;

    /// A board of its own, in this process's memory, whose time comes from
    /// `clock` (monotonic; steady_clock if empty): for one thread, and for
    /// tests that move time by hand.
    explicit SimBoard(Clock clock = {});

    /// The board named `name` that every program of the user shares
    /// (BoardStore.h says where it lives), on the machine's monotonic clock.
    /// It is reached at its first request; a request that cannot reach it
    /// fails with the reason's status (an errno value; a Windows error code on
    /// Windows).
    static SimBoard Shared(std::string name = BoardName());

    /// One write to the board. Returns 0, or a stall (c6::status::kStall:
    /// EPIPE, on Windows ERROR_GEN_FAILURE) for what the board cannot do.
    std::uint32_t Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<const std::uint8_t> data);

    /// One read: the channel's status block, at most buffer.size() bytes;
    /// `received` is set to how many were written into the buffer.
    std::uint32_t Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<std::uint8_t> buffer, std::uint32_t &received);

    // The board as a whole, for the library's management calls
    // (velquor-sim.h).

    /// Its name; empty for a board in memory.
    std::string Name() const { return store_->Name(); }
    /// The file it lives in; empty for a board in memory or of no board name.
    std::string Path() const { return store_->Path(); }
    /// Back as it powers up, for every program using it: 0, or why not.
    std::uint32_t PowerCycle() { return store_->PowerCycle(); }
    /// Who holds its lock: 0, or why it cannot be reached.
    std::uint32_t Lock(LockState &state) { return LockStateOf(*store_, state); }

    // What the board shows now, for tests. Each throws std::system_error when
    // the board cannot be reached, std::out_of_range for a channel above 2.

    /// The status block of a channel as of now.
    c6::StatusBlock::Bytes Status(std::uint16_t channel) const;

    /// The code a channel's DAC drives now.
    std::uint16_t Output(std::uint16_t channel) const;
    c6::Phase PhaseOf(std::uint16_t channel) const;
    std::uint16_t Divisor() const;

private:
    SimBoard(std::shared_ptr<StateStore> store, Clock clock);

    std::shared_ptr<StateStore> store_;
    Clock clock_;
};

/// The board behind this library's GenericVendorWrite/GenericVendorRead
/// (SimLibrary.cpp): SimBoard::Shared(), the board named by
/// DACBENCH_SIM_BOARD when the first request came. Tests that link the
/// library's objects directly may replace it (TheBoard() = SimBoard(fakeClock))
/// to drive time by hand.
SimBoard &TheBoard();

} // namespace dacbench::sim
