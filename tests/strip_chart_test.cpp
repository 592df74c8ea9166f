// The board monitor's strip chart as numbers: the ring of polls, and the
// points each trace joins, decimated to four a pixel column at most.
#include "StripChart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dacbench;

using sketch::stripchart::History;
using sketch::stripchart::Point;
using sketch::stripchart::Trace;
using Runs = std::vector<sketch::stripchart::Run>;

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// One series, a poll a second from 0 s, with these values.
History OneSeries(const std::vector<double> &values, std::size_t capacity = 100)
{
    History history(1, capacity);
    for (std::size_t i = 0; i < values.size(); ++i)
        history.Add(static_cast<double>(i), 1000 * static_cast<std::int64_t>(i), {&values[i], 1});
    return history;
}

} // namespace

TEST(StripChartHistory, KeepsTheNewestPollsAndFindsATime)
{
    History history(2, 3);
    for (int i = 0; i < 5; ++i) {
        const double values[] = {i * 10.0, i * 20.0};
        history.Add(i, i * 1000, values);
    }
    ASSERT_EQ(history.Size(), 3u);
    EXPECT_EQ(history.Seconds(0), 2.0) << "the two oldest were dropped";
    EXPECT_EQ(history.WallUs(2), 4000);
    EXPECT_EQ(history.Value(0, 0), 20.0);
    EXPECT_EQ(history.Value(1, 2), 80.0);
    EXPECT_EQ(history.FirstFrom(2.5), 1u);
    EXPECT_EQ(history.FirstFrom(9), 3u);

    const double one[] = {7};
    history.Add(5, 5000, one);
    EXPECT_TRUE(std::isnan(history.Value(1, 2))) << "a value not given is a gap";
    history.Clear();
    EXPECT_EQ(history.Size(), 0u);
}

TEST(StripChartTrace, FewerPollsThanColumnsGiveEveryPollInItsColumn)
{
    const History history = OneSeries({5, 6, 7, 8, 9});
    // 0 s to 4 s over 8 columns: a column is half a second; 4 s is the last.
    EXPECT_EQ(Trace(history, 0, 0, 4, 8), (Runs{{{0, 5}, {2, 6}, {4, 7}, {6, 8}, {7, 9}}}));
    // Only the polls from 1 s to 3 s.
    EXPECT_EQ(Trace(history, 0, 1, 3, 4), (Runs{{{0, 6}, {2, 7}, {3, 8}}}));
}

TEST(StripChartTrace, AFailedPollBreaksTheTrace)
{
    const History history = OneSeries({1, 2, kGap, kGap, 5, 6});
    EXPECT_EQ(Trace(history, 0, 0, 6, 6), (Runs{{{0, 1}, {1, 2}}, {{4, 5}, {5, 6}}}));
}

TEST(StripChartTrace, MorePollsThanColumnsGiveFirstLowestHighestAndLastOfEach)
{
    // 6,000 polls over 600 columns, ten a column: a column's values go
    // 3, 9, 1, 4, 4, ... in the order they came.
    std::vector<double> values;
    for (int i = 0; i < 6000; ++i) {
        const double column[] = {3, 9, 1, 4, 4, 4, 4, 4, 4, 2};
        values.push_back(column[i % 10] + i / 10);
    }
    History history(1, 6000);
    for (std::size_t i = 0; i < values.size(); ++i)
        history.Add(static_cast<double>(i) / 10, 0, {&values[i], 1});

    const Runs runs = Trace(history, 0, 0, 600, 600);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 4u * 600);
    EXPECT_EQ(std::vector<Point>(runs[0].begin(), runs[0].begin() + 8),
              (std::vector<Point>{{0, 3}, {0, 9}, {0, 1}, {0, 2}, {1, 4}, {1, 10}, {1, 2}, {1, 3}}))
        << "first, highest, lowest, last: in the order they came";

    // A column whose first value is its lowest and whose last is its highest
    // gives two points, each once.
    const History rising = OneSeries({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Trace(rising, 0, 0, 5.5, 2), (Runs{{{0, 1}, {0, 3}, {1, 4}, {1, 6}}}));
}

TEST(StripChartTrace, NothingToDrawIsNoRun)
{
    const History history = OneSeries({1, 2, 3});
    EXPECT_TRUE(Trace(history, 0, 10, 20, 100).empty()) << "no poll in the span";
    EXPECT_TRUE(Trace(history, 0, 0, 2, 0).empty()) << "no columns";
    EXPECT_TRUE(Trace(history, 1, 0, 2, 10).empty()) << "no such series";
    EXPECT_TRUE(Trace(History(1, 4), 0, 0, 2, 10).empty()) << "no polls";
}

TEST(StripChartStrokes, UprightAColumnWithTheStepFromTheOneBeforeSlantedAcrossAGap)
{
    using sketch::stripchart::Stroke;
    const struct {
        const char *what;
        sketch::stripchart::Run run;
        std::vector<Stroke> strokes;
    } cases[] = {
        {"nothing", {}, {}},
        {"one point", {{3, 7}}, {{3, 7, 3, 7}}},
        {"a column's lowest to highest, whatever their order",
         {{2, 4}, {2, 9}, {2, 1}, {2, 5}},
         {{2, 1, 2, 9}}},
        {"the next column starts from where the one before ended",
         {{0, 1}, {0, 5}, {1, 2}, {1, 3}, {2, 8}},
         {{0, 1, 0, 5}, {1, 2, 1, 5}, {2, 3, 2, 8}}},
        {"columns apart: a slanted line between them",
         {{0, 1}, {0, 2}, {4, 9}},
         {{0, 1, 0, 2}, {0, 2, 4, 9}, {4, 9, 4, 9}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sketch::stripchart::Strokes(c.run), c.strokes) << c.what;
}

TEST(StripChartCsv, APollARowAMissingValueEmpty)
{
    History history(2, 10);
    const double first[] = {1234, 0.5};
    const double second[] = {kGap, 7};
    history.Add(100.25, 1'000'000'000'123'456, first);
    history.Add(100.3, 1'000'000'000'173'456, second);
    EXPECT_EQ(sketch::stripchart::Csv(history, {"DAC 0 output", "a, \"quoted\" name"}),
              "time,seconds,DAC 0 output,\"a, \"\"quoted\"\" name\"\r\n"
              "2001-09-09T01:46:40.123456Z,0.000,1234,0.5\r\n"
              "2001-09-09T01:46:40.173456Z,0.050,,7\r\n");
}
