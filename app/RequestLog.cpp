/*
 * A table model of the session's requests, fed through the transcript's Sink interface. Take puts
 * records in a mutex-guarded queue and starts a timer in the model's thread; Flush then moves them
 * in a batch into two lists, asked and polled, each with its own capacity. A common order number
 * lets the two lists be shown and saved as one sequence, or the polled ones be left out of sight.
 * Only the pending members are shared under the mutex; the lists, the row cache and the Qt signals
 * belong to the model's thread.
 */
#include "RequestLog.h"

#include "Colours.h"
#include "Text.h"
#include "Transcript.h"

#include <QDateTime>

#include <algorithm>

namespace dacbench::app {

namespace {

// A data cell shows this many bytes at most; the record keeps them all, and
// Save writes them all.
constexpr std::size_t kBytesShown = 64;

// Pads with zeros but does not cut: 0x1F with 4 digits gives "001F".
QString Hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString LocalTime(std::int64_t timeUs)
{
    // Keeps the remainder within 0 to 999 for times before the epoch too: -1 gives 999, and (-1 -
    // 999) / 1000 is exactly -1 ms. Without it, the division would round towards zero and the
    // remainder would be negative.
    const std::int64_t micros = ((timeUs % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch((timeUs - micros) / 1000)
               .toString(QStringLiteral("HH:mm:ss.zzz")) +
           QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
}

// 64 bytes are shown whole; of 65, the first 64 are followed by the full count.
QString DataText(const std::vector<std::uint8_t> &data)
{
    if (data.size() <= kBytesShown)
        return QString::fromStdString(frontend::ByteLine(data));
    return QString::fromStdString(frontend::ByteLine(std::span(data).first(kBytesShown))) +
           QStringLiteral(" … (%1 bytes)").arg(data.size());
}

} // namespace

// Capacities below 1 are raised to 1. Listening starts last, once the timer is set up, because
// Take may be called from then on.
RequestLogModel::RequestLogModel(int capacity, int polledCapacity, QObject *parent)
    : QAbstractTableModel(parent), capacity_(static_cast<std::size_t>(std::max(capacity, 1))),
      polledCapacity_(static_cast<std::size_t>(std::max(polledCapacity, 1)))
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &RequestLogModel::Flush);
    listening_.emplace(static_cast<transcript::Sink &>(*this));
}

// Listening ends before the queue, the mutex and the timer are destroyed, as Take uses all three.
RequestLogModel::~RequestLogModel() { listening_.reset(); }

// Does no model work, since it may run outside the model's thread: it copies the record and leaves
// the rest to Flush. As it is noexcept, an exception escaping from the copy would end the program,
// hence the catch.
void RequestLogModel::Take(const transcript::Record &record) noexcept
{
    const std::lock_guard lock(pendingMutex_);
    try {
        // Even when the event loop does not turn for a long while, the queue
        // holds no more than the rows could.
        if (pending_.size() == capacity_ + polledCapacity_) {
            // The oldest record makes room, and its loss is counted under its own kind, not that
            // of the record arriving.
            ++(pending_.front().origin == c6::Origin::Polled ? pendingPolledDropped_
                                                             : pendingDropped_);
            pending_.pop_front();
        }
        pending_.push_back(record);
    } catch (...) {
        ++pendingDropped_; // no memory for it: counted as dropped
    }
    // One start serves a whole batch: later records leave the timer alone, so a steady stream
    // cannot keep putting the flush off.
    if (!flushQueued_) {
        flushQueued_ = true;
        // The timer belongs to the model's thread: started there.
        QMetaObject::invokeMethod(&flushTimer_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
}

// Must run in the model's thread. The timer calls it, and so do Clear and Save, which need the
// queue emptied at once.
void RequestLogModel::Flush()
{
    std::deque<transcript::Record> arrived;
    std::uint64_t droppedOnTheWay = 0;
    std::uint64_t polledDroppedOnTheWay = 0;
    {
        // The lock covers just the swaps, so Take does not wait while views update. Clearing
        // flushQueued_ under the same lock means that a record arriving afterwards queues a new
        // start.
        const std::lock_guard lock(pendingMutex_);
        arrived.swap(pending_);
        std::swap(droppedOnTheWay, pendingDropped_);
        std::swap(polledDroppedOnTheWay, pendingPolledDropped_);
        flushQueued_ = false;
    }
    // After a direct call the timer may still be running. A start still waiting in the event queue
    // does no harm: its flush finds nothing and returns below.
    flushTimer_.stop();
    if (arrived.empty() && droppedOnTheWay == 0 && polledDroppedOnTheWay == 0)
        return;
    askedDropped_ += droppedOnTheWay;
    polledDropped_ += polledDroppedOnTheWay;

    // Of those that arrived, only the newest `capacity_` of each kind can stay.
    std::size_t newAsked = 0;
    std::size_t newPolled = 0;
    std::uint64_t failed = 0;
    for (const transcript::Record &record : arrived) {
        if (record.origin == c6::Origin::Polled) {
            ++newPolled;
        } else {
            ++newAsked;
            // Failures are counted before the surplus is skipped, so one that gets no row is still
            // announced; those of polled requests are not counted.
            failed += record.Failed() ? 1 : 0;
        }
    }
    // With a capacity of 100 and 130 new records, 30 are skipped and 100 kept.
    std::size_t skipAsked = newAsked - std::min(newAsked, capacity_);
    std::size_t skipPolled = newPolled - std::min(newPolled, polledCapacity_);
    askedDropped_ += skipAsked;
    polledDropped_ += skipPolled;
    newAsked -= skipAsked;
    newPolled -= skipPolled;
    // Room is made before the insertion. With 95 held, 10 new and a capacity of 100, 5 go; the
    // max() keeps the unsigned subtraction from wrapping when there is room already.
    DropOldest(std::max(asked_.size() + newAsked, capacity_) - capacity_,
               std::max(polled_.size() + newPolled, polledCapacity_) - polledCapacity_);

    // The new rows come last, being the newest (polled ones out of sight
    // while they are not shown).
    const int first = rowCount();
    const int shownNew = static_cast<int>(newAsked + (showPolled_ ? newPolled : 0));
    // Qt needs a non-empty range here, so a batch of hidden polled records alone is stored without
    // row signals.
    if (shownNew > 0)
        beginInsertRows({}, first, first + shownNew - 1);
    // `arrived` runs from oldest to newest, so the skips fall on the oldest of each kind. Order
    // numbers are given in the same sequence, which leaves both lists sorted by order, as
    // MergedRow's search requires.
    for (transcript::Record &record : arrived) {
        std::size_t &skip = record.origin == c6::Origin::Polled ? skipPolled : skipAsked;
        if (skip > 0) {
            --skip;
            continue;
        }
        (record.origin == c6::Origin::Polled ? polled_ : asked_)
            .push_back({.order = nextOrder_++, .record = std::move(record)});
    }
    cachedRow_ = -1;
    if (shownNew > 0)
        endInsertRows();
    if (failed > 0)
        emit Failed(failed);
    emit Changed();
}

// The row of rows[i] with both kinds shown: its own index plus the number of older records of the
// other kind. With asked orders 0, 3, 4 and polled 1, 2, asked_[1] is at 1 + 2 = row 3. `rows`
// must be asked_ or polled_ itself, not a copy, as it is told apart by address.
int RequestLogModel::MergedRow(const Rows &rows, std::size_t i) const
{
    const Rows &others = &rows == &asked_ ? polled_ : asked_;
    const std::uint64_t order = rows[i].order;
    const auto before = std::partition_point(others.begin(), others.end(),
                                             [order](const Kept &k) { return k.order < order; });
    return static_cast<int>(i + static_cast<std::size_t>(before - others.begin()));
}

// Removes the given number of records from the front of each list and tells the views which
// visible rows go.
void RequestLogModel::DropOldest(std::size_t asked, std::size_t polled)
{
    asked = std::min(asked, asked_.size());
    polled = std::min(polled, polled_.size());
    askedDropped_ += asked;
    polledDropped_ += polled;
    const auto drop = [this](std::size_t askedRows, std::size_t polledRows) {
        asked_.erase(asked_.begin(), asked_.begin() + static_cast<std::ptrdiff_t>(askedRows));
        polled_.erase(polled_.begin(), polled_.begin() + static_cast<std::ptrdiff_t>(polledRows));
        cachedRow_ = -1;
    };
    // While polled rows are hidden, the asked ones are rows 0 upwards, so one range covers them
    // and the polled records go unannounced.
    if (!showPolled_) {
        if (asked > 0)
            beginRemoveRows({}, 0, static_cast<int>(asked) - 1);
        drop(asked, polled);
        if (asked > 0)
            endRemoveRows();
        return;
    }
    // Among each other, the oldest of each kind need not be neighbours: they
    // go a run of neighbouring rows at a time, from the top.
    struct Run {
        int first = 0;
        int last = 0;
        std::size_t asked = 0;
        std::size_t polled = 0;
    };
    std::vector<Run> runs;
    // Walks both fronts in order of age, with rows numbered as they are before any removal. If
    // asked orders 0 and 2 go and polled order 1 stays, rows 0 and 2 make two runs.
    for (std::size_t i = 0, j = 0; i < asked || j < polled;) {
        const bool isAsked = j == polled || (i < asked && asked_[i].order < polled_[j].order);
        const int row = isAsked ? MergedRow(asked_, i) : MergedRow(polled_, j);
        if (runs.empty() || runs.back().last + 1 != row)
            runs.push_back({.first = row, .last = row});
        runs.back().last = row;
        ++(isAsked ? runs.back().asked : runs.back().polled);
        ++(isAsked ? i : j);
    }
    int removed = 0;
    for (const Run &run : runs) {
        // Earlier removals have moved the later rows up: in that example the second run is
        // announced as row 1, not 2. Each run is erased between its own begin and end, so
        // rowCount() agrees with what the views have been told.
        beginRemoveRows({}, run.first - removed, run.last - removed);
        drop(run.asked, run.polled);
        endRemoveRows();
        removed += run.last - run.first + 1;
    }
}

// `row` must be a valid row. Views ask for many cells and roles of one row in turn, so the last
// record found is kept; its pointer holds only until the lists change, hence the resets of
// cachedRow_ to -1.
const transcript::Record &RequestLogModel::RecordAt(int row) const
{
    if (row == cachedRow_)
        return *cachedRecord_;
    const auto r = static_cast<std::size_t>(row);
    const Kept *kept = nullptr;
    if (!showPolled_) {
        kept = &asked_[r];
    } else {
        // The asked rows above it are those whose row is less than `row`.
        std::size_t low = 0;
        std::size_t high = asked_.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (MergedRow(asked_, middle) < row)
                low = middle + 1;
            else
                high = middle;
        }
        // `low` asked rows lie above this one, so a polled record is at r - low. With asked orders
        // 0, 3, 4 and polled 1, 2, row 2 gives low = 1 and thus polled_[1].
        kept =
            low < asked_.size() && MergedRow(asked_, low) == row ? &asked_[low] : &polled_[r - low];
    }
    cachedRow_ = row;
    cachedRecord_ = &kept->record;
    return *cachedRecord_;
}

// A full reset, because polled rows appear or vanish in between the asked ones. Polled records are
// kept while hidden, so showing them brings back the earlier ones.
void RequestLogModel::ShowPolled(bool show)
{
    if (show == showPolled_)
        return;
    beginResetModel();
    showPolled_ = show;
    cachedRow_ = -1;
    endResetModel();
    emit Changed();
}

void RequestLogModel::Clear()
{
    // Takes in what is still queued, so that requests made before the clearing do not turn up
    // after it.
    Flush();
    beginResetModel();
    asked_.clear();
    polled_.clear();
    askedDropped_ = 0;
    polledDropped_ = 0;
    cachedRow_ = -1;
    endResetModel();
    emit Changed();
}

void RequestLogModel::Save(const std::string &path)
{
    Flush();
    const auto file = transcript::File::Create(path);
    // The rows in their order: the two kinds merged by when they came.
    std::size_t j = showPolled_ ? 0 : polled_.size();
    // Polled records older than each asked one are written first, and the loop after this writes
    // those newer than the last. While they are hidden, j starts at the end and none is written.
    for (const Kept &kept : asked_) {
        for (; j < polled_.size() && polled_[j].order < kept.order; ++j)
            file->Write(polled_[j].record);
        file->Write(kept.record);
    }
    for (; j < polled_.size(); ++j)
        file->Write(polled_[j].record);
    file->Close();
}

int RequestLogModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0
                            : static_cast<int>(asked_.size() + (showPolled_ ? polled_.size() : 0));
}

int RequestLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RequestLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const transcript::Record &r = RecordAt(index.row());
    switch (role) {
    // Colours do not depend on the column, so a failed request is marked across its whole row.
    case Qt::BackgroundRole:
        return r.Failed() ? QVariant(colours::kFailure) : QVariant();
    case Qt::ForegroundRole:
        return r.Failed() ? QVariant(colours::kInvalidText) : QVariant();
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case Time:
        return LocalTime(r.timeUs);
    case Operation:
        return QString::fromStdString(r.label);
    case RequestType:
        return Hex(r.requestType, 2);
    case Request:
        return Hex(r.request, 2);
    case Value:
        return Hex(r.value, 4);
    case Index:
        return Hex(r.index, 4);
    case Length:
        return Hex(r.length, 4);
    case Data:
        return DataText(r.data);
    case Status:
        return QString::number(r.status) + QStringLiteral(": ") +
               QString::fromLocal8Bit(r.statusText);
    case Duration:
        return QString::fromStdString(transcript::MicrosecondsText(r.durationNs)) +
               QStringLiteral(" µs");
    default:
        return {};
    }
}

QVariant RequestLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number: the texts must stay in the order of the column enumerators that
    // data() switches on.
    static const char *const kHeaders[ColumnCount] = {
        "Time",   "Operation", "bmRequestType", "bRequest", "wValue",
        "wIndex", "wLength",   "Data",          "Status",   "Duration"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section])
                                                 : QVariant();
}

} // namespace dacbench::app
