// The main() of the window's benchmarks: a QApplication on the offscreen
// platform, whatever the session has, so the figures are for Qt's own work on
// the window, not for a display server; on a screen that holds the window at
// its design size (the tests' bench screen); then Google Benchmark.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The offscreen platform warns each time a window is shown or raised;
// nothing to act on, and it would bury the figures.
void QuietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    qt_message_output(type, context, message);
}

} // namespace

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
