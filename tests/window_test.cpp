// The window's frame: start-up, the status line, the error box's reach, and
// the start and stop buttons.
#include "C6Requests.h"
#include "RecordingWindowFixture.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cerrno>

namespace {

TEST_F(WindowTest, StartsAsDesigned)
{
    EXPECT_EQ(form->windowTitle(), "Form1");
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->size(), QSize(918, 428));
    EXPECT_EQ(Label("SuccLabel")->text(), "SuccLabel");
    EXPECT_EQ(Background(Label("SuccLabel"), QPalette::Window),
              Background(form.get(), QPalette::Window));
    EXPECT_TRUE(Calls().empty()) << "building the window sends nothing";
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, StatusLineShowsSuccessEmptyOnLimeAndFailureAsCodeAndTextOnRed)
{
    QLabel *line = Label("SuccLabel");

    form->ShowRequestStatus(0);
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(Background(line, QPalette::Window), kLime);

    form->ShowRequestStatus(ENOENT);
    EXPECT_EQ(line->text(), "2: No such file or directory");
    EXPECT_EQ(Background(line, QPalette::Window), kRed);

    form->ShowRequestStatus(0xFFFFFFFFu);
    EXPECT_TRUE(line->text().startsWith("4294967295: ")) << line->text().toStdString();
    EXPECT_EQ(Background(line, QPalette::Window), kRed);

    form->ShowRequestStatus(0);
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(Background(line, QPalette::Window), kLime);
}

TEST_F(WindowTest, StatusLineIsOpaqueAcrossTheWholeWidth)
{
    QLabel *line = Label("SuccLabel");
    form->ShowRequestStatus(EPIPE);
    QApplication::processEvents();
    EXPECT_EQ(line->width(), form->width());
    const QImage pixels = line->grab().toImage();
    EXPECT_EQ(pixels.pixelColor(pixels.width() - 2, pixels.height() / 2), kRed);
}

TEST_F(WindowTest, StatusLineFollowsTheBottomEdgeAndGrowsForMoreLines)
{
    QLabel *line = Label("SuccLabel");
    form->resize(600, 300);
    QApplication::processEvents();
    EXPECT_EQ(line->geometry().bottom(), form->height() - 1);
    EXPECT_EQ(line->width(), 600);

    const int oneLine = line->height();
    line->setText("first\nsecond");
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(line->height(), oneLine);
    EXPECT_EQ(line->geometry().bottom(), form->height() - 1);
}

TEST_F(WindowTest, StartsCentredButNeverLeftOfTheScreensArea)
{
    // The offscreen platform's screen is narrower than the window, not lower:
    // the window starts at its left edge, centred from top to bottom.
    const QRect area = form->screen()->availableGeometry();
    ASSERT_LT(area.width(), form->width());
    ASSERT_GT(area.height(), form->height());
    EXPECT_EQ(form->frameGeometry().left(), area.left());
    EXPECT_EQ(form->frameGeometry().top(), area.top() + (area.height() - form->height()) / 2);
}

TEST_F(WindowTest, ScrollBarsAppearWhenTheWindowIsSmallerThanItsContents)
{
    auto *scroll = Find<QScrollArea>("ClientScroll");
    form->resize(918, 428);
    QApplication::processEvents();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

    form->resize(500, 250);
    QApplication::processEvents();
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(Button("start0")->pos(), QPoint(672, 120)) << "controls keep their positions";
}

struct DacButtonCase {
    const char *button;
    std::uint16_t value;
    std::uint16_t channel;
};

// Named by its button (the default printer would dump the struct's padding).
void PrintTo(const DacButtonCase &c, std::ostream *os) { *os << c.button; }

class DacButtonTest : public WindowTest, public ::testing::WithParamInterface<DacButtonCase> {};

TEST_P(DacButtonTest, SendsItsRequestWithNoDataAndLeavesTheStatusLine)
{
    const DacButtonCase c = GetParam();
    form->ShowRequestStatus(EPIPE);
    const QString before = Label("SuccLabel")->text();
    recording::SetDefaultAnswer({.status = ENODEV}); // no board: still nothing shown

    Click(c.button);

    EXPECT_EQ(Calls(), Sent(Write(c.value, c.channel, {}, true)));
    EXPECT_EQ(Label("SuccLabel")->text(), before);
    EXPECT_EQ(Background(Label("SuccLabel"), QPalette::Window), kRed);
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(AllSix, DacButtonTest,
                         ::testing::Values(DacButtonCase{"start0", c6::value::kStartDac, 0},
                                           DacButtonCase{"start1", c6::value::kStartDac, 1},
                                           DacButtonCase{"start2", c6::value::kStartDac, 2},
                                           DacButtonCase{"stop0", c6::value::kStopDac, 0},
                                           DacButtonCase{"stop1", c6::value::kStopDac, 1},
                                           DacButtonCase{"stop2", c6::value::kStopDac, 2}));

TEST_F(WindowTest, EnterOnAFocusedButtonClicksThatButton)
{
    Button("stop1")->setFocus();
    QTest::keyClick(Button("stop1"), Qt::Key_Return);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].value, c6::value::kStopDac);
    EXPECT_EQ(Calls()[0].index, 1);
}

} // namespace
