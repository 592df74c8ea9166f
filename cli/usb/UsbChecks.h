// The real board's listing and doctor's first three checks, the same on
// every system: the settings, the boards with their IDs on the bus, and the
// one the library chooses. Each system's inspector gives them its own words for
// where settings live and where a user sees a board's IDs.
#pragma once

#include "BoardInspector.h"
#include "BoardSettings.h"
#include "UsbDiscovery.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::cli::usbcheck {

/// What differs between the systems' doctors.
struct Words {
    std::string_view builtIn;  ///< the built-in IDs' source: "built-in (no DACBENCH_BOARD, ...)"
    std::string_view otherIds; ///< where a user sees the board's IDs: "lsusb", "Device Manager"
    std::string_view serials;  ///< when a board shows no serial number, or empty
};

/// The boards `reading`'s settings name on the bus, the one the library
/// chooses marked (the settings' error when they cannot be read). `access`
/// fills in what the system knows of whether this user may open a board:
/// its device node and the node's permissions, or the driver bound to it.
BoardListing ListBoards(const usb::SettingsReading &reading,
                        const std::function<void(const usb::FoundBoard &, ListedBoard &)> &access);

/// A board as doctor names it: "1-2.3 (serial A7)".
std::string Described(const usb::FoundBoard &board);

Check SettingsCheck(const usb::SettingsReading &reading, const Words &words);

Check BoardsCheck(const std::vector<usb::FoundBoard> &boards, usb::UsbId id, const Words &words);

/// `how` says more of how the chosen board is attached (USB/IP), or is empty.
Check ChosenCheck(const std::vector<usb::FoundBoard> &boards, const usb::FoundBoard *chosen,
                  const std::string &serial, const Words &words, const std::string &how = {});

/// What to do when doctor's test request fails with `status` on the real
/// board.
std::string RequestRemedy(std::uint32_t status);

} // namespace dacbench::cli::usbcheck
