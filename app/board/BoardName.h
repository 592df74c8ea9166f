// Which board a window program drives, for its --help and its request log's
// title, and the status layout its settings name. Each program links the one
// for its board library (app/CMakeLists.txt): board_name_sim or
// board_name_usb.
#pragma once

#include "LayoutFile.h"

#include <string>

namespace dacbench::app {

/// What the program drives, for --help: "a simulated board", "the board
/// attached over USB".
std::string BoardKind();

/// The board as the request log's title names it, now: "simulated board", or
/// "USB board 1209:0001, serial 0042" (the board the library would use, found
/// on the bus each time it is asked).
std::string BoardName();

/// The status layout file the board's settings name (board.conf's
/// status_layout), and that settings file; none for the simulated board.
frontend::BoardLayoutSetting BoardLayout();

} // namespace dacbench::app
