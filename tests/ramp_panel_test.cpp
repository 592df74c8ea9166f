// The ramp panel: six decimal fields make the ramp text, and the two buttons
// send whatever the ramp text holds.
#include "BoardStatus.h"
#include "C6Requests.h"
#include "RecordingWindowFixture.h"
#include "StatusLines.h"

#include <QSignalSpy>

#include <cerrno>

using namespace dacbench;

namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kDefaultRamp = " 88 13 60 EA F4 01 64 00 32";
const Bytes kDefaultRecord = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};
constexpr std::uint16_t kLoad = c6::value::kLoadRamp;
constexpr std::uint16_t kOutput = c6::value::kOutputRamp;

class RampPanelTest : public WindowTest {
protected:
    QString RampText() const { return Edit("FriendlyEdit")->text(); }
    QString Length() const { return Label("FriendlyLen")->text(); }
    bool ShowsValid() const
    {
        const QLineEdit *ramp = Edit("FriendlyEdit");
        return ramp->palette().color(QPalette::Base) ==
                   QApplication::palette(ramp).color(QPalette::Base) &&
               ramp->palette().color(QPalette::Text) ==
                   QApplication::palette(ramp).color(QPalette::Text);
    }
    bool ShowsInvalid() const
    {
        const QLineEdit *ramp = Edit("FriendlyEdit");
        return ramp->palette().color(QPalette::Base) == kRed &&
               ramp->palette().color(QPalette::Text) == kWhite;
    }
};

TEST_F(RampPanelTest, StartsWithTheDefaultRecordAndNeverShowsTheDesignTexts)
{
    EXPECT_EQ(RampText(), kDefaultRamp);
    EXPECT_EQ(Length(), "09");
    EXPECT_TRUE(ShowsValid());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(Calls().empty());
}

struct RebuildCase {
    const char *field;
    const char *typed;
    const char *ramp;
};

void PrintTo(const RebuildCase &c, std::ostream *os) { *os << c.field << " '" << c.typed << "'"; }

// A fresh window for each row: the fields keep what earlier rows typed.
class RampRebuildTest : public RampPanelTest, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(RampRebuildTest, EveryChangeOfANumberFieldRebuildsTheRampText)
{
    const RebuildCase &c = GetParam();
    Paste(c.field, c.typed);
    EXPECT_EQ(RampText().toStdString(), c.ramp);
    EXPECT_EQ(Length(), "09");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    , RampRebuildTest,
    ::testing::Values(RebuildCase{"BiasEdit", "5001", " 89 13 60 EA F4 01 64 00 32"},
                      RebuildCase{"BiasEdit", "-1", " FF FF 60 EA F4 01 64 00 32"},
                      RebuildCase{"AmplitudeEdit", "70000", " 88 13 70 11 F4 01 64 00 32"},
                      RebuildCase{"RampDurationEdit", "0x10", " 88 13 60 EA 10 00 64 00 32"},
                      RebuildCase{"HoldDurationEdit", "65535", " 88 13 60 EA F4 01 FF FF 32"},
                      RebuildCase{"OuttroDurationEdit", "300", " 88 13 60 EA F4 01 64 00 2C"},
                      RebuildCase{"DACNumEdit", "2", " 88 13 60 EA F4 01 64 00 32"}));

TEST_F(RampPanelTest, HexadecimalBiasIsReadAsWhatItMeans)
{
    // Typed key by key, the lone "$" is not a number yet: the box says so at
    // once, and the finished text rebuilds the record.
    Type("BiasEdit", "$1388");
    EXPECT_EQ(RampText(), kDefaultRamp);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'$' is not a valid integer value."});
}

TEST_F(RampPanelTest, AFieldThatIsNotANumberShowsTheErrorBoxAndKeepsTheLastRecord)
{
    Type("BiasEdit", "4096");
    const QString lastGood = RampText();
    Type("AmplitudeEdit", "");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'' is not a valid integer value."});
    EXPECT_EQ(RampText(), lastGood);
    EXPECT_EQ(Length(), "09");

    Click("FriendlyButton");
    EXPECT_EQ(OnlyCallBytes(), (Bytes{0x00, 0x10, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32}))
        << "the buttons send the last good record";

    QTest::keyClicks(Edit("AmplitudeEdit"), "1");
    EXPECT_EQ(RampText(), " 00 10 01 00 F4 01 64 00 32");
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RampPanelTest, APastedNulIsShownInTheErrorBoxNotCutAt)
{
    Paste("AmplitudeEdit", QString::fromUtf8("12") + QChar(0) + QString::fromUtf8(" 34"));
    EXPECT_EQ(ErrorTexts(),
              std::vector<std::string>{"'12\xE2\x90\x80 34' is not a valid integer value."});
    EXPECT_EQ(RampText(), kDefaultRamp);
}

TEST_F(RampPanelTest, FieldsAreReadInOrderAndTheFirstFailureIsNamed)
{
    Edit("OuttroDurationEdit")->setText("down");
    Edit("BiasEdit")->setText("bias");
    errors.clear();
    Edit("DACNumEdit")->setText("dac");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'dac' is not a valid integer value."});
    errors.clear();
    Edit("DACNumEdit")->setText("1");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'bias' is not a valid integer value."});
}

