// The ramp picture: where it sits, what it draws from the ramp text and the
// rate field as they change, and that it never shows an error box. Its
// numbers are ramp_sketch_test's; here, its pixels.
#include "RampPicture.h"
#include "RecordingWindowFixture.h"

#include <QImage>
#include <QRegion>

using namespace dacbench;
using namespace dacbench::app;

namespace {

// The trace's blue, as a user sees it.
const QColor kTraceBlue{0x00, 0x00, 0xC0};

class RampPictureTest : public WindowTest {
protected:
    RampPicture *Picture() const { return Find<RampPicture>("RampPicture1"); }
    const sketch::Sketch &Shown() const { return Picture()->Shown(); }
    QImage Pixels() const { return Picture()->grab().toImage(); }

    /// The highest row of the picture that the trace reaches, or -1.
    static int TopOfTrace(const QImage &pixels)
    {
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (pixels.pixelColor(x, y) == kTraceBlue)
                    return y;
        return -1;
    }
};

TEST_F(RampPictureTest, SitsInTheFreeCornerOutOfTheTabOrderWithItsNameForScreenReaders)
{
    RampPicture *picture = Picture();
    EXPECT_EQ(QRect(picture->mapTo(form.get(), QPoint(0, 0)), picture->size()),
              QRect(672, 215, 238, 185));
    EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(picture->accessibleName(), "Ramp picture");
    EXPECT_EQ(picture->accessibleDescription().toStdString(), Shown().description);
    EXPECT_TRUE(picture->accessibleDescription().startsWith("One period of the ramp: from 5000 up "
                                                            "to 65000 over 500 ticks"));

    for (QWidget *control : Find("ClientArea")->findChildren<QWidget *>()) {
        if (control == picture || control->isAncestorOf(picture))
            continue;
        SCOPED_TRACE(control->objectName().toStdString());
        const QRect at(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        EXPECT_FALSE(at.intersects(QRect(672, 215, 238, 185))) << "the picture covers no control";
    }
}

TEST_F(RampPictureTest, DrawsTheWindowsFirstRecordFromTheStart)
{
    EXPECT_EQ(Shown().timeAxis, "period 650 ticks, 65 ms");
    EXPECT_EQ(Shown().lines, (std::vector<std::string>{"top 65000", "divisor 400, 10000 Hz"}));
    EXPECT_GE(TopOfTrace(Pixels()), 0) << "the trace is drawn";
}

TEST_F(RampPictureTest, PlateauSitsHigherForALargerAmplitude)
{
    Paste("AmplitudeEdit", "20000");
    const int lower = TopOfTrace(Pixels());
    Paste("AmplitudeEdit", "50000");
    const int higher = TopOfTrace(Pixels());
    ASSERT_GE(lower, 0);
    ASSERT_GE(higher, 0);
    EXPECT_LT(higher, lower) << "a row nearer the top";
    Paste("AmplitudeEdit", "65535"); // 5000 + 65535 saturates at full scale
    EXPECT_LT(TopOfTrace(Pixels()), higher);
    EXPECT_EQ(Shown().lines[0], "top 65535, saturated");
    EXPECT_TRUE(errors.empty());
}

TEST_F(RampPictureTest, AHandEditOfTheRampTextChangesThePicture)
{
    const QImage before = Pixels();
    Type("FriendlyEdit", "88 13 60 EA F4 01 E8 03 32"); // a hold of 1000 ticks
    EXPECT_NE(Pixels(), before);
    EXPECT_EQ(Shown().timeAxis, "period 1550 ticks, 155 ms");
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(Calls().empty()) << "drawing sends nothing";
}

TEST_F(RampPictureTest, TextThatIsNotOneRampRecordShowsNoRampRecordAndNoErrorBox)
{
    const struct {
        const char *typed;
        const char *notice;
    } cases[] = {
        {"12 3G", "no ramp record: not hex bytes"},
        {"01 02 03", "no ramp record: 3 bytes"},
        {"", "no ramp record: 0 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Type("FriendlyEdit", c.typed);
        EXPECT_EQ(Shown().notice, c.notice);
        EXPECT_EQ(TopOfTrace(Pixels()), -1) << "no trace is drawn";
        EXPECT_TRUE(Picture()->accessibleDescription().startsWith("No ramp record: "));
    }
    EXPECT_TRUE(errors.empty());

    Type("FriendlyEdit", "88 13 60 EA F4 01 64 00 32");
    EXPECT_EQ(Shown().notice, "");
    EXPECT_GE(TopOfTrace(Pixels()), 0);
}

TEST_F(RampPictureTest, FollowsTheRateFieldKeyByKeyWithoutAnErrorBox)
{
    Type("HzEdit", "3000"); // "3", "30" and "300" are rates the board does not take
    EXPECT_EQ(Shown().lines[1], "divisor 1333, 3000.75 Hz");
    EXPECT_EQ(Shown().timeAxis, "period 650 ticks, 217 ms");
    Type("HzEdit", "");
    EXPECT_EQ(Shown().lines[1], "the board takes 62 to 4000000 Hz");
    EXPECT_EQ(Shown().timeAxis, "period 650 ticks");
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(RampPictureTest, KeepsTheLastRecordWhileANumberFieldDoesNotRead)
{
    Paste("AmplitudeEdit", "1000");
    const sketch::Sketch lastGood = Shown();
    Paste("AmplitudeEdit", "lots");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"'lots' is not a valid integer value."})
        << "only the ramp fields' own box";
    EXPECT_EQ(Shown(), lastGood) << "the ramp text, and so the picture, keep the last record";
}

} // namespace
