/*
 * Takes polls from the poller's thread to the screen in two stages. The poller's callback queues
 * one Arrived, which runs Update at once or sets a timer for it. Update has TakePolls decode the
 * waiting polls into history_, shown_ and the byte change times; ShowValues then copies shown_
 * into the labels at a slower pace. Showing, hiding, pausing and a new rate all end in
 * StartOrStop. Apart from arrivalQueued_ and the poller's own locked queue, the state here is used
 * on the window's thread without a lock.
 */
#include "BoardMonitor.h"

#include "Colours.h"
#include "ErrorBox.h"
#include "Files.h"
#include "StripChartView.h"
#include "Text.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace dacbench::app {

namespace {

// Polls kept: ten minutes at the highest rate.
constexpr std::size_t kHistoryPolls = 600 * 100;

BoardMonitor::PathChooser &Chooser()
{
    // One chooser for the whole program, not one a window: replacing it affects monitors that are
    // already open.
    static BoardMonitor::PathChooser chooser;
    return chooser;
}

QString AskForPath(QWidget *parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export the samples"),
                                        QStringLiteral("board-monitor.csv"),
                                        QStringLiteral("CSV (*.csv)"));
}

QString SpanName(double seconds)
{
    // 30 gives "30 s", 60 gives "1 min" and 600 gives "10 min".
    return seconds >= 60 ? QStringLiteral("%1 min").arg(seconds / 60)
                         : QStringLiteral("%1 s").arg(seconds);
}

// The bytes as byte text, those that changed at or after `since` marked.
QString BytesShown(const std::vector<std::uint8_t> &bytes, const std::vector<double> &changedAt,
                   double since)
{
    QString html;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            html += QLatin1Char(' ');
        // Two upper-case hex digits, zero-padded: 10 becomes "0A". Nothing but such digits and the
        // spans reaches the rich text, so no escaping is needed.
        const QString byte = QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        if (i < changedAt.size() && changedAt[i] >= since)
            html += QStringLiteral("<span style=\"background-color:%1\">%2</span>")
                        .arg(colours::kChangedByte.name(), byte);
        else
            html += byte;
    }
    return html;
}

void SetColours(QLabel *label, const QColor &background, const QColor &text)
{
    QPalette palette = label->palette();
    // Setting a palette makes Qt repaint, so a label that already has both colours is left alone.
    if (palette.color(QPalette::Window) == background &&
        palette.color(QPalette::WindowText) == text)
        return;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

// A label shows new text only when it changed: the same text again costs Qt
// a layout and a repaint.
void SetText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// A cell is as wide as the widest text it has shown, and no wider: the
// columns stand still while the numbers change, and a new value costs Qt a
// repaint of the cell, not a layout of the window (a label of a fixed size
// asks for none).
void SetCellText(QLabel *cell, const QString &text)
{
    if (cell->text() == text)
        return;
    cell->setText(text);
    const QSize hint = cell->sizeHint();
    // The cell has a fixed size, so its maximum is its present size. At 40 pixels wide, a text
    // needing 52 widens it to 52 and one needing 30 leaves it at 40. A changed height alone resets
    // the height and keeps the larger width.
    if (hint.width() > cell->maximumWidth() || hint.height() != cell->maximumHeight())
        cell->setFixedSize(std::max(hint.width(), cell->minimumWidth()), hint.height());
}

} // namespace

