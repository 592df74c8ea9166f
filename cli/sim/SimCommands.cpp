#include "SimCommands.h"

#include "Session.h"
#include "Text.h"
#include "velquor-sim.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace dacbench::cli {
namespace {

int PowerCycle(Session &session)
{
    const std::uint32_t status = VelquorSimPowerCycle(VELQUOR_BOARD_SELECTOR);
    if (session.settings().json) {
        const nlohmann::ordered_json record = {{"command", "power-cycle"},
                                               {"status", status},
                                               {"status_text", frontend::StatusText(status)}};
        session.out() << record.dump(-1, ' ', false,
                                     nlohmann::ordered_json::error_handler_t::replace)
                      << '\n';
    }
    return status == 0 ? kSuccess : session.Failed("power-cycle", status);
}

} // namespace

Command PowerCycleCommand()
{
    return {.name = "power-cycle",
            .summary = "put the simulated board back as it powers up, for every program using it",
            .make = [](const Parsed &) { return Action{.local = PowerCycle}; }};
}

} // namespace dacbench::cli
