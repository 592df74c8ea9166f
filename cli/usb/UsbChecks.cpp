/*
 * Turns the settings and the boards found on the bus into a listing, or into finished checks with
 * a finding and, on failure, a remedy. ListBoards does the whole job itself: it searches the bus,
 * lets the library choose, and hands the boards one by one to the caller's callback. The check
 * functions touch no bus: the caller finds and chooses once and passes the results along, so that
 * the checks speak of the same boards. Wording that differs between systems comes in through
 * Words, and nothing is kept between calls.
 */
#include "UsbChecks.h"

#include "BoardStatus.h"
#include "Text.h"

namespace dacbench::cli::usbcheck {
namespace {

std::string Joined(const std::vector<std::string> &items)
{
    std::string text;
    // The separator depends on the text so far, not on the position: an empty first item would
    // vanish without a comma. The callers here pass no empty items, since a missing serial number
    // becomes "none".
    for (const std::string &item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

BoardListing ListBoards(const usb::SettingsReading &reading,
                        const std::function<void(const usb::FoundBoard &, ListedBoard &)> &access)
{
    // Bad settings end the listing before the bus is searched: there is no ID to look for.
    if (!reading.Ok())
        return {.settingsError = reading.error};
    const usb::BoardSettings &settings = reading.settings;
    BoardListing listing{.usbId = settings.id.Text()};
    const usb::Bus bus;
    const std::vector<usb::FoundBoard> boards = bus.Find(settings.id);
    // Points into `boards`, or is null. The loop marks the chosen board by comparing addresses, so
    // it must walk the vector by reference; a copied element would not match.
    const usb::FoundBoard *chosen = usb::ChooseBoard(boards, settings.serial);
    for (const usb::FoundBoard &board : boards) {
        // This reference holds until the next emplace_back, which may move the records, so
        // `access` must fill the record in before the loop goes on.
        ListedBoard &listed = listing.boards.emplace_back(ListedBoard{.usbId = listing.usbId,
                                                                      .port = board.PortPath(),
                                                                      .serial = board.serial,
                                                                      .product = board.product,
                                                                      .chosen = &board == chosen});
        access(board, listed);
    }
    return listing;
}

std::string Described(const usb::FoundBoard &board)
{
    return board.PortPath() +
           (board.serial.empty() ? " (no serial number)" : " (serial " + board.serial + ")");
}

Check SettingsCheck(const usb::SettingsReading &reading, const Words &words)
{
    if (!reading.Ok())
        return Check::Failed("settings", reading.error,
                             "mend the setting, or remove it to use the built-in IDs; until then "
                             "every request fails with " +
                                 frontend::StatusLine(c6::status::kInvalid));
    const usb::BoardSettings &s = reading.settings;
    // The source is a file or variable to show as it stands, except for the plain word "built-in",
    // which gives way to the system's longer wording.
    const std::string source =
        reading.source == "built-in" ? std::string(words.builtIn) : reading.source;
    return Check::Passed("settings",
                         source + ": USB ID " + s.id.Text() + ", " +
                             (s.serial.empty() ? "any serial number" : "serial " + s.serial) +
                             ", timeout " + std::to_string(s.timeoutMs) + " ms");
}

Check BoardsCheck(const std::vector<usb::FoundBoard> &boards, usb::UsbId id, const Words &words)
{
    if (boards.empty())
        return Check::Failed("boards", "none with USB ID " + id.Text() + " is attached",
                             "attach the board; if " + std::string(words.otherIds) +
                                 " shows it with other IDs, name them in DACBENCH_BOARD or a "
                                 "board.conf");
    std::vector<std::string> found;
    for (const usb::FoundBoard &board : boards)
        found.push_back(Described(board));
    return Check::Passed("boards", std::to_string(boards.size()) + " with USB ID " + id.Text() +
                                       ": " + Joined(found));
}

Check ChosenCheck(const std::vector<usb::FoundBoard> &boards, const usb::FoundBoard *chosen,
                  const std::string &serial, const Words &words, const std::string &how)
{
    // BoardsCheck has already failed in this case; skipping here keeps one cause from showing as
    // two failures.
    if (boards.empty())
        return Check::Skipped("chosen", "no board to choose from");
    // Boards are attached but none was chosen, which the finding puts down to the configured
    // serial number. It lists the serials that are there, so that a typing error shows.
    if (chosen == nullptr) {
        std::vector<std::string> serials;
        for (const usb::FoundBoard &board : boards)
            serials.push_back(board.serial.empty() ? "none" : board.serial);
        return Check::Failed(
            "chosen", "no board has serial " + serial + " (theirs: " + Joined(serials) + ")",
            "set the serial number of the board you mean" +
                (words.serials.empty() ? "" : " (" + std::string(words.serials) + ")") +
                ", or remove it to use the board with the lowest port");
    }
    // A configured serial is given as the reason even when one board is attached. Without one, two
    // boards give "the lowest bus and port path of 2", with the hint on choosing another.
    std::string why = !serial.empty() ? "its serial number, as configured"
                      : boards.size() == 1
                          ? "the only one"
                          : "the lowest bus and port path of " + std::to_string(boards.size()) +
                                "; set a serial number to choose another";
    if (!how.empty())
        why += "; " + how;
    return Check::Passed("chosen", Described(*chosen) + ": " + why);
}

std::string RequestRemedy(std::uint32_t status)
{
    // The remedies that say "above" count on doctor printing its checks before the test request.
    // Access and driver faults differ by system: Linux points to the node, rule and seat checks,
    // Windows to the driver or another program.
    switch (status) {
    case c6::status::kInvalid:
        return "mend the settings (above)";
    case c6::status::kNoBoard:
        return "attach the board, or name its IDs (above)";
    case c6::status::kAccessDenied:
        return platform::kWindows
                   ? "is another program holding the board? close it, or replug the board"
                   : "see the device node, udev rule and seat checks above";
    case c6::status::kNotSupported:
        return platform::kWindows
                   ? "bind the WinUSB driver to the board (see the driver check above)"
                   : "replug the board and try again";
    case c6::status::kTimedOut:
        return "the board did not answer in time: replug it, or raise timeout-ms";
    case c6::status::kStall:
        return "the board refused the status read: does it run the board's own firmware?";
    default:
        return "replug the board and try again";
    }
}

} // namespace dacbench::cli::usbcheck
