// The board as a lab instrument: SCPI over raw TCP, newline-terminated, as
// VISA clients open it (TCPIP::host::5025::SOCKET). One request at a time
// reaches the board, in the order the clients' lines arrived; each client has
// its own answers, in order, and its own error queue (Session.h).
//
// The executable that calls Serve links the board library that answers, as
// every other front end does.
#pragma once

#include "Session.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dacbench::scpi {

/// Where the server listens when not told: loopback only, since SCPI has no
/// authentication.
inline constexpr const char *kDefaultListen = "127.0.0.1:5025";
inline constexpr std::size_t kDefaultMaxClients = 8;

struct ServeOptions {
    /// HOST:PORT, [IPv6]:PORT; HOST may be a name; port 0 takes a free port.
    std::string listen = kDefaultListen;
    /// Clients connected at once; one more is told why in one line and
    /// closed.
    std::size_t maxClients = kDefaultMaxClients;
    /// A client that sends nothing this long is closed; none: never (as
    /// instruments hold their connections).
    std::optional<std::chrono::seconds> idleTimeout;
    /// Log each connection and each command with its result on `err`. The
    /// log never holds up the server: lines it cannot write in time are
    /// dropped and counted ("12 log lines dropped").
    bool verbose = false;
    /// Where the log's lines go, each with its line break; none: `err`. (The
    /// command line gives the process's stderr itself, so that a log write
    /// that waits holds no lock the rest of the program needs.)
    std::function<void(std::string_view)> log;
    /// Announce the server on the network as a _scpi-raw._tcp service
    /// (Advertise.h); when it cannot be, `err` says why and it serves
    /// anyway.
    bool advertise = false;
    Identity identity;
    /// The layout each channel's status block is read in (the read-back
    /// queries, STATus:OPERation); none: the built-in one.
    std::shared_ptr<const frontend::StatusLayout> layout;
    /// Where *SAV, *RCL and MMEMory keep setups (UTF-8); empty:
    /// platform::StateFolder()/slots (SetupStore.h).
    std::string setupFolder;
    /// Asked after each line's requests: why the transcript of the requests
    /// stopped being written, or nothing. The first failure is said on
    /// `err` and put in every client's error queue as -310 with the reason;
    /// serving goes on. None: no transcript.
    std::function<std::optional<std::string>()> traceFailure;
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
/// "listening on" could not be written to `out` (errno says why): nothing
/// was served.
inline constexpr int kCannotWrite = 3;

/// Dead peers: TCP keepalive probes after a minute of silence, then every 6
/// seconds, 10 unanswered ending the connection: its slot is free again in
/// about two minutes.
inline constexpr int kKeepAliveIdleSeconds = 60;
inline constexpr int kKeepAliveIntervalSeconds = 6;
inline constexpr int kKeepAliveProbes = 10;

/// Listen as `options` say, print "listening on HOST:PORT" (the port really
/// bound) on `out` and flush it, then serve until SIGINT or SIGTERM: stop
/// accepting, let the request in progress finish, write what is owed to each
/// client (for a moment at most), and return kServedAndStopped, with the
/// signal that stopped it in `stoppedBy` when given. A failure to listen is
/// said on `err`.
int Serve(const ServeOptions &options, std::ostream &out, std::ostream &err,
          int *stoppedBy = nullptr);

} // namespace dacbench::scpi
