/*
 * Finds out, on Linux, whether this user can open the board and why not, following the path that
 * access takes: settings, bus, device node, udev rule, logind seat. Checks ties the helpers
 * together: the rule's verdict tells SeatCheck whether a seat matters, and a node that opens turns
 * failures of both into skips. board.conf, the rules folders and the seat files are found through
 * SystemPath and so move with place_.root, while sysfs is read at its fixed place.
 * place_.effectiveUid decides whether root's shortcut applies; the name, group and seat tests ask
 * the running process. Settings are read afresh on each call that needs them.
 */
#include "UsbInspector.h"

#include "Files.h"

#include "BoardSettings.h"
#include "C6Requests.h"
#include "Text.h"
#include "UdevRules.h"
#include "UsbChecks.h"
#include "UsbDiscovery.h"

#include <grp.h>
#include <libusb.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace dacbench::cli {
namespace {

// Writes a mode as people type it, padded to four digits: 432 becomes "0660". RuleCheck calls it
// after ruling out -1, which would print as a long run of sevens.
std::string Octal(int mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

std::string Joined(const std::vector<std::string> &items, std::string_view separator = ", ")
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

// The USB/IP host controller a board hangs below, or empty. `usbip attach`
// gives a remote device a port of vhci_hcd's, the kernel's virtual host
// controller, a platform device (vhci_hcd.0, vhci_hcd.1, ...): the board's
// folder in sysfs lies below it (/sys/devices/platform/vhci_hcd.0/usb3/3-1),
// where a board plugged in here lies below a controller of this machine
// (/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2).
std::string UsbIpController(const usb::FoundBoard &board)
{
    // realpath needs a buffer of PATH_MAX bytes. The entries under /sys/bus/usb/devices are
    // symbolic links, so the controller shows up only in the resolved path.
    char resolved[PATH_MAX];
    const std::string link = "/sys/bus/usb/devices/" + board.PortPath();
    // A path that cannot be resolved gives the same answer as a local board: ChosenCheck then just
    // leaves out the USB/IP remark.
    if (realpath(link.c_str(), resolved) == nullptr)
        return {};
    for (const std::filesystem::path &part : std::filesystem::path(resolved)) {
        const std::string name = part.string();
        // Compares whole path components, with the dot required before an instance number, so a
        // folder whose name merely begins with vhci_hcd does not count.
        if (name == "vhci_hcd" || name.starts_with("vhci_hcd."))
            return name;
    }
    return {};
}

// ---- who this user is -------------------------------------------------------

std::string UserName()
{
    // getpwuid returns null for a user ID without an entry, as can happen in a container; the
    // number then stands in for the name. The result lies in static storage, so the name is copied
    // out at once.
    const passwd *user = getpwuid(getuid());
    return user ? user->pw_name : "uid " + std::to_string(getuid());
}

bool InGroup(gid_t group)
{
    // POSIX leaves open whether getgroups includes the effective group, so that one is tested on
    // its own.
    if (getegid() == group)
        return true;
    // Called with size 0, getgroups returns the count without writing anything. A failure (-1) is
    // clamped to 0 here and after the second call, and so ends as "not in the group". The list is
    // that of this process: a membership added since login does not show, which is why RuleCheck's
    // remedy says to log in again.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(n, 0)));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// ---- the checks -------------------------------------------------------------

const usbcheck::Words kWords = {
    .builtIn = "built-in (no DACBENCH_BOARD, no board.conf)",
    .otherIds = "lsusb",
};

Check NodeCheck(const usb::FoundBoard *chosen)
{
    if (chosen == nullptr)
        return Check::Skipped("device node", "no board chosen");
    // Really tries to open the board instead of reading permission bits, so it also notices a
    // board that is held by another program or has gone away.
    const int rc = chosen->TryOpen();
    if (rc == 0)
        return Check::Passed("device node",
                             chosen->DeviceNode() + " opens for reading and writing");
    const std::uint32_t status = usb::StatusOf(rc);
    const std::string finding = chosen->DeviceNode() +
                                " cannot be opened: " + std::to_string(status) + ": " +
                                frontend::StatusText(status);
    // StatusOf's result is compared with errno values here. Only a refused permission leads on to
    // the udev rule; the other causes would not be cured by one.
    if (status == EACCES)
        return Check::Failed("device node", finding + " (this user has no permission)",
                             "give yourself access with a udev rule: see the next checks, and "
                             "dacctl udev-rule prints one");
    if (status == ENODEV)
        return Check::Failed("device node", finding, "the board went away: replug it");
    return Check::Failed("device node", finding,
                         "is another program holding it? close it, or replug the board");
}

// How the rule for `id` gives this user the board, if it does: "uaccess", a
// group this user is in, or everyone.
struct RuleVerdict {
    Check check;
    bool byGroup = false; ///< access does not depend on the seat
};

// Goes from the widest grant to the narrowest and stops at the first that settles the matter: mode
// for everyone, group, uaccess in time, uaccess too late, a rule that grants nothing usable, no
// rule. The first two set byGroup, so that the seat check is skipped.
RuleVerdict RuleCheck(const udev::Grant &grant, usb::UsbId id,
                      const std::vector<std::string> &folders)
{
    const std::string name = "udev rule";
    const std::string install =
        "dacctl udev-rule prints a rule for these IDs and says where to put it";
    // Reading and writing are both needed: 0660 & 060 is 060 and passes, 0640 & 060 is 040 and
    // does not. The test for -1 must stay, because -1 has all bits set and would pass the mask.
    const bool groupMayUse = grant.mode >= 0 && (grant.mode & 060) == 060;
    // The same test for everyone else's bits: 0666 passes, 0664 leaves 04 and falls through to the
    // group.
    if (grant.mode >= 0 && (grant.mode & 06) == 06)
        return {Check::Passed(name, grant.modeRule + " gives USB ID " + id.Text() + " mode " +
                                        Octal(grant.mode) + ": every local user may use the board"),
                true};
    if (!grant.group.empty() && groupMayUse) {
        // getgrnam returns null for a group that does not exist; the finding and the remedy below
        // then differ, since the group must be created before anyone can join it.
        const group *g = getgrnam(grant.group.c_str());
        if (g != nullptr && InGroup(g->gr_gid))
            return {Check::Passed(name, grant.groupRule + " gives USB ID " + id.Text() +
                                            " to group " + grant.group + ", which you are in"),
                    true};
        // Missing the group is a failure only when no rule tags the board in time. Otherwise
        // control falls through to the uaccess case, where the seat decides.
        if (grant.uaccess.empty())
            return {Check::Failed(
                name,
                grant.groupRule + " gives USB ID " + id.Text() + " to group " + grant.group +
                    (g ? ", which you are not in" : ", which does not exist"),
                g ? "sudo usermod -aG " + grant.group + " " + UserName() + ", then log in again"
                  : "sudo groupadd " + grant.group + ", then add yourself to it")};
    }
    // byGroup stays false here: the tag alone gives nothing until logind finds the user active at
    // a seat, which SeatCheck looks into.
    if (!grant.uaccess.empty())
        return {Check::Passed(name, grant.uaccess + " tags USB ID " + id.Text() + " for uaccess")};
    if (!grant.lateUaccess.empty())
        return {Check::Failed(name,
                              grant.lateUaccess + " tags USB ID " + id.Text() +
                                  " for uaccess too late: its file sorts after " +
                                  std::string(udev::kSeatLateRules),
                              "rename the file to begin with 60-, then reload udev")};
    if (!grant.rules.empty())
        return {
            Check::Failed(name,
                          Joined(grant.rules) + " names USB ID " + id.Text() +
                              " but neither tags it for uaccess nor gives it to a group you are in",
                          install)};
    return {
        Check::Failed(name, "none in " + Joined(folders) + " names USB ID " + id.Text(), install)};
}

// The largest seat file read: logind's are a few hundred bytes.
constexpr std::size_t kMaxSeatFile = 64 * 1024;

// logind gives "uaccess" devices to the active user of each seat, as its
// seat files in /run/systemd/seats record (ACTIVE_UID=). They are read as
// the settings are: a regular file only, never blocking (a FIFO there
// cannot hang doctor), up to kMaxSeatFile.
Check SeatCheck(bool neededByRule, const std::filesystem::path &seats)
{
    const std::string name = "seat";
    if (!neededByRule)
        return Check::Skipped(name, "not needed: the udev rule does not depend on the seat");
    const std::string remedy = "log in at this computer's own screen and keyboard (not over "
                               "ssh), or use a group rule: dacctl udev-rule --group plugdev";
    std::error_code ec;
    // With an error code, a missing or unreadable path gives false instead of an exception. The
    // iterator below takes one too: if the folder cannot be opened, the loop has no entries and
    // the check fails at the end.
    if (!std::filesystem::is_directory(seats, ec))
        return Check::Failed(name,
                             "logind is not running (no " + seats.string() +
                                 "): uaccess gives the board to no one",
                             "use a group rule: dacctl udev-rule --group plugdev");
    std::vector<std::string> others;
    for (const auto &entry : std::filesystem::directory_iterator(seats, ec)) {
        const std::string seat = entry.path().filename().string();
        const platform::TextFile file = platform::ReadTextFile(entry.path().string(), kMaxSeatFile);
        // Walks the file line by line. In "A=1\nACTIVE_UID=7" the first line ends at 3 and the
        // next starts at 4; there find gives npos, which min turns into the size, 16, so a last
        // line without a newline is still read. Then `at` becomes 17 and the loop stops.
        for (std::size_t at = 0, end; at < file.text.size(); at = end + 1) {
            end = std::min(file.text.find('\n', at), file.text.size());
            const std::string_view line = std::string_view(file.text).substr(at, end - at);
            if (!line.starts_with("ACTIVE_UID="))
                continue;
            // 11 is the length of "ACTIVE_UID="; the two must change together.
            const std::string uid(line.substr(11));
            // The IDs are compared as whole text, so 100 does not match 1000. One seat is enough,
            // whoever holds the others.
            if (uid == std::to_string(getuid()))
                return Check::Passed(name,
                                     "you (" + UserName() + ") are the active user at " + seat);
            others.push_back(seat + " is uid " + uid + "'s");
        }
    }
    return Check::Failed(name,
                         "you (" + UserName() + ") are not the active user at any seat" +
                             (others.empty() ? " (no seat has one)" : " (" + Joined(others) + ")"),
                         remedy);
}

// The settings the USB library reads, from where this inspector reads the
// system's files.
usb::SettingsReading ReadSettings(const std::string &systemFile)
{
    return usb::ReadSettings(usb::SettingsSources::FromEnvironment(systemFile),
                             usb::BuiltInSettings());
}

} // namespace

std::string UsbInspector::SystemPath(std::string_view path) const
{
    // Plain joining, with no separator added: root must be empty or end in a slash, and `path`
    // must not begin with one. "/" gives "/etc/dacbench/board.conf", "" gives a path relative to
    // the working folder.
    return place_.root + std::string(path);
}

BoardListing UsbInspector::List() const
{
    return usbcheck::ListBoards(ReadSettings(SystemPath("etc/dacbench/board.conf")),
                                [](const usb::FoundBoard &board, ListedBoard &listed) {
                                    listed.node = board.DeviceNode();
                                    // access asks the kernel about the real user's permissions
                                    // without opening the node, so a board held by another program
                                    // still lists as openable; NodeCheck is the one that tries.
                                    listed.mayOpen = access(listed.node.c_str(), R_OK | W_OK) == 0;
                                });
}

// Whichever way it returns, the result holds six checks in the same order: settings, boards,
// chosen, device node, udev rule, seat. What cannot be judged is added as skipped, not left out.
std::vector<Check> UsbInspector::Checks() const
{
    const usb::SettingsReading reading = ReadSettings(SystemPath("etc/dacbench/board.conf"));
    const std::filesystem::path seats = SystemPath("run/systemd/seats");
    std::vector<Check> checks{usbcheck::SettingsCheck(reading, kWords)};
    // Declared out here because its verdict is needed again at the end, after the bus and the
    // boards have gone out of scope.
    Check node = Check::Skipped("device node", "needs the settings");
    if (reading.Ok()) {
        const usb::BoardSettings &settings = reading.settings;
        const usb::Bus bus;
        const std::vector<usb::FoundBoard> boards = bus.Find(settings.id);
        // Points into `boards` or is null, so it must not outlive this block; NodeCheck and
        // ChosenCheck handle the null.
        const usb::FoundBoard *chosen = usb::ChooseBoard(boards, settings.serial);
        checks.push_back(usbcheck::BoardsCheck(boards, settings.id, kWords));
        const std::string controller = chosen ? UsbIpController(*chosen) : "";
        checks.push_back(usbcheck::ChosenCheck(
            boards, chosen, settings.serial, kWords,
            controller.empty() ? ""
                               : "attached over USB/IP, through " + controller +
                                     " (usbip port says from where): its requests cross the "
                                     "network"));
        node = NodeCheck(chosen);
    } else {
        for (const char *name : {"boards", "chosen"})
            checks.push_back(Check::Skipped(name, "needs the settings"));
    }
    checks.push_back(node);

    // Root opens every device node: neither a rule nor a seat is why a
    // request of root's would fail.
    if (place_.effectiveUid == 0) {
        checks.push_back(
            Check::Skipped("udev rule", "not needed: root opens the device node without one"));
        checks.push_back(
            Check::Skipped("seat", "not needed: root opens the device node at any seat"));
        return checks;
    }
    // Without settings there are no IDs to look for in the rules. The seat can still be judged,
    // and is treated as needed because no rule is known that would make it unnecessary.
    if (!reading.Ok()) {
        checks.push_back(Check::Skipped("udev rule", "needs the settings"));
        checks.push_back(SeatCheck(true, seats));
        return checks;
    }
    std::vector<std::string> folders;
    // Keeps the order of kRulesFolders, which decides whose file wins when two folders hold one of
    // the same name.
    for (const char *folder : udev::kRulesFolders)
        folders.push_back(SystemPath(folder));
    const usb::UsbId id = reading.settings.id;
    const udev::Grant grant = udev::ReadRuleFolders(folders, id);
    RuleVerdict rule = RuleCheck(grant, id, folders);
    if (!grant.unread.empty()) // they may hold the rule that is missing
        rule.check.finding += "; not read: " + Joined(grant.unread, "; ");
    // The seat counts as needed unless the rule grants access by group or to everyone, so it is
    // also examined when no rule was found. Both checks are made before the loop adjusts either.
    for (Check check : {rule.check, SeatCheck(!rule.byGroup, seats)}) {
        // While the node opens for this user anyway (through a rule of
        // another kind, say), neither is why a request would fail.
        if (node.verdict == Verdict::Pass && check.verdict == Verdict::Fail) {
            // Only failures are softened; a pass stays as it is. The finding is kept for
            // information, but the remedy goes, as there is nothing to mend.
            check.verdict = Verdict::Skip;
            check.finding += " (not needed now: the device node opens for you)";
            check.remedy.clear();
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

frontend::BoardLayoutSetting UsbInspector::BoardLayout() const
{
    const usb::SettingsReading reading = ReadSettings(SystemPath("etc/dacbench/board.conf"));
    // Gives the source of the settings along with the layout file, so the caller can say where the
    // choice came from.
    return {.file = usb::StatusLayoutFile(reading), .settingsFile = reading.source};
}

RuleTarget UsbInspector::UdevRule() const
{
    const usb::SettingsReading reading = ReadSettings(SystemPath("etc/dacbench/board.conf"));
    // Without readable settings the caller gets the error and no IDs, so that it does not print a
    // rule for the wrong device.
    if (!reading.Ok())
        return {.settingsError = reading.error};
    return {.vendor = reading.settings.id.vendor, .product = reading.settings.id.product};
}

std::string UsbInspector::RequestRemedy(std::uint32_t status) const
{
    return usbcheck::RequestRemedy(status);
}

} // namespace dacbench::cli
