#include "SimBoard.h"

#include "BoardStatus.h"
#include "SystemText.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace dacbench::sim {
namespace {

// One tick of the 4 MHz clock divided by d lasts d * 250 ns.
constexpr std::uint64_t kNsPerClock = 1'000'000'000 / c6::kTickClockHz;

std::chrono::nanoseconds SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// The instant of one request: the clock is read once, and only when a
// running channel needs it (a read of a stopped channel never reads it).
class Instant {
public:
    explicit Instant(const SimBoard::Clock &clock) : clock_(clock) {}
    std::int64_t operator()()
    {
        if (!read_) {
            now_ = clock_().count();
            read_ = true;
        }
        return now_;
    }

private:
    const SimBoard::Clock &clock_;
    std::int64_t now_ = 0;
    bool read_ = false;
};

std::uint32_t Refuse(BoardState &board)
{
    ++board.refusals; // wraps at 256, as the status block's one byte does
    return c6::status::kStall;
}

// The ticks a channel has counted by now. Any bytes are a state here: a
// divisor of 0 counts as 1, and a start after now as no time yet.
std::uint64_t TicksOf(const BoardState &board, const ChannelState &ch, Instant &now)
{
    if (ch.running == 0 || now() <= ch.since)
        return ch.ticksBefore;
    const std::uint64_t elapsed =
        static_cast<std::uint64_t>(now()) - static_cast<std::uint64_t>(ch.since);
    const std::uint64_t tick = std::max<std::uint64_t>(board.divisor, 1) * kNsPerClock;
    return ch.ticksBefore + elapsed / tick;
}

c6::RampRecord RampOf(const ChannelState &ch) { return c6::RampRecord::Decode(ch.ramp); }

// A running channel plays its ramp's shape (c6::RampShape); a stopped one
// drives its bias, or 0 before any ramp was loaded.
c6::RampOutput OutputAt(const ChannelState &ch, std::uint64_t ticks)
{
    if (ch.running == 0)
        return {.level = ch.loaded != 0 ? RampOf(ch).Bias : std::uint16_t{0},
                .phase = c6::Phase::Stopped};
    return c6::RampShape::Of(RampOf(ch)).At(ticks);
}

c6::RampOutput OutputNow(const BoardState &board, std::uint16_t channel, Instant &now)
{
    const ChannelState &ch = board.channels[channel];
    return OutputAt(ch, TicksOf(board, ch, now));
}

c6::StatusBlock::Bytes StatusOf(const BoardState &board, std::uint16_t channel, Instant &now)
{
    const ChannelState &ch = board.channels[channel];
    const std::uint64_t ticks = TicksOf(board, ch, now);
    const c6::RampOutput output = OutputAt(ch, ticks);
    return c6::StatusBlock{.channel = static_cast<std::uint8_t>(channel),
                           .running = ch.running != 0,
                           .loaded = ch.loaded != 0,
                           .phase = output.phase,
                           .output = output.level,
                           .divisor = board.divisor,
                           .ticks = static_cast<std::uint32_t>(ticks),
                           .ramp = RampOf(ch),
                           .refusals = board.refusals}
        .Encode();
}

// One write, as the board takes it.
std::uint32_t Apply(BoardState &board, Instant &now, std::uint8_t request, std::uint16_t value,
                    std::uint16_t index, std::span<const std::uint8_t> data)
{
    if (request != c6::kRequestCode)
        return Refuse(board);

    if (value == c6::value::kSetGlobalTick) {
        if (!data.empty() || index == 0)
            return Refuse(board);
        // Running channels keep the ticks they have counted at the old rate.
        for (ChannelState &ch : board.channels) {
            if (ch.running != 0) {
                ch.ticksBefore = TicksOf(board, ch, now);
                ch.since = now();
            }
        }
        board.divisor = index;
        return 0;
    }

    if (index >= c6::kChannelCount)
        return Refuse(board);
    ChannelState &ch = board.channels[index];

    auto storeRamp = [&] {
        std::copy_n(data.begin(), c6::RampRecord::kSize, ch.ramp.begin());
        ch.loaded = 1;
    };

    switch (value) {
    case c6::value::kLoadRamp:
        if (data.size() != c6::RampRecord::kSize)
            return Refuse(board);
        storeRamp(); // a running channel goes on, now playing the new ramp
        return 0;
    case c6::value::kOutputRamp: // with a ramp record; without data it is kStartDac
        static_assert(c6::value::kOutputRamp == c6::value::kStartDac);
        if (data.size() == c6::RampRecord::kSize)
            storeRamp();
        else if (!data.empty())
            return Refuse(board);
        ch.running = 1;
        ch.ticksBefore = 0;
        ch.since = now();
        return 0;
    case c6::value::kStopDac:
        if (!data.empty())
            return Refuse(board);
        ch.ticksBefore = TicksOf(board, ch, now);
        ch.running = 0;
        return 0;
    default:
        return Refuse(board);
    }
}

// What `show` makes of the board's state, for a method that shows the board:
// it must reach it.
template <typename Show> auto Shown(StateStore &store, Show show)
{
    decltype(show(std::declval<const BoardState &>())) shown{};
    if (const std::uint32_t status =
            ReadState(store, [&](const BoardState &state) { shown = show(state); });
        status != 0)
        throw std::system_error(static_cast<int>(status), platform::StatusCategory(),
                                "the simulated board");
    return shown;
}

std::uint16_t Checked(std::uint16_t channel)
{
    if (channel >= c6::kChannelCount)
        throw std::out_of_range("the board has channels 0 to 2");
    return channel;
}

} // namespace

