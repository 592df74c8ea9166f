// What dacctl knows about its board besides the answers to requests: which
// boards are attached (list), why the one in use might not answer (doctor),
// and which USB IDs a udev rule must name (udev-rule).
//
// Like the board library, this part differs between the builds: each
// program hands its own Inspector to dacbench::cli::Main in its Program
// (Dacctl.h): usb/UsbInspector over the USB library's own settings and
// discovery for dacctl, sim/SimInspector for dacctl-sim. The commands that
// show what they find are shared (BoardCommands.cpp).
#pragma once

#include "LayoutFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dacbench::cli {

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

    static Check Passed(std::string name, std::string finding)
    {
        return {.name = std::move(name), .verdict = Verdict::Pass, .finding = std::move(finding)};
    }
    static Check Failed(std::string name, std::string finding, std::string remedy)
    {
        return {.name = std::move(name),
                .verdict = Verdict::Fail,
                .finding = std::move(finding),
                .remedy = std::move(remedy)};
    }
    static Check Skipped(std::string name, std::string finding)
    {
        return {.name = std::move(name), .verdict = Verdict::Skip, .finding = std::move(finding)};
    }
};

/// The board a udev rule is for.
struct RuleTarget {
    std::string settingsError; ///< why the IDs cannot be known; then there is no rule
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string note; ///< lines for the rule's header about this build, or empty
};

class Inspector {
public:
    virtual ~Inspector() = default;

    /// The boards with the configured IDs, which of them the library uses,
    /// and whether this user may open each. Opens none of them.
    virtual BoardListing List() const = 0;

    /// doctor's checks, in order, up to the test request (which the shared
    /// part makes through the board library itself).
    virtual std::vector<Check> Checks() const = 0;

    /// The board whose IDs the udev rule names.
    virtual RuleTarget UdevRule() const = 0;

    /// What to do when doctor's test request fails with `status`, in this
    /// build's terms (a USB board is replugged; a simulated one is not).
    virtual std::string RequestRemedy(std::uint32_t status) const = 0;

    /// The status layout the board's settings name; none where the board
    /// has no settings (the simulated board).
    virtual frontend::BoardLayoutSetting BoardLayout() const { return {}; }
};

} // namespace dacbench::cli
