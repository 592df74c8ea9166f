#include "SystemMessage.h"

#include "Text.h"

QString SystemMessageText(std::uint32_t code)
{
    return QString::fromLocal8Bit(front::SystemText(code));
}
