// The window on the simulated board, as dacbench-sim runs it, with the
// board's clock in the test's hands.
#include "SimBoard.h"
#include "UpDown.h"
#include "WindowFixture.h"

#include <QToolButton>

#include <chrono>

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
    EXPECT_EQ(Label("SuccLabel")->text(), "32: Broken pipe");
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

} // namespace
