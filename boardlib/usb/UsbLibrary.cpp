// The device library for the real board, over libusb-1.0: selector
// 0xFFFFFFFD is the first attached device with the board's vendor and product
// ID; each call is one vendor control transfer with a timeout.
#include "velquor.h"

#include <libusb.h>

#include <cerrno>

namespace {

constexpr uint32_t kBoardSelector = 0xFFFFFFFDu;
constexpr unsigned kTimeoutMs = 1000;
constexpr uint32_t kMaxTransferBytes = 0xFFFF;

uint32_t ErrnoOf(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return ENODEV;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    default: return EIO;
    }
}

int Transfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
             unsigned char *data, uint16_t length)
{
    libusb_context *ctx = nullptr;
    if (int rc = libusb_init(&ctx); rc != 0)
        return rc;
    libusb_device_handle *h =
        libusb_open_device_with_vid_pid(ctx, VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);
    int rc = LIBUSB_ERROR_NO_DEVICE;
    if (h) {
        rc = libusb_control_transfer(h, requestType, request, value, index, data, length,
                                     kTimeoutMs);
        libusb_close(h);
    }
    libusb_exit(ctx);
    return rc;
}

} // namespace

extern "C" {

VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data)
{
    if (selector != kBoardSelector)
        return ENODEV;
    if (count > kMaxTransferBytes || (count > 0 && data == nullptr))
        return EINVAL;
    const int rc = Transfer(LIBUSB_ENDPOINT_OUT | LIBUSB_REQUEST_TYPE_VENDOR |
                                LIBUSB_RECIPIENT_DEVICE,
                            request, value, index, const_cast<unsigned char *>(data),
                            static_cast<uint16_t>(count));
    return rc < 0 ? ErrnoOf(rc) : 0;
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    if (selector != kBoardSelector)
        return ENODEV;
    if (count == nullptr || *count > kMaxTransferBytes || (*count > 0 && data == nullptr))
        return EINVAL;
    const int rc = Transfer(LIBUSB_ENDPOINT_IN | LIBUSB_REQUEST_TYPE_VENDOR |
                                LIBUSB_RECIPIENT_DEVICE,
                            request, value, index, data, static_cast<uint16_t>(*count));
    if (rc < 0)
        return ErrnoOf(rc);
    *count = static_cast<uint32_t>(rc) <= *count ? static_cast<uint32_t>(rc) : *count;
    return 0;
}

} // extern "C"
