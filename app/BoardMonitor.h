// The board monitor: a window of its own that shows what the board is doing,
// read from the board itself. A row a channel (running or stopped, phase,
// output as a code and a share of full scale, ticks, the loaded ramp record,
// refusals), the board's tick divisor and the rate it gives, and a strip
// chart of each channel's output over the last 10 s (1 s to 10 min). The
// reads are made by a BoardPoller on a thread of its own, 20 times a second
// by default (1 to 100), while the window is open and not paused; the window
// takes what arrived and moves the chart at most 25 times a second, and
// changes the values in the rows at most 10 times a second. A failed read shows its
// status on its channel's row and polling goes on; a block that does not
// decode shows its bytes, those that changed in the last second marked.
#pragma once

#include "BoardPoller.h"
#include "MonitorRows.h"
#include "StripChart.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace dacbench::app {

class StripChartView;

class BoardMonitor final : public QWidget {
    Q_OBJECT

public:
    /// The window takes what arrived, and moves the chart, at most this
    /// often: 25 times a second.
    static constexpr int kRefreshIntervalMs = 40;
    /// The values in the rows change at most this often, 10 times a second:
    /// faster, a number cannot be read, and each change costs a repaint.
    static constexpr int kValuesIntervalMs = 100;
    /// The spans the chart offers, in seconds; 10 s at first.
    static constexpr double kSpans[] = {1, 2, 5, 10, 30, 60, 120, 300, 600};
    static constexpr double kDefaultSpan = 10;
    /// A byte that changed stays marked this long, in seconds, so the eye
    /// catches it.
    static constexpr double kChangeMarkedFor = 1;

    /// A window of its own (Qt::Window) over `parent`; its owner titles it
    /// with the board's name. It polls while it is shown, and reads each
    /// block with `reader` (the status layout in force); `layoutNote` says
    /// which layout that is, or why there is none.
    explicit BoardMonitor(QWidget *parent, sketch::monitor::BlockReader reader = {},
                          const QString &layoutNote = {});
    ~BoardMonitor() override;

    /// Where "Export CSV…" asks for the file's path: a file dialog, unless a
    /// test put a chooser of its own (an empty one restores the dialog). An
    /// empty path exports nothing.
    using PathChooser = std::function<QString(QWidget *parent)>;
    static void SetPathChooser(PathChooser chooser);

    /// Writes the samples kept to `path` as CSV, whole or not at all; a
    /// failure goes to the error box.
    void ExportTo(const QString &path);

    /// Shows what has arrived from the board now, chart and values (timers
    /// do it anyway).
    void Refresh();

    /// The polls kept for the chart and the export.
    const sketch::stripchart::History &History() const { return history_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What a channel's row is made of.
    struct Row {
        QLabel *name = nullptr;
        std::vector<QLabel *> cells;
        QLabel *bytes = nullptr; // in place of the cells, for a block that did not decode
        QLabel *problem = nullptr;
    };

    void Arrived();
    void Update();
    void TakePolls();
    void ShowValues();
    void StartOrStop();
    void Export();
    void NoteChanges(std::size_t channel, const std::vector<std::uint8_t> &bytes, double seconds);
    void ShowRow(std::size_t channel, const sketch::monitor::ChannelRow &shown, double now);
    double Seconds(std::chrono::steady_clock::time_point time) const;
    std::vector<std::string> SeriesNames() const;

    const sketch::monitor::BlockReader reader_;
    sketch::stripchart::History history_;
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    // Each channel's last bytes, and when each of them last changed.
    std::array<std::vector<std::uint8_t>, c6::kChannelCount> latest_;
    std::array<std::vector<double>, c6::kChannelCount> changedAt_;

    QLabel *board_;
    QLabel *layout_;
    QSpinBox *rate_;
    QComboBox *span_;
    QPushButton *pause_;
    QPushButton *export_;
    std::array<Row, c6::kChannelCount> rows_;
    StripChartView *chart_;
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
    // The rows as the last poll taken would show them, and when it came.
    std::array<sketch::monitor::ChannelRow, c6::kChannelCount> shown_;
    double shownAt_ = 0;
    bool valuesStale_ = false;
    QTimer valuesTimer_;
    QElapsedTimer sinceValues_;
    std::atomic<bool> arrivalQueued_{false};
    BoardPoller poller_; // last: stopped, and its thread ended, first
};

} // namespace dacbench::app
