#include "SystemMessage.h"

#include "C6Requests.h"

QString SystemMessageText(std::uint32_t code)
{
    return QString::fromLocal8Bit(c6::StatusText(code));
}
