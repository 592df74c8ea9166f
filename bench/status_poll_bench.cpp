// One poll of the three channels as every front end makes it through the
// status layouts (frontend::ReadStatus: the status read, then the block decoded
// in the built-in layout), against three bare c6::Send status reads, each
// into a vector of its own as a poll that keeps every channel's answer needs,
// on the simulated board. Ours and the peer take turns, a block of polls
// each, the one first that went second the round before, so the machine's
// drift weighs on both alike; goal: at most 1.1 times the peer's time.
#include "C6Requests.h"
#include "StatusLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace dacbench;

namespace {

constexpr int kBlock = 1000; // polls timed together

using Clock = std::chrono::steady_clock;

// kBlock polls through `poll`, in seconds.
template <typename Poll> double TimeBlock(Poll poll)
{
    const auto start = Clock::now();
    for (int i = 0; i < kBlock; ++i)
        poll();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void DecodedPoll(benchmark::State &state)
{
    const frontend::StatusLayout &layout = frontend::StatusLayout::BuiltIn();
    const auto decoded = [&layout] {
        for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
            frontend::StatusReading reading = frontend::ReadStatus(layout, channel);
            benchmark::DoNotOptimize(reading);
            if (reading.status != 0 || !reading.block->Ok())
                std::abort();
        }
    };
    const auto bare = [] {
        for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
            std::vector<std::uint8_t> received;
            benchmark::DoNotOptimize(c6::Send(c6::Request::StatusRead(channel), &received));
            benchmark::DoNotOptimize(received);
        }
    };
    double peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        const double first = oursFirst ? TimeBlock(decoded) : TimeBlock(bare);
        const double second = oursFirst ? TimeBlock(bare) : TimeBlock(decoded);
        state.SetIterationTime(oursFirst ? first : second);
        peerSeconds += oursFirst ? second : first;
        oursFirst = !oursFirst;
    }
    // Polls stand for bytes: the table's MB/s are millions of polls a second.
    const double polls = static_cast<double>(state.iterations()) * kBlock;
    state.SetBytesProcessed(static_cast<std::int64_t>(polls));
    state.SetLabel("three bare c6::Send status reads");
    state.counters["peer_bytes_per_second"] = polls / peerSeconds;
    state.counters["goal"] = 1 / 1.1;
}

} // namespace

BENCHMARK(DecodedPoll)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
