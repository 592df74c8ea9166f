// The board's requests as the functions of a board module. They are
// compiled once (Requests.cpp, the python_requests objects) and linked into
// every board module (dacbench._sim, dacbench._usb, the tests'
// dacbench._recording) beside that module's own board library: each module
// holds its own copy, so calls through one module only ever reach its
// library, even with several loaded in one process. dacbench.Board (the
// package's __init__.py) is what users call; it documents each request.
//
// A board module is a file of a few lines (BoardModule.cpp) that names
// its board and the file of its board library: no pybind11 there.
#pragma once

#include <Python.h>

namespace dacbench_python {

/// One board module.
struct BoardModule {
    const char *name;    ///< its name in the package: "_sim"
    const char *board;   ///< the board, the module's BOARD: "sim"
    const char *library; ///< the file name of the board library it is linked to
    /// Adds what else the module offers (the recording board's control API);
    /// may throw as a pybind11 module's init does. Null: nothing.
    void (*extend)(PyObject *module) = nullptr;
};

/// Makes the module, for its PyInit function: status, write, load_ramp,
/// output_ramp, start, stop, set_tick, raw_in and raw_out, and BOARD. A
/// status other than 0 raises dacbench.BoardError; bad input ValueError or
/// TypeError, with nothing sent. Refuses to load (ImportError) when the
/// module's calls do not reach `library`.
PyObject *MakeBoardModule(const BoardModule &module);

} // namespace dacbench_python

// The PyInit function of the module CMake names (DACBENCH_MODULE): PyInit__sim.
#define DACBENCH_PYINIT DACBENCH_PYINIT_(DACBENCH_MODULE)
#define DACBENCH_PYINIT_(name) DACBENCH_PYINIT__(name)
#define DACBENCH_PYINIT__(name) PyInit_##name
// The module's name as text: "_sim".
#define DACBENCH_MODULE_NAME DACBENCH_TEXT_(DACBENCH_MODULE)
#define DACBENCH_TEXT_(name) DACBENCH_TEXT__(name)
#define DACBENCH_TEXT__(name) #name
