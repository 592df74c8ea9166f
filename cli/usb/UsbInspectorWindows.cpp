// dacctl's view of the real board on Windows: the USB library's own settings
// and discovery, as on Linux, then what decides there whether the library
// may open the board: the WinUSB driver bound to it. No udev, no seats.
#include "UsbInspector.h"

#include "BoardSettings.h"
#include "BoardStatus.h"
#include "Text.h"
#include "UsbDiscovery.h"

#include <libusb.h>

namespace dacctl {
namespace {

// How to bind WinUSB to the board, for doctor and README-windows.txt alike.
constexpr const char *kBindWinUsb =
    "bind the WinUSB driver to the board: with Zadig (choose the board, then WinUSB, then "
    "Install Driver), or in Device Manager (the board, Update driver, Browse my computer, "
    "Let me pick, Universal Serial Bus devices, WinUSB Device)";

std::string Described(const usb::FoundBoard &board)
{
    return "port " + board.PortPath() +
           (board.serial.empty() ? " (no serial number read)" : " (serial " + board.serial + ")");
}

usb::SettingsReading ReadSettings()
{
    return usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
}

Check SettingsCheck(const usb::SettingsReading &reading)
{
    if (!reading.Ok())
        return Check::Failed("settings", reading.error,
                             "mend the setting, or remove it to use the built-in IDs; until then "
                             "every request fails with " +
                                 front::StatusLine(c6::status::kInvalid));
    const usb::BoardSettings &s = reading.settings;
    const std::string source =
        reading.source == "built-in"
            ? "built-in (no DACBENCH_BOARD, no board.conf in %APPDATA% or %PROGRAMDATA%)"
            : reading.source;
    return Check::Passed("settings",
                         source + ": USB ID " + s.id.Text() + ", " +
                             (s.serial.empty() ? "any serial number" : "serial " + s.serial) +
                             ", timeout " + std::to_string(s.timeoutMs) + " ms");
}

Check BoardsCheck(const std::vector<usb::FoundBoard> &boards, usb::UsbId id)
{
    if (boards.empty())
        return Check::Failed("boards", "none with USB ID " + id.Text() + " is attached",
                             "attach the board; if Device Manager shows it with other IDs "
                             "(VID_vvvv&PID_pppp), name them in DACBENCH_BOARD or a board.conf");
    std::string found;
    for (const usb::FoundBoard &board : boards)
        found += (found.empty() ? "" : ", ") + Described(board);
    return Check::Passed("boards", std::to_string(boards.size()) + " with USB ID " + id.Text() +
                                       ": " + found);
}

Check ChosenCheck(const std::vector<usb::FoundBoard> &boards, const usb::FoundBoard *chosen,
                  const std::string &serial)
{
    if (boards.empty())
        return Check::Skipped("chosen", "no board to choose from");
    if (chosen == nullptr)
        return Check::Failed(
            "chosen", "no board has serial " + serial,
            "set the serial number of the board you mean (a board whose driver is "
            "not WinUSB shows none), or remove it to use the board with the lowest "
            "port");
    return Check::Passed("chosen", Described(*chosen) + ": " +
                                       (!serial.empty()      ? "its serial number, as configured"
                                        : boards.size() == 1 ? "the only one"
                                                             : "the lowest bus and port path"));
}

// Opened as the library opens it, and closed at once: nothing is sent.
Check DriverCheck(const usb::FoundBoard *chosen)
{
    if (chosen == nullptr)
        return Check::Skipped("driver", "no board chosen");
    libusb_device_handle *handle = nullptr;
    const int rc = libusb_open(chosen->device.get(), &handle);
    if (rc == 0) {
        libusb_close(handle);
        return Check::Passed("driver", "WinUSB is bound to the board: it opens");
    }
    const std::uint32_t status = usb::StatusOf(rc);
    const std::string finding = "the board cannot be opened: " + front::StatusLine(status);
    if (rc == LIBUSB_ERROR_NOT_SUPPORTED || rc == LIBUSB_ERROR_NOT_FOUND)
        return Check::Failed("driver", finding + " (its driver is not WinUSB)", kBindWinUsb);
    if (rc == LIBUSB_ERROR_ACCESS || rc == LIBUSB_ERROR_BUSY)
        return Check::Failed("driver", finding, "is another program holding it? close it");
    return Check::Failed("driver", finding, "replug the board and try again");
}

} // namespace

BoardListing UsbInspector::List() const
{
    const usb::SettingsReading reading = ReadSettings();
    if (!reading.Ok())
        return {.settingsError = reading.error};
    const usb::BoardSettings &settings = reading.settings;
    BoardListing listing{.usbId = settings.id.Text()};
    const usb::Bus bus;
    const std::vector<usb::FoundBoard> boards = bus.Find(settings.id);
    const usb::FoundBoard *chosen = usb::ChooseBoard(boards, settings.serial);
    for (const usb::FoundBoard &board : boards) {
        libusb_device_handle *handle = nullptr;
        const bool mayOpen = libusb_open(board.device.get(), &handle) == 0;
        if (mayOpen)
            libusb_close(handle);
        listing.boards.push_back({.usbId = listing.usbId,
                                  .port = board.PortPath(),
                                  .serial = board.serial,
                                  .product = board.product,
                                  .mayOpen = mayOpen,
                                  .chosen = &board == chosen});
    }
    return listing;
}

std::vector<Check> UsbInspector::Checks() const
{
    const usb::SettingsReading reading = ReadSettings();
    std::vector<Check> checks{SettingsCheck(reading)};
    if (!reading.Ok()) {
        for (const char *name : {"boards", "chosen", "driver"})
            checks.push_back(Check::Skipped(name, "needs the settings"));
        return checks;
    }
    const usb::BoardSettings &settings = reading.settings;
    const usb::Bus bus;
    const std::vector<usb::FoundBoard> boards = bus.Find(settings.id);
    const usb::FoundBoard *chosen = usb::ChooseBoard(boards, settings.serial);
    checks.push_back(BoardsCheck(boards, settings.id));
    checks.push_back(ChosenCheck(boards, chosen, settings.serial));
    checks.push_back(DriverCheck(chosen));
    return checks;
}

RuleTarget UsbInspector::UdevRule() const { return {.settingsError = "udev rules are for Linux"}; }

std::string UsbInspector::SystemPath(std::string_view path) const
{
    return place_.root + std::string(path);
}

} // namespace dacctl
