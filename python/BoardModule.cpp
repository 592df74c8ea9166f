// One board module, dacbench._sim or dacbench._usb: CMake names it
// (DACBENCH_MODULE, DACBENCH_BOARD), links it to its board library and
// gives that library's file name (DACBENCH_BOARD_LIBRARY), which the module
// checks its calls against when it loads. The requests are Requests.cpp's,
// compiled once for every board module.
#include "Requests.h"

PyMODINIT_FUNC DACBENCH_PYINIT()
{
    return dacbench_python::MakeBoardModule(
        {.name = DACBENCH_MODULE_NAME, .board = DACBENCH_BOARD, .library = DACBENCH_BOARD_LIBRARY});
}
