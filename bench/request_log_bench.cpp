// What the request log's window costs the window that sends: 100,000 clicks
// of "start DAC 0" on the simulated board, each click followed by a turn of
// the event loop as a user's click is, with the log's window open (its rows
// arriving, the newest scrolled into view, painted on the offscreen
// platform, a few times a second) against the same clicks with it closed.
// The log keeps its last 100,000 rows either way, and is full from the
// start, so every click also drops the oldest. The two take turns, a block
// of clicks each.
#include "RequestLogWindow.h"
#include "Unit1.h"

#include <QApplication>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace dacbench;
using namespace dacbench::app;

namespace {

constexpr int kRequests = 100'000;
constexpr int kBlock = 5'000; // clicks timed together

double SecondsToClick(QPushButton *button, int clicks)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < clicks; ++i) {
        button->click();
        QApplication::processEvents();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RequestLogOpen(benchmark::State &state)
{
    TForm1 form;
    form.show();
    auto *start0 = form.findChild<QPushButton *>(QStringLiteral("start0"));
    // Full from the start, so that every timed click also drops a row.
    SecondsToClick(start0, kRequests);
    RequestLogWindow *log = form.OpenRequestLog();

    double closedSeconds = 0;
    for (auto _ : state) {
        double openSeconds = 0;
        for (int done = 0; done < kRequests; done += kBlock) {
            log->close();
            QApplication::processEvents();
            closedSeconds += SecondsToClick(start0, kBlock);
            form.OpenRequestLog();
            QApplication::processEvents();
            openSeconds += SecondsToClick(start0, kBlock);
        }
        state.SetIterationTime(openSeconds);
    }
    // Requests stand for bytes: the table's MB/s are millions of requests a second.
    const double requests = static_cast<double>(state.iterations()) * kRequests;
    state.SetBytesProcessed(static_cast<std::int64_t>(requests));
    state.SetLabel("the same clicks with the request log's window closed");
    state.counters["peer_bytes_per_second"] = requests / closedSeconds;
    state.counters["goal"] = 1 / 1.2; // an open log adds at most 20% to a click
}

} // namespace

BENCHMARK(RequestLogOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
