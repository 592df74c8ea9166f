/*
 * Turns on keepalive for a TCP socket and sets its timing through one setsockopt call per option,
 * reporting true only if all of them succeed.
 */
#include "Sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace dacbench::platform {

bool KeepAlive(std::uintptr_t socket, int idleSeconds, int intervalSeconds, int probes)
{
    const int fd = static_cast<int>(socket);
    const int on = 1;
    bool set = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
#if defined(TCP_KEEPIDLE)
    // After a refusal the later options are skipped. With 60, 10 and 3, a silent peer is first
    // probed after 60 s and dropped at about 90 s.
    set = set && setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0;
#elif defined(TCP_KEEPALIVE) // macOS names the idle time so
    set = set && setsockopt(fd, IPPROTO_TCP, TCP_KEEPALIVE, &idleSeconds, sizeof idleSeconds) == 0;
#endif
    set = set &&
          setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0;
    set = set && setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
    return set;
}

} // namespace dacbench::platform
