// The board's requests as the functions of one extension module. Each board
// extension (dacbench._sim, dacbench._usb, the tests' dacbench._recording)
// compiles its own copy of these and of the host's request set, and links its
// own board library: calls through one module only ever reach its library,
// even with several loaded in one process. dacbench.Board (the package's
// __init__.py) is what users call; it documents each request.
#pragma once

#include <pybind11/pybind11.h>

namespace dacbench_python {

/// Adds status, write, load_ramp, output_ramp, start, stop, set_tick, raw_in
/// and raw_out to `module`, and BOARD, the board's name ("sim", "usb"). A
/// status other than 0 raises dacbench.BoardError; bad input ValueError or
/// TypeError, with nothing sent.
void AddRequests(pybind11::module_ &module, const char *board);

} // namespace dacbench_python
