// A Qt message handler for benchmarks on the offscreen platform, which warns
// each time a window is shown or raised: nothing to act on, and it would
// bury the figures.
#pragma once

#include <QString>
#include <QtGlobal>

inline void QuietOffscreen(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    qt_message_output(type, context, message);
}
