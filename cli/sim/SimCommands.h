// The commands only dacctl-sim has, handed to dacbench::cli::Main in its Program's
// commands (sim/main.cpp).
#pragma once

#include "Command.h"

namespace dacbench::cli {

/// power-cycle: puts the simulated board back in its power-up state, as
/// pulling its cable would, for every program using it (VelquorSimPowerCycle, through the board's
/// library). Prints nothing; a failure is reported with its status, exit 1.
Command PowerCycleCommand();

} // namespace dacbench::cli
