#include "SimInspector.h"

#include "BoardStatus.h"
#include "BoardStore.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>

namespace dacctl {
namespace {

// Why the board's name is no board name, or empty when it is one.
std::string NameError(const std::string &name)
{
    if (sim::IsBoardName(name))
        return {};
    return "DACBENCH_SIM_BOARD '" + name + "' is no board name: one is 1 to " +
           std::to_string(sim::kMaxBoardNameLength) + " letters, digits, - and _";
}

} // namespace

BoardListing SimInspector::List() const
{
    const std::string name = sim::BoardName();
    if (std::string error = NameError(name); !error.empty())
        return {.settingsError = std::move(error)};
    return {.boards = {{.node = sim::BoardPath(name),
                        .serial = name,
                        .product = "simulated board",
                        .mayOpen = true,
                        .chosen = true}}};
}

std::vector<Check> SimInspector::Checks() const
{
    const std::string name = sim::BoardName();
    if (std::string error = NameError(name); !error.empty())
        return {Check::Failed("settings", std::move(error),
                              "set DACBENCH_SIM_BOARD to a board name, or unset it for the "
                              "board named default; until then every request fails with " +
                                  front::StatusLine(c6::status::kInvalid)),
                Check::Skipped("boards", "needs the settings")};
    const char *variable = std::getenv("DACBENCH_SIM_BOARD");
    const bool named = variable != nullptr && *variable != '\0';
    return {
        Check::Passed("settings", (named ? "DACBENCH_SIM_BOARD: the board named " + name
                                         : "the board named default (no DACBENCH_SIM_BOARD)") +
                                      "; no USB ID, serial number or timeout"),
        Check::Passed("boards", "the simulated board in " + sim::BoardPath(name) +
                                    ", shared by every program of this user that drives it"),
    };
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

} // namespace dacctl
