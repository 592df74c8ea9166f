// The debug log off costs nothing measurable: 200,000 status reads through
// libvelquor-sim.so with the log's lines compiled in (sim_status_reads)
// against the same through a libvelquor-sim built without them
// (sim_status_reads_without_log), DACBENCH_DEBUG unset, a process each run,
// taking turns, the one first that went second the round before. Goal: at
// most 1.05 times the time (noise on a shared machine).
#include "Process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace dacbench;

namespace {

constexpr int kRounds = 11;
constexpr const char *kReads = "200000";

double Seconds(bool withLog)
{
    const auto start = std::chrono::steady_clock::now();
    const process::Result run =
        process::Run({withLog ? SIM_STATUS_READS : SIM_STATUS_READS_WITHOUT_LOG, kReads});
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
    unsetenv("DACBENCH_DEBUG");
    std::vector<double> withLog;
    std::vector<double> without;
    for (int round = 0; round < kRounds; ++round) {
        const bool withFirst = round % 2 == 0;
        const double first = Seconds(withFirst);
        const double second = Seconds(!withFirst);
        if (first < 0 || second < 0) {
            std::cerr << "debug_log_bench: sim_status_reads failed\n";
            return 1;
        }
        withLog.push_back(withFirst ? first : second);
        without.push_back(withFirst ? second : first);
    }
    std::cout << "{\"name\": \"debug log off, 200,000 status reads\", \"unit\": \"ms\", "
              << "\"ours\": " << Median(withLog) * 1000 << ", \"peer\": " << Median(without) * 1000
              << ", \"peer_label\": \"a library built without the log\", \"goal\": 1.05, "
              << "\"higher_is_better\": false}\n";
    return 0;
}
