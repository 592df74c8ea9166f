// dacctl's setup commands: a bench setup file (frontend/Setup.h) shown,
// applied to the board, saved from it, or compared with it. Their rows are
// in Commands.cpp's command table.
#pragma once

#include "Command.h"

namespace dacbench::cli {

/// The setup command and its subcommands (save, apply, show, diff).
Command SetupCommand();

} // namespace dacbench::cli
