#include "SimInspector.h"

#include <cstdio>

namespace dacctl {

BoardListing SimInspector::List() const
{
    return {.boards = {{.product = "simulated board", .mayOpen = true, .chosen = true}}};
}

std::vector<Check> SimInspector::Checks() const
{
    return {
        {.name = "settings",
         .verdict = Verdict::Skip,
         .finding = "not used: the simulated board needs no USB ID, serial number or timeout"},
        {.name = "boards",
         .verdict = Verdict::Pass,
         .finding = "the simulated board, shared by every program of this user that drives it"},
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
