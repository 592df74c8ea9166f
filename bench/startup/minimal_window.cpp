// The start-up benchmark's peer: the least a Qt Widgets program shows, a
// QMainWindow holding one QLabel, timed to its first frame exactly as the
// window is (ReportFirstFrameWhenAsked).
#include "FirstFrame.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

using namespace dacbench;
using namespace dacbench::app;

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("minimal Qt Widgets window"), &window));
    window.resize(918, 428);
    ReportFirstFrameWhenAsked(&window);
    window.show();
    return application.exec();
}
