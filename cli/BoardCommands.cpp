/*
 * Carries out three dacctl commands: listing the attached boards, checking whether the board can
 * be used, and writing a udev rule for it. The Make functions turn parsed arguments into an Action
 * whose local function later runs with a Session; a bad group name is thrown as InputError before
 * that. At run time each command gets its facts from the session's inspector, writes its result to
 * the session's stream and returns the exit code. The listing and the checks share the JSON
 * helpers, one record per line, while the rule is plain text that can be piped straight into a
 * rules file.
 */
#include "BoardCommands.h"

#include "BoardInspector.h"
#include "BoardStatus.h"
#include "C6Requests.h"
#include "Dacctl.h"
#include "Runtime.h"
#include "Session.h"
#include "Text.h"
#include "UdevRuleTemplates.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <regex>

namespace dacbench::cli {
namespace {

using Json = nlohmann::ordered_json;

// One JSON Lines record. Text from outside (a board's strings) may not be
// UTF-8: such bytes become U+FFFD rather than an exception.
void WriteRecord(std::ostream &out, const Json &record)
{
    out << record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

Json TextOrNull(const std::string &text) { return text.empty() ? Json(nullptr) : Json(text); }

// How many characters a terminal shows for UTF-8 text.
std::size_t Width(std::string_view text)
{
    // Counts the bytes that start a character and skips UTF-8 continuation bytes (binary
    // 10xxxxxx): the two bytes C3 A9 count as one, since A9 & C0 is 80.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// ---- list -------------------------------------------------------------------

// The boards as a table, the one in use marked with *.
void PrintTable(std::ostream &out, const std::vector<ListedBoard> &boards)
{
    const auto dash = [](const std::string &text) {
        return text.empty() ? "-" : frontend::Printable(text);
    };
    // Row 0 is the heading, so board n stands in row n + 1, and the widths below allow for the
    // headings too.
    std::vector<std::array<std::string, 5>> rows{{"PORT", "SERIAL", "ACCESS", "NODE", "PRODUCT"}};
    for (const ListedBoard &b : boards)
        rows.push_back({dash(b.port), dash(b.serial), b.mayOpen ? "yes" : "no", dash(b.node),
                        dash(b.product)});
    std::array<std::size_t, 5> widths{};
    for (const auto &row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The test of r comes first, so the heading row never reads boards[-1].
        std::string line = r > 0 && boards[r - 1].chosen ? "* " : "  ";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            line += rows[r][i];
            // The last column gets no padding, so lines don't end in filler blanks. The
            // subtraction can't wrap, as widths[i] is the largest width in its column: "PORT" in a
            // column 7 wide gets 7 - 4 + 2 = 5 blanks.
            if (i + 1 < rows[r].size())
                line += std::string(widths[i] - Width(rows[r][i]) + 2, ' ');
        }
        out << line << '\n';
    }
}

int List(Session &session)
{
    const BoardListing listing = session.program().inspector.List();
    if (!listing.settingsError.empty())
        return session.Refuse("list: " + listing.settingsError);
    std::ostream &out = session.out();
    if (session.settings().json) {
        // With no boards this writes nothing at all: a reader of the records sees zero lines, not
        // a sentence. Either way an empty list still counts as success.
        for (const ListedBoard &b : listing.boards)
            WriteRecord(out, {{"usb_id", TextOrNull(b.usbId)},
                              {"port", TextOrNull(b.port)},
                              {"node", TextOrNull(b.node)},
                              {"serial", TextOrNull(b.serial)},
                              {"product", TextOrNull(b.product)},
                              {"may_open", b.mayOpen},
                              {"chosen", b.chosen}});
    } else if (listing.boards.empty()) {
        out << "no board with USB ID " << listing.usbId << " is attached\n";
    } else {
        PrintTable(out, listing.boards);
    }
    return kSuccess;
}

// ---- doctor -----------------------------------------------------------------

// The last check, through the board library itself: what any request of
// dacbench's would get now.
Check RequestCheck(const Inspector &inspector)
{
    std::vector<std::uint8_t> received;
    const std::uint32_t status = c6::Send(c6::Request::StatusRead(0), &received);
    const std::string finding =
        "status read of channel 0: " + std::to_string(status) + ": " + frontend::StatusText(status);
    if (status != 0)
        return Check::Failed("test request", finding, inspector.RequestRemedy(status));
    return Check::Passed("test request",
                         finding + " (" + std::to_string(received.size()) + " bytes)");
}

const char *VerdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return "ok";
    case Verdict::Fail:
        return "fail";
    case Verdict::Skip:
        return "skip";
    }
    return "";
}

int Doctor(Session &session)
{
    std::ostream &out = session.out();
    const bool json = session.settings().json;
    std::vector<Check> checks = session.program().inspector.Checks();
    // Runs whatever the earlier checks found, so the report ends with a real request even after a
    // failure.
    checks.push_back(RequestCheck(session.program().inspector));
    bool failed = false;
    for (const Check &check : checks) {
        // One failure settles the exit code for the whole run; a skipped check doesn't count as
        // one.
        failed = failed || check.verdict == Verdict::Fail;
        if (json) {
            WriteRecord(out, {{"check", check.name},
                              {"result", VerdictWord(check.verdict)},
                              {"finding", check.finding},
                              {"remedy", TextOrNull(check.remedy)}});
            continue;
        }
        std::string word = check.verdict == Verdict::Fail ? "FAIL" : VerdictWord(check.verdict);
        // Pads the verdict to a six-character column: "ok" gains four blanks, "FAIL" and "skip"
        // two.
        word.resize(6, ' ');
        // A system's text may end its sentence ("The device is not
        // connected."): the remedy goes on after a semicolon, not a stop.
        std::string_view finding = check.finding;
        if (!check.remedy.empty() && finding.ends_with('.'))
            finding.remove_suffix(1);
        out << word << check.name << ": " << frontend::Printable(finding);
        if (!check.remedy.empty())
            out << "; to fix: " << frontend::Printable(check.remedy);
        out << '\n';
    }
    return failed ? kBoardFailure : kSuccess;
}

// ---- udev-rule --------------------------------------------------------------

// A group name as useradd and groupadd take it by default, so that it cannot
// carry rule syntax (quotes, commas) or udev's substitutions ($, %).
bool IsGroupName(const std::string &name)
{
    // regex_match must cover the whole name, so an empty name, a blank or a line break is refused.
    // That matters because RuleFile also puts the name into comment lines and shell commands. The
    // limit is 1 + 31 = 32 characters.
    static const std::regex kGroupName("[A-Za-z_][A-Za-z0-9_.-]{0,31}");
    return std::regex_match(name, kGroupName);
}

void Replace(std::string &text, std::string_view placeholder, const std::string &value)
{
    // The search resumes after the inserted value, so a value that contained the placeholder could
    // not make this loop forever.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::string Hex4(std::uint16_t id)
{
    // Four digits and the closing NUL; a 16-bit ID never needs more. 0x4b4 becomes "04b4".
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04x", unsigned{id});
    return digits;
}

// The rule file: a header that says what it does and where it goes, then the
// package's own rule line for these IDs.
std::string RuleFile(const RuleTarget &target, const std::string &group)
{
    const std::string ids = Hex4(target.vendor) + ":" + Hex4(target.product);
    std::string text;
    if (!target.note.empty()) {
        std::size_t at = 0;
        // Each line of the note needs its own "#", or udev would read it as a rule. "a\nb" gives
        // "# a", then "# b" from the line after the loop, then a bare "#".
        for (std::size_t end; (end = target.note.find('\n', at)) != std::string::npos; at = end + 1)
            text += "# " + target.note.substr(at, end - at) + "\n";
        text += "# " + target.note.substr(at) + "\n#\n";
    }
    if (group.empty()) {
        text += "# dacbench: lets the user logged in at this computer's seat open the DAC board,\n"
                "# USB ID " +
                ids +
                ", without root. logind gives the seat's user access to\n"
                "# devices tagged \"uaccess\"; the tag must be set before 73-seat-late.rules\n"
                "# applies it, hence the 60 in the file's name.\n";
    } else {
        text += "# dacbench: lets the members of the group " + group +
                " open the DAC board,\n"
                "# USB ID " +
                ids + ", without root, at a seat or not.\n";
    }
    text += "#\n"
            "# Save it as /etc/udev/rules.d/60-dacbench.rules, then have udev apply it:\n"
            "#\n"
            "#   dacctl udev-rule" +
            (group.empty() ? "" : " --group " + group) +
            " | sudo tee /etc/udev/rules.d/60-dacbench.rules\n"
            "#   sudo udevadm control --reload-rules\n"
            "#   sudo udevadm trigger --subsystem-match=usb\n";
    if (!group.empty())
        text += "#   sudo usermod -aG " + group + " \"$USER\"     (then log in again)\n";

    std::string rule = group.empty() ? rules::kUaccess : rules::kGroup;
    // Replace leaves the text alone where a placeholder is absent, so the same three calls serve
    // both rule templates.
    Replace(rule, "@DACBENCH_UDEV_VENDOR@", Hex4(target.vendor));
    Replace(rule, "@DACBENCH_UDEV_PRODUCT@", Hex4(target.product));
    Replace(rule, "@DACBENCH_UDEV_GROUP@", group);
    return text + rule + "\n";
}

} // namespace

Action MakeList(const Parsed &) { return {.local = List}; }

Action MakeDoctor(const Parsed &) { return {.local = Doctor}; }

Action MakeUdevRule(const Parsed &p)
{
    const std::string group(p.Text("--group").value_or(""));
    // Has is asked separately because an empty value looks like no option once in group: an
    // explicit empty --group is refused, not taken as the seat rule.
    if (p.Has("--group") && !IsGroupName(group))
        throw InputError(p.Where("--group"),
                         "'" + group +
                             "' is not a plain group name: a letter or _, then up to 31 "
                             "letters, digits, _, . or -");
    // The group is captured by copy, since the action runs after this function has returned.
    return {.local = [group](Session &session) {
        if constexpr (platform::kWindows)
            return session.Refuse("udev-rule: udev rules are for Linux; on Windows, bind the "
                                  "WinUSB driver to the board instead (dacctl doctor says how)");
        const RuleTarget target = session.program().inspector.UdevRule();
        if (!target.settingsError.empty())
            return session.Refuse("udev-rule: " + target.settingsError);
        // A missing group only earns a notice; the rule is still written.
        if (!group.empty() && platform::GroupExists(group) == false)
            session.Say("udev-rule: there is no group " + group +
                        " here yet: make it with groupadd before the rule can apply");
        session.out() << RuleFile(target, group);
        return kSuccess;
    }};
}

} // namespace dacbench::cli
