#include "SystemMessage.h"

#include "SystemText.h"

QString SystemMessageText(std::uint32_t code)
{
    // The system's words come in UTF-8 on every system (platform/).
    return QString::fromUtf8(platform::SystemText(code));
}
