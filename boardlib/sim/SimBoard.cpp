#include "SimBoard.h"

#include <algorithm>
#include <cerrno>

namespace sim {
namespace {

// One tick of the 4 MHz clock divided by d lasts d * 250 ns.
constexpr std::int64_t kNsPerClock = 1'000'000'000 / c6::kTickClockHz;

std::chrono::nanoseconds SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

SimBoard::SimBoard(Clock clock) : clock_(clock ? std::move(clock) : Clock(SteadyNow)) {}

std::uint32_t SimBoard::Refuse(std::uint32_t error)
{
    if (error == EPIPE)
        ++refusals_; // wraps at 256, as the status block's one byte does
    return error;
}

std::uint64_t SimBoard::TicksOf(const Channel &ch) const
{
    if (!ch.running)
        return ch.ticksBefore;
    const auto elapsed = (clock_() - ch.since).count();
    const auto tick = static_cast<std::int64_t>(divisor_) * kNsPerClock;
    return ch.ticksBefore + static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0) / tick);
}

// A running channel plays its ramp's shape (c6::RampShape); a stopped one
// drives its bias, or 0 before any ramp was loaded.
c6::RampOutput SimBoard::OutputAt(const Channel &ch, std::uint64_t ticks) const
{
    if (!ch.running)
        return {.level = ch.loaded ? ch.ramp.Bias : std::uint16_t{0}, .phase = c6::Phase::Stopped};
    return c6::RampShape::Of(ch.ramp).At(ticks);
}

void SimBoard::Start(Channel &ch)
{
    ch.running = true;
    ch.ticksBefore = 0;
    ch.since = clock_();
}

std::uint32_t SimBoard::Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::span<const std::uint8_t> data)
{
    if (request != c6::kRequestCode)
        return Refuse(EPIPE);

    if (value == c6::value::kSetGlobalTick) {
        if (!data.empty() || index == 0)
            return Refuse(EPIPE);
        // Running channels keep the ticks they have counted at the old rate.
        const auto now = clock_();
        for (Channel &ch : channels_) {
            if (ch.running) {
                ch.ticksBefore = TicksOf(ch);
                ch.since = now;
            }
        }
        divisor_ = index;
        return 0;
    }

    if (index >= c6::kChannelCount)
        return Refuse(EPIPE);
    Channel &ch = channels_[index];

    auto storeRamp = [&] {
        ch.ramp = c6::RampRecord::Decode(data.first<c6::RampRecord::kSize>());
        ch.loaded = true;
    };

    switch (value) {
    case c6::value::kLoadRamp:
        if (data.size() != c6::RampRecord::kSize)
            return Refuse(EPIPE);
        storeRamp(); // a running channel goes on, now playing the new ramp
        return 0;
    case c6::value::kOutputRamp: // with a ramp record; without data it is kStartDac
        static_assert(c6::value::kOutputRamp == c6::value::kStartDac);
        if (data.size() == c6::RampRecord::kSize)
            storeRamp();
        else if (!data.empty())
            return Refuse(EPIPE);
        Start(ch);
        return 0;
    case c6::value::kStopDac:
        if (!data.empty())
            return Refuse(EPIPE);
        ch.ticksBefore = TicksOf(ch);
        ch.running = false;
        return 0;
    default:
        return Refuse(EPIPE);
    }
}

std::uint32_t SimBoard::Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::span<std::uint8_t> buffer, std::uint32_t &received)
{
    if (request != c6::kRequestCode || value != c6::value::kStatusRead ||
        index >= c6::kChannelCount)
        return Refuse(EPIPE);

    const auto block = Status(index);
    const std::size_t n = std::min(buffer.size(), block.size());
    std::copy_n(block.begin(), n, buffer.begin());
    received = static_cast<std::uint32_t>(n);
    return 0;
}

c6::StatusBlock::Bytes SimBoard::Status(std::uint16_t channel) const
{
    const Channel &ch = channels_.at(channel);
    const std::uint64_t ticks = TicksOf(ch);
    const c6::RampOutput now = OutputAt(ch, ticks);
    return c6::StatusBlock{.channel = static_cast<std::uint8_t>(channel),
                           .running = ch.running,
                           .loaded = ch.loaded,
                           .phase = now.phase,
                           .output = now.level,
                           .divisor = divisor_,
                           .ticks = static_cast<std::uint32_t>(ticks),
                           .ramp = ch.ramp,
                           .refusals = refusals_}
        .Encode();
}

std::uint16_t SimBoard::Output(std::uint16_t channel) const
{
    const Channel &ch = channels_.at(channel);
    return OutputAt(ch, TicksOf(ch)).level;
}

c6::Phase SimBoard::PhaseOf(std::uint16_t channel) const
{
    const Channel &ch = channels_.at(channel);
    return OutputAt(ch, TicksOf(ch)).phase;
}

} // namespace sim
