// What the ramp picture adds to one change of the bias field: the ramp text's
// rebuild, its check, the picture's new sketch, and the repaint that follows,
// in the window as it is. The peer is the same window with the picture
// hidden. The two windows take turns in every iteration, each change timed on
// its own, so the machine's drift weighs on both alike; each change swaps the
// bias between two values, so every change is real and moves the trace.
#include "RampPicture.h"
#include "Unit1.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

using namespace dacbench;
using namespace dacbench::app;

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The thread's own CPU time: the time the machine's other work keeps this
// thread off the CPU, which on a shared machine can be many times a change's
// own, counts for neither contender.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One change of the field, and the repaint it asks for: Qt posts the window an
// update request, which is delivered here at once, with whatever else the
// change posted, rather than on the next turn of an event loop. (Delivering
// the update requests alone would leave Qt's queue of posted events growing.)
double SecondsToChange(QLineEdit *field, const QString &text)
{
    const double start = ThreadSeconds();
    field->setText(text);
    QCoreApplication::sendPostedEvents();
    return ThreadSeconds() - start;
}

void BiasEditChange(benchmark::State &state)
{
    TForm1 withPicture, hidden;
    hidden.findChild<RampPicture *>()->hide();
    for (TForm1 *form : {&withPicture, &hidden})
        form->show();
    QApplication::processEvents();
    auto *bias = withPicture.findChild<QLineEdit *>(QStringLiteral("BiasEdit"));
    auto *peerBias = hidden.findChild<QLineEdit *>(QStringLiteral("BiasEdit"));
    PaintCounter picturePaints(withPicture.findChild<RampPicture *>());

    const QString texts[2] = {QStringLiteral("20000"), QStringLiteral("5000")}; // 5000 at first
    int next = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        peerSeconds += SecondsToChange(peerBias, texts[next]);
        state.SetIterationTime(SecondsToChange(bias, texts[next]));
        next ^= 1;
    }
    if (picturePaints.paints < state.iterations())
        state.SkipWithError("the picture was not repainted after every change");

    // The work is the 9-byte ramp record each change rebuilds.
    const double bytes = static_cast<double>(state.iterations()) * 9;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("the same window, picture hidden");
    state.counters["peer_bytes_per_second"] = bytes / peerSeconds;
    state.counters["goal"] = 1 / 1.2; // the picture adds at most 20% to a change
}

} // namespace

BENCHMARK(BiasEditChange)->UseManualTime()->Unit(benchmark::kMicrosecond);
