// The server announced on the local network, as lab tools (lxi discover,
// VISA resource browsers) look for instruments: a _scpi-raw._tcp service
// (DNS-SD over mDNS) published by the Avahi daemon, through Avahi's client
// library. Nothing of mDNS is done here: without the library in the build,
// or without a running daemon, there is no announcement, and it says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dacbench::scpi {

/// The DNS-SD service type of an instrument speaking SCPI over raw TCP.
inline constexpr const char *kScpiServiceType = "_scpi-raw._tcp";

/// A published service, withdrawn when destroyed.
class Advertisement {
public:
    /// Publishes `name` (another if the network has it already: "name #2")
    /// as kScpiServiceType on `port`. Throws std::runtime_error saying why
    /// it cannot ("no Avahi daemon runs (Daemon not running)", "this build
    /// has no Avahi client library").
    Advertisement(const std::string &name, std::uint16_t port);
    ~Advertisement();
    Advertisement(const Advertisement &) = delete;
    Advertisement &operator=(const Advertisement &) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace dacbench::scpi
