#include "RequestLog.h"

#include "Colours.h"
#include "Text.h"
#include "Transcript.h"

#include <QDateTime>

#include <algorithm>

namespace {

// A data cell shows this many bytes at most; the record keeps them all, and
// Save writes them all.
constexpr std::size_t kBytesShown = 64;

QString Hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString LocalTime(std::int64_t timeUs)
{
    const std::int64_t micros = ((timeUs % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch((timeUs - micros) / 1000)
               .toString(QStringLiteral("HH:mm:ss.zzz")) +
           QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
}

QString DataText(const std::vector<std::uint8_t> &data)
{
    if (data.size() <= kBytesShown)
        return QString::fromStdString(front::ByteLine(data));
    return QString::fromStdString(front::ByteLine(std::span(data).first(kBytesShown))) +
           QStringLiteral(" … (%1 bytes)").arg(data.size());
}

} // namespace

RequestLogModel::RequestLogModel(int capacity, QObject *parent)
    : QAbstractTableModel(parent), capacity_(static_cast<std::size_t>(std::max(capacity, 1)))
{
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &RequestLogModel::Flush);
    listening_.emplace(static_cast<transcript::Sink &>(*this));
}

RequestLogModel::~RequestLogModel() { listening_.reset(); }

void RequestLogModel::Take(const transcript::Record &record) noexcept
{
    const std::lock_guard lock(pendingMutex_);
    try {
        // Even when the event loop does not turn for a long while, the queue
        // holds no more than the rows could.
        if (pending_.size() == capacity_) {
            pending_.pop_front();
            ++pendingDropped_;
        }
        pending_.push_back(record);
    } catch (...) {
        ++pendingDropped_; // no memory for it: counted as dropped
    }
    if (!flushQueued_) {
        flushQueued_ = true;
        // The timer belongs to the model's thread: started there.
        QMetaObject::invokeMethod(&flushTimer_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
}

void RequestLogModel::Flush()
{
    std::deque<transcript::Record> arrived;
    std::uint64_t droppedOnTheWay = 0;
    {
        const std::lock_guard lock(pendingMutex_);
        arrived.swap(pending_);
        std::swap(droppedOnTheWay, pendingDropped_);
        flushQueued_ = false;
    }
    flushTimer_.stop();
    if (arrived.empty() && droppedOnTheWay == 0)
        return;
    dropped_ += droppedOnTheWay;
    // Only the newest `capacity_` stay (Take keeps the queue within it).
    const std::size_t overflow = std::max(rows_.size() + arrived.size(), capacity_) - capacity_;
    if (overflow > 0) {
        beginRemoveRows({}, 0, static_cast<int>(overflow) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(overflow));
        dropped_ += overflow;
        endRemoveRows();
    }
    if (!arrived.empty()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(arrived.size()) - 1);
        std::move(arrived.begin(), arrived.end(), std::back_inserter(rows_));
        endInsertRows();
    }
    emit Changed();
}

void RequestLogModel::Clear()
{
    Flush();
    beginResetModel();
    rows_.clear();
    dropped_ = 0;
    endResetModel();
    emit Changed();
}

void RequestLogModel::Save(const std::string &path)
{
    Flush();
    const auto file = transcript::File::Create(path);
    for (const transcript::Record &record : rows_)
        file->Write(record);
    file->Close();
}

int RequestLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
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
    static const char *const kHeaders[ColumnCount] = {
        "Time",   "Operation", "bmRequestType", "bRequest", "wValue",
        "wIndex", "wLength",   "Data",          "Status",   "Duration"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section])
                                                 : QVariant();
}
