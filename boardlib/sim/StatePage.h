// The simulated board's state as plain data, and the page that holds it where
// every program of the user maps it. Fixed-width fields, no pointers and no
// bool (any byte is a value the board can read), so one copy can live in
// memory that several programs share, whatever bytes are found there.
#pragma once

#include "C6Protocol.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dacbench::sim {

/// The divisor the board powers up with: 400, a 10 kHz tick.
inline constexpr std::uint16_t kPowerUpDivisor = 400;

/// One DAC channel between requests.
struct ChannelState {
    c6::RampRecord::Bytes ramp{}; ///< the ramp record as loaded (all zero before one was)
    std::uint8_t loaded = 0;      ///< 1 once a ramp was loaded
    std::uint8_t running = 0;     ///< 1 while the channel plays its ramp
    std::uint8_t reserved[4]{};
    std::uint64_t ticksBefore = 0; ///< ticks counted up to `since`; the rest come from the clock
    std::int64_t since = 0;        ///< the monotonic clock's nanoseconds when counting resumed
};

/// The whole board between requests. A value-initialised one is the board as
/// it powers up: every channel stopped, nothing loaded, a 10 kHz tick.
struct BoardState {
    std::uint16_t divisor = kPowerUpDivisor;
    std::uint8_t refusals = 0; ///< requests refused since power-up (wraps at 256)
    std::uint8_t reserved[5]{};
    std::array<ChannelState, c6::kChannelCount> channels{};
};

/// The page a board's state lives in, the same on every platform. The header
/// is written once, before any program can see the page, and never changes.
/// The state is kept twice: a request changes the slot that is not in use and
/// then puts it in use with one store, a new generation, so a program that
/// dies mid-request leaves the board as it was before that request, and a
/// reader that saw the same generation before and after copying the slot in
/// use has a whole state without taking the lock.
struct StatePage {
    static constexpr std::uint64_t kMagic = 0x314D495342434144; ///< "DACBSIM1"
    static constexpr std::uint32_t kLayoutVersion = 2;
    using Boot = std::array<char, 40>;

    std::uint64_t magic;
    std::uint32_t layout;
    std::uint32_t size; ///< sizeof(StatePage)
    Boot boot;          ///< the machine's boot the board was powered up in
    /// Room for the platform's lock, where it keeps it in the page.
    alignas(64) std::array<std::byte, 64> lock;
    /// Changes put in use since power-up; the slot in use is its low bit.
    std::atomic<std::uint32_t> generation;
    /// The process that holds the lock, 0 when none: set once it took the
    /// lock, cleared before it lets go, so that others can say who holds
    /// it. Only a word for people: the lock is what counts.
    std::atomic<std::uint32_t> holder;
    /// When the holder took the lock, in nanoseconds of the monotonic clock.
    std::atomic<std::int64_t> heldSince;
    std::array<BoardState, 2> slots;

    /// Whether the header says this page is a board of this layout,
    /// powered up in this boot: what is in the slots is then the board's.
    bool Fits(const Boot &thisBoot) const;

    /// Writes the header and a powered-up board, the magic last; the lock is
    /// the platform's to make. For a page no other program sees yet.
    void PowerUp(const Boot &thisBoot);

    /// Puts `state` in use, as a change does: written in the slot not in
    /// use, then made the one in use by one store. Under the lock.
    void PutInUse(const BoardState &state);
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(sizeof(BoardState) == 104);

} // namespace dacbench::sim
