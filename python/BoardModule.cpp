// One board extension module: dacbench._sim or dacbench._usb, as its
// CMakeLists names it (DACBENCH_MODULE) and links it to its board library.
#include "Requests.h"

PYBIND11_MODULE(DACBENCH_MODULE, m)
{
    m.doc() = "The requests of the " DACBENCH_BOARD " board's device library (use dacbench.open).";
    dacbench_python::AddRequests(m, DACBENCH_BOARD);
}
