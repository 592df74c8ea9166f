// Where the window first appears, on the offscreen platform with a screen
// smaller than the window (tests/small-screen.json: 640 x 400 at 100,50; the
// window is 918 x 428): fitted to the screen's area, with scroll bars.
#include "RecordingWindowFixture.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

TEST_F(WindowTest, WindowLargerThanTheScreenOpensFittedToItWithScrollBars)
{
    const QRect area = form->screen()->availableGeometry();
    ASSERT_EQ(area, QRect(100, 50, 640, 400)) << "the test's screen";
    EXPECT_EQ(form->frameGeometry(), area) << "fitted to the area, nothing off-screen";
    const auto *scroll = Find<QScrollArea>("ClientScroll");
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(Button("start2")->geometry(), QRect(832, 120, 75, 25))
        << "the controls keep their places";
}

} // namespace
