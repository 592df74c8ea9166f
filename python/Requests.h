// The board's requests as the functions of a board module. They are
// compiled once (Requests.cpp, the python_requests objects) and linked into
// every board module (dacbench._sim, dacbench._usb, the tests'
// dacbench._recording) beside that module's own board library: each module
// holds its own copy, so calls through one module only ever reach its
// library, even with several loaded in one process. dacbench.Board (the
// package's __init__.py) is what users call; it documents each request.
//
// The request set and a board module's own file (a few lines:
// SimModule.cpp, DACBENCH_BOARD_MODULE(AddSimFunctions)) are over
// <Python.h> alone, with no pybind11 to compile.
#pragma once

#include <Python.h>

#include <cstdint>
#include <functional>
#include <string>

namespace dacbench::python {

/// One board module.
struct BoardModule {
    const char *name;    ///< its name in the package: "_sim"
    const char *board;   ///< the board, the module's BOARD: "sim"
    const char *library; ///< the file name of the board library it is linked to
    /// Adds what else the module offers (the recording board's control API);
    /// a failure is thrown (a std::exception, pybind11's included), and
    /// the module does not load. Null: nothing.
    void (*extend)(PyObject *module) = nullptr;
};

/// Makes the module, for its PyInit function: status, write, load_ramp,
/// output_ramp, start, stop, set_tick, raw_in and raw_out, and BOARD. A
/// status other than 0 raises dacbench.BoardError; bad input ValueError or
/// TypeError, with nothing sent. Refuses to load (ImportError) when the
/// module's calls do not reach `library`.
PyObject *MakeBoardModule(const BoardModule &module);

/// The module's request functions for the board `selector` reaches (one
/// a library hands out for a board of its own, VelquorSimSelector), as a
/// types.SimpleNamespace with BOARD, for dacbench.Board to call as it calls
/// the module. New reference, or null with the error set.
PyObject *BoundRequests(PyObject *module, std::uint32_t selector);

/// Runs `call`, which returns a status, as the module's requests make
/// theirs: one at a time with them (and so never across a fork), without
/// the interpreter lock. For what a module offers besides the requests (the
/// simulated board's power cycle). What it throws is thrown here, with the
/// interpreter lock back.
std::uint32_t CallAlone(const std::function<std::uint32_t()> &call);

/// Sets dacbench.BoardError for `status` as a failed request raises it,
/// naming `operation` ("power-cycle"); returns null, for the function to
/// return.
PyObject *SetBoardError(std::uint32_t status, const std::string &operation);

} // namespace dacbench::python

// DACBENCH_BOARD_MODULE(more): the PyInit function of the board module
// CMake names and links (DACBENCH_MODULE, DACBENCH_BOARD,
// DACBENCH_BOARD_LIBRARY), with `more` (or nullptr) as BoardModule::extend.
#define DACBENCH_BOARD_MODULE(more)                                                                \
    PyMODINIT_FUNC DACBENCH_PYINIT_(DACBENCH_MODULE)()                                             \
    {                                                                                              \
        return dacbench::python::MakeBoardModule({.name = DACBENCH_TEXT_(DACBENCH_MODULE),         \
                                                  .board = DACBENCH_BOARD,                         \
                                                  .library = DACBENCH_BOARD_LIBRARY,               \
                                                  .extend = (more)});                              \
    }
#define DACBENCH_PYINIT_(name) DACBENCH_PYINIT__(name)
#define DACBENCH_PYINIT__(name) PyInit_##name
#define DACBENCH_TEXT_(name) DACBENCH_TEXT__(name)
#define DACBENCH_TEXT__(name) #name
