// dacbench._sim: the request set over libvelquor-sim.so, as every board
// module has it (Requests.h: CMake names the module and its library), and
// what only the simulated board has: pulling its cable (power_cycle) and the
// file it lives in (location), from boardlib/sim/BoardStore.h.
#include "Requests.h"

#include "BoardStore.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace {

// The board this module's library drives: the one DACBENCH_SIM_BOARD named
// when the module was imported, before the library's first request reads
// it.
const std::string &Name()
{
    static const std::string name = sim::BoardName();
    return name;
}

// power_cycle() -> None: the board as it powers up, for every program using
// it; BoardError ("power-cycle: 22: Invalid argument") when it cannot be
// reached.
PyObject *PowerCycle(PyObject *, PyObject *)
{
    std::uint32_t status = 0;
    try {
        status = dacbench_python::CallAlone([] { return sim::PowerCycle(Name()); });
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
    const std::string path = sim::BoardPath(Name());
    if (path.empty())
        Py_RETURN_NONE;
    return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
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
    Name(); // settled now, with the module
    if (PyModule_AddFunctions(module, kFunctions) != 0)
        throw std::runtime_error("dacbench._sim: cannot add power_cycle() and location()");
}

} // namespace

DACBENCH_BOARD_MODULE(AddSimFunctions)
