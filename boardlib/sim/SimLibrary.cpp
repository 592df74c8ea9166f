// The simulated board behind the device library's C ABI: one board for the
// life of the process, as if it were plugged in when the tool started.
#include "SimLibrary.h"

#include "velquor.h"

namespace sim {

SimBoard &TheBoard()
{
    static SimBoard board;
    return board;
}

} // namespace sim

extern "C" {

VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data)
{
    return sim::TheBoard().Write(selector, request, value, index, count, data);
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    return sim::TheBoard().Read(selector, request, value, index, count, data);
}

} // extern "C"
