// Which board a request goes to, for a device library that drives more than
// one: the simulated board's gives a selector for a board of any name
// (velquor-sim.h), so that one process can drive several. Every other
// caller sends to the attached board with c6::Send (C6Requests.h).
#pragma once

#include "C6Requests.h"

#include <cstdint>
#include <vector>

namespace c6 {

/// Send, with `selector` in place of kBoardSelector: heard, timed and
/// checked alike.
std::uint32_t SendTo(std::uint32_t selector, const Request &request,
                     std::vector<std::uint8_t> *received = nullptr);

} // namespace c6