SimBoard::SimBoard(Clock clock) : SimBoard(std::make_shared<MemoryStore>(), std::move(clock)) {}

SimBoard::SimBoard(std::shared_ptr<StateStore> store, Clock clock)
    : store_(std::move(store)), clock_(clock ? std::move(clock) : Clock(SteadyNow))
{
}

SimBoard SimBoard::Shared(std::string name)
{
    return SimBoard(std::make_shared<SharedStore>(std::move(name)), SteadyNow);
}

std::uint32_t SimBoard::Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::span<const std::uint8_t> data)
{
    Hold hold(*store_);
    if (hold.Status() != 0)
        return hold.Status();
    Instant now(clock_);
    return Apply(hold.Change(), now, request, value, index, data);
}

std::uint32_t SimBoard::Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::span<std::uint8_t> buffer, std::uint32_t &received)
{
    if (request != c6::kRequestCode || value != c6::value::kStatusRead ||
        index >= c6::kChannelCount) {
        Hold hold(*store_);
        return hold.Status() != 0 ? hold.Status() : Refuse(hold.Change());
    }
    c6::StatusBlock::Bytes block;
    Instant now(clock_);
    if (const std::uint32_t status = ReadState(
            *store_, [&](const BoardState &state) { block = StatusOf(state, index, now); });
        status != 0)
        return status;
    const std::size_t n = std::min(buffer.size(), block.size());
    std::copy_n(block.begin(), n, buffer.begin());
    received = static_cast<std::uint32_t>(n);
    return 0;
}

c6::StatusBlock::Bytes SimBoard::Status(std::uint16_t channel) const
{
    Instant now(clock_);
    return Shown(*store_,
                 [&](const BoardState &state) { return StatusOf(state, Checked(channel), now); });
}

std::uint16_t SimBoard::Output(std::uint16_t channel) const
{
    Instant now(clock_);
    return Shown(*store_, [&](const BoardState &state) {
        return OutputNow(state, Checked(channel), now).level;
    });
}

c6::Phase SimBoard::PhaseOf(std::uint16_t channel) const
{
    Instant now(clock_);
    return Shown(*store_, [&](const BoardState &state) {
        return OutputNow(state, Checked(channel), now).phase;
    });
}

std::uint16_t SimBoard::Divisor() const
{
    return Shown(*store_, [](const BoardState &state) { return state.divisor; });
}

} // namespace dacbench::sim
