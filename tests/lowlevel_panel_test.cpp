// The low-level panels: the status read shown as byte text, the raw write of
// typed bytes with its live check, and the index spinners.
#include "BoardStatus.h"
#include "C6Requests.h"
#include "RecordingWindowFixture.h"
#include "StatusLines.h"
#include "UpDown.h"

#include <QToolButton>

#include <cerrno>

using namespace dacbench;
using namespace dacbench::app;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = recording::Call::Kind;

class LowLevelTest : public WindowTest {
protected:
    UpDown *Spinner(const char *name) const { return Find<UpDown>(name); }
    void ClickUp(const char *spinner)
    {
        QTest::mouseClick(Spinner(spinner)->upButton(), Qt::LeftButton);
    }
    void ClickDown(const char *spinner)
    {
        QTest::mouseClick(Spinner(spinner)->downButton(), Qt::LeftButton);
    }

    QColor Base(const char *field) const { return Edit(field)->palette().color(QPalette::Base); }
    QColor TextColour(const char *field) const
    {
        return Edit(field)->palette().color(QPalette::Text);
    }
    QColor SystemBase() const
    {
        return QApplication::palette(Edit("WriteDataEdit")).color(QPalette::Base);
    }
    QColor SystemText() const
    {
        return QApplication::palette(Edit("WriteDataEdit")).color(QPalette::Text);
    }
};

TEST_F(LowLevelTest, WriteAtStartFailsOnTheDesignTextAndSendsNothing)
{
    EXPECT_EQ(Label("WriteLenLabel")->text(), "WriteLenLabel");
    EXPECT_EQ(Base("WriteDataEdit"), SystemBase());
    Click("WriteButton");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'$Data' is not a valid integer value."});
    EXPECT_EQ(Label("SuccLabel")->text(), "SuccLabel");
}

TEST_F(LowLevelTest, EmptiedWriteFieldWritesWithNoDataStage)
{
    Type("WriteDataEdit", "");
    EXPECT_EQ(Label("WriteLenLabel")->text(), "00");
    EXPECT_EQ(Base("WriteDataEdit"), SystemBase());
    Click("WriteButton");
    EXPECT_EQ(Calls(), Sent(Write(0, 0, {}))) << "a valid pointer to no bytes";
    EXPECT_EQ(Label("SuccLabel")->text(), "");
}

TEST_F(LowLevelTest, WriteFieldIsCheckedOnEveryChange)
{
    Type("WriteDataEdit", "12 34,56");
    EXPECT_EQ(Label("WriteLenLabel")->text(), "03");

    Type("WriteDataEdit", "12 3G");
    EXPECT_EQ(Label("WriteLenLabel")->text(), "");
    EXPECT_EQ(Base("WriteDataEdit"), kRed);
    EXPECT_EQ(TextColour("WriteDataEdit"), kWhite);
    EXPECT_TRUE(errors.empty()) << "the live check shows no box";

    QTest::keyClick(Edit("WriteDataEdit"), Qt::Key_Backspace);
    QTest::keyClicks(Edit("WriteDataEdit"), "F 7");
    EXPECT_EQ(Label("WriteLenLabel")->text(), "03");
    EXPECT_EQ(Base("WriteDataEdit"), SystemBase());
    EXPECT_EQ(TextColour("WriteDataEdit"), SystemText());

    Click("WriteButton");
    EXPECT_EQ(OnlyCallBytes(), (Bytes{0x12, 0x3F, 0x07}));
}

// A field holds a whole transfer's worth of byte text: nothing is cut at the
// toolkit's default length limit.
TEST_F(LowLevelTest, FieldsHoldTheLargestPayloadWhole)
{
    QString text;
    for (int i = 0; i < 0xFFFF; ++i)
        text += i == 0xFFFE ? " 7E" : " 00";
    Paste("WriteDataEdit", text);
    EXPECT_EQ(Label("WriteLenLabel")->text(), "FFFF");
    Click("WriteButton");
    const Bytes sent = OnlyCallBytes();
    ASSERT_EQ(sent.size(), 0xFFFFu);
    EXPECT_EQ(sent.back(), 0x7E);

    recording::Script({.bytes = Bytes(0xFFFF, 0xA5)});
    Paste("ReadLenEdit", "FFFF");
    Click("ReadButton");
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "FFFF");
    EXPECT_EQ(Edit("ReadDataEdit")->text().size(), 0xFFFF * 3 - 1);
}

TEST_F(LowLevelTest, SpinnersStepTheIndexOneAtATimeWithoutWrapping)
{
    ClickUp("UpDown2");
    ClickUp("UpDown2");
    ClickUp("UpDown2");
    EXPECT_EQ(Edit("Edit3")->text(), "2");
    EXPECT_EQ(Edit("IndexEdit")->text(), "0") << "each spinner has its own field";

    Type("WriteDataEdit", "01");
    Click("WriteButton");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].index, 2);

    ClickDown("UpDown2");
    EXPECT_EQ(Edit("Edit3")->text(), "1");
    ClickDown("UpDown2");
    ClickDown("UpDown2");
    EXPECT_EQ(Edit("Edit3")->text(), "0");

    ClickUp("UpDown1");
    Click("ReadButton");
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].kind, Kind::Read);
    EXPECT_EQ(Calls()[1].index, 1);
}

TEST_F(LowLevelTest, UpAndDownKeysInTheIndexFieldStepItsSpinner)
{
    QLineEdit *index = Edit("IndexEdit");
    index->setFocus();
    QTest::keyClick(index, Qt::Key_Up);
    EXPECT_EQ(index->text(), "1");
    QTest::keyClick(index, Qt::Key_Up);
    QTest::keyClick(index, Qt::Key_Up);
    EXPECT_EQ(index->text(), "2");
    QTest::keyClick(index, Qt::Key_Down);
    EXPECT_EQ(index->text(), "1");
    EXPECT_EQ(Spinner("UpDown1")->position(), 1);
}