// Builds the widgets but starts no polling: the first show event does that. history_ takes its
// number of series from reader_, not from the parameter, which has been moved from by then;
// reader_ must therefore stay declared before history_.
BoardMonitor::BoardMonitor(QWidget *parent, sketch::monitor::BlockReader reader,
                           const QString &layoutNote)
    : QWidget(parent, Qt::Window), reader_(std::move(reader)),
      history_(c6::kChannelCount * reader_.Plotted().size(), kHistoryPolls),
      board_(new QLabel(this)), layout_(new QLabel(this)), rate_(new QSpinBox(this)),
      span_(new QComboBox(this)), pause_(new QPushButton(QStringLiteral("Pause"), this)),
      export_(new QPushButton(QStringLiteral("Export CSV…"), this)),
      chart_(new StripChartView(this)), poller_([this] {
          // On the polling thread: wake the window once, however many polls
          // arrive before it takes them.
          if (!arrivalQueued_.exchange(true))
              QMetaObject::invokeMethod(this, &BoardMonitor::Arrived, Qt::QueuedConnection);
      })
{
    setObjectName(QStringLiteral("BoardMonitor"));
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    board_->setObjectName(QStringLiteral("MonitorBoard"));
    board_->setAccessibleName(QStringLiteral("board"));
    board_->setTextFormat(Qt::PlainText);
    board_->setText(QStringLiteral("tick divisor: not read yet"));
    layout_->setObjectName(QStringLiteral("MonitorLayout"));
    layout_->setAccessibleName(QStringLiteral("status layout"));
    layout_->setTextFormat(Qt::PlainText);
    layout_->setWordWrap(true);
    layout_->setText(layoutNote);
    layout_->setVisible(!layoutNote.isEmpty());

    rate_->setObjectName(QStringLiteral("MonitorRate"));
    rate_->setAccessibleName(QStringLiteral("poll rate"));
    rate_->setRange(static_cast<int>(BoardPoller::kMinRateHz),
                    static_cast<int>(BoardPoller::kMaxRateHz));
    rate_->setValue(static_cast<int>(BoardPoller::kDefaultRateHz));
    rate_->setSuffix(QStringLiteral(" Hz"));
    rate_->setToolTip(QStringLiteral("How often each channel's status is read"));
    span_->setObjectName(QStringLiteral("MonitorSpan"));
    span_->setAccessibleName(QStringLiteral("chart span"));
    // The seconds travel as the item's data, which is what the chart is later given; the text is
    // for reading alone. Comparing doubles with == works because the default is written as the
    // same literal as its entry in kSpans.
    for (const double seconds : kSpans) {
        span_->addItem(SpanName(seconds), seconds);
        if (seconds == kDefaultSpan)
            span_->setCurrentIndex(span_->count() - 1);
    }
    pause_->setObjectName(QStringLiteral("MonitorPause"));
    pause_->setCheckable(true);
    pause_->setToolTip(QStringLiteral("Stop reading the board; the chart and values stay"));
    export_->setObjectName(QStringLiteral("MonitorExport"));
    export_->setAccessibleName(QStringLiteral("Export the samples as CSV"));
    export_->setToolTip(QStringLiteral("Write every sample kept (up to 10 minutes) as CSV"));

    auto *controls = new QHBoxLayout;
    controls->addWidget(board_, 1);
    auto *rateLabel = new QLabel(QStringLiteral("poll"), this);
    rateLabel->setBuddy(rate_);
    controls->addWidget(rateLabel);
    controls->addWidget(rate_);
    auto *spanLabel = new QLabel(QStringLiteral("chart"), this);
    spanLabel->setBuddy(span_);
    controls->addWidget(spanLabel);
    controls->addWidget(span_);
    controls->addWidget(pause_);
    controls->addWidget(export_);

    // A row a channel under the columns' headings; the read's status last.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    const std::vector<std::string> &columns = reader_.Columns();
    // Column 0 holds the channel's name and the cells begin at 1. With 8 columns the cells fill 1
    // to 8 and the read's status goes to 9; with none, column 1 still belongs to the bytes, so the
    // status goes to 2.
    const int problemColumn = std::max(2, static_cast<int>(columns.size()) + 1);
    // A layout file names the columns: its names are shown as typed.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        auto *heading = new QLabel(QString::fromStdString(columns[c]), this);
        heading->setTextFormat(Qt::PlainText);
        grid->addWidget(heading, 0, static_cast<int>(c) + 1);
    }
    const int bytesSpan = std::max(1, static_cast<int>(columns.size()));
    grid->addWidget(new QLabel(QStringLiteral("read"), this), 0, problemColumn);
    for (std::size_t channel = 0; channel < rows_.size(); ++channel) {
        Row &row = rows_[channel];
        const int r = static_cast<int>(channel) + 1;
        const QString dac = QStringLiteral("DAC %1").arg(channel);
        const QString name = QStringLiteral("dac%1_").arg(channel);
        row.name = new QLabel(dac, this);
        SetColours(row.name, palette().color(QPalette::Window), colours::kChannelTrace[channel]);
        grid->addWidget(row.name, r, 0);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            auto *cell = new QLabel(QStringLiteral("—"), this);
            const QString column = QString::fromStdString(columns[c]);
            // replace() changes the string it is called on, so it works on a copy and the
            // accessible name keeps its spaces. A heading "ramp record" on channel 0 gives the
            // object name "dac0_ramp_record".
            cell->setObjectName(name + QString(column).replace(QLatin1Char(' '), QLatin1Char('_')));
            cell->setAccessibleName(dac + QLatin1Char(' ') + column);
            cell->setTextFormat(Qt::PlainText);
            // SetCellText measures against this fixed size. Without it the maximum width would be
            // Qt's huge default, and a wider text would never count as too wide.
            cell->setFixedSize(cell->sizeHint());
            grid->addWidget(cell, r, static_cast<int>(c) + 1);
            row.cells.push_back(cell);
        }
        row.bytes = new QLabel(this);
        row.bytes->setObjectName(name + QStringLiteral("bytes"));
        row.bytes->setAccessibleName(dac + QStringLiteral(" bytes"));
        row.bytes->setTextFormat(Qt::RichText);
        // The bytes share the grid places of the cells, so the two must never show together;
        // ShowRow switches between them.
        row.bytes->hide();
        grid->addWidget(row.bytes, r, 1, 1, bytesSpan);
        row.problem = new QLabel(this);
        row.problem->setObjectName(name + QStringLiteral("read"));
        row.problem->setAccessibleName(dac + QStringLiteral(" read"));
        row.problem->setTextFormat(Qt::PlainText);
        // A label does not fill its own background by default; the failure colour would not show
        // without this.
        row.problem->setAutoFillBackground(true);
        grid->addWidget(row.problem, r, problemColumn);
    }
    // Spare width goes to the status column, so widening the window does not spread the values
    // apart.
    grid->setColumnStretch(problemColumn, 1);

    chart_->setObjectName(QStringLiteral("MonitorChart"));
    chart_->setAccessibleName(QStringLiteral("Output of each channel over time"));
    // A series' number is channel * fields + field: with two plotted fields, channel 1's second is
    // 1 * 2 + 1 = 3. TakePolls fills its values and SeriesNames lists its names in the same order,
    // so the three must change together.
    std::vector<StripChartView::Series> series;
    const std::vector<sketch::monitor::PlottedField> &plotted = reader_.Plotted();
    for (std::size_t channel = 0; channel < c6::kChannelCount; ++channel)
        for (std::size_t f = 0; f < plotted.size(); ++f)
            series.push_back({.series = channel * plotted.size() + f,
                              .colour = colours::kChannelTrace[channel],
                              .low = plotted[f].low,
                              .high = plotted[f].high});
    // The y axis is labelled with the plotted field's range when there is
    // one; each series is drawn in its own range.
    const bool oneRange =
        !plotted.empty() && std::all_of(plotted.begin(), plotted.end(),
                                        [&](const sketch::monitor::PlottedField &field) {
                                            return field.low == plotted.front().low &&
                                                   field.high == plotted.front().high;
                                        });
    chart_->Show(&history_, std::move(series),
                 oneRange ? QString::number(plotted.front().low) : QString(),
                 oneRange ? QString::number(plotted.front().high) : QString());
    chart_->setVisible(!plotted.empty());
    chart_->SetTime(kDefaultSpan, 0);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(layout_);
    layout->addLayout(grid);
    layout->addWidget(chart_, 1);

    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &BoardMonitor::Update);
    valuesTimer_.setSingleShot(true);
    connect(&valuesTimer_, &QTimer::timeout, this, &BoardMonitor::ShowValues);
    // Connected after the controls got their starting values, so setting those values above did
    // not run these handlers.
    connect(rate_, &QSpinBox::valueChanged, this, &BoardMonitor::StartOrStop);
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        StartOrStop();
    });
    connect(span_, &QComboBox::currentIndexChanged, this, [this] {
        // The newest sample's time stays the chart's end, so a new span also takes effect while
        // paused. With no samples the end is 0, as at the start.
        chart_->SetTime(span_->currentData().toDouble(),
                        history_.Size() > 0 ? history_.Seconds(history_.Size() - 1) : 0);
    });
    connect(export_, &QPushButton::clicked, this, &BoardMonitor::Export);
    sinceRefresh_.start();
    sinceValues_.start();
}

