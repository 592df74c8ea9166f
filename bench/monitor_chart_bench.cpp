// What a repaint of the board monitor's full strip chart costs: three
// channels of 6,000 polls each (a minute at 100 Hz, the chart's span set to
// hold them all) drawn 600 pixels wide, so every column decimates ten polls
// to its first, lowest, highest and last. The peer is a repaint of the ramp
// picture as the main window shows it. The two take turns in every
// iteration, each repaint timed on the thread's own CPU clock.
#include "RampPicture.h"
#include "RampSketch.h"
#include "StripChart.h"
#include "StripChartView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

using namespace dacbench;
using namespace dacbench::app;

namespace {

constexpr int kPolls = 6'000;
constexpr int kChannels = 3;
constexpr int kPlotWidth = 600;

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double SecondsToRepaint(QWidget &widget)
{
    const double start = ThreadSeconds();
    widget.repaint();
    return ThreadSeconds() - start;
}

// Three ramps a channel, each its own period, as the board plays them.
sketch::stripchart::History Ramps()
{
    sketch::stripchart::History history(kChannels, kPolls);
    for (int poll = 0; poll < kPolls; ++poll) {
        double values[kChannels];
        for (int channel = 0; channel < kChannels; ++channel) {
            const int period = 700 + 300 * channel;
            values[channel] = 5000 + 60000.0 * (poll % period) / period;
        }
        history.Add(poll / 100.0, 0, values);
    }
    return history;
}

void FullChartRepaint(benchmark::State &state)
{
    const sketch::stripchart::History history = Ramps();
    StripChartView chart;
    std::vector<StripChartView::Series> series;
    for (std::size_t channel = 0; channel < kChannels; ++channel)
        series.push_back({.series = channel, .colour = Qt::blue, .low = 0, .high = 65535});
    chart.Show(&history, std::move(series), QStringLiteral("0"), QStringLiteral("65535"));
    chart.SetTime(kPolls / 100.0, history.Seconds(kPolls - 1));
    // The plot takes the width less the y axis's labels and the frame.
    const int labels = chart.fontMetrics().horizontalAdvance(QStringLiteral("65535")) + 4;
    chart.resize(kPlotWidth + labels + 3, 220);
    RampPicture picture;
    picture.resize(238, 210);
    picture.Show(sketch::SketchRamp(" 88 13 60 EA F4 01 64 00 32", "10000"));
    chart.show();
    picture.show();
    QApplication::processEvents();

    double peerSeconds = 0;
    for (auto _ : state) {
        peerSeconds += SecondsToRepaint(picture);
        state.SetIterationTime(SecondsToRepaint(chart));
    }
    // A repaint stands for a byte: the table's MB/s are millions of repaints
    // a second.
    const double repaints = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(repaints));
    state.SetLabel("a repaint of the ramp picture");
    state.counters["peer_bytes_per_second"] = repaints / peerSeconds;
    state.counters["goal"] = 1.0 / 3; // at most three times the picture's time
}

} // namespace

BENCHMARK(FullChartRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond);
