// main() for the tests that need a QApplication: the window and its widgets.
// The platform (offscreen) comes from the test's environment, set by CTest.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// The offscreen platform warns each time a window is shown; nothing to act on.
void QuietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    qt_message_output(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(QuietOffscreen);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
