// libvelquor-sim.so: the device library's two calls on the simulated board.
#include "BoardCalls.h"
#include "SimBoard.h"

namespace sim {

SimBoard &TheBoard()
{
    static SimBoard board = SimBoard::Shared();
    return board;
}

} // namespace sim

extern "C" {

VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data)
{
    return boardlib::VendorWrite(sim::TheBoard(), selector, request, value, index, count, data);
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    return boardlib::VendorRead(sim::TheBoard(), selector, request, value, index, count, data);
}

} // extern "C"
