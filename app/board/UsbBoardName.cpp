// The real board's name: the USB library's own settings and discovery
// (usb_boards), so that the title names the very board the library uses.
#include "BoardName.h"

#include "Text.h"
#include "UsbDiscovery.h"

namespace dacbench::app {

std::string BoardKind() { return "the board attached over USB"; }

std::string BoardName()
{
    const usb::SettingsReading reading =
        usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
    // Unreadable settings leave no id to search for, so the error itself goes into the title, in
    // brackets.
    if (!reading.Ok())
        return "USB board (" + frontend::Printable(reading.error) + ")";
    const usb::BoardSettings &settings = reading.settings;
    std::string name = "USB board " + settings.id.Text();
    const usb::Bus bus;
    if (!bus.Readable())
        return name + " (the USB bus cannot be read)";
    const auto boards = bus.Find(settings.id);
    // The found board's own serial is shown here, not the one in the settings, which may be empty.
    if (const usb::FoundBoard *board = usb::ChooseBoard(boards, settings.serial))
        return name + (board->serial.empty() ? ", no serial number"
                                             : ", serial " + frontend::Printable(board->serial));
    // With no board chosen, a serial from the settings is still named: 0042 gives "USB board
    // 1209:0001, serial 0042 (not attached)".
    return name + (settings.serial.empty()
                       ? " (none attached)"
                       : ", serial " + frontend::Printable(settings.serial) + " (not attached)");
}

frontend::BoardLayoutSetting BoardLayout()
{
    const usb::SettingsReading reading =
        usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
    // The reading is passed on whole, failed or not, so StatusLayoutFile decides what a failed one
    // yields.
    return {.file = usb::StatusLayoutFile(reading), .settingsFile = reading.source};
}

} // namespace dacbench::app
