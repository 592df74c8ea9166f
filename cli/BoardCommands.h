// dacctl's commands about the board rather than requests to it: list, doctor
// and udev-rule. What they report comes from the program's Inspector
// (BoardInspector.h); their rows are in Commands.cpp's command table.
#pragma once

#include "Command.h"

namespace dacbench::cli {

Action MakeList(const Parsed &parsed);
Action MakeDoctor(const Parsed &parsed);
Action MakeUdevRule(const Parsed &parsed); ///< throws InputError for a group name that is not plain

} // namespace dacbench::cli
