// main() of the GoogleTest programs that run against the emulated USB bus:
// enter the emulation (the process re-executes itself with umockdev
// preloaded, or exits 77, "skipped", where umockdev cannot run), then run the
// tests with one bus and one settings folder.
#include "EmulatedTestMain.h"

#include <gtest/gtest.h>

using namespace dacbench;

namespace dacbench::usbtest {
namespace {

EmulatedBus *g_bus = nullptr;
SettingsFolder *g_settings = nullptr;

} // namespace

EmulatedBus &TheBus() { return *g_bus; }
SettingsFolder &TheSettings() { return *g_settings; }

} // namespace dacbench::usbtest

int main(int argc, char **argv)
{
    // Before gtest takes its flags out of argv: the re-executed test keeps them.
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    testing::InitGoogleTest(&argc, argv);
    usbtest::SettingsFolder settings;
    usbtest::EmulatedBus bus;
    usbtest::g_settings = &settings;
    usbtest::g_bus = &bus;
    const int result = RUN_ALL_TESTS();
    usbtest::g_bus = nullptr;
    usbtest::g_settings = nullptr;
    return result;
}
