#include "StripChart.h"

#include "Formats.h"
#include "Record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace stripchart {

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
    int x = -1;
    std::size_t first = 0, low = 0, high = 0, last = 0;
};

void Emit(const History &history, std::size_t series, const Column &column, Run &run)
{
    std::size_t polls[] = {column.first, column.low, column.high, column.last};
    std::sort(std::begin(polls), std::end(polls));
    const std::size_t *end = std::unique(std::begin(polls), std::end(polls));
    for (const std::size_t *poll = std::begin(polls); poll != end; ++poll)
        run.push_back({column.x, history.Value(series, *poll)});
}

} // namespace

std::vector<Run> Trace(const History &history, std::size_t series, double from, double to,
                       int columns)
{
    std::vector<Run> runs;
    if (series >= history.Series() || columns <= 0 || !(to > from))
        return runs;
    const double perSecond = columns / (to - from);
    Run run;
    Column column;
    const auto endColumn = [&] {
        if (column.x >= 0)
            Emit(history, series, column, run);
        column.x = -1;
    };
    const auto endRun = [&] {
        endColumn();
        if (!run.empty())
            runs.push_back(std::move(run));
        run.clear();
    };
    for (std::size_t poll = history.FirstFrom(from); poll < history.Size(); ++poll) {
        const double seconds = history.Seconds(poll);
        if (seconds > to)
            break;
        const double value = history.Value(series, poll);
        if (std::isnan(value)) {
            endRun();
            continue;
        }
        const int x =
            std::clamp(static_cast<int>(std::floor((seconds - from) * perSecond)), 0, columns - 1);
        if (x != column.x) {
            endColumn();
            column = {.x = x, .first = poll, .low = poll, .high = poll, .last = poll};
            continue;
        }
        if (value < history.Value(series, column.low))
            column.low = poll;
        if (value > history.Value(series, column.high))
            column.high = poll;
        column.last = poll;
    }
    endRun();
    return runs;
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

} // namespace stripchart
