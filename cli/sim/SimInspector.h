// dacctl-sim's view of its board: one simulated board, always there and
// always open to its user, that reads no board settings. The udev rule it
// prints is the real board's, for the IDs the USB library is built with.
#pragma once

#include "BoardInspector.h"

namespace dacctl {

class SimInspector : public Inspector {
public:
    BoardListing List() const override;
    std::vector<Check> Checks() const override;
    RuleTarget UdevRule() const override;
};

} // namespace dacctl
