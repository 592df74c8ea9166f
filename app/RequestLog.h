// The request log: every request the window sends, one row each, in a model
// that keeps the last 100,000 and counts the older ones it dropped. Records
// arrive from c6::Send (transcript/) into a queue, and join the rows a few
// times a second, all at once: sending never waits on a view, and however
// fast requests go, a view repaints at that pace.
//
// The board monitor's reads (c6::Origin::Polled) are kept apart, the last
// 10,000 of them, and shown among the rest only on request: a monitor polling
// for hours neither buries the user's own requests nor pushes them out.
#pragma once

#include "Listening.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace dacbench::app {

class RequestLogModel final : public QAbstractTableModel, private transcript::Sink {
    Q_OBJECT

public:
    static constexpr int kDefaultCapacity = 100'000;
    static constexpr int kDefaultPolledCapacity = 10'000;
    /// How long a record waits, at most, before it joins the rows.
    static constexpr int kFlushIntervalMs = 200;

    /// The columns, in order.
    enum Column : int {
        Time,        ///< when it went out, local time to the µs
        Operation,   ///< "start on channel 2"
        RequestType, ///< bmRequestType, hexadecimal
        Request,     ///< bRequest
        Value,       ///< wValue
        Index,       ///< wIndex
        Length,      ///< wLength: the bytes sent, or asked for
        Data,        ///< the bytes sent or received, as byte text
        Status,      ///< "0: Success", "32: Broken pipe"
        Duration,    ///< how long the device library took
        ColumnCount
    };

    /// Starts listening at once: every request sent from now on is logged,
    /// the last `capacity` asked for and the last `polledCapacity` polled.
    explicit RequestLogModel(int capacity = kDefaultCapacity,
                             int polledCapacity = kDefaultPolledCapacity,
                             QObject *parent = nullptr);
    ~RequestLogModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// The record of a row.
    const transcript::Record &RecordAt(int row) const;

    /// Whether the rows include the polled reads, each in its place among
    /// the others (off at first).
    void ShowPolled(bool show);
    bool ShowsPolled() const { return showPolled_; }

    /// Adds the records waiting in the queue to the rows now (a timer does
    /// it anyway, kFlushIntervalMs after the first of them arrived).
    void Flush();

    /// Forgets every row, and the count of dropped ones.
    void Clear();

    /// How many older requests were dropped to keep the last ones, of those
    /// the rows show.
    std::uint64_t Dropped() const { return askedDropped_ + (showPolled_ ? polledDropped_ : 0); }

    /// Writes the requests the rows show (after a Flush) to `path`, in the
    /// format its extension names (.pcap, .csv, .jsonl). Throws
    /// transcript::Error.
    void Save(const std::string &path);

signals:
    /// Rows were added or dropped by a Flush, or all cleared.
    void Changed();
    /// A Flush brought `count` requests that were asked for and failed.
    void Failed(std::uint64_t count);

private:
    // A record and its place in the order they all came in.
    struct Kept {
        std::uint64_t order = 0;
        transcript::Record record;
    };
    using Rows = std::deque<Kept>;

    void Take(const transcript::Record &record) noexcept override;
    // Drops the oldest `asked` and `polled` rows, telling the views.
    void DropOldest(std::size_t asked, std::size_t polled);
    // The row a kept record has while the polled reads are shown.
    int MergedRow(const Rows &rows, std::size_t i) const;

    const std::size_t capacity_;
    const std::size_t polledCapacity_;
    Rows asked_;
    Rows polled_;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t askedDropped_ = 0;
    std::uint64_t polledDropped_ = 0;
    bool showPolled_ = false;
    // The row RecordAt found last, for the view's many questions about it.
    mutable int cachedRow_ = -1;
    mutable const transcript::Record *cachedRecord_ = nullptr;

    std::mutex pendingMutex_; // Take may run on any thread that sends
    std::deque<transcript::Record> pending_;
    std::uint64_t pendingDropped_ = 0;
    std::uint64_t pendingPolledDropped_ = 0;
    bool flushQueued_ = false;
    QTimer flushTimer_;

    std::optional<transcript::Listening> listening_; // last: it stops first
};

} // namespace dacbench::app
