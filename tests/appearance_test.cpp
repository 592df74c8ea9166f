// The application's look (SetApplicationLook) and what the first frame loads:
// the window shows no image, so painting it loads no image format plugin.
// A binary of its own: which libraries are loaded is the process's state.
#include "Appearance.h"
#include "Unit1.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QProxyStyle>
#include <QStyle>

#include <gtest/gtest.h>

using namespace dacbench;
using namespace dacbench::app;

namespace {

bool ImagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

TEST(AppearanceTest, FirstFrameLoadsNoImagePluginAndKeepsFusionsLook)
{
    SetApplicationLook();
    TForm1 form;
    form.show();
    const QImage frame = form.grab().toImage();

    EXPECT_FALSE(ImagePluginLoaded()) << "painting the window loaded an image format plugin";
    const auto *proxy = qobject_cast<QProxyStyle *>(QApplication::style());
    ASSERT_NE(proxy, nullptr) << "Fusion is the offscreen platform's style";
    EXPECT_EQ(proxy->baseStyle()->name(), "fusion");
    EXPECT_EQ(QApplication::font().family(), "MS Sans Serif");
    EXPECT_EQ(QFontInfo(form.font()).family(), QFontInfo(QApplication::font()).family())
        << "the window's face is the application's: Qt loads one face";

    // The group box frame is drawn: its outline is darker than the window.
    const auto *box = form.findChild<QGroupBox *>(QStringLiteral("GroupBox3"));
    ASSERT_NE(box, nullptr);
    const QPoint leftEdge = box->mapTo(&form, QPoint(0, box->height() / 2));
    EXPECT_LT(frame.pixelColor(leftEdge).lightness(),
              form.palette().color(QPalette::Window).lightness());
}

} // namespace
