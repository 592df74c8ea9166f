#include "Sockets.h"

#include <winsock2.h>

#include <mstcpip.h>

namespace dacbench::platform {

bool KeepAlive(std::uintptr_t socket, int idleSeconds, int intervalSeconds, int /*probes*/)
{
    // The number of probes is the system's (10 since Vista).
    tcp_keepalive settings{};
    settings.onoff = 1;
    settings.keepalivetime = static_cast<ULONG>(idleSeconds) * 1000;
    settings.keepaliveinterval = static_cast<ULONG>(intervalSeconds) * 1000;
    DWORD returned = 0;
    return WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings,
                    nullptr, 0, &returned, nullptr, nullptr) == 0;
}

} // namespace dacbench::platform
