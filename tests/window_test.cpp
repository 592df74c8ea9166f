// The window's frame: start-up, every control's place and the tab order, the
// status line, the error box's reach, and the start and stop buttons.
#include "C6Requests.h"
#include "RecordingWindowFixture.h"

#include "StatusLines.h"
#include "UpDown.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <cerrno>

using namespace dacbench;
using namespace dacbench::app;

namespace {

// The status line still shows its own object name on the form's background here, since
// ShowRequestStatus has not run yet; the first reported status replaces both text and colour.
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

// Four statuses go through one label in turn, success, failure, failure, success, so each step
// also checks that nothing of the step before it stays behind.
TEST_F(WindowTest, StatusLineShowsSuccessEmptyOnLimeAndFailureAsCodeAndTextOnRed)
{
    QLabel *line = Label("SuccLabel");

    form->ShowRequestStatus(0);
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(Background(line, QPalette::Window), kLime);

    form->ShowRequestStatus(ENOENT);
    EXPECT_EQ(line->text(), StatusLineOf(ENOENT, "2: No such file or directory"));
    EXPECT_EQ(Background(line, QPalette::Window), kRed);

    // The largest 32-bit code must print as unsigned decimal, 4294967295; passing through a signed
    // int would give -1. Only the number and its separator are compared, as the system's words for
    // a number it does not know differ between C libraries.
    form->ShowRequestStatus(0xFFFFFFFFu);
    EXPECT_TRUE(line->text().startsWith("4294967295: ")) << line->text().toStdString();
    EXPECT_EQ(Background(line, QPalette::Window), kRed);

    // The first success was shown on a fresh label. This one follows a failure, so it fails if
    // either the old text or the red is left in place.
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
    // A palette can hold red without the label ever painting it, so the rendered pixels are looked
    // at. The sample lies at half height, one pixel in from the last column, where a short
    // left-aligned text does not reach.
    const QImage pixels = line->grab().toImage();
    EXPECT_EQ(pixels.pixelColor(pixels.width() - 2, pixels.height() / 2), kRed);
}

TEST_F(WindowTest, StatusLineFollowsTheBottomEdgeAndGrowsForMoreLines)
{
    QLabel *line = Label("SuccLabel");
    form->resize(600, 300);
    QApplication::processEvents();
    // QRect::bottom() is top + height - 1, so in a window 300 high the last row is 299, hence the
    // - 1.
    EXPECT_EQ(line->geometry().bottom(), form->height() - 1);
    EXPECT_EQ(line->width(), 600);

    const int oneLine = line->height();
    line->setText("first\nsecond");
    // A changed text only posts a layout request. This delivers such requests at once, to
    // whichever widget they wait for, so the height read next is the new one.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(line->height(), oneLine);
    // Taller with the same bottom row means that the line grew upwards, into the controls' area,
    // and not out of the window.
    EXPECT_EQ(line->geometry().bottom(), form->height() - 1);
}

// On a screen that holds it (a window smaller than its contents is
// placement_test's), the window starts centred, at its design size.
TEST_F(WindowTest, StartsCentredOnTheScreensArea)
{
    // The available geometry leaves out panels and task bars, and the frame geometry takes in the
    // title bar and borders, so it is the whole framed window that has to be centred.
    const QRect area = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    ASSERT_TRUE(area.contains(frame)) << "the tests' screen holds the window";
    // Margins are compared to the pixel, which needs an even amount of spare width. With an area
    // of 1920 and a frame of 918, 1002 are spare: left is 501, the frame's right is 1418, and 1919
    // - 1418 is 501 again.
    EXPECT_EQ(frame.left() - area.left(), area.right() - frame.right());
    EXPECT_EQ(frame.top() - area.top(), area.bottom() - frame.bottom());
}

TEST_F(WindowTest, ScrollBarsAppearWhenTheWindowIsSmallerThanItsContents)
{
    auto *scroll = Find<QScrollArea>("ClientScroll");
    // At the design size the status line takes 13 of the 428 rows and leaves 415, exactly the
    // height of the contents, so one row less would already bring up a scroll bar.
    form->resize(918, 428);
    QApplication::processEvents();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

    form->resize(500, 250);
    QApplication::processEvents();
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // pos() is relative to the parent, so scrolling does not change it; a layout that rearranged
    // the controls to fit the smaller window would.
    EXPECT_EQ(Button("start0")->pos(), QPoint(672, 120)) << "controls keep their positions";
}

// Every control of the design and its rectangle in window coordinates, as
// the window had them before the ramp picture came into its free corner.
// Captions (QLabel) size themselves to their text from the design's
// rectangle, which is then where they start and the least they cover.
TEST_F(WindowTest, EveryControlKeepsItsPlaceAndSize)
{
    const struct {
        const char *name;
        // Left, top, width and height, measured from the window's corner even for a control nested
        // in another one.
        QRect at;
    } controls[] = {
        {"ClientScroll", {0, 0, 918, 415}},
        {"ClientArea", {0, 0, 918, 415}},
        {"GroupBox1", {8, 8, 657, 105}},
        {"Label5", {152, 21, 101, 13}},
        {"Label2", {192, 61, 46, 13}},
        {"Label3", {280, 61, 79, 13}},
        {"Label4", {384, 21, 85, 13}},
        {"ReadButton", {16, 32, 131, 33}},
        {"ReqEdit", {152, 40, 33, 21}},
        {"ValueEdit", {192, 40, 81, 21}},
        {"IndexEdit", {280, 40, 81, 21}},
        {"ReadLenEdit", {384, 40, 25, 21}},
        {"ReadDataEdit", {16, 80, 457, 21}},
        {"UpDown1", {361, 40, 16, 21}},
        {"GroupBox2", {8, 120, 657, 105}},
        {"WriteLenLabel", {384, 164, 69, 13}},
        {"Label1", {152, 132, 101, 13}},
        {"Label6", {192, 180, 46, 13}},
        {"Label7", {280, 180, 79, 13}},
        {"Label8", {384, 140, 86, 13}},
        {"WriteButton", {16, 152, 131, 25}},
        {"WriteDataEdit", {16, 196, 457, 21}},
        {"Edit1", {152, 156, 33, 21}},
        {"Edit2", {192, 156, 81, 21}},
        {"Edit3", {280, 156, 81, 21}},
        {"UpDown2", {361, 156, 16, 21}},
        {"GroupBox3", {7, 232, 657, 169}},
        {"Label10", {23, 248, 25, 13}},
        {"Label9", {23, 288, 19, 13}},
        {"Label11", {15, 320, 38, 13}},
        {"Label12", {231, 264, 45, 13}},
        {"Label13", {231, 340, 61, 13}},
        {"Label14", {375, 340, 88, 13}},
        {"FriendlyLen", {513, 368, 87, 13}},
        {"AmplitudeEdit", {231, 280, 121, 21}},
        {"BiasEdit", {63, 280, 121, 21}},
        {"RampDurationEdit", {63, 312, 121, 21}},
        {"HoldDurationEdit", {231, 312, 121, 21}},
        {"OuttroDurationEdit", {375, 312, 57, 21}},
        {"DACNumEdit", {63, 248, 121, 21}},
        {"FriendlyButton", {495, 312, 121, 41}},
        {"FriendlyEdit", {63, 360, 433, 21}},
        {"Button1", {495, 264, 121, 41}},
        {"InitTickRateButton", {720, 72, 89, 25}},
        {"HzEdit", {720, 48, 57, 21}},
        {"Hz", {784, 56, 13, 13}},
        {"start0", {672, 120, 75, 25}},
        {"start1", {752, 120, 75, 25}},
        {"start2", {832, 120, 75, 25}},
        {"stop0", {672, 152, 75, 25}},
        {"stop1", {752, 152, 75, 25}},
        {"stop2", {832, 152, 75, 25}},
        // In free space: the request log above the tick's field, wide enough
        // to count failures; the board monitor beside the tick button.
        {"RequestLogButton", {720, 16, 187, 25}},
        {"BoardMonitorButton", {816, 72, 91, 25}},
        {"SaveSetupButton", {672, 184, 115, 25}}, // in free space, below the stop buttons
        {"OpenSetupButton", {792, 184, 115, 25}},
        {"SuccLabel", {0, 415, 918, 13}},
    };
    // Names seen in the first loop, which finds controls that are missing or misplaced; the second
    // loop uses them to find controls the table lacks.
    QSet<QString> inTable;
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        inTable.insert(c.name);
        QWidget *control = Find(c.name);
        // Ends the whole test at the first missing control, because the lines below dereference
        // the pointer.
        ASSERT_NE(control, nullptr);
        const QRect at(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        // SuccLabel is a QLabel too, but a direct child of the window, so it goes to the exact
        // comparison. For a nested caption such as Label2, 46 wide in the table, a width of 50
        // passes and 45 fails.
        if (qobject_cast<QLabel *>(control) && control->parent() != form.get()) {
            EXPECT_EQ(at.topLeft(), c.at.topLeft());
            EXPECT_EQ(at.height(), c.at.height());
            EXPECT_GE(at.width(), c.at.width());
        } else {
            EXPECT_EQ(at, c.at);
        }
    }
    // A control the table does not know of is one the window has grown.
    for (QWidget *control : form->findChildren<QWidget *>()) {
        const QString name = control->objectName();
        // Passed over are unnamed widgets, Qt's own internals (their names start with qt_), the
        // parts inside an UpDown, and the picture, which has no row in the table.
        if (name.isEmpty() || name.startsWith("qt_") || qobject_cast<UpDown *>(control->parent()) ||
            name == "RampPicture1")
            continue;
        EXPECT_TRUE(inTable.contains(name)) << name.toStdString() << " is not in the table";
    }
}

TEST_F(WindowTest, TabVisitsTheControlsInTheDesignsOrderAndNeverThePicture)
{
    const std::vector<std::string> order = {
        "ReadButton",
        "ReqEdit",
        "ValueEdit",
        "IndexEdit",
        "ReadLenEdit",
        "ReadDataEdit",
        "WriteButton",
        "WriteDataEdit",
        "Edit1",
        "Edit2",
        "Edit3",
        "AmplitudeEdit",
        "BiasEdit",
        "RampDurationEdit",
        "HoldDurationEdit",
        "OuttroDurationEdit",
        "DACNumEdit",
        "FriendlyButton",
        "FriendlyEdit",
        "Button1",
        "InitTickRateButton",
        "HzEdit",
        "start0",
        "start1",
        "start2",
        "stop0",
        "stop1",
        "stop2",
        "RequestLogButton",
        "BoardMonitorButton",
        "SaveSetupButton",
        "OpenSetupButton",
        "ClientScroll"}; // then the scroll area that holds them all
    std::vector<std::string> visited;
    QWidget *first = Find("ReadButton");
    QWidget *control = first;
    // The focus chain is a ring through the window's widgets, including those Tab skips, hence the
    // policy test. The walk ends back at ReadButton, or once one name more than expected is
    // collected, so a surplus tab stop still shows up in the comparison.
    do {
        if (control->focusPolicy() & Qt::TabFocus)
            visited.push_back(control->objectName().toStdString());
        control = control->nextInFocusChain();
    } while (control != first && visited.size() <= order.size());
    EXPECT_EQ(visited, order);
}

// One button and the request its click must send; the channel travels as the request's index.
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
    // The line is set to EPIPE while the board will answer ENODEV. A handler that reported its
    // result would therefore change the text, whichever way the request went.
    form->ShowRequestStatus(EPIPE);
    const QString before = Label("SuccLabel")->text();
    recording::SetDefaultAnswer({.status = ENODEV}); // no board: still nothing shown

    Click(c.button);

    // Compares the whole list of calls, so a second request or stray data bytes fail as well as a
    // wrong value or channel.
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
    // Value and index together single out stop1 among the six buttons, so a key press that landed
    // on a neighbour would be noticed.
    Button("stop1")->setFocus();
    QTest::keyClick(Button("stop1"), Qt::Key_Return);
    // Must hold before Calls()[0] is read, and also fails if one key press sends its request
    // twice.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].value, c6::value::kStopDac);
    EXPECT_EQ(Calls()[0].index, 1);
}

} // namespace
