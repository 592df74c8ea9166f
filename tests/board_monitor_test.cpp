// The board monitor over the recording board: opened by its button and by
// Ctrl+B as a window of its own, its rows showing what each channel's block
// says while it polls, a failed read on its row while polling goes on, a
// block that does not decode as its bytes (those that just changed marked), the window never held
// up by a stalled board, pause and the CSV export.
#include "BoardMonitor.h"
#include "BoardStatus.h"
#include "LayoutFile.h"
#include "RecordingWindowFixture.h"
#include "ScratchFolder.h"
#include "StatusBlocks.h"
#include "StatusLines.h"

#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace dacbench;
using namespace dacbench::app;

namespace {

namespace fs = std::filesystem;

const auto &Block = testblocks::Encoded;

class BoardMonitorTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Each channel answers its own block unless a test says otherwise.
        for (std::uint16_t channel = 0; channel < 3; ++channel)
            recording::SetDefaultAnswerFor(
                channel,
                {.bytes = Block({.channel = static_cast<std::uint8_t>(channel),
                                 .running = channel == 1,
                                 .phase = channel == 1 ? c6::Phase::Hold : c6::Phase::Stopped,
                                 .output = static_cast<std::uint16_t>(1000 * channel),
                                 .divisor = 400,
                                 .ticks = 7u * channel})});
    }

    void TearDown() override
    {
        recording::Release(); // a held call must end before the window can
        BoardMonitor::SetPathChooser({});
        WindowTest::TearDown();
    }

    /// The monitor, opened as a user does: Ctrl+B in a field.
    BoardMonitor *OpenMonitor()
    {
        QTest::keyClick(Edit("HzEdit"), Qt::Key_B, Qt::ControlModifier);
        auto *monitor = form->findChild<BoardMonitor *>("BoardMonitor");
        EXPECT_NE(monitor, nullptr) << "Ctrl+B opened no board monitor";
        return monitor;
    }

    /// What a label of the monitor shows ("dac0_output", "dac1_read").
    static QString Shown(BoardMonitor *monitor, const char *name)
    {
        auto *label = monitor->findChild<QLabel *>(QString::fromLatin1(name));
        if (label == nullptr)
            ADD_FAILURE() << "no label named " << name;
        return label ? label->text() : QString();
    }

    /// Turns the event loop until `condition` holds (polls arrive from the
    /// monitor's thread): at once, or after a few polls; the limit is for
    /// runs under valgrind.
    static bool Eventually(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 20000);
    }

    ScratchFolder scratch{::testing::TempDir()};
};

TEST_F(BoardMonitorTest, OpensByItsButtonAndByCtrlBAsAWindowOfItsOwnNamingTheBoard)
{
    form->SetBoardName([] { return QStringLiteral("simulated board"); });
    Click("BoardMonitorButton");
    auto *monitor = form->findChild<BoardMonitor *>("BoardMonitor");
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(monitor->isWindow());
    EXPECT_FALSE(monitor->isModal());
    EXPECT_EQ(monitor->windowTitle(), "Board monitor: simulated board");

    monitor->close();
    EXPECT_EQ(OpenMonitor(), monitor) << "the same window, opened again";
    EXPECT_TRUE(monitor->isVisible());
}

TEST_F(BoardMonitorTest, ShowsWhatEachChannelsBlockSaysAndPlotsItsOutput)
{
    recording::SetDefaultAnswerFor(2, {.bytes = Block({.channel = 2,
                                                       .running = true,
                                                       .loaded = true,
                                                       .phase = c6::Phase::Up,
                                                       .output = 1234,
                                                       .divisor = 400,
                                                       .ticks = 12,
                                                       .ramp = {5000, 60000, 500, 100, 50},
                                                       .refusals = 3})});
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually([&] { return Shown(monitor, "dac2_output") == "1234 (1.9 %)"; }));

    const struct {
        const char *label;
        const char *text;
    } cells[] = {
        {"dac0_state", "stopped"},
        {"dac0_phase", "stopped"},
        {"dac0_output", "0 (0.0 %)"},
        {"dac0_ramp_record", "none"},
        {"dac1_state", "running"},
        {"dac1_phase", "hold"},
        {"dac1_output", "1000 (1.5 %)"},
        {"dac1_ticks", "7"},
        {"dac2_state", "running"},
        {"dac2_phase", "up"},
        {"dac2_ticks", "12"},
        {"dac2_ramp_record", "5000 60000 500 100 50"},
        {"dac2_refusals", "3"},
        {"dac2_read", ""},
        {"MonitorBoard", "tick divisor 400 (10000 Hz)"},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Shown(monitor, c.label), c.text);
    }

    // The outputs go into the chart's history, a series a channel.
    const sketch::stripchart::History &history = monitor->History();
    ASSERT_GT(history.Size(), 0u);
    EXPECT_EQ(history.Value(1, history.Size() - 1), 1000.0);
    EXPECT_EQ(history.Value(2, history.Size() - 1), 1234.0);
}

