#include "SimInspector.h"

#include "BoardStatus.h"
#include "Runtime.h"
#include "Text.h"
#include "velquor-sim.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dacbench::cli {
namespace {

constexpr std::uint32_t kTheBoard = VELQUOR_BOARD_SELECTOR;

// A text the library gives (VelquorSimName, VelquorSimFile), or empty with
// `status` set when it gives none.
std::string Asked(std::uint32_t (*call)(std::uint32_t, char *, std::uint32_t *),
                  std::uint32_t &status)
{
    std::vector<char> text(VELQUOR_SIM_MAX_NAME_LENGTH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto size = static_cast<std::uint32_t>(text.size());
        status = call(kTheBoard, text.data(), &size);
        if (status == 0)
            return std::string(text.data(), size - 1);
        if (status != c6::status::kOverflow)
            break;
        text.resize(size);
    }
    return {};
}

std::string Name()
{
    std::uint32_t status = 0;
    return Asked(VelquorSimName, status);
}

// Why the board's name is no board name (the library's rule), or empty when
// it is one.
std::string NameError(const std::string &name)
{
    std::uint32_t selector = 0;
    if (VelquorSimSelector(name.c_str(), &selector) != c6::status::kInvalid)
        return {};
    return "DACBENCH_SIM_BOARD " + frontend::NoBoardName(name);
}

std::string FolderOf(const std::string &path)
{
    const std::size_t end = path.find_last_of(platform::kWindows ? "\\/" : "/");
    return end == std::string::npos ? path : path.substr(0, end);
}

// "process 4242 (python3, stopped)", as far as the system tells.
std::string Holder(std::uint32_t id)
{
    if (id == 0)
        return "a program that did not say which";
    const platform::ProcessInfo process = platform::ProcessOf(id);
    std::string text = "process " + std::to_string(id);
    if (!process.exists)
        return text + ", which has ended";
    text +=
        " (" + (process.name.empty() ? std::string("running") : frontend::Printable(process.name));
    return text + (process.stopped ? ", stopped)" : ")");
}

Check LockCheck(const VelquorSimLockState &lock)
{
    if (lock.held == 0)
        return Check::Passed("lock", "free");
    const std::string who = Holder(lock.holder);
    if (lock.held_ms < VELQUOR_SIM_LOCK_WAIT_MS)
        return Check::Passed("lock", "held by " + who + ", in the middle of a change");
    const platform::ProcessInfo process = platform::ProcessOf(lock.holder);
    std::string remedy;
    if (process.exists && process.stopped)
        remedy = "let it go on (kill -CONT " + std::to_string(lock.holder) + ") or end it; ";
    else if (process.exists)
        remedy = "end that program if it is stuck; ";
    else
        remedy = "the lock was copied with the board's file, or its holder's change never "
                 "ended; ";
    return Check::Failed("lock",
                         "held by " + who + " for " + std::to_string(lock.held_ms / 1000) +
                             " s: every change waits " + std::to_string(VELQUOR_SIM_LOCK_WAIT_MS) +
                             " ms, then fails with " + frontend::StatusLine(c6::status::kBusy),
                         remedy + "dacctl-sim power-cycle puts a fresh board in its place");
}

} // namespace

BoardListing SimInspector::List() const
{
    const std::string name = Name();
    if (std::string error = NameError(name); !error.empty())
        return {.settingsError = std::move(error)};
    std::uint32_t status = 0;
    return {.boards = {{.node = Asked(VelquorSimFile, status),
                        .serial = name,
                        .product = "simulated board",
                        .mayOpen = true,
                        .chosen = true}}};
}

std::vector<Check> SimInspector::Checks() const
{
    const std::string name = Name();
    if (std::string error = NameError(name); !error.empty())
        return {Check::Failed("settings", std::move(error),
                              "set DACBENCH_SIM_BOARD to a board name, or unset it for the "
                              "board named default; until then every request fails with " +
                                  frontend::StatusLine(c6::status::kInvalid)),
                Check::Skipped("boards", "needs the settings"),
                Check::Skipped("lock", "needs the board")};
    const auto variable = platform::Environment("DACBENCH_SIM_BOARD");
    const bool named = variable && !variable->empty();
    std::vector<Check> checks = {
        Check::Passed("settings", (named ? "DACBENCH_SIM_BOARD: the board named " + name
                                         : "the board named default (no DACBENCH_SIM_BOARD)") +
                                      "; no USB ID, serial number or timeout")};

    std::uint32_t status = 0;
    const std::string path = Asked(VelquorSimFile, status);
    VelquorSimLockState lock{};
    if (status == 0)
        status = VelquorSimLock(kTheBoard, &lock); // reaches the board, making it if need be
    if (status != 0) {
        checks.push_back(Check::Failed(
            "boards",
            "the simulated board in " + path +
                " cannot be reached: " + frontend::StatusLine(status),
            "the board is kept only in a folder and a plain file of this user's own, the folder "
            "closed to others, and never through a link: move away what stands at " +
                FolderOf(path) + " or in it; the board is made afresh at the next request"));
        checks.push_back(Check::Skipped("lock", "needs the board"));
        return checks;
    }
    checks.push_back(Check::Passed("boards", "the simulated board in " + path +
                                                 ", shared by every program of this user that "
                                                 "drives it"));
    checks.push_back(LockCheck(lock));
    return checks;
}

RuleTarget SimInspector::UdevRule() const
{
    char ids[10];
    std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned{VELQUOR_USB_VENDOR_ID},
                  unsigned{VELQUOR_USB_PRODUCT_ID});
    return {.vendor = VELQUOR_USB_VENDOR_ID,
            .product = VELQUOR_USB_PRODUCT_ID,
            .note = "dacctl-sim's simulated board needs no rule: this one is for the real board\n"
                    "with its built-in USB ID, " +
                    std::string(ids) +
                    ". For the IDs in effect (DACBENCH_BOARD,\n"
                    "board.conf), run dacctl udev-rule."};
}

std::string SimInspector::RequestRemedy(std::uint32_t status) const
{
    if (status == c6::status::kBusy)
        return "another program holds the board's lock (see the lock check above)";
    return "see the settings and boards checks above";
}

} // namespace dacbench::cli
