// Where the window first appears, on the offscreen platform with a screen
// smaller than the window (tests/support/small-screen.json: 640 x 400 at
// 100,50; the window is 918 x 428): its top-left corner stays on the screen.
#include "RecordingWindowFixture.h"

#include <QScreen>

namespace {

TEST_F(WindowTest, WindowLargerThanTheScreenStartsAtTheAreasTopLeftCorner)
{
    const QRect area = form->screen()->availableGeometry();
    ASSERT_EQ(area, QRect(100, 50, 640, 400)) << "the test's screen";
    EXPECT_EQ(form->frameGeometry().topLeft(), area.topLeft());
    EXPECT_EQ(form->size(), QSize(918, 428)) << "the window keeps its design size";
}

} // namespace
