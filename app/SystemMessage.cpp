#include "SystemMessage.h"

#include <climits>
#include <string.h>

QString SystemMessageText(std::uint32_t code)
{
    if (code > static_cast<std::uint32_t>(INT_MAX))
        return QStringLiteral("Unknown error %1").arg(code);
    char buffer[256];
    // GNU strerror_r: returns either buffer or a static string, never fails.
    const char *text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}