TEST_F(LowLevelTest, RequestValueAndIndexFieldsAreReadOnly)
{
    for (const char *field : {"ReqEdit", "ValueEdit", "IndexEdit", "Edit1", "Edit2", "Edit3"}) {
        SCOPED_TRACE(field);
        QTest::keyClicks(Edit(field), "7");
        EXPECT_TRUE(Edit(field)->isReadOnly());
        EXPECT_FALSE(Edit(field)->text().contains('7'));
    }
}

TEST_F(LowLevelTest, ReadShowsExactlyTheBytesReceivedAndAsksThatManyNextTime)
{
    recording::Script({.bytes = {0x01, 0x02, 0x0A, 0xFF, 0x00, 0x10, 0x20, 0x30}});
    Click("ReadButton");
    EXPECT_EQ(Calls(), Sent(Read(0, 0x16, {0x01, 0x02, 0x0A, 0xFF, 0x00, 0x10, 0x20, 0x30})));
    EXPECT_EQ(Edit("ReadDataEdit")->text(), "01 02 0A FF 00 10 20 30");
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "08");
    EXPECT_EQ(Label("SuccLabel")->text(), "");

    Click("ReadButton");
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].count, 8u);
}

TEST_F(LowLevelTest, ReadOfNoBytesShowsNothingAndLengthZero)
{
    Type("ReadLenEdit", "0");
    Click("ReadButton");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].count, 0u);
    EXPECT_FALSE(Calls()[0].nullBuffer) << "a valid pointer to no bytes";
    EXPECT_EQ(Edit("ReadDataEdit")->text(), "");
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "00");
}

TEST_F(LowLevelTest, FailedRequestsShowRedAndLeaveTheReadFields)
{
    const QString data = Edit("ReadDataEdit")->text();
    recording::Script({.status = c6::status::kTimedOut, .bytes = {1, 2, 3}});
    Click("ReadButton");
    EXPECT_EQ(Label("SuccLabel")->text(),
              StatusLineOf(c6::status::kTimedOut, "110: Connection timed out"));
    EXPECT_EQ(Label("SuccLabel")->palette().color(QPalette::Window), kRed);
    EXPECT_EQ(Edit("ReadDataEdit")->text(), data);
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "16");

    Type("WriteDataEdit", "01 02");
    recording::Script({.status = c6::status::kStall});
    Click("WriteButton");
    EXPECT_EQ(Label("SuccLabel")->text(), StatusLineOf(c6::status::kStall, "32: Broken pipe"));
    EXPECT_EQ(Edit("ReadDataEdit")->text(), data);
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "16");
}

TEST_F(LowLevelTest, ReadLengthsOutsideOneTransferAreRefusedBeforeAnythingIsSent)
{
    const struct {
        const char *length;
        const char *shown;
    } cases[] = {
        {"FFFFFFFF", "The read length FFFFFFFF is out of range: one read takes 0 to FFFF bytes."},
        {"80000000", "The read length 80000000 is out of range: one read takes 0 to FFFF bytes."},
        {"10000", "The read length 10000 is out of range: one read takes 0 to FFFF bytes."},
        {"", "'$' is not a valid integer value."},
        {"16 ", "'$16 ' is not a valid integer value."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        errors.clear();
        Paste("ReadLenEdit", c.length);
        Click("ReadButton");
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{c.shown});
    }

    Paste("ReadLenEdit", "FFFF");
    Click("ReadButton");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].count, 0xFFFFu);
}

TEST_F(LowLevelTest, ReadNeverShowsBytesBeyondWhatWasAsked)
{
    // A library that reports more than it was asked for: the panel shows the
    // bytes asked for and no more.
    recording::Script({.bytes = {0xAA, 0xBB}, .reportedCount = 1000});
    Paste("ReadLenEdit", "4");
    Click("ReadButton");
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "04");
    EXPECT_EQ(Edit("ReadDataEdit")->text(), "AA BB 00 00");
}

TEST_F(LowLevelTest, ConversionFailuresNameTheFirstFieldInReadingOrder)
{
    // The read-only fields can only be set by the program; this shows the
    // order in which each handler reads them.
    Edit("IndexEdit")->setText("i");
    Edit("ValueEdit")->setText("v");
    Edit("ReqEdit")->setText("r");
    Click("ReadButton");
    Edit("IndexEdit")->setText("0");
    Click("ReadButton");
    Edit("ValueEdit")->setText("0");
    Click("ReadButton");

    Type("WriteDataEdit", "01");
    Edit("Edit3")->setText("i");
    Edit("Edit2")->setText("v");
    Edit("Edit1")->setText("r");
    Click("WriteButton");
    Edit("Edit3")->setText("0");
    Click("WriteButton");
    Edit("Edit2")->setText("0");
    Click("WriteButton");

    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{
                                "'$i' is not a valid integer value.",
                                "'$v' is not a valid integer value.",
                                "'$r' is not a valid integer value.",
                                "'$i' is not a valid integer value.",
                                "'$v' is not a valid integer value.",
                                "'$r' is not a valid integer value.",
                            }));
}

TEST_F(LowLevelTest, EnterOnTheFocusedReadButtonReads)
{
    Button("ReadButton")->setFocus();
    QTest::keyClick(Button("ReadButton"), Qt::Key_Return);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].kind, Kind::Read);
}

} // namespace
