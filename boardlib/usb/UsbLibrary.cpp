// The device library for the real board, over libusb-1.0.
//
// Selector 0xFFFFFFFD is the board: the first attached device with the
// board's vendor and product ID that opens. Each call is one vendor control
// transfer with a timeout. The libusb context and the open handle are made on
// the first request and kept, so a request costs one transfer and no bus scan;
// when the board is unplugged both are dropped, and the next request looks for
// the board afresh, so a replugged board works without restarting the tool.
//
// Calls come from the window's one thread, one at a time (velquor.h), and
// every transfer is synchronous on it: this library starts no thread, holds
// no lock and reads no environment variable. (libusb's Linux backend runs
// a udev monitor thread of its own while a context exists; it never calls
// into this library.)
#include "UsbErrno.h"
#include "velquor.h"

#include <libusb.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr uint32_t kBoardSelector = VELQUOR_BOARD_SELECTOR;
constexpr uint16_t kVendorId = VELQUOR_USB_VENDOR_ID;
constexpr uint16_t kProductId = VELQUOR_USB_PRODUCT_ID;
constexpr unsigned kTimeoutMs = VELQUOR_USB_TIMEOUT_MS;

// wLength is 16 bits: one control transfer carries at most this many bytes.
constexpr uint32_t kMaxTransferBytes = VELQUOR_MAX_TRANSFER_BYTES;

// bmRequestType: vendor request to the device, host to board or board to host.
constexpr uint8_t RequestType(unsigned direction)
{
    return static_cast<uint8_t>(direction | unsigned{LIBUSB_REQUEST_TYPE_VENDOR} |
                                unsigned{LIBUSB_RECIPIENT_DEVICE});
}
constexpr uint8_t kVendorOut = RequestType(LIBUSB_ENDPOINT_OUT);
constexpr uint8_t kVendorIn = RequestType(LIBUSB_ENDPOINT_IN);
static_assert(kVendorOut == 0x40 && kVendorIn == 0xC0);

// The one connection to the board: a libusb context and an open handle, made
// together and dropped together.
class BoardLink {
public:
    BoardLink() = default;
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;
    ~BoardLink() { Disconnect(); }

    // One control transfer: the bytes moved in the data stage, or a negative
    // libusb_error.
    int Transfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                 unsigned char *data, uint16_t length)
    {
        const bool kept = handle_ != nullptr;
        if (!kept) {
            if (const int rc = Connect(); rc < 0)
                return rc;
        }
        int rc = libusb_control_transfer(handle_, requestType, request, value, index, data,
                                         length, kTimeoutMs);
        if (rc == LIBUSB_ERROR_NO_DEVICE) {
            Disconnect();
            // A handle kept from an earlier request goes stale when the board
            // is unplugged, whether or not it is back by now. Look once more,
            // so that the first request after a replug already works.
            if (kept) {
                if (const int found = Connect(); found < 0)
                    return found;
                rc = libusb_control_transfer(handle_, requestType, request, value, index, data,
                                             length, kTimeoutMs);
                if (rc == LIBUSB_ERROR_NO_DEVICE)
                    Disconnect();
            }
        }
#ifdef VELQUOR_USB_OPEN_PER_REQUEST
        // Benchmark build only: the cost of finding and opening the board on
        // every request, to compare with the kept handle.
        Disconnect();
#endif
        return rc;
    }

private:
    // A fresh context (so the bus is scanned now, with or without a hotplug
    // service on this system) and the first matching board that opens. On
    // failure nothing is kept.
    int Connect()
    {
        int rc = libusb_init(&ctx_);
        if (rc < 0) {
            ctx_ = nullptr;
            // No usbfs at all (a machine or container without USB): no board
            // can be attached.
            return rc == LIBUSB_ERROR_OTHER ? LIBUSB_ERROR_NOT_FOUND : rc;
        }
        libusb_device **list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        rc = n < 0 ? static_cast<int>(n) : LIBUSB_ERROR_NOT_FOUND;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
                descriptor.idVendor != kVendorId || descriptor.idProduct != kProductId)
                continue;
            libusb_device_handle *handle = nullptr;
            const int opened = libusb_open(list[i], &handle);
            if (opened == 0) {
                handle_ = handle;
                rc = 0;
                break;
            }
            // Should no board open, the first one's reason is the answer
            // (EACCES without the udev rule, EBUSY, ...).
            if (rc == LIBUSB_ERROR_NOT_FOUND)
                rc = opened;
        }
        if (list)
            libusb_free_device_list(list, 1);
        if (rc < 0)
            Disconnect();
        return rc;
    }

    void Disconnect()
    {
        if (handle_)
            libusb_close(handle_);
        handle_ = nullptr;
        if (ctx_)
            libusb_exit(ctx_);
        ctx_ = nullptr;
    }

    libusb_context *ctx_ = nullptr;
    libusb_device_handle *handle_ = nullptr;
};

BoardLink &TheBoard()
{
    static BoardLink link;
    return link;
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
    // libusb copies `count` bytes from the buffer; give it a valid address
    // even when there is no data stage.
    unsigned char none = 0;
    unsigned char *buffer = count > 0 ? const_cast<unsigned char *>(data) : &none;
    const int rc = TheBoard().Transfer(kVendorOut, request, value, index, buffer,
                                       static_cast<uint16_t>(count));
    return rc < 0 ? usbboard::ErrnoOf(rc) : 0;
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    if (selector != kBoardSelector)
        return ENODEV;
    if (count == nullptr || *count > kMaxTransferBytes || (*count > 0 && data == nullptr))
        return EINVAL;
    unsigned char none = 0;
    unsigned char *buffer = *count > 0 ? data : &none;
    const int rc = TheBoard().Transfer(kVendorIn, request, value, index, buffer,
                                       static_cast<uint16_t>(*count));
    if (rc < 0)
        return usbboard::ErrnoOf(rc);
    if (static_cast<uint32_t>(rc) < *count)
        *count = static_cast<uint32_t>(rc);
    return 0;
}

} // extern "C"
