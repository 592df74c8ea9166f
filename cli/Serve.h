// `serve`: the board as a lab instrument, SCPI over raw TCP (scpi/Server.h).
// A program adds it to its own commands (Program::commands) when the build
// has the instrument server (dacctl_serve, DACCTL_WITH_SERVE); without it
// the command is absent. No Qt.
#pragma once

#include "Command.h"

namespace dacbench::cli {

/// What *IDN? names the board: "simulated" or "usb".
enum class BoardKind { Simulated, Usb };

/// serve [--listen HOST:PORT] [--max-clients N]: serves the program's board
/// until SIGINT or SIGTERM, logging connections and commands with the
/// command line's -v. *IDN? answers `kind`, the serial number of the board
/// the program's inspector lists as chosen (0 when none is), and the
/// program's version. Prints text only (the "listening on" line).
Command ServeCommand(BoardKind kind);

} // namespace dacbench::cli
