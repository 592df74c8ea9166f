// The global tick: the rate field becomes the board's tick divisor.
#include "C6Requests.h"
#include "RecordingWindowFixture.h"

#include <QMessageBox>

#include <cerrno>

using namespace dacbench;

namespace {

constexpr std::uint16_t kSetTick = c6::value::kSetGlobalTick;

TEST_F(WindowTest, TickRateSendsItsDivisor)
{
    const struct {
        const char *rate;
        std::uint16_t divisor;
    } cases[] = {
        {"10000", 400}, {"4000000", 1}, {"$2710", 400}, {"62", 64516}, {" 250", 16000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        recording::Reset();
        Type("HzEdit", c.rate);
        Click("InitTickRateButton");
        EXPECT_EQ(Calls(), Sent(Write(kSetTick, c.divisor, {}, true)));
    }
    EXPECT_TRUE(errors.empty());
}

// A divisor of 0 or one above 16 bits would reach the board as a wrong tick,
// so those rates are refused with the range, not sent truncated.
TEST_F(WindowTest, TickRatesThatCannotBeSentShowTheErrorBoxAndSendNothing)
{
    const struct {
        const char *rate;
        const char *shown;
    } cases[] = {
        {"0", "Division by zero."},
        {"ten", "'ten' is not a valid integer value."},
        {"", "'' is not a valid integer value."},
        {"61", "The tick rate 61 Hz is out of range: the board takes 62 to 4000000 Hz."},
        {"1", "The tick rate 1 Hz is out of range: the board takes 62 to 4000000 Hz."},
        {"4000001", "The tick rate 4000001 Hz is out of range: the board takes 62 to 4000000 Hz."},
        {"-5", "The tick rate -5 Hz is out of range: the board takes 62 to 4000000 Hz."},
    };
    form->ShowRequestStatus(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        errors.clear();
        Type("HzEdit", c.rate);
        Click("InitTickRateButton");
        EXPECT_TRUE(Calls().empty());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text.toStdString(), c.shown);
        EXPECT_EQ(errors[0].title, "window_test") << "the executable's name";
        EXPECT_EQ(Label("SuccLabel")->text(), "") << "the status line does not change";
    }
}

// Typed text reaches the box as text: markup is shown as typed, never
// rendered, and nothing it names (an image on disk) is loaded.
TEST_F(WindowTest, TheErrorBoxShowsTypedMarkupAsTyped)
{
    const QString typed = R"(<h1>BIG</h1><img src="/some/local.png">)";
    Type("HzEdit", typed);
    Click("InitTickRateButton");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "'" + typed + "' is not a valid integer value.");

    const auto box = app::errorbox::CreateBox(form.get(), errors[0].title, errors[0].text);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    const QLabel *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), errors[0].text);
}

TEST_F(WindowTest, AfterAFailedHandlerTheWindowKeepsItsStateAndGoesOnWorking)
{
    Type("BiasEdit", "1234");
    const QString ramp = Edit("FriendlyEdit")->text();
    Type("HzEdit", "0");
    Click("InitTickRateButton");
    ASSERT_EQ(errors.size(), 1u);

    EXPECT_EQ(Edit("HzEdit")->text(), "0");
    EXPECT_EQ(Edit("BiasEdit")->text(), "1234");
    EXPECT_EQ(Edit("FriendlyEdit")->text(), ramp);
    Type("HzEdit", "1000");
    Click("InitTickRateButton");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].index, 4000);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(WindowTest, TickStatusIsNotShown)
{
    recording::SetDefaultAnswer({.status = ENODEV});
    Click("InitTickRateButton");
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Label("SuccLabel")->text(), "SuccLabel");
}

} // namespace
