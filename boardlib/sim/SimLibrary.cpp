// libvelquor-sim.so: the device library's two calls on the simulated board.
#include "BoardCalls.h"
#include "SimBoard.h"

namespace sim {

SimBoard &TheBoard()
{
    // Never destroyed: a thread may still be in a call as the process exits
    // (a Python daemon thread), and the board's page must stay mapped under
    // it; the system unmaps it with the process.
    static SimBoard &board = *new SimBoard(SimBoard::Shared());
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
