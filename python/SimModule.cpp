// dacbench._sim: the request set over libvelquor-sim.so, as every board
// module has it (Requests.h: CMake names the module and its library), and
// what only the simulated board has: pulling its cable (power_cycle) and the
// file it lives in (location), asked of that library (velquor-sim.h), which
// alone owns the board's file.
#include "Requests.h"

#include "BoardStatus.h"
#include "velquor-sim.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The board this module's library drives: the one DACBENCH_SIM_BOARD named
// when the module was imported (the library reads it at its first call).
constexpr std::uint32_t kTheBoard = VELQUOR_BOARD_SELECTOR;

// power_cycle() -> None: the board as it powers up, for every program using
// it; BoardError ("power-cycle: 22: Invalid argument") when it cannot be
// reached.
PyObject *PowerCycle(PyObject *, PyObject *)
{
    std::uint32_t status = 0;
    try {
        status = dacbench_python::CallAlone([] { return VelquorSimPowerCycle(kTheBoard); });
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return nullptr;
    }
    if (status != 0)
        return dacbench_python::SetBoardError(status, "power-cycle");
    Py_RETURN_NONE;
}

// location() -> str or None: the file the board lives in; None when its name
// is no board name.
PyObject *Location(PyObject *, PyObject *)
{
    std::vector<char> path(256);
    std::uint32_t status = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto size = static_cast<std::uint32_t>(path.size());
        status = dacbench_python::CallAlone(
            [&] { return VelquorSimFile(kTheBoard, path.data(), &size); });
        if (status == 0)
            return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(size - 1));
        if (status != c6::status::kOverflow)
            break;
        path.resize(size);
    }
    Py_RETURN_NONE; // its name is no board name
}

PyMethodDef kFunctions[] = {
    {"power_cycle", PowerCycle, METH_NOARGS,
     "power_cycle(): the simulated board back in its power-up state, for every program using "
     "it."},
    {"location", Location, METH_NOARGS,
     "location() -> str or None: the file the simulated board lives in."},
    {nullptr, nullptr, 0, nullptr},
};

void AddSimFunctions(PyObject *module)
{
    char name[VELQUOR_SIM_MAX_NAME_LENGTH + 1];
    std::uint32_t size = sizeof name;
    VelquorSimName(kTheBoard, name, &size); // the name settled now, with the module
    if (PyModule_AddFunctions(module, kFunctions) != 0)
        throw std::runtime_error("dacbench._sim: cannot add power_cycle() and location()");
}

} // namespace

DACBENCH_BOARD_MODULE(AddSimFunctions)
