// libvelquor.so: the device library's two calls on the real board.
#include "BoardCalls.h"
#include "UsbBoard.h"

namespace dacbench::usb {

UsbBoard &TheBoard()
{
    // Never destroyed: a thread may still be in a call as the process exits
    // (a Python daemon thread), and libusb's context must stay alive under
    // it; the system closes the device with the process.
#ifdef VELQUOR_USB_TEST_SYSTEM_SETTINGS
    // The tests' build only: the system's board.conf at a path relative to
    // the test's working folder, so that each test can lay out its own.
    static UsbBoard &board = *new UsbBoard(VELQUOR_USB_TEST_SYSTEM_SETTINGS);
#else
    static UsbBoard &board = *new UsbBoard;
#endif
    return board;
}

} // namespace dacbench::usb

extern "C" {

VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data)
{
    return dacbench::boardlib::VendorWrite(dacbench::usb::TheBoard(), selector, request, value,
                                           index, count, data);
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    return dacbench::boardlib::VendorRead(dacbench::usb::TheBoard(), selector, request, value,
                                          index, count, data);
}

} // extern "C"
