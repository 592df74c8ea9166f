// The request log: every request the window sends, one row each, in a model
// that keeps the last 100,000 and counts the older ones it dropped. Records
// arrive from c6::Send (transcript/) into a queue, and join the rows a few
// times a second, all at once: sending never waits on a view, and however
// fast requests go, a view repaints at that pace.
#pragma once

#include "Listening.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class RequestLogModel final : public QAbstractTableModel, private transcript::Sink {
    Q_OBJECT

public:
    static constexpr int kDefaultCapacity = 100'000;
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

    /// Starts listening at once: every request sent from now on is logged.
    explicit RequestLogModel(int capacity = kDefaultCapacity, QObject *parent = nullptr);
    ~RequestLogModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// The record of a row.
    const transcript::Record &RecordAt(int row) const
    {
        return rows_[static_cast<std::size_t>(row)];
    }

    /// Adds the records waiting in the queue to the rows now (a timer does
    /// it anyway, kFlushIntervalMs after the first of them arrived).
    void Flush();

    /// Forgets every row, and the count of dropped ones.
    void Clear();

    /// How many older requests were dropped to keep the last `capacity`.
    std::uint64_t Dropped() const { return dropped_; }

    /// Writes every request logged (after a Flush) to `path`, in the format
    /// its extension names (.pcap, .csv, .jsonl). Throws transcript::Error.
    void Save(const std::string &path);

signals:
    /// Rows were added or dropped by a Flush, or all cleared.
    void Changed();

private:
    void Take(const transcript::Record &record) noexcept override;

    const std::size_t capacity_;
    std::deque<transcript::Record> rows_;
    std::uint64_t dropped_ = 0;

    std::mutex pendingMutex_; // Take may run on any thread that sends
    std::deque<transcript::Record> pending_;
    std::uint64_t pendingDropped_ = 0;
    bool flushQueued_ = false;
    QTimer flushTimer_;

    std::optional<transcript::Listening> listening_; // last: it stops first
};
