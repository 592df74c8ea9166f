#include "StripChart.h"

#include "Formats.h"
#include "Record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace dacbench::sketch::stripchart {

History::History(std::size_t series, std::size_t capacity)
    : series_(series), capacity_(std::max<std::size_t>(capacity, 1)), seconds_(capacity_),
      wallUs_(capacity_), values_(capacity_ * series_)
{
}

void History::Add(double seconds, std::int64_t wallUs, std::span<const double> values)
{
    std::size_t slot = 0;
    if (size_ < capacity_) {
        slot = Slot(size_++);
    } else {
        slot = first_;
        first_ = (first_ + 1) % capacity_;
    }
    seconds_[slot] = seconds;
    wallUs_[slot] = wallUs;
    for (std::size_t s = 0; s < series_; ++s)
        values_[slot * series_ + s] =
            s < values.size() ? values[s] : std::numeric_limits<double>::quiet_NaN();
}

void History::Clear()
{
    first_ = 0;
    size_ = 0;
}

std::size_t History::FirstFrom(double seconds) const
{
    // The times rise from the oldest poll to the newest.
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Seconds(middle) < seconds)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

namespace {

// The polls of one pixel column: the first, the lowest, the highest and the
// last, by their place in the history.
struct Column {
    int x = 0;
    std::size_t first = 0, low = 0, high = 0, last = 0;
};

void Emit(const History &history, std::size_t series, const Column &column, Run &run)
{
    // The first and the last are in place already: only the lowest and the
    // highest take their order between them.
    const std::size_t lowFirst = std::min(column.low, column.high);
    const std::size_t highLast = std::max(column.low, column.high);
    std::size_t previous = static_cast<std::size_t>(-1);
    for (const std::size_t poll : {column.first, lowFirst, highLast, column.last}) {
        if (poll == previous)
            continue;
        run.push_back({column.x, history.Value(series, poll)});
        previous = poll;
    }
}

} // namespace

std::vector<Run> Trace(const History &history, std::size_t series, double from, double to,
                       int columns)
{
    std::vector<Run> runs;
    if (series >= history.Series() || columns <= 0 || !(to > from))
        return runs;
    // Column x holds the polls from `from` + x widths on, to the next
    // column's start; the last also holds a poll at `to` itself. Moving on
    // from column to column as the times pass costs less than working out
    // each poll's column.
    const double width = (to - from) / columns;
    int x = 0;
    double next = from + width; // where column x ends
    Run run;
    run.reserve(4 * static_cast<std::size_t>(columns));
    const std::size_t size = history.Size();
    std::size_t poll = history.FirstFrom(from);
    while (poll < size) {
        double seconds = history.Seconds(poll);
        if (seconds > to)
            break;
        double value = history.Value(series, poll);
        if (std::isnan(value)) {
            // A poll with no value ends the run.
            if (!run.empty())
                runs.push_back(std::move(run));
            run.clear();
            ++poll;
            continue;
        }
        while (seconds >= next && x < columns - 1)
            next = from + width * (++x + 1);
        // This poll starts a column; the polls after it that fall in the
        // same column, up to a gap, join it.
        const double end = x < columns - 1 ? next : std::numeric_limits<double>::infinity();
        Column column{.x = x, .first = poll, .low = poll, .high = poll, .last = poll};
        double lowest = value;
        double highest = value;
        for (++poll; poll < size; ++poll) {
            seconds = history.Seconds(poll);
            if (seconds >= end || seconds > to)
                break;
            value = history.Value(series, poll);
            if (std::isnan(value))
                break;
            if (value < lowest) {
                column.low = poll;
                lowest = value;
            }
            if (value > highest) {
                column.high = poll;
                highest = value;
            }
            column.last = poll;
        }
        Emit(history, series, column, run);
    }
    if (!run.empty())
        runs.push_back(std::move(run));
    return runs;
}

std::vector<Stroke> Strokes(const Run &run)
{
    std::vector<Stroke> strokes;
    if (run.empty())
        return strokes;
    strokes.reserve(run.size() / 2 + 1);
    int x = run.front().x;
    double low = run.front().y;
    double high = low;
    const auto upright = [&] { strokes.push_back({.x0 = x, .y0 = low, .x1 = x, .y1 = high}); };
    for (std::size_t i = 1; i < run.size(); ++i) {
        const Point &before = run[i - 1];
        const Point &point = run[i];
        if (point.x == x) {
            low = std::min(low, point.y);
            high = std::max(high, point.y);
            continue;
        }
        upright();
        if (point.x == x + 1) {
            // The step from the column before: drawn in this one.
            low = std::min(before.y, point.y);
            high = std::max(before.y, point.y);
        } else {
            strokes.push_back({.x0 = before.x, .y0 = before.y, .x1 = point.x, .y1 = point.y});
            low = high = point.y;
        }
        x = point.x;
    }
    upright();
    return strokes;
}

namespace {

// A value as people write it: integers whole, others to six significant
// digits; nothing for a missing one.
std::string ValueText(double value)
{
    if (std::isnan(value))
        return {};
    char text[32];
    if (value == std::round(value) && std::abs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

std::string Csv(const History &history, const std::vector<std::string> &names)
{
    std::string csv = "time,seconds";
    for (const std::string &name : names) {
        csv += ',';
        transcript::AppendCsvField(csv, name);
    }
    csv += "\r\n";
    for (std::size_t poll = 0; poll < history.Size(); ++poll) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", history.Seconds(poll) - history.Seconds(0));
        csv += transcript::UtcText(history.WallUs(poll)) + ',' + seconds;
        for (std::size_t series = 0; series < names.size(); ++series)
            csv += ',' + (series < history.Series() ? ValueText(history.Value(series, poll))
                                                    : std::string());
        csv += "\r\n";
    }
    return csv;
}

} // namespace dacbench::sketch::stripchart
