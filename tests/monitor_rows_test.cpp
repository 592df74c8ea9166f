// What the board monitor shows of a channel's read: the decoded block's
// texts, the value it plots and the board's tick; a failed read's status; a
// block that does not decode as its bytes and the reason.
#include "LayoutFile.h"
#include "MonitorRows.h"
#include "StatusBlocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <memory>

using namespace dacbench;

namespace {

using testblocks::Encoded;

} // namespace

TEST(MonitorRows, ADecodedBlockGivesItsFieldsItsOutputAndTheBoardsTick)
{
    const sketch::monitor::BlockReader reader;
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
        const sketch::monitor::ChannelRow row = reader.Read(0, Encoded(c.block));
        EXPECT_EQ(row.cells, c.cells);
        EXPECT_EQ(row.board, c.board);
        EXPECT_EQ(row.problem, "");
        EXPECT_FALSE(row.failed);
        EXPECT_EQ(row.plotted, std::vector<double>{static_cast<double>(c.block.output)});
    }
}

TEST(MonitorRows, AFailedReadOrABlockThatDoesNotDecodeIsShownAsItIs)
{
    const sketch::monitor::BlockReader reader;
    const sketch::monitor::ChannelRow failed = reader.Read(EPIPE, {});
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.problem, "32: Broken pipe");
    EXPECT_TRUE(failed.cells.empty());
    ASSERT_EQ(failed.plotted.size(), 1u);
    EXPECT_TRUE(std::isnan(failed.plotted[0])) << "a gap in the chart";

    const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    const sketch::monitor::ChannelRow odd = reader.Read(0, eight);
    EXPECT_FALSE(odd.failed);
    EXPECT_EQ(odd.problem, "does not fit the layout \"simulated board\": it is 8 bytes, not 22");
    EXPECT_EQ(odd.bytes, eight);
    EXPECT_TRUE(odd.cells.empty());
    EXPECT_TRUE(std::isnan(odd.plotted[0]));
}

// A layout file's board: its values are the columns, its "plot" values the
// chart's (each in its type's range), its divisor the board's tick.
TEST(MonitorRows, ALayoutFileNamesTheColumnsAndWhatIsPlotted)
{
    const sketch::monitor::BlockReader reader(
        std::make_shared<const frontend::StatusLayout>(frontend::ParseLayout(R"({
            "name": "bench firmware", "size": 6,
            "fields": [{"name": "level", "offset": 0, "type": "i16le", "plot": true},
                       {"type": "bits", "offset": 2, "bits": {"armed": 0, "fault": 1}},
                       {"name": "mode", "offset": 3, "type": "u8", "enum": {"0": "idle", "1": "sweep"}},
                       {"name": "divisor", "offset": 4, "type": "u16le"}]})",
                                                                             "bench.json")),
        {});
    EXPECT_EQ(reader.Length(), 6u);
    EXPECT_EQ(reader.Columns(),
              (std::vector<std::string>{"level", "armed", "fault", "mode", "divisor"}));
    ASSERT_EQ(reader.Plotted().size(), 1u);
    EXPECT_EQ(reader.Plotted()[0].name, "level");
    EXPECT_EQ(reader.Plotted()[0].low, -32768);
    EXPECT_EQ(reader.Plotted()[0].high, 32767);

    const std::vector<std::uint8_t> block = {0x38, 0xFF, 0b10, 1, 0x90, 0x01}; // level -200
    const sketch::monitor::ChannelRow row = reader.Read(0, block);
    EXPECT_EQ(row.problem, "");
    EXPECT_EQ(row.cells, (std::vector<std::string>{"-200", "no", "yes", "sweep", "400"}));
    EXPECT_EQ(row.plotted, std::vector<double>{-200});
    EXPECT_EQ(row.board, "tick divisor 400 (10000 Hz)");

    const sketch::monitor::ChannelRow unnamed =
        reader.Read(0, std::vector<std::uint8_t>{0, 0, 0, 9, 0, 0});
    EXPECT_EQ(unnamed.problem,
              "does not fit the layout \"bench firmware\": mode is 9, a value the layout does "
              "not name");
    EXPECT_TRUE(std::isnan(unnamed.plotted[0]));
}

// A layout file that does not read leaves no layout: every block is bytes,
// and the note says why; the built-in layout needs no note.
TEST(MonitorRows, ALayoutFileThatDoesNotReadLeavesTheBytesAndSaysWhy)
{
    const std::string broken = testing::TempDir() + "monitor-rows-broken-layout.json";
    std::ofstream(broken)
        << R"({"name": "x", "size": 4, "fields": [{"name": "a", "offset": 9, "type": "u8"}]})";
    const sketch::monitor::ReaderChoice choice = sketch::monitor::ChooseReader({.option = broken});
    EXPECT_EQ(choice.reader.Layout(), nullptr);
    EXPECT_NE(choice.problem.find(broken), std::string::npos) << choice.problem;
    EXPECT_NE(choice.note.find("the status blocks are shown as bytes"), std::string::npos);
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    const sketch::monitor::ChannelRow row = choice.reader.Read(0, bytes);
    EXPECT_EQ(row.bytes, bytes);
    EXPECT_EQ(row.problem, "no status layout to decode it in");
    EXPECT_TRUE(row.cells.empty());

    const sketch::monitor::ReaderChoice builtIn = sketch::monitor::ChooseReader({});
    ASSERT_NE(builtIn.reader.Layout(), nullptr);
    EXPECT_TRUE(builtIn.reader.Layout()->IsBuiltIn());
    EXPECT_EQ(builtIn.note, "");
    EXPECT_EQ(builtIn.problem, "");
}
