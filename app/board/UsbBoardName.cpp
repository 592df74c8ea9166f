// The real board's name: the USB library's own settings and discovery
// (usb_boards), so that the title names the very board the library uses.
#include "BoardName.h"

#include "Text.h"
#include "UsbDiscovery.h"

#include <libusb.h>

std::string BoardKind() { return "the board attached over USB"; }

std::string BoardName()
{
    const usb::SettingsReading reading =
        usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
    if (!reading.Ok())
        return "USB board (" + front::Printable(reading.error) + ")";
    const usb::BoardSettings &settings = reading.settings;
    std::string name = "USB board " + settings.id.Text();
    libusb_context *context = nullptr;
    if (libusb_init(&context) < 0)
        return name + " (the USB bus cannot be read)";
    std::string found;
    {
        const auto boards = usb::FindBoards(context, settings.id);
        if (const usb::FoundBoard *board = usb::ChooseBoard(boards, settings.serial))
            found = board->serial.empty() ? ", no serial number"
                                          : ", serial " + front::Printable(board->serial);
        else
            found = settings.serial.empty()
                        ? " (none attached)"
                        : ", serial " + front::Printable(settings.serial) + " (not attached)";
    } // the boards found hold references to the context's devices
    libusb_exit(context);
    return name + found;
}
