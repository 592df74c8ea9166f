// dacctl's commands, declared as data (Command.h): what each takes, and its
// Make, which turns the values a line gave it into an Action through the
// front-end core's readings, so that a text the window refuses is refused
// here with the same message. No Qt.
//
// Adding a command: its Make function in Commands.cpp (or, for a command
// about the board rather than a request, BoardCommands.cpp) and its row in
// kRequestCommands (or kLineCommands for what only a script line or the
// prompt takes); HACKING.md says what else lists it.
#pragma once

#include "Command.h"

#include <span>

namespace dacbench::cli {

/// The commands of the command line, scripts and the prompt, as help lists
/// them: the requests, then the board's own (list, doctor, udev-rule).
std::span<const Command> RequestCommands();

/// What a script line or the prompt takes besides them (wait).
std::span<const Command> LineCommands();

/// What only the prompt takes: help, quit, exit, and json and verbose,
/// which switch the command line's --json and --verbose.
std::span<const Command> PromptCommands();

} // namespace dacbench::cli
