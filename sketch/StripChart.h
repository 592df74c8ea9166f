// What the board monitor's strip chart shows, worked out in plain C++: the
// polls kept in a ring, and each trace as the points to join over a span of
// time and a number of pixel columns. The window's StripChartView only paints
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dacbench::sketch::stripchart {

/// The newest polls, up to a capacity, each with its time and one value a
/// series (a channel's output, or a field of a status layout). A series with
/// no value in a poll (the read failed, or the block did not decode) holds
/// NaN there: a gap in its trace.
class History {
public:
    History(std::size_t series, std::size_t capacity);

    /// Adds a poll, dropping the oldest when full. `seconds` is on a steady
    /// clock, never less than the last poll's; `wallUs` is the wall clock
    /// (µs since 1970-01-01 UTC) for exports. Values beyond the series count
    /// are ignored, missing ones are NaN.
    void Add(double seconds, std::int64_t wallUs, std::span<const double> values);
    void Clear();

    std::size_t Series() const { return series_; }
    std::size_t Capacity() const { return capacity_; }
    /// The polls kept, oldest first: poll 0 is the oldest.
    std::size_t Size() const { return size_; }
    double Seconds(std::size_t poll) const { return seconds_[Slot(poll)]; }
    std::int64_t WallUs(std::size_t poll) const { return wallUs_[Slot(poll)]; }
    double Value(std::size_t series, std::size_t poll) const
    {
        return values_[Slot(poll) * series_ + series];
    }

    /// The first poll at or after `seconds` (Size() if none).
    std::size_t FirstFrom(double seconds) const;

private:
    // Where a poll lies in the ring (poll < capacity_): no division, which
    // would cost a chart's repaint more than all else.
    std::size_t Slot(std::size_t poll) const
    {
        const std::size_t slot = first_ + poll;
        return slot >= capacity_ ? slot - capacity_ : slot;
    }

    std::size_t series_;
    std::size_t capacity_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
    std::vector<double> seconds_;
    std::vector<std::int64_t> wallUs_;
    std::vector<double> values_; // capacity_ rows of series_ values
};

/// A vertex of a trace: x a pixel column (0 at the left), y a value.
struct Point {
    int x = 0;
    double y = 0;

    friend bool operator==(const Point &, const Point &) = default;
};

/// One unbroken run of a trace: the points to join with lines.
using Run = std::vector<Point>;

/// The trace of one series over the polls from `from` to `to` seconds, drawn
/// in `columns` pixel columns (a poll at `to` falls in the last one). Each
/// column with polls in it gives the first, lowest, highest and last of its
/// values, in the order they came, each once: with fewer polls than columns
/// that is every poll; with more, joining them draws, to the pixel, what
/// joining every poll would, with four points a column at most. A poll with no value ends a run.
std::vector<Run> Trace(const History &history, std::size_t series, double from, double to,
                       int columns);

/// A piece of a trace to draw, from (x0, y0) to (x1, y1): x a pixel column,
/// y a value. Most are upright (x0 == x1): a column from the lowest to the
/// highest value it shows, the step up or down from the column before it
/// included, so neighbouring columns join. Between columns further apart
/// (polls fewer than columns), a slanted line joins a column's last value to
/// the next one's first.
struct Stroke {
    int x0 = 0;
    double y0 = 0;
    int x1 = 0;
    double y1 = 0;

    friend bool operator==(const Stroke &, const Stroke &) = default;
};

/// The strokes that draw a run: what joining its points draws, to the pixel
/// but for the half of a step between two neighbouring columns that it puts
/// in the later one, at about one stroke a column.
std::vector<Stroke> Strokes(const Run &run);

/// The polls kept, as CSV (RFC 4180, CRLF line ends): a header, then a row a
/// poll, oldest first: "time" (UTC, to the µs), "seconds" (from the oldest
/// poll kept, to the ms), then each series under its name in `names`. A value
/// missing is an empty field.
std::string Csv(const History &history, const std::vector<std::string> &names);

} // namespace dacbench::sketch::stripchart
