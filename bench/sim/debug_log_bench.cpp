// The debug log off costs nothing measurable: the same 200,000 status reads
// through libvelquor-sim.so (sim_status_reads, a process each run) with
// DACBENCH_DEBUG set to 0 against the same with it unset, taking turns, the
// one first that went second the round before. Both leave the log off; the
// row shows that asking for it costs nothing. Goal: at most 1.05 times the
// time (noise on a shared machine).
#include "Process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 11;
constexpr const char *kReads = "200000";

double Seconds(bool setToZero)
{
    if (setToZero)
        setenv("DACBENCH_DEBUG", "0", 1);
    else
        unsetenv("DACBENCH_DEBUG");
    const auto start = std::chrono::steady_clock::now();
    const process::Result run = process::Run({SIM_STATUS_READS, kReads});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run.exitStatus == 0 ? seconds : -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    std::vector<double> zero;
    std::vector<double> unset;
    for (int round = 0; round < kRounds; ++round) {
        const bool zeroFirst = round % 2 == 0;
        const double first = Seconds(zeroFirst);
        const double second = Seconds(!zeroFirst);
        if (first < 0 || second < 0) {
            std::cerr << "debug_log_bench: sim_status_reads failed\n";
            return 1;
        }
        zero.push_back(zeroFirst ? first : second);
        unset.push_back(zeroFirst ? second : first);
    }
    std::cout << "{\"name\": \"debug log off, 200,000 status reads\", \"unit\": \"ms\", "
              << "\"ours\": " << Median(zero) * 1000 << ", \"peer\": " << Median(unset) * 1000
              << ", \"peer_label\": \"the same with DACBENCH_DEBUG unset\", \"goal\": 1.05, "
              << "\"higher_is_better\": false}\n";
    return 0;
}