TEST_F(BoardMonitorTest, AFailedReadShowsOnItsRowAndPollingGoesOn)
{
    recording::SetDefaultAnswerFor(1, {.status = c6::status::kStall});
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    const QString stall = StatusLineOf(c6::status::kStall, "32: Broken pipe");
    ASSERT_TRUE(Eventually([&] { return Shown(monitor, "dac1_read") == stall; }));
    auto *problem = monitor->findChild<QLabel *>("dac1_read");
    EXPECT_EQ(Background(problem, QPalette::Window), kRed);
    EXPECT_EQ(Shown(monitor, "dac1_output"), "—");
    EXPECT_EQ(Shown(monitor, "dac0_output"), "0 (0.0 %)") << "the other channels read on";
    EXPECT_EQ(Shown(monitor, "dac0_read"), "");

    // The board answers again: so does the row.
    recording::SetDefaultAnswerFor(1, {.bytes = Block({.channel = 1, .output = 4321})});
    ASSERT_TRUE(Eventually([&] { return Shown(monitor, "dac1_output") == "4321 (6.6 %)"; }));
    EXPECT_EQ(Shown(monitor, "dac1_read"), "");
    EXPECT_NE(Background(problem, QPalette::Window), kRed);
    EXPECT_TRUE(errors.empty()) << "a failed read is no error box";
    EXPECT_EQ(Label("SuccLabel")->text(), "SuccLabel") << "nor a status line";
}

TEST_F(BoardMonitorTest, ABlockThatDoesNotDecodeShowsItsBytesTheChangedOnesMarked)
{
    recording::SetDefaultAnswerFor(0, {.bytes = {0x01, 0x02, 0x03}});
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually([&] {
        return Shown(monitor, "dac0_read") ==
               "does not fit the layout \"simulated board\": it is 3 bytes, not 22";
    }));
    auto *bytes = monitor->findChild<QLabel *>("dac0_bytes");
    EXPECT_TRUE(bytes->isVisible());
    EXPECT_FALSE(monitor->findChild<QLabel *>("dac0_output")->isVisible());
    ASSERT_TRUE(Eventually([&] { return bytes->text() == "01 02 03"; }))
        << "nothing changed: nothing marked";

    // A byte that changes stays marked for a second, however fast the reads.
    recording::SetDefaultAnswerFor(0, {.bytes = {0x01, 0x7F, 0x03}});
    EXPECT_TRUE(Eventually([&] {
        return bytes->text() == "01 <span style=\"background-color:#ffff00\">7F</span> 03";
    })) << bytes->text().toStdString();
}

// With a layout file the monitor shows its values as columns and plots its
// "plot" values, and says which layout it reads in; with none (its file did
// not read) every block is bytes.
TEST_F(BoardMonitorTest, ALayoutFileChoosesTheColumnsAndThePlottedValues)
{
    const std::string file = scratch / "bench.json";
    std::ofstream(file) << R"({"name": "bench firmware", "size": 22,
        "fields": [{"name": "level", "offset": 4, "type": "u16le", "plot": true},
                   {"name": "count", "offset": 8, "type": "u32le"}]})";
    const sketch::monitor::ReaderChoice chosen = sketch::monitor::ChooseReader({.option = file});
    ASSERT_EQ(chosen.problem, "");
    form->SetStatusLayout(chosen.reader, QString::fromStdString(chosen.note));
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually([&] { return Shown(monitor, "dac2_level") == "2000"; }));
    EXPECT_EQ(Shown(monitor, "dac1_count"), "7");
    EXPECT_EQ(
        Shown(monitor, "MonitorLayout"),
        QString::fromStdString("status layout \"bench firmware\", from " + file + " (--layout)"));
    EXPECT_EQ(monitor->findChild<QLabel *>("dac0_output"), nullptr)
        << "no column of the built-in layout";
    const sketch::stripchart::History &history = monitor->History();
    ASSERT_GT(history.Size(), 0u);
    EXPECT_EQ(history.Value(2, history.Size() - 1), 2000.0);
}

