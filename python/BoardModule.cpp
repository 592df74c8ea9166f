// A board module with the request set alone, dacbench._sim: CMake names it
// (DACBENCH_MODULE, DACBENCH_BOARD), links it to its board library and gives
// that library's file name (DACBENCH_BOARD_LIBRARY), which the module checks
// its calls against when it loads. The requests are Requests.cpp's, compiled
// once for every board module; UsbModule.cpp makes dacbench._usb the same
// way, with more.
#include "Requests.h"

DACBENCH_BOARD_MODULE(nullptr)
