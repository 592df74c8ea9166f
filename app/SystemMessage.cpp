// The window's one platform difference: the encoding the system's words
// come in (front::SystemText). No other file of app/ calls the system
// directly; everything else goes through Qt or the Qt-free core.
#include "SystemMessage.h"

#include "Text.h"

QString SystemMessageText(std::uint32_t code)
{
#if defined(_WIN32)
    // FormatMessageW's words, handed on as UTF-8.
    return QString::fromUtf8(front::SystemText(code));
#else
    // strerror_r's words, in the locale's encoding.
    return QString::fromLocal8Bit(front::SystemText(code));
#endif
}
