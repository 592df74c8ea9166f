// dacctl's own cost, where the board costs next to nothing:
//
//   DacctlLineOfAWholeTransfer
//                      a script line writing 65,535 bytes as byte text read
//                      into its request (split into words, parsed, its byte
//                      text read), against the window's reading of the same
//                      byte text (ParseHexBytes); goal: at least half as fast
//   DacctlSimRun       `dacctl-sim run` of 100,000 status lines against a C++
//                      loop making the same status reads through the
//                      simulated board's library (c6_loop), each a whole
//                      process, in CPU time: the simulated board answers in
//                      nanoseconds, so the time is dacctl's reading and
//                      reporting of each line; its figure is reported, and
//                      the microseconds a line after the run
//   DacctlRunMemory    the peak memory of `dacctl-sim run` over 1,000,000
//                      status lines against over 1,000: memory stays flat
//                      whatever the script's length; goal: at most 1.1
//
// Ours and the peer take turns in every iteration, so the machine's drift
// weighs on both alike.
#include "ByteText.h"
#include "Commands.h"
#include "Parser.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace dacbench;

namespace {

constexpr int kRunLines = 100'000;
constexpr int kLongScript = 1'000'000;
constexpr int kShortScript = 1'000;

std::string g_folder;

// ---- one line of a whole transfer -------------------------------------------------

std::string g_bytes; // 65,535 bytes as byte text
std::string g_line;  // the script line that writes them

void DacctlLineOfAWholeTransfer(benchmark::State &state)
{
    const cli::Grammar grammar = {.commands = {cli::RequestCommands(), cli::LineCommands()}};
    for (auto _ : state) {
        const cli::Parsed parsed = cli::ParseLine(grammar, g_line);
        const cli::Action action = parsed.command()->make(parsed);
        benchmark::DoNotOptimize(action.request->data.data());
    }
    state.SetBytesProcessed(state.iterations() * 65535);
    state.counters["goal"] = 0.5;
}

void ByteTextOfAWholeTransfer(benchmark::State &state)
{
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = bytetext::ParseHexBytes(g_bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * 65535);
    state.SetLabel("the window's field reading the same byte text (ParseHexBytes)");
}

// ---- whole processes ----------------------------------------------------------------

struct Usage {
    double cpuSeconds = 0; // user and system
    long peakKb = 0;       // the largest resident set
};

// Runs `argv` to its end, its output thrown away, and gives what it used;
// a failure stops the benchmark.
Usage Run(benchmark::State &state, const std::vector<std::string> &argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError((argv[0] + " failed").c_str());
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

std::string Script(int lines)
{
    const std::string path = g_folder + "/status-" + std::to_string(lines) + ".dacctl";
    std::ofstream script(path);
    for (int i = 0; i < lines; ++i)
        script << "status 0\n";
    return path;
}

double g_oursSeconds = 0, g_peerSeconds = 0;

void DacctlSimRun(benchmark::State &state, const std::string &script)
{
    double peer = 0;
    for (auto _ : state) {
        peer += Run(state, {C6_SIM_LOOP, std::to_string(kRunLines), "status"}).cpuSeconds;
        const double ours = Run(state, {DACCTL_SIM, "run", script}).cpuSeconds;
        state.SetIterationTime(ours);
        g_oursSeconds += ours;
    }
    g_peerSeconds += peer;
    const double bytes = double(state.iterations()) * kRunLines * 22;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["peer_bytes_per_second"] = bytes / peer;
    state.counters["goal"] = 0; // reported, with no goal: a line is all dacctl's
    state.SetLabel("C++ loop through libvelquor-sim.so, same status reads (CPU time)");
}

void DacctlRunMemory(benchmark::State &state, const std::string &longScript,
                     const std::string &shortScript)
{
    long ours = 0, peer = 0;
    for (auto _ : state) {
        peer = std::max(peer, Run(state, {DACCTL_SIM, "run", shortScript}).peakKb);
        ours = std::max(ours, Run(state, {DACCTL_SIM, "run", longScript}).peakKb);
        state.SetIterationTime(1);
    }
    state.SetBytesProcessed(1);
    state.counters["peak_bytes"] = double(ours) * 1024;
    state.counters["peer_peak_bytes"] = double(peer) * 1024;
    state.counters["goal"] = 1.1;
    state.SetLabel("the same over 1,000 lines (peak resident memory)");
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/dacctl-sim-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    g_folder = folder;

    g_line = "write 1";
    for (int i = 0; i < 65535; ++i)
        g_bytes += i == 0 ? "5A" : " 5A";
    g_line += " " + g_bytes;
    const std::string run = Script(kRunLines);
    const std::string longScript = Script(kLongScript);
    const std::string shortScript = Script(kShortScript);

    // make bench pairs "peer/<name>" with "<name>".
    benchmark::RegisterBenchmark("DacctlLineOfAWholeTransfer", DacctlLineOfAWholeTransfer)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("peer/DacctlLineOfAWholeTransfer", ByteTextOfAWholeTransfer)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DacctlSimRun", DacctlSimRun, run)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DacctlRunMemory", DacctlRunMemory, longScript, shortScript)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_oursSeconds > 0 && g_peerSeconds > 0)
        std::printf("\ndacctl-sim run, CPU time a status line: %.2f us (the C++ loop: %.3f us a "
                    "request); what dacctl adds: %.2f us a line\n",
                    g_oursSeconds / kRunLines / 3 * 1e6, g_peerSeconds / kRunLines / 3 * 1e6,
                    (g_oursSeconds - g_peerSeconds) / kRunLines / 3 * 1e6);
    for (const std::string &script : {run, longScript, shortScript})
        std::remove(script.c_str());
    rmdir(folder);
    return 0;
}
