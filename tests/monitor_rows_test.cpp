// What the board monitor shows of a channel's read: the decoded block's
// texts, the value it plots and the board's tick; a failed read's status; a
// block that does not decode as its bytes and the reason.
#include "MonitorRows.h"
#include "StatusBlock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace {

std::vector<std::uint8_t> Encoded(const c6::StatusBlock &block)
{
    const auto bytes = block.Encode();
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(MonitorRows, ADecodedBlockGivesItsFieldsItsOutputAndTheBoardsTick)
{
    const monitor::BlockReader reader;
    EXPECT_EQ(reader.Length(), 22u);
    EXPECT_EQ(reader.Columns(), (std::vector<std::string>{"state", "phase", "output", "ticks",
                                                          "ramp record", "refusals"}));
    const struct {
        const char *what;
        c6::StatusBlock block;
        std::vector<std::string> cells;
        std::string board;
    } cases[] = {
        {"running up a loaded ramp",
         {.channel = 1,
          .running = true,
          .loaded = true,
          .phase = c6::Phase::Up,
          .output = 1234,
          .divisor = 400,
          .ticks = 12,
          .ramp = {5000, 60000, 500, 100, 50},
          .refusals = 3},
         {"running", "up", "1234 (1.9 %)", "12", "5000 60000 500 100 50", "3"},
         "tick divisor 400 (10000 Hz)"},
        {"stopped at full scale, no ramp, no tick",
         {.output = 65535},
         {"stopped", "stopped", "65535 (100.0 %)", "0", "none", "0"},
         "tick divisor 0 (no tick)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const monitor::ChannelRow row = reader.Read(0, Encoded(c.block));
        EXPECT_EQ(row.cells, c.cells);
        EXPECT_EQ(row.board, c.board);
        EXPECT_EQ(row.problem, "");
        EXPECT_FALSE(row.failed);
        EXPECT_EQ(row.plotted, std::vector<double>{static_cast<double>(c.block.output)});
    }
}

TEST(MonitorRows, AFailedReadOrABlockThatDoesNotDecodeIsShownAsItIs)
{
    const monitor::BlockReader reader;
    const monitor::ChannelRow failed = reader.Read(EPIPE, {});
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.problem, "32: Broken pipe");
    EXPECT_TRUE(failed.cells.empty());
    ASSERT_EQ(failed.plotted.size(), 1u);
    EXPECT_TRUE(std::isnan(failed.plotted[0])) << "a gap in the chart";

    const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    const monitor::ChannelRow odd = reader.Read(0, eight);
    EXPECT_FALSE(odd.failed);
    EXPECT_EQ(odd.problem, "a status block is 22 bytes, not 8");
    EXPECT_EQ(odd.bytes, eight);
    EXPECT_TRUE(odd.cells.empty());
    EXPECT_TRUE(std::isnan(odd.plotted[0]));
}
