// What the system's udev rules do with the board's device node, for
// `dacctl doctor`: whether a rule for the board's USB IDs tags it "uaccess"
// in time, or gives it to a group, and with which mode.
//
// This reads rules as udev applies them to a USB device, for the keys that
// decide access: SUBSYSTEM(S), the vendor and product IDs (ATTR, ATTRS or
// ENV{ID_VENDOR_ID} / ENV{ID_MODEL_ID}) with udev's patterns (* ? [] and |),
// TAG, GROUP and MODE. Other match keys are taken to match; a rule that does
// not name both IDs is not about the board and is passed over. It is a
// guide for people, not a second udev: the device node check says what
// really holds.
#pragma once

#include "BoardSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace dacbench::cli::udev {

/// Where udev reads rules from, earlier folders masking files of the same
/// name in later ones.
inline constexpr const char *kRulesFolders[] = {"etc/udev/rules.d", "run/udev/rules.d",
                                                "lib/udev/rules.d", "usr/lib/udev/rules.d"};

/// logind turns the "uaccess" tag into access in this file: a tag set by a
/// file that sorts after it comes too late.
inline constexpr std::string_view kSeatLateRules = "73-seat-late.rules";

/// What the rules give a board's device node. Places are "file:line".
struct Grant {
    std::vector<std::string> rules; ///< every rule that names the board's IDs
    std::string uaccess;            ///< the rule that tags it "uaccess" in time
    std::string lateUaccess;        ///< a rule that tags it too late
    std::string group;              ///< the group given it; empty: none
    std::string groupRule;
    int mode = -1; ///< the mode given it; -1: none (udev's default, 0600)
    std::string modeRule;
    bool groupFinal = false, modeFinal = false; ///< set with :=, which later rules cannot change
    std::vector<std::string> unread;            ///< "file: why" for rules files too large to read
};

/// The largest rules file read; a larger one is passed over (and named in
/// Grant::unread).
inline constexpr std::size_t kMaxRulesFile = 4 * 1024 * 1024;

/// Reads the rules of one file's `text` into `grant`, for a device with
/// these IDs. `file` names it in places; a file named after
/// kSeatLateRules is too late for "uaccess".
void ReadRules(std::string_view text, const std::string &file, usb::UsbId id, Grant &grant);

/// Every *.rules file in `folders` (each a path, in udev's order), in the
/// order udev applies them.
Grant ReadRuleFolders(const std::vector<std::string> &folders, usb::UsbId id);

} // namespace dacbench::cli::udev
