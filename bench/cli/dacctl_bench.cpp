// dacctl against the programs a user would write instead, each run as a
// whole process, ours and the peer taking turns in every iteration, each
// timed on its own, so the machine's drift weighs on both alike:
//
//   DacctlRun          `dacctl run` of 2,000 requests on the USB board
//                      emulated with umockdev, against a C++ loop making the
//                      same requests through the same library (c6_loop), in
//                      the CPU time of each process: what dacctl itself adds
//                      (the emulator's thread, in this process, and the wall
//                      time it takes to be scheduled are left out); goal:
//                      the tool adds under 10%
//   DacctlRunVsPyusb   the same script against a Python loop over pyusb on
//                      the same emulated board; goal: at least as fast
//   DacctlRunTraced    `dacctl --trace F.pcap run` of 2,000 status reads on
//                      the emulated board against the same run without a
//                      trace, in CPU time: what recording every request
//                      costs; goal: at least 0.95 of the speed untraced
//   DacctlSimStatus    `dacctl-sim status 0` against `python3 -c 'import
//                      usb.core'`, process start to exit; goal: 5 times faster
//
// The 2,000 requests are 400 rounds of a status read (22 bytes in), an
// output ramp (9 bytes out), start, stop and a tick; the board acknowledges
// each, and answers each read with 22 bytes. Under umockdev every ioctl is a
// socket round trip to this process, so absolute times are the emulator's;
// the ratios are the point.
#include "EmulatedBoard.h"
#include "Process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace dacbench;

namespace {

constexpr int kRounds = 400;
constexpr int kRequestsPerRound = 5;
constexpr std::int64_t kBytesPerRound = 22 + 9;

usbtest::EmulatedBoard *g_board = nullptr;
std::string g_script;
std::string g_statusScript; // 2,000 status reads
std::string g_trace;

// Every request of one run gets its answer: 22 bytes for a read (a write
// ignores them).
void ScriptOneRun()
{
    g_board->Script(std::vector<usbtest::Reply>(
        kRounds * kRequestsPerRound, usbtest::Reply::Ack(std::vector<uint8_t>(22, 0x5A))));
}

enum class Clock { Wall, Cpu };

double CpuSecondsOfChildren()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One whole process, from spawn to exit: its wall time, or the CPU time it
// used; a failure stops the benchmark.
double SecondsOf(benchmark::State &state, const std::vector<std::string> &argv, Clock clock)
{
    const double cpuBefore = CpuSecondsOfChildren();
    const auto start = std::chrono::steady_clock::now();
    const process::Result result = process::Run(argv);
    const double seconds =
        clock == Clock::Cpu
            ? CpuSecondsOfChildren() - cpuBefore
            : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.exitStatus != 0)
        state.SkipWithError((argv[0] + " failed: " + result.err).c_str());
    return seconds;
}

void Compare(benchmark::State &state, const std::vector<std::string> &ours,
             const std::vector<std::string> &peer, const char *label, std::int64_t bytes,
             double goal, bool board, Clock clock = Clock::Wall)
{
    double peerSeconds = 0;
    for (auto _ : state) {
        if (board)
            ScriptOneRun();
        peerSeconds += SecondsOf(state, peer, clock);
        if (board)
            ScriptOneRun();
        state.SetIterationTime(SecondsOf(state, ours, clock));
    }
    const double total = static_cast<double>(state.iterations() * bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.SetLabel(label);
    state.counters["peer_bytes_per_second"] = total / peerSeconds;
    state.counters["goal"] = goal;
}

void DacctlRun(benchmark::State &state)
{
    Compare(state, {DACCTL, "run", g_script}, {C6_LOOP, std::to_string(kRounds)},
            "C++ loop through libvelquor.so, same 2000 requests (CPU time)",
            kRounds * kBytesPerRound, 1 / 1.1, true, Clock::Cpu);
}

void DacctlRunVsPyusb(benchmark::State &state)
{
    Compare(state, {DACCTL, "run", g_script},
            {PYTHON, PYUSB_LOOP, std::to_string(VELQUOR_USB_VENDOR_ID),
             std::to_string(VELQUOR_USB_PRODUCT_ID), std::to_string(kRounds)},
            "Python loop over pyusb, same 2000 requests", kRounds * kBytesPerRound, 1.0, true);
}

void DacctlRunTraced(benchmark::State &state)
{
    Compare(state, {DACCTL, "--trace", g_trace, "run", g_statusScript},
            {DACCTL, "run", g_statusScript}, "the same run without --trace (CPU time)",
            kRounds * kRequestsPerRound * 22, 0.95, true, Clock::Cpu);
}

// Without the emulator's preload: each process starts as it would for a user.
void DacctlSimStatus(benchmark::State &state)
{
    const char *set = std::getenv("LD_PRELOAD"); // set: EnterEmulation put it there
    const std::string preload = set ? set : "";
    unsetenv("LD_PRELOAD");
    Compare(state, {DACCTL_SIM, "status", "0"}, {PYTHON, "-c", "import usb.core"},
            "python3 -c 'import usb.core'", 22, 5.0, false);
    setenv("LD_PRELOAD", preload.c_str(), 1);
}

} // namespace

// One whole run each per repetition: make bench repeats them seven times.
BENCHMARK(DacctlRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DacctlRunVsPyusb)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DacctlRunTraced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DacctlSimStatus)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    benchmark::Initialize(&argc, argv);

    usbtest::EmulatedBus bus;
    g_board = &bus.Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);

    // dacctl's script: the same 2,000 requests as the peers make.
    char folder[] = "/tmp/dacctl-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    g_script = std::string(folder) + "/requests.dacctl";
    {
        std::ofstream script(g_script);
        for (int i = 0; i < kRounds; ++i)
            script << "status 0\nramp 1 --output\nstart 2\nstop 2\ntick 10000\n";
    }
    g_statusScript = std::string(folder) + "/status.dacctl";
    g_trace = std::string(folder) + "/run.pcap";
    {
        std::ofstream script(g_statusScript);
        for (int i = 0; i < kRounds * kRequestsPerRound; ++i)
            script << "status 0\n";
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string &file : {g_script, g_statusScript, g_trace})
        std::remove(file.c_str());
    rmdir(folder);
    return 0;
}