TEST_F(RampPanelTest, RampTextChangeHandlerRunsOnlyWhenTheTextReallyChanges)
{
    QSignalSpy changes(Edit("FriendlyEdit"), &QLineEdit::textChanged);
    Type("DACNumEdit", "1"); // the record does not carry the channel
    EXPECT_EQ(changes.count(), 0);
    Type("BiasEdit", "7");
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(RampPanelTest, HandEditedRampTextIsCheckedAndSentAsItIs)
{
    Type("FriendlyEdit", "01 02 03");
    EXPECT_EQ(Length(), "03");
    EXPECT_TRUE(ShowsValid());

    Click("Button1");
    EXPECT_EQ(Calls(), Sent(Write(kLoad, 0, {0x01, 0x02, 0x03})));

    // Any number field, the DAC number included, puts the record back.
    Type("DACNumEdit", "1");
    EXPECT_EQ(RampText(), kDefaultRamp);
    EXPECT_EQ(Length(), "09");
}

TEST_F(RampPanelTest, InvalidRampTextTurnsRedAndNeitherButtonSends)
{
    Type("FriendlyEdit", "12 3G");
    EXPECT_TRUE(ShowsInvalid());
    EXPECT_EQ(Length(), "");
    EXPECT_TRUE(errors.empty()) << "the live check shows no box";

    Click("FriendlyButton");
    Click("Button1");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{"'$3G' is not a valid integer value.",
                                                      "'$3G' is not a valid integer value."}));

    QTest::keyClick(Edit("FriendlyEdit"), Qt::Key_Backspace);
    EXPECT_TRUE(ShowsValid());
    EXPECT_EQ(Length(), "02");
}

TEST_F(RampPanelTest, EmptyRampTextSendsNoDataStage)
{
    Type("FriendlyEdit", "");
    EXPECT_EQ(Length(), "00");
    EXPECT_TRUE(ShowsValid());
    Click("FriendlyButton");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].value, kOutput);
    EXPECT_EQ(Calls()[0].count, 0u);
    EXPECT_TRUE(Calls()[0].bytes.empty());
}

TEST_F(RampPanelTest, LengthIsTheByteCountInHexadecimal)
{
    const struct {
        int bytes;
        const char *length;
    } cases[] = {{1, "01"}, {16, "10"}, {255, "FF"}, {256, "100"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        QString text;
        for (int i = 0; i < c.bytes; ++i)
            text += " 5A";
        Edit("FriendlyEdit")->setText(text);
        EXPECT_EQ(Length().toStdString(), c.length);
    }
}

TEST_F(RampPanelTest, DacNumberGoesOutAsItsLow16Bits)
{
    for (const char *dac : {"7", "65543"}) {
        SCOPED_TRACE(dac);
        recording::Reset();
        Type("DACNumEdit", dac);
        Click("FriendlyButton");
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].index, 7);
        EXPECT_EQ(Calls()[0].value, kOutput);
        EXPECT_EQ(Calls()[0].bytes, kDefaultRecord);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RampPanelTest, BadDacNumberFailsTheRebuildAndTheButtons)
{
    Type("DACNumEdit", "x");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'x' is not a valid integer value."});
    Click("FriendlyButton");
    Click("Button1");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(errors.size(), 3u);
}

TEST_F(RampPanelTest, SendStatusGoesToTheStatusLine)
{
    recording::Script({.status = c6::status::kStall});
    Click("FriendlyButton");
    EXPECT_EQ(Label("SuccLabel")->text(), StatusLineOf(c6::status::kStall, "32: Broken pipe"));
    EXPECT_EQ(Label("SuccLabel")->palette().color(QPalette::Window), kRed);

    Click("Button1");
    EXPECT_EQ(Label("SuccLabel")->text(), "");
    EXPECT_EQ(Label("SuccLabel")->palette().color(QPalette::Window), kLime);
}

TEST_F(RampPanelTest, FailedConversionLeavesTheStatusLineAsItWas)
{
    recording::Script({.status = c6::status::kNoBoard});
    Click("FriendlyButton");
    Type("FriendlyEdit", "zz");
    Click("FriendlyButton");
    EXPECT_EQ(Label("SuccLabel")->text(), StatusLineOf(c6::status::kNoBoard, "19: No such device"));
}

TEST_F(RampPanelTest, EnterInAnyEditSendsOutputRampNow)
{
    for (const char *edit : {"BiasEdit", "FriendlyEdit", "HzEdit", "ReadLenEdit", "ReqEdit",
                             "WriteDataEdit", "IndexEdit"}) {
        SCOPED_TRACE(edit);
        recording::Reset();
        Find(edit)->setFocus();
        PressEnterIn(edit);
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].value, kOutput);
    }
}

TEST_F(RampPanelTest, EnterWithAModifierDoesNothing)
{
    QTest::keyClick(Edit("BiasEdit"), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(Edit("BiasEdit"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(RampPanelTest, EnterOnAFocusedLoadButtonLoadsOnly)
{
    Button("Button1")->setFocus();
    QTest::keyClick(Button("Button1"), Qt::Key_Return);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].value, kLoad);
    EXPECT_EQ(Calls()[0].bytes, kDefaultRecord);
}

} // namespace
