// dacctl's view of the real board: the USB library's own settings and
// discovery (usb_boards), so that list and doctor name the very board the
// library uses; then what decides whether this user may open it: the device
// node, the udev rules and logind's seats.
#pragma once

#include "BoardInspector.h"

#include "Runtime.h"

#include <cstdint>

#include <string>
#include <string_view>

namespace dacbench::cli {

/// Where a UsbInspector looks, and for whom.
struct UsbInspectorPlace {
    /// Where the system's files are (board.conf, the udev rules, logind's
    /// seats): "/" as installed; the tests' build reads them below its
    /// working folder ("").
    std::string root = "/";
    /// The user doctor answers for: root needs no udev rule and no seat.
    std::uint32_t effectiveUid = platform::EffectiveUserId();
};

class UsbInspector : public Inspector {
public:
    using Place = UsbInspectorPlace;

    explicit UsbInspector(Place place = {}) : place_(std::move(place)) {}

    BoardListing List() const override;
    std::vector<Check> Checks() const override;
    RuleTarget UdevRule() const override;
    std::string RequestRemedy(std::uint32_t status) const override;
    frontend::BoardLayoutSetting BoardLayout() const override;

private:
    std::string SystemPath(std::string_view path) const;

    Place place_;
};

} // namespace dacbench::cli
