// The board as a lab instrument: SCPI over raw TCP, newline-terminated, as
// VISA clients open it (TCPIP::host::5025::SOCKET). One request at a time
// reaches the board, in the order the clients' lines arrived; each client has
// its own answers, in order, and its own error queue (Session.h).
//
// The executable that calls Serve links the board library that answers, as
// every other front end does.
#pragma once

#include "Session.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace scpi {

/// Where the server listens when not told: loopback only, since SCPI has no
/// authentication.
inline constexpr const char *kDefaultListen = "127.0.0.1:5025";
inline constexpr std::size_t kDefaultMaxClients = 8;

struct ServeOptions {
    /// HOST:PORT, [IPv6]:PORT; HOST may be a name; port 0 takes a free port.
    std::string listen = kDefaultListen;
    /// Clients connected at once; one more is closed as soon as it connects.
    std::size_t maxClients = kDefaultMaxClients;
    /// Log each connection and each command with its result on `err`.
    bool verbose = false;
    Identity identity;
    /// How messages on `err` name the program: "dacctl serve".
    std::string name = "serve";
};

/// HOST:PORT split: "[::1]:5025" gives "::1" and 5025.
struct ListenAddress {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const ListenAddress &, const ListenAddress &) = default;
};

/// Reads HOST:PORT or [HOST]:PORT (the brackets for an IPv6 address); throws
/// std::invalid_argument saying what is wrong ("'5025' is not HOST:PORT").
ListenAddress ParseListenAddress(std::string_view text);

/// Exit statuses of Serve.
inline constexpr int kServedAndStopped = 0; ///< stopped by SIGINT or SIGTERM
inline constexpr int kCannotListen = 1;     ///< the address could not be bound
inline constexpr int kBadOptions = 2;       ///< the options do not read

/// Listen as `options` say, print "listening on HOST:PORT" (the port really
/// bound) on `out` and flush it, then serve until SIGINT or SIGTERM: stop
/// accepting, let the request in progress finish, write what is owed to each
/// client (for a moment at most), and return kServedAndStopped. A failure to
/// listen is said on `err`.
int Serve(const ServeOptions &options, std::ostream &out, std::ostream &err);

} // namespace scpi
