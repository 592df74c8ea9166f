// dacctl's view of the real board on Windows: the USB library's own settings
// and discovery, as on Linux, then what decides there whether the library
// may open the board: the WinUSB driver bound to it. No udev, no seats.
#include "UsbInspector.h"

#include "BoardSettings.h"
#include "BoardStatus.h"
#include "Text.h"
#include "UsbChecks.h"
#include "UsbDiscovery.h"

#include <libusb.h>

namespace dacbench::cli {
namespace {

// How to bind WinUSB to the board, for doctor and README-windows.txt alike.
constexpr const char *kBindWinUsb =
    "bind the WinUSB driver to the board: with Zadig (choose the board, then WinUSB, then "
    "Install Driver), or in Device Manager (the board, Update driver, Browse my computer, "
    "Let me pick, Universal Serial Bus devices, WinUSB Device)";

const usbcheck::Words kWords = {
    .builtIn = "built-in (no DACBENCH_BOARD, no board.conf in %APPDATA% or %PROGRAMDATA%)",
    .otherIds = "Device Manager (as VID_vvvv&PID_pppp)",
    .serials = "a board whose driver is not WinUSB shows none",
};

usb::SettingsReading ReadSettings()
{
    return usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
}

Check DriverCheck(const usb::FoundBoard *chosen)
{
    if (chosen == nullptr)
        return Check::Skipped("driver", "no board chosen");
    const int rc = chosen->TryOpen();
    if (rc == 0)
        return Check::Passed("driver", "WinUSB is bound to the board: it opens");
    const std::uint32_t status = usb::StatusOf(rc);
    const std::string finding = "the board cannot be opened: " + frontend::StatusLine(status);
    if (rc == LIBUSB_ERROR_NOT_SUPPORTED || rc == LIBUSB_ERROR_NOT_FOUND)
        return Check::Failed("driver", finding + " (its driver is not WinUSB)", kBindWinUsb);
    if (rc == LIBUSB_ERROR_ACCESS || rc == LIBUSB_ERROR_BUSY)
        return Check::Failed("driver", finding, "is another program holding it? close it");
    return Check::Failed("driver", finding, "replug the board and try again");
}

} // namespace

BoardListing UsbInspector::List() const
{
    // No device node: whether the board opens is whether WinUSB is bound to it.
    return usbcheck::ListBoards(ReadSettings(),
                                [](const usb::FoundBoard &board, ListedBoard &listed) {
                                    listed.mayOpen = board.TryOpen() == 0;
                                });
}

std::vector<Check> UsbInspector::Checks() const
{
    const usb::SettingsReading reading = ReadSettings();
    std::vector<Check> checks{usbcheck::SettingsCheck(reading, kWords)};
    if (!reading.Ok()) {
        for (const char *name : {"boards", "chosen", "driver"})
            checks.push_back(Check::Skipped(name, "needs the settings"));
        return checks;
    }
    const usb::BoardSettings &settings = reading.settings;
    const usb::Bus bus;
    const std::vector<usb::FoundBoard> boards = bus.Find(settings.id);
    const usb::FoundBoard *chosen = usb::ChooseBoard(boards, settings.serial);
    checks.push_back(usbcheck::BoardsCheck(boards, settings.id, kWords));
    checks.push_back(usbcheck::ChosenCheck(boards, chosen, settings.serial, kWords));
    checks.push_back(DriverCheck(chosen));
    return checks;
}

RuleTarget UsbInspector::UdevRule() const { return {.settingsError = "udev rules are for Linux"}; }

frontend::BoardLayoutSetting UsbInspector::BoardLayout() const
{
    const usb::SettingsReading reading = ReadSettings();
    return {.file = usb::StatusLayoutFile(reading), .settingsFile = reading.source};
}

std::string UsbInspector::SystemPath(std::string_view path) const
{
    return place_.root + std::string(path);
}

std::string UsbInspector::RequestRemedy(std::uint32_t status) const
{
    return usbcheck::RequestRemedy(status);
}

} // namespace dacbench::cli
