// What dacctl knows about its board besides the answers to requests: which
// boards are attached (list), why the one in use might not answer (doctor),
// and which USB IDs a udev rule must name (udev-rule).
//
// Like the board library, this part differs between the builds and is
// chosen at link time: each executable links one definition of these
// functions (cli/CMakeLists.txt), usb/UsbInspector.cpp over the USB
// library's own settings and discovery (usb_boards) for dacctl, and
// sim/SimInspector.cpp for dacctl-sim. The commands that show them are
// shared (BoardCommands.cpp).
#pragma once

#include "BoardSettings.h"

#include <string>
#include <vector>

namespace dacctl {

/// One attached board, as `list` shows it.
struct ListedBoard {
    std::string usbId;    ///< "1209:0001"; empty for the simulated board
    std::string port;     ///< bus and port path, "1-2.1"; empty for the simulated board
    std::string node;     ///< its device node; empty when it has none
    std::string serial;   ///< its serial number; empty when it has none
    std::string product;  ///< its product string; empty when it has none
    bool mayOpen = false; ///< whether this user may open it
    bool chosen = false;  ///< the board the board library uses
};

/// The boards `list` shows, or why there are none to look for.
struct BoardListing {
    std::string settingsError; ///< the settings' parse error; then no boards
    std::string usbId;         ///< the IDs looked for; empty for the simulated board
    std::vector<ListedBoard> boards;
};

/// How one of doctor's checks came out.
enum class Verdict {
    Pass,
    Fail,
    Skip, ///< does not apply here, or cannot be made after an earlier failure
};

/// One of doctor's checks: what it found and, when it failed, what to do.
struct Check {
    std::string name; ///< "settings", "boards", "chosen", "device node", "udev rule", "seat"
    Verdict verdict = Verdict::Skip;
    std::string finding;
    std::string remedy; ///< empty unless it failed
};

namespace inspector {

/// The boards with the configured IDs, which of them the library uses, and
/// whether this user may open each. Opens none of them.
BoardListing List();

/// doctor's checks, in order, up to the test request (which the shared part
/// makes through the board library itself).
std::vector<Check> Checks();

/// The settings whose IDs the udev rule names: those the USB library reads.
usb::SettingsReading Settings();

/// A line for the udev rule's header about this build, or empty.
std::string RuleNote();

} // namespace inspector
} // namespace dacctl