TEST_F(BoardMonitorTest, WithNoLayoutEveryBlockIsItsBytesAndTheNoteSaysWhy)
{
    form->SetStatusLayout(sketch::monitor::BlockReader(nullptr, "no status layout to decode it in"),
                          QStringLiteral("no status layout: --layout: bad.json: size: ..."));
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually(
        [&] { return Shown(monitor, "dac0_read") == "no status layout to decode it in"; }));
    EXPECT_TRUE(Eventually([&] { return Shown(monitor, "dac1_bytes").startsWith("01 01 02 01"); }))
        << Shown(monitor, "dac1_bytes").toStdString();
    EXPECT_EQ(Shown(monitor, "MonitorLayout"), "no status layout: --layout: bad.json: size: ...");
    EXPECT_TRUE(errors.empty());
}

TEST_F(BoardMonitorTest, AStalledBoardNeverHoldsUpTheWindow)
{
    recording::Hold(); // every call waits in the library, as on a silent board
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually([] { return recording::Held() == 1; }));

    // While the monitor's read is held, both windows go on: typing, the ramp
    // text's rebuild, closing and opening the monitor.
    Type("BiasEdit", "5001");
    EXPECT_TRUE(Edit("FriendlyEdit")->text().startsWith(" 89 13"));
    monitor->close();
    EXPECT_EQ(OpenMonitor(), monitor);
    QTest::qWait(50);
    EXPECT_EQ(recording::Held(), 1u) << "still the one read, and no other";

    recording::Release();
    EXPECT_TRUE(Eventually([&] { return Shown(monitor, "dac1_state") == "running"; }));
}

TEST_F(BoardMonitorTest, PauseStopsTheReadsAndExportWritesEverySampleKept)
{
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually([&] { return monitor->History().Size() >= 3; }));
    auto *pause = monitor->findChild<QPushButton *>("MonitorPause");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Resume");
    QTest::qWait(200); // a read in flight when paused arrives meanwhile
    monitor->Refresh();
    const std::size_t kept = monitor->History().Size();
    QTest::qWait(200);
    monitor->Refresh();
    EXPECT_EQ(monitor->History().Size(), kept) << "no reads while paused";

    const fs::path path = scratch.Path() / "samples.csv";
    BoardMonitor::SetPathChooser([&](QWidget *) { return QString::fromStdString(path.string()); });
    QTest::mouseClick(monitor->findChild<QPushButton *>("MonitorExport"), Qt::LeftButton);
    std::ifstream file(path, std::ios::binary); // its line ends as written
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header, "time,seconds,DAC 0 output,DAC 1 output,DAC 2 output\r");
    std::size_t rows = 0;
    for (std::string row; std::getline(file, row); ++rows)
        EXPECT_TRUE(row.ends_with(",0,1000,2000\r")) << row;
    EXPECT_EQ(rows, kept);

    // A file that cannot be written says why, in the error box.
    monitor->ExportTo(
        QString::fromStdString((scratch.Path() / "no such folder" / "x.csv").string()));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith("Cannot export the samples to ")) << ErrorTexts()[0];
}

TEST_F(BoardMonitorTest, TheChartDrawsEachChannelInItsColour)
{
    BoardMonitor *monitor = OpenMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(Eventually([&] { return monitor->History().Size() >= 3; }));
    monitor->Refresh();
    const QImage chart = monitor->findChild<QWidget *>("MonitorChart")->grab().toImage();
    for (const QColor &colour :
         {QColor(0x00, 0x00, 0xC0), QColor(0xC0, 0x60, 0x00), QColor(0x00, 0x80, 0x00)}) {
        SCOPED_TRACE(colour.name().toStdString());
        bool found = false;
        for (int y = 0; y < chart.height() && !found; ++y)
            for (int x = 0; x < chart.width() && !found; ++x)
                found = chart.pixelColor(x, y) == colour;
        EXPECT_TRUE(found);
    }
}

} // namespace
