// dacbench._sim: the request set over libvelquor-sim.so, as every board
// module has it (Requests.h: CMake names the module and its library), and
// what only the simulated board has, asked of that library (velquor-sim.h),
// which alone owns the board's file: a board of any name (board), pulling
// its cable (power_cycle) and the file it lives in (location).
#include "Requests.h"

#include "BoardStatus.h"
#include "Text.h"
#include "velquor-sim.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dacbench;

namespace {

// The board a function's `self` names: a selector bound by board(), or the
// library's own board (the one DACBENCH_SIM_BOARD named when the module was
// imported) for the module's functions.
std::uint32_t SelectorOf(PyObject *self)
{
    if (self == nullptr || !PyLong_Check(self))
        return VELQUOR_BOARD_SELECTOR;
    return static_cast<std::uint32_t>(PyLong_AsUnsignedLongMask(self));
}

// power_cycle() -> None: the board as it powers up, for every program using
// it; BoardError ("power-cycle: 22: Invalid argument") when it cannot be
// reached.
PyObject *PowerCycle(PyObject *self, PyObject *)
{
    const std::uint32_t selector = SelectorOf(self);
    std::uint32_t status = 0;
    try {
        status = python::CallAlone([selector] { return VelquorSimPowerCycle(selector); });
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return nullptr;
    }
    if (status != 0)
        return python::SetBoardError(status, "power-cycle");
    Py_RETURN_NONE;
}

// location() -> str or None: the file the board lives in; None when its name
// is no board name.
PyObject *Location(PyObject *self, PyObject *)
{
    const std::uint32_t selector = SelectorOf(self);
    std::vector<char> path(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto size = static_cast<std::uint32_t>(path.size());
        const std::uint32_t status =
            python::CallAlone([&] { return VelquorSimFile(selector, path.data(), &size); });
        if (status == 0)
            return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(size - 1));
        if (status != c6::status::kOverflow)
            break;
        path.resize(size);
    }
    Py_RETURN_NONE;
}

PyMethodDef kBoardFunctions[] = {
    {"power_cycle", PowerCycle, METH_NOARGS,
     "power_cycle(): the simulated board back in its power-up state, for every program using "
     "it."},
    {"location", Location, METH_NOARGS,
     "location() -> str or None: the file the simulated board lives in."},
    {nullptr, nullptr, 0, nullptr},
};

// board(name=None): the requests, power_cycle and location of the board
// named `name`, or of the one DACBENCH_SIM_BOARD names now, with NAME;
// ValueError for a name that is no board name.
PyObject *Board(PyObject *module, PyObject *args, PyObject *kwargs)
{
    const char *name = nullptr;
    char *keywords[] = {const_cast<char *>("name"), nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|z:board", keywords, &name))
        return nullptr;
    std::uint32_t selector = 0;
    const std::uint32_t status =
        python::CallAlone([&] { return VelquorSimSelector(name, &selector); });
    if (status == c6::status::kInvalid) {
        const char *variable = std::getenv("DACBENCH_SIM_BOARD");
        const std::string message =
            name != nullptr
                ? "name " + frontend::NoBoardName(name)
                : "DACBENCH_SIM_BOARD " + frontend::NoBoardName(variable ? variable : "");
        PyErr_SetString(PyExc_ValueError, message.c_str());
        return nullptr;
    }
    if (status != 0)
        return python::SetBoardError(status, "board");
    PyObject *bound = python::BoundRequests(module, selector);
    PyObject *self = bound != nullptr ? PyLong_FromUnsignedLong(selector) : nullptr;
    bool made = self != nullptr;
    for (PyMethodDef *function = kBoardFunctions; made && function->ml_name != nullptr;
         ++function) {
        PyObject *made_function = PyCFunction_NewEx(function, self, nullptr);
        made = made_function != nullptr &&
               PyObject_SetAttrString(bound, function->ml_name, made_function) == 0;
        Py_XDECREF(made_function);
    }
    std::vector<char> text(VELQUOR_SIM_MAX_NAME_LENGTH + 1);
    auto size = static_cast<std::uint32_t>(text.size());
    PyObject *named = made && VelquorSimName(selector, text.data(), &size) == 0
                          ? PyUnicode_FromStringAndSize(text.data(), size - 1)
                          : nullptr;
    made = named != nullptr && PyObject_SetAttrString(bound, "NAME", named) == 0;
    Py_XDECREF(named);
    Py_XDECREF(self);
    if (!made) {
        Py_XDECREF(bound);
        return nullptr;
    }
    return bound;
}

PyMethodDef kFunctions[] = {
    {"board", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Board)),
     METH_VARARGS | METH_KEYWORDS,
     "board(name=None): the simulated board of that name, or the one DACBENCH_SIM_BOARD names "
     "now: its requests, power_cycle, location and NAME."},
    {nullptr, nullptr, 0, nullptr},
};

void AddSimFunctions(PyObject *module)
{
    char name[VELQUOR_SIM_MAX_NAME_LENGTH + 1];
    std::uint32_t size = sizeof name;
    VelquorSimName(VELQUOR_BOARD_SELECTOR, name, &size); // the name settled now, with the module
    if (PyModule_AddFunctions(module, kBoardFunctions) != 0 ||
        PyModule_AddFunctions(module, kFunctions) != 0)
        throw std::runtime_error("dacbench._sim: cannot add board(), power_cycle() and location()");
}

} // namespace

DACBENCH_BOARD_MODULE(AddSimFunctions)
