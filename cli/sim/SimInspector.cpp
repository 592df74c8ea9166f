// dacctl-sim's view of its board: one simulated board, always there and
// always open to its user, that reads no board settings. The udev rule it
// prints is the real board's, for the IDs the USB library would use.
#include "BoardInspector.h"

namespace dacctl::inspector {

BoardListing List()
{
    return {.boards = {{.product = "simulated board", .mayOpen = true, .chosen = true}}};
}

std::vector<Check> Checks()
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

usb::SettingsReading Settings()
{
    return usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
}

std::string RuleNote()
{
    return "dacctl-sim's simulated board needs no rule: this one is for the real board.";
}

} // namespace dacctl::inspector
