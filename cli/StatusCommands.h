// dacctl's commands about status blocks beyond a single read: `layout show`
// (the status layout in force) and `watch` (the channels' blocks, decoded,
// sampled until stopped). Their rows are in Commands.cpp's command table.
#pragma once

#include "Command.h"

namespace dacbench::cli {

Action MakeLayoutShow(const Parsed &parsed);
Action MakeWatch(const Parsed &parsed); ///< throws InputError for a bad channel, interval or count

} // namespace dacbench::cli