// Destroying poller_ joins its thread, so this can wait for a read in flight. The thread's
// callback uses this window and arrivalQueued_, which must both still exist until then. An Arrived
// still queued is dropped by Qt along with the window.
BoardMonitor::~BoardMonitor() = default;

void BoardMonitor::SetPathChooser(PathChooser chooser) { Chooser() = std::move(chooser); }

void BoardMonitor::showEvent(QShowEvent *event)
{
    // Qt has already updated isVisible() when it sends a show or hide event, so StartOrStop sees
    // the new state before the base class handles the event.
    StartOrStop();
    QWidget::showEvent(event);
}

void BoardMonitor::hideEvent(QHideEvent *event)
{
    StartOrStop();
    QWidget::hideEvent(event);
}

// Polls while the window is shown and not paused; never waits for the board.
void BoardMonitor::StartOrStop()
{
    // Qt counts a minimized window as visible, so minimizing does not stop the polls. A rate
    // changed while paused ends in Stop again and is picked up on Resume.
    if (isVisible() && !pause_->isChecked())
        poller_.Start(rate_->value(), reader_.Length());
    else
        poller_.Stop();
}

void BoardMonitor::Arrived()
{
    // Cleared before the queue is emptied. If it were cleared afterwards, a poll joining between
    // the two would find the flag still set, queue no call, and wait unseen for the next poll.
    arrivalQueued_ = false;
    const qint64 since = sinceRefresh_.elapsed();
    // 15 ms after the last refresh the timer is set for the remaining 25. If it is already
    // running, that run will take this poll too.
    if (since >= kRefreshIntervalMs)
        Update();
    else if (!refreshTimer_.isActive())
        refreshTimer_.start(kRefreshIntervalMs - static_cast<int>(since));
}

