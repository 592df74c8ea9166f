// The emulated USB bus and the board settings folder of a test program that
// links usb_test_main: one each for the life of the process.
#pragma once

#include "EmulatedBoard.h"
#include "SettingsFolder.h"

namespace dacbench::usbtest {

EmulatedBus &TheBus();
SettingsFolder &TheSettings();

} // namespace dacbench::usbtest
