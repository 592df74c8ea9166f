// What a trace file costs a request, format by format: status reads on the
// simulated board through c6::Send, recorded to a .csv and to a .jsonl file,
// each against the same reads recorded to a .pcap file (goal: at most 1.5
// times the .pcap's time, a ratio of at least 1/1.5), and the .pcap against
// the same reads untraced (reported, no goal). Ours and the peer take turns
// in blocks of requests, the one first that went second the block before,
// each block with a transcript of its own, opened and closed outside the
// time, so both see the same machine however its load drifts.
//
// The files are written in a folder of the benchmark's own, below the
// system's temporary folder, removed at the end.
#include "C6Requests.h"
#include "Transcript.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace dacbench;

namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 1000; // requests timed together

const fs::path &Folder()
{
    static const fs::path folder = [] {
        fs::path made =
            fs::temp_directory_path() / ("transcript_bench-" + std::to_string(getpid()));
        fs::create_directories(made);
        std::atexit([] { fs::remove_all(Folder()); });
        return made;
    }();
    return folder;
}

// kBlock status reads recorded to a file of this extension (none: untraced);
// their time in seconds, or -1 on a failure.
double TimeBlock(const char *extension)
{
    std::unique_ptr<transcript::Transcript> trace;
    if (extension != nullptr)
        trace = transcript::Open((Folder() / (std::string("trace") + extension)).string());
    const c6::Request request = c6::Request::StatusRead(0);
    std::vector<std::uint8_t> received;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlock; ++i)
        ok = c6::Send(request, &received) == 0 && ok;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (trace)
        trace->Close(); // throws when a record could not be written
    return ok ? seconds : -1;
}

void TakeTurns(benchmark::State &state, const char *ours, const char *peer, const char *label,
               double goal)
{
    double peerSeconds = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        const double first = TimeBlock(oursFirst ? ours : peer);
        const double second = TimeBlock(oursFirst ? peer : ours);
        if (first < 0 || second < 0) {
            state.SkipWithError("a request or its record failed");
            break;
        }
        state.SetIterationTime(oursFirst ? first : second);
        peerSeconds += oursFirst ? second : first;
        oursFirst = !oursFirst;
    }
    // Requests stand for bytes: the table's MB/s are millions of requests a second.
    const double requests = static_cast<double>(state.iterations()) * kBlock;
    state.SetBytesProcessed(static_cast<std::int64_t>(requests));
    state.SetLabel(label);
    state.counters["peer_bytes_per_second"] = requests / peerSeconds;
    state.counters["goal"] = goal;
}

void TracedPcap(benchmark::State &state) { TakeTurns(state, ".pcap", nullptr, "untraced", 0); }

void TracedCsv(benchmark::State &state) { TakeTurns(state, ".csv", ".pcap", ".pcap", 1 / 1.5); }

void TracedJsonLines(benchmark::State &state)
{
    TakeTurns(state, ".jsonl", ".pcap", ".pcap", 1 / 1.5);
}

} // namespace

BENCHMARK(TracedPcap)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TracedCsv)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TracedJsonLines)->UseManualTime()->Unit(benchmark::kMicrosecond);
