#include "FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace dacbench::app {

namespace {

// Watches every paint event of the application for the first one of a widget
// in the window: a window covered by its children gets none itself.
class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(QWidget *window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == window_) {
            QCoreApplication::instance()->removeEventFilter(this);
            // All of the frame is painted and flushed to the display server
            // before the event loop runs again: the zero timer fires once the
            // frame is out.
            QTimer::singleShot(0, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("first-frame %lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    QWidget *window_;
};

} // namespace

void ReportFirstFrameWhenAsked(QWidget *window)
{
    if (qEnvironmentVariableIsSet("DACBENCH_FIRST_FRAME"))
        QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher(window));
}

} // namespace dacbench::app