double BoardMonitor::Seconds(std::chrono::steady_clock::time_point time) const
{
    // Counted from the window's creation on the steady clock, so changes to the system time do not
    // bend the chart.
    return std::chrono::duration<double>(time - epoch_).count();
}

void BoardMonitor::Refresh()
{
    // Ignores both intervals; the two calls stop any pending timer and restart its interval, so no
    // second update follows for the same polls.
    TakePolls();
    ShowValues();
}

// The chart moves with every refresh; the values follow at most
// kValuesIntervalMs apart, and the last of them always comes.
void BoardMonitor::Update()
{
    TakePolls();
    const qint64 since = sinceValues_.elapsed();
    // 70 ms after the last change of values the timer waits the remaining 30, and ShowValues then
    // shows whatever is newest at that moment.
    if (since >= kValuesIntervalMs)
        ShowValues();
    else if (!valuesTimer_.isActive())
        valuesTimer_.start(kValuesIntervalMs - static_cast<int>(since));
}

void BoardMonitor::TakePolls()
{
    refreshTimer_.stop();
    sinceRefresh_.restart();
    const std::vector<BoardPoller::Poll> polls = poller_.Take();
    if (polls.empty())
        return;
    const std::size_t perChannel = reader_.Plotted().size();
    std::vector<double> values(history_.Series());
    // Every poll is decoded, though the rows will show just the last: the history and the change
    // marks need each one.
    for (const BoardPoller::Poll &poll : polls) {
        const double seconds = Seconds(poll.time);
        for (std::size_t channel = 0; channel < shown_.size(); ++channel) {
            const BoardPoller::Read &read = poll.reads[channel];
            shown_[channel] = reader_.Read(read.status, read.bytes);
            // With two plotted fields, channel 1 fills places 2 and 3. Each row must bring exactly
            // perChannel values: fewer would leave the previous poll's in place, more would run
            // into the next channel's.
            std::copy(shown_[channel].plotted.begin(), shown_[channel].plotted.end(),
                      values.begin() + static_cast<std::ptrdiff_t>(channel * perChannel));
            // A failed read leaves the remembered bytes alone, so the next good read is compared
            // with the last good one.
            if (read.status == 0)
                NoteChanges(channel, read.bytes, seconds);
        }
        history_.Add(seconds, poll.wallUs, values);
    }
    shownAt_ = Seconds(polls.back().time);
    valuesStale_ = true;
    // The chart ends at the newest poll, not at the present time, so it stands still when polls
    // stop.
    chart_->SetTime(span_->currentData().toDouble(), shownAt_);
}

