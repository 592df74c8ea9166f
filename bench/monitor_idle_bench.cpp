// What the board monitor costs while the user only watches it: the CPU time
// (user and system, every thread) of the window with the monitor open at its
// default 20 polls a second over 10 s, against `dacctl-sim watch` of the same
// three channels every 0.05 s over the same 10 s, its samples written to
// /dev/null. Both run on one simulated board of the run's own while all three
// channels play a ramp, so every poll finds new values and the chart moves.
// The window draws on the offscreen platform: the figure is Qt's and ours,
// not a display server's.
//
// Prints one JSON object (bench/run_benchmarks.py, kind "figures"); each run
// is one round, the order of the two swapping with the round.
#include "BoardMonitor.h"
#include "QuietOffscreen.h"
#include "Unit1.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace dacbench;
using namespace dacbench::app;

extern char **environ;

namespace {

constexpr int kSeconds = 10;

double CpuSeconds(const rusage &usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs dacctl-sim with `arguments`, its output to /dev/null; its CPU time.
double RunDacctl(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv = {const_cast<char *>(DACCTL_SIM)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " DACCTL_SIM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(DACCTL_SIM " " + arguments.front() + " failed");
    return CpuSeconds(usage);
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

void RunFor(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window with the monitor shown for kSeconds, after a second to settle
// (the first frames, the chart's first columns).
double WindowWithMonitor()
{
    TForm1 form;
    form.show();
    BoardMonitor *monitor = form.OpenBoardMonitor();
    RunFor(1);
    const double start = ProcessCpuSeconds();
    RunFor(kSeconds);
    const double spent = ProcessCpuSeconds() - start;
    monitor->close();
    return spent;
}

double Watch()
{
    const int samples = kSeconds * 20;
    return RunDacctl(
        {"watch", "0", "1", "2", "--interval", "0.05", "--count", std::to_string(samples)});
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(QuietOffscreen);
    // A board and a state folder of this run's own: nothing else on the
    // machine moves the board, and the window keeps its fields there, not in
    // the user's.
    char folder[] = "/tmp/monitor-idle-bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("monitor_idle_bench: mkdtemp");
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("XDG_STATE_HOME", folder, 1);
    struct RemoveFolder {
        const char *path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } removeFolder{folder};
    char platform[] = "-platform";
    char offscreen[] = "offscreen:configfile=" DACBENCH_BENCH_SCREEN;
    std::vector<char *> qtArgs = {argv[0], platform, offscreen};
    int qtArgc = static_cast<int>(qtArgs.size());
    QApplication application(qtArgc, qtArgs.data());
    (void)argc;

    try {
        RunDacctl({"tick", "1000"});
        for (const char *channel : {"0", "1", "2"})
            RunDacctl({"ramp", channel, "--output"});
        double ours = 0;
        double peer = 0;
        if (getpid() % 2) {
            ours = WindowWithMonitor();
            peer = Watch();
        } else {
            peer = Watch();
            ours = WindowWithMonitor();
        }
        std::printf("{\"name\": \"monitor idle CPU (10 s at 20 Hz)\", \"unit\": \"ms\", "
                    "\"ours\": %.1f, \"peer\": %.1f, \"peer_label\": \"dacctl-sim watch "
                    "--interval 0.05, the same 10 s\", \"goal\": 2, \"higher_is_better\": "
                    "false}\n",
                    ours * 1000, peer * 1000);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "monitor_idle_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
