// A status read of channel 0 on the simulated board that every program of the
// user shares (the library's own GenericVendorRead: the board's file mapped
// shared, its state read without a lock and checked against the generation
// around it) against the same read on a board in this process's memory, as
// the library's board was before it was shared. The two take turns in blocks
// of reads in one loop, so both see the same machine; goal: at most twice
// the in-process time.
//
// The shared board lives in a runtime folder of the benchmark's own, made
// afresh and removed at the end, so the user's boards are never touched.
#include "BoardCalls.h"
#include "SimBoard.h"
#include "velquor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace dacbench;

namespace {

constexpr int kBlock = 1000;

// kBlock status reads through `read`; its time in seconds, or -1 on a failure.
template <typename Read> double TimeBlock(Read read)
{
    std::uint8_t block[c6::kStatusBlockSize];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlock; ++i) {
        std::uint32_t count = sizeof block;
        if (read(&count, block) != 0)
            return -1;
        benchmark::DoNotOptimize(block);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SharedStatusRead(benchmark::State &state)
{
    sim::SimBoard inProcess;
    const auto shared = [](std::uint32_t *count, std::uint8_t *block) {
        return GenericVendorRead(c6::kBoardSelector, c6::kRequestCode, c6::value::kStatusRead, 0,
                                 count, block);
    };
    const auto own = [&inProcess](std::uint32_t *count, std::uint8_t *block) {
        return boardlib::VendorRead(inProcess, c6::kBoardSelector, c6::kRequestCode,
                                    c6::value::kStatusRead, 0, count, block);
    };
    double peerSeconds = 0;
    bool sharedFirst = true;
    for (auto _ : state) {
        const double first = sharedFirst ? TimeBlock(shared) : TimeBlock(own);
        const double second = sharedFirst ? TimeBlock(own) : TimeBlock(shared);
        if (first < 0 || second < 0) {
            state.SkipWithError("a status read failed");
            break;
        }
        state.SetIterationTime(sharedFirst ? first : second);
        peerSeconds += sharedFirst ? second : first;
        sharedFirst = !sharedFirst;
    }
    const double bytes = static_cast<double>(state.iterations()) * kBlock * c6::kStatusBlockSize;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("the board in the process's own memory; same reads");
    state.counters["peer_bytes_per_second"] = bytes / peerSeconds;
    state.counters["goal"] = 0.5;
}

} // namespace

BENCHMARK(SharedStatusRead)->UseManualTime()->MinTime(0.5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/dacbench-sim-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("DACBENCH_SIM_BOARD", "bench", 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