void BoardMonitor::ShowValues()
{
    valuesTimer_.stop();
    sinceValues_.restart();
    // Without new polls the rows stay as they are, so while paused a marked byte keeps its mark.
    if (!valuesStale_)
        return;
    valuesStale_ = false;
    for (std::size_t channel = 0; channel < shown_.size(); ++channel) {
        ShowRow(channel, shown_[channel], shownAt_);
        // The board has one label for all channels: the last channel with a text wins, and if none
        // has one, the earlier text stays.
        if (!shown_[channel].board.empty())
            SetText(board_, QString::fromStdString(shown_[channel].board));
    }
}

// The first bytes a channel answers have nothing to differ from: none is
// marked.
void BoardMonitor::NoteChanges(std::size_t channel, const std::vector<std::uint8_t> &bytes,
                               double seconds)
{
    std::vector<std::uint8_t> &latest = latest_[channel];
    std::vector<double> &changedAt = changedAt_[channel];
    const bool first = changedAt.empty();
    // Minus infinity is older than any limit, so first bytes are never marked. In a block that
    // grew, the added bytes count as changed now: 01 02 followed by 01 05 07 at 3.2 s gives the
    // second and third bytes the time 3.2.
    changedAt.resize(bytes.size(), first ? -std::numeric_limits<double>::infinity() : seconds);
    for (std::size_t i = 0; i < std::min(bytes.size(), latest.size()); ++i)
        if (bytes[i] != latest[i])
            changedAt[i] = seconds;
    latest = bytes;
}

void BoardMonitor::ShowRow(std::size_t channel, const sketch::monitor::ChannelRow &shown,
                           double now)
{
    Row &row = rows_[channel];
    // A problem without a failed read means the bytes came but did not decode. A failed read keeps
    // the cells in view, with its status beside them.
    const bool undecoded = !shown.failed && !shown.problem.empty();
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
        row.cells[c]->setVisible(!undecoded);
        SetCellText(row.cells[c], c < shown.cells.size() ? QString::fromStdString(shown.cells[c])
                                                         : QStringLiteral("—"));
    }
    row.bytes->setVisible(undecoded);
    // The limit is measured from the poll's time: at 12 s, a byte changed at 11 s is still marked
    // and one changed at 10.9 s is not.
    if (undecoded)
        SetText(row.bytes, BytesShown(shown.bytes, changedAt_[channel], now - kChangeMarkedFor));
    SetText(row.problem, QString::fromStdString(shown.problem));
    // A failed read is white on red, as the status line shows a failure.
    const QPalette own = palette();
    SetColours(row.problem, shown.failed ? colours::kFailure : own.color(QPalette::Window),
               shown.failed ? colours::kInvalidText : own.color(QPalette::WindowText));
}

std::vector<std::string> BoardMonitor::SeriesNames() const
{
    // Channels outside, fields inside: the order in which the history's series are numbered.
    std::vector<std::string> names;
    for (std::size_t channel = 0; channel < c6::kChannelCount; ++channel)
        for (const sketch::monitor::PlottedField &field : reader_.Plotted())
            names.push_back("DAC " + std::to_string(channel) + ' ' + field.name);
    return names;
}

void BoardMonitor::Export()
{
    // An empty path, as from a cancelled dialog, ends the export without a message.
    const QString path = Chooser() ? Chooser()(this) : AskForPath(this);
    if (!path.isEmpty())
        ExportTo(path);
}

void BoardMonitor::ExportTo(const QString &path)
{
    Refresh();                                   // with every sample that has arrived
    const std::string file = path.toStdString(); // UTF-8, as the platform's paths are
    std::string why;
    // The whole text is built in memory before the file is touched.
    if (platform::ReplaceFile(file, sketch::stripchart::Csv(history_, SeriesNames()), &why) != 0)
        errorbox::Show(this, QStringLiteral("Cannot export the samples to %1: %2")
                                 .arg(QString::fromStdString(frontend::Printable(file)),
                                      QString::fromStdString(why)));
}

} // namespace dacbench::app
