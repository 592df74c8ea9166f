// A channel's status read in a layout, apart from the layouts themselves, so
// that what links only the layouts (Python's dacbench._core) needs no board
// library.
#include "StatusLayout.h"

#include "BoardSelector.h"

namespace dacbench::frontend {

c6::Request StatusRequest(const StatusLayout &layout, std::uint16_t channel)
{
    return c6::Request::StatusRead(channel, static_cast<std::uint16_t>(layout.size()));
}

StatusReading ReadStatus(const StatusLayout &layout, std::uint16_t channel, std::uint32_t selector)
{
    std::vector<std::uint8_t> received;
    StatusReading reading{.status =
                              c6::SendTo(selector, StatusRequest(layout, channel), &received)};
    if (reading.status == 0)
        reading.block = layout.Decode(std::move(received));
    return reading;
}

} // namespace dacbench::frontend
