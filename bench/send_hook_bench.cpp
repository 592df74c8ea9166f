// What the transcripts' hook adds to a request nobody listens to: c6::Send on
// the simulated board, with no sink listening, against the request set built
// without the hook. Both are the same sources built as modules of their own
// (SendEntry.cpp), loaded side by side and reached alike; the simulated board
// answers in nanoseconds, so the hook's own cost is all the difference there
// is. Ours and the peer take turns, a block of requests each, so the
// machine's drift weighs on both alike.
#include "C6Requests.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using SendFunction = std::uint32_t (*)(const c6::Request &, std::vector<std::uint8_t> *);

SendFunction Load(const char *path)
{
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void *entry = module ? dlsym(module, "DacbenchBenchSend") : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "send_hook_bench: %s\n", dlerror());
        std::exit(1);
    }
    return reinterpret_cast<SendFunction>(entry);
}

constexpr int kBlock = 1000; // requests timed together

void TakeTurns(benchmark::State &state, const c6::Request &request)
{
    static const SendFunction heard = Load(SEND_HEARD_MODULE);
    static const SendFunction unheard = Load(SEND_UNHEARD_MODULE);
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> received;
    double peerSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
            benchmark::DoNotOptimize(unheard(request, &received));
        peerSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (int i = 0; i < kBlock; ++i)
            benchmark::DoNotOptimize(heard(request, &received));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Requests stand for bytes: the table's MB/s are millions of requests a second.
    const double requests = static_cast<double>(state.iterations()) * kBlock;
    state.SetBytesProcessed(static_cast<std::int64_t>(requests));
    state.SetLabel("the request set built without the hook");
    state.counters["peer_bytes_per_second"] = requests / peerSeconds;
    state.counters["goal"] = 1 / 1.05; // the hook adds at most 5% to an unheard request
}

void UnheardTick(benchmark::State &state) { TakeTurns(state, c6::Request::SetGlobalTick(400)); }

void UnheardStatusRead(benchmark::State &state) { TakeTurns(state, c6::Request::StatusRead(1)); }

} // namespace

BENCHMARK(UnheardTick)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UnheardStatusRead)->UseManualTime()->Unit(benchmark::kMicrosecond);
