// The main() of the window's benchmarks: a QApplication on the offscreen
// platform, whatever the session has, so the figures are for Qt's own work on
// the window, not for a display server; on a screen that holds the window at
// its design size (the tests' bench screen); then Google Benchmark.
#include "QuietOffscreen.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

int main(int argc, char **argv)
{
    qInstallMessageHandler(QuietOffscreen);
    char platform[] = "-platform";
    char offscreen[] = "offscreen:configfile=" DACBENCH_BENCH_SCREEN;
    std::vector<char *> qtArgs = {argv[0], platform, offscreen};
    int qtArgc = static_cast<int>(qtArgs.size());
    QApplication application(qtArgc, qtArgs.data());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
