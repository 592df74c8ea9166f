// dacctl-sim's view of its board: the simulated board that DACBENCH_SIM_BOARD
// names, shared by every program of the user, the file it lives in and who
// holds its lock, each asked of the board's library (velquor-sim.h), which
// alone owns the board's file. It reads no USB settings. The udev rule it
// prints is the real board's, for the IDs the USB library is built with.
#pragma once

#include "BoardInspector.h"

namespace dacbench::cli {

class SimInspector : public Inspector {
public:
    /// The board by its name (as its serial number) and the file it lives
    /// in (as its node); a name that is no board name is the settings error.
    BoardListing List() const override;
    std::vector<Check> Checks() const override;
    RuleTarget UdevRule() const override;
    std::string RequestRemedy(std::uint32_t status) const override;
};

} // namespace dacbench::cli
