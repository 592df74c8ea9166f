// What differs between the systems in a TCP connection's settings.
#pragma once

#include <cstdint>

namespace dacbench::platform {

/// Turns on TCP keepalive for a connected socket (its native handle), with
/// the first probe after `idleSeconds` of silence and then one every
/// `intervalSeconds`, `probes` in all before the connection is dropped
/// (Windows sends its own fixed number). Returns false when the system
/// refuses: the connection goes on without it.
bool KeepAlive(std::uintptr_t socket, int idleSeconds, int intervalSeconds, int probes);

} // namespace dacbench::platform
