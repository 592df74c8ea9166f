// The window on the simulated board, as dacbench-sim runs it, with the
// board's clock in the test's hands; the board monitor showing what another
// program did to the board.

// Before any Qt header: Qt's `slots` macro would mangle the board's state.
#include "SimBoard.h"

#include "BoardMonitor.h"
#include "BoardStatus.h"
#include "C6Requests.h"
#include "StatusLines.h"
#include "UpDown.h"
#include "WindowFixture.h"

#include <QToolButton>

#include <chrono>

using namespace dacbench;
using namespace dacbench::app;

namespace {

using namespace std::chrono_literals;

class SimWindowTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        sim::TheBoard() = sim::SimBoard([this] { return now; });
        WindowTestBase::SetUp();
    }

    void TearDown() override
    {
        WindowTestBase::TearDown();
        sim::TheBoard() = sim::SimBoard();
    }

    void ReadChannel(int channel)
    {
        auto *spinner = Find<UpDown>("UpDown1");
        while (spinner->position() < channel)
            QTest::mouseClick(spinner->upButton(), Qt::LeftButton);
        while (spinner->position() > channel)
            QTest::mouseClick(spinner->downButton(), Qt::LeftButton);
        Paste("ReadLenEdit", "16");
        Click("ReadButton");
    }

    /// The shown status block's bytes from..to (inclusive), as shown.
    std::string Shown(int from, int to) const
    {
        return Edit("ReadDataEdit")->text().mid(from * 3, (to - from + 1) * 3 - 1).toStdString();
    }

    std::chrono::nanoseconds now{10s};
};

TEST_F(SimWindowTest, ReadConfigurationShowsEachChannelsStatusBlock)
{
    for (int channel : {0, 1, 2}) {
        SCOPED_TRACE(channel);
        ReadChannel(channel);
        EXPECT_EQ(Label("SuccLabel")->text(), "");
        EXPECT_EQ(Edit("ReadLenEdit")->text(), "16");
        EXPECT_EQ(Edit("ReadDataEdit")->text(),
                  QString("0%1 00 00 01 00 00 90 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
                      .arg(channel));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(SimWindowTest, StartDac2ShowsChannel2Running)
{
    Click("start2");
    ReadChannel(2);
    EXPECT_EQ(Shown(0, 1), "02 01") << "channel 2, running";
    ReadChannel(0);
    EXPECT_EQ(Shown(0, 1), "00 00");
    Click("stop2");
    ReadChannel(2);
    EXPECT_EQ(Shown(0, 1), "02 00");
}

TEST_F(SimWindowTest, RawWritesOfARampAreTakenAndOtherLengthsStall)
{
    Paste("WriteDataEdit", "88 13 60 EA F4 01 64 00 32");
    Click("WriteButton");
    EXPECT_EQ(Label("SuccLabel")->text(), "");
    EXPECT_EQ(Label("SuccLabel")->palette().color(QPalette::Window), kLime);

    Paste("WriteDataEdit", "88 13 60");
    Click("WriteButton");
    EXPECT_EQ(Label("SuccLabel")->text(), StatusLineOf(c6::status::kStall, "32: Broken pipe"));
    EXPECT_EQ(Label("SuccLabel")->palette().color(QPalette::Window), kRed);
}

TEST_F(SimWindowTest, RampOutputOnChannel1RunsAtTheTickSet)
{
    Paste("HzEdit", "1000");
    Click("InitTickRateButton");
    Paste("DACNumEdit", "1");
    Click("FriendlyButton");
    EXPECT_EQ(Label("SuccLabel")->text(), "");

    // bias 5000, up by 60000 over 500 ticks (1 kHz: 120 a millisecond), held
    // 100 ticks, down over 50.
    const struct {
        std::chrono::milliseconds at;
        const char *phaseAndLayout;
        const char *output;
    } cases[] = {
        {0ms, "01 01", "88 13"},   {100ms, "01 01", "68 42"}, {250ms, "01 01", "B8 88"},
        {550ms, "02 01", "E8 FD"}, {625ms, "03 01", "B8 88"}, {650ms, "01 01", "88 13"},
    };
    const auto start = now;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at.count());
        now = start + c.at;
        ReadChannel(1);
        EXPECT_EQ(Shown(0, 1), "01 03") << "channel 1, running with a ramp loaded";
        EXPECT_EQ(Shown(2, 3), c.phaseAndLayout);
        EXPECT_EQ(Shown(4, 5), c.output);
        EXPECT_EQ(Shown(6, 7), "A0 0F") << "divisor 4000";
        EXPECT_EQ(Shown(12, 20), "88 13 60 EA F4 01 64 00 32");
    }
}

// What another program does to the shared board (a script setting the tick
// and outputting a ramp) shows in the open monitor, read from the board.
TEST_F(SimWindowTest, TheMonitorShowsWhatAnotherProgramDidToTheBoard)
{
    form->OpenBoardMonitor();
    auto *monitor = form->findChild<BoardMonitor *>("BoardMonitor");
    ASSERT_NE(monitor, nullptr);
    const auto shown = [monitor](const char *name) {
        return monitor->findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown("MonitorBoard") == "tick divisor 400 (10000 Hz)"; }, 20000));
    EXPECT_EQ(shown("dac1_state"), "stopped");

    // As dacctl-sim tick 100 and dacctl-sim ramp 1 --output would.
    c6::Send(c6::Request::SetGlobalTick(c6::DivideTick(100).divisor));
    const auto ramp = c6::RampRecord::FromFields(5000, 60000, 500, 100, 50).Encode();
    c6::Send(c6::Request::Ramp(c6::RampAction::Output, 1, ramp));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown("MonitorBoard") == "tick divisor 40000 (100 Hz)"; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("dac1_state") == "running"; }, 20000));
    EXPECT_EQ(shown("dac1_phase"), "up");
    EXPECT_EQ(shown("dac1_output"), "5000 (7.6 %)") << "the board's clock stands still";
    EXPECT_EQ(shown("dac1_ramp_record"), "5000 60000 500 100 50");
    EXPECT_EQ(shown("dac0_state"), "stopped");
}

} // namespace
