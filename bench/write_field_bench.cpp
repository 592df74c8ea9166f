// What the live check of the write field adds to one change of its text, with
// the largest payload one control transfer carries (65,535 bytes, 196,605
// characters of byte text). The peer is the same change on a plain QLineEdit
// with no handler. The two changes take turns in every iteration, each timed
// on its own, so the machine's drift weighs on both alike. Both fields are
// shown, on the offscreen platform, and each change swaps between two texts
// of that size, so every change is real.
#include "ByteText.h"
#include "Unit1.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

using namespace dacbench;
using namespace dacbench::app;

namespace {

std::vector<std::uint8_t> Payload(std::uint8_t last)
{
    std::vector<std::uint8_t> payload(65535);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    payload.back() = last;
    return payload;
}

double SecondsToSet(QLineEdit *field, const QString &text)
{
    const auto start = std::chrono::steady_clock::now();
    field->setText(text);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteDataEditChange(benchmark::State &state)
{
    TForm1 form;
    form.show();
    QLineEdit *checked = form.findChild<QLineEdit *>(QStringLiteral("WriteDataEdit"));

    // A field of the same size in a window of its own, with nothing listening.
    QWidget window;
    QLineEdit plain(&window);
    plain.setGeometry(8, 76, 457, 21);
    plain.setMaxLength(std::numeric_limits<int>::max()); // as the window's fields
    window.resize(918, 428);
    window.show();

    const QString texts[2] = {QString::fromStdString(bytetext::FormatHexBytes(Payload(1))),
                              QString::fromStdString(bytetext::FormatHexBytes(Payload(2)))};
    int next = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        plainSeconds += SecondsToSet(&plain, texts[next]);
        state.SetIterationTime(SecondsToSet(checked, texts[next]));
        next ^= 1;
    }
    const double characters = static_cast<double>(state.iterations()) * texts[0].size();
    state.SetBytesProcessed(static_cast<std::int64_t>(characters));
    state.SetLabel("plain QLineEdit, no handler");
    state.counters["peer_bytes_per_second"] = characters / plainSeconds;
    state.counters["goal"] = 1 / 1.1; // the check adds under 10% to Qt's own work
}

} // namespace

BENCHMARK(WriteDataEditChange)->UseManualTime()->Unit(benchmark::kMicrosecond);
