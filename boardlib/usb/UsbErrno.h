// How a libusb error becomes the status the device library returns: an errno
// value, so that the status line shows the system's own words for it
// ("110: Connection timed out", "32: Broken pipe", ...).
#ifndef VELQUOR_USB_ERRNO_H
#define VELQUOR_USB_ERRNO_H

#include <libusb.h>

#include <cerrno>
#include <cstdint>

namespace usbboard {

// `libusbError` is a negative libusb_error code.
constexpr uint32_t ErrnoOf(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;       // the board did not answer in time
    case LIBUSB_ERROR_PIPE: return EPIPE;              // the board stalled the request
    case LIBUSB_ERROR_NO_DEVICE:                       // unplugged
    case LIBUSB_ERROR_NOT_FOUND: return ENODEV;        // no board attached
    case LIBUSB_ERROR_ACCESS: return EACCES;           // no permission on the device node
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;      // the board sent more than asked
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    default: return EIO;                               // LIBUSB_ERROR_IO and the rest
    }
}

} // namespace usbboard

#endif // VELQUOR_USB_ERRNO_H
