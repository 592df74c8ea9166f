// The real board over libusb-1.0.
//
// Which board, and the transfer timeout, are settled once, at the first
// request (BoardSettings.h: DACBENCH_BOARD, a board.conf, or the built-in
// IDs); a malformed setting makes every request fail with EINVAL before USB
// is touched. The board is the attached device with those IDs and the
// configured serial number, or without one the device with the lowest bus
// and port path (UsbDiscovery.h), so the same board answers on every run.
//
// The libusb context and the open handle are made on the first request and
// kept, so a request costs one transfer and no bus scan; when the board is
// unplugged both are dropped, and the next request looks for the board
// afresh by the same rule, so a replugged board works without restarting
// the tool.
//
// A request goes out at most once. It is sent again, on the board found
// afresh, only when its submission failed on a stale handle: then it never
// left the host. Once submitted, whatever happens to it is its answer.
//
// Calls come from the window's one thread, one at a time (velquor.h), and
// every transfer is synchronous on it: this library starts no thread and
// holds no lock. (libusb's Linux backend runs a udev monitor thread of its
// own while a context exists; it never calls into this library.)
#include "UsbBoard.h"
#include "UsbDiscovery.h"

#include "C6Protocol.h"
#include "Debug.h"

#include <libusb.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dacbench::usb {
namespace {

// bmRequestType: vendor request to the device, host to board or board to host.
constexpr std::uint8_t RequestType(unsigned direction)
{
    return static_cast<std::uint8_t>(direction | unsigned{LIBUSB_REQUEST_TYPE_VENDOR} |
                                     unsigned{LIBUSB_RECIPIENT_DEVICE});
}
constexpr std::uint8_t kVendorOut = RequestType(LIBUSB_ENDPOINT_OUT);
constexpr std::uint8_t kVendorIn = RequestType(LIBUSB_ENDPOINT_IN);
static_assert(kVendorOut == c6::kRequestTypeOut && kVendorIn == c6::kRequestTypeIn);
} // namespace

UsbBoard::UsbBoard(std::string systemSettingsFile)
    : systemSettingsFile_(std::move(systemSettingsFile))
{
}

UsbBoard::~UsbBoard() { Disconnect(); }

const SettingsReading &UsbBoard::Settings()
{
    if (!settings_) {
        settings_ =
            ReadSettings(SettingsSources::FromEnvironment(systemSettingsFile_), BuiltInSettings());
        platform::Debug([this] {
            const SettingsReading &r = *settings_;
            if (!r.Ok())
                return "settings: malformed, so no request goes out: " + r.error;
            const BoardSettings &s = r.settings;
            return "settings: from " + r.source + ": usb-id " + s.id.Text() +
                   (s.serial.empty() ? std::string(", any serial number")
                                     : ", serial number " + s.serial) +
                   ", timeout-ms " + std::to_string(s.timeoutMs);
        });
    }
    return *settings_;
}

namespace {

// A failed transfer's status, its libusb error named in the debug log.
std::uint32_t Failed(int rc, const char *transfer)
{
    platform::Debug([&] {
        return std::string("libusb: ") + transfer + ": " + libusb_error_name(rc) + " (" +
               libusb_strerror(rc) + ")";
    });
    return StatusOf(rc);
}

} // namespace

std::uint32_t UsbBoard::Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::span<const std::uint8_t> data)
{
    // libusb copies the data stage from the buffer; give it a valid address
    // even when there is none.
    unsigned char none = 0;
    unsigned char *buffer = data.empty() ? &none : const_cast<unsigned char *>(data.data());
    const int rc = Transfer(kVendorOut, request, value, index, buffer,
                            static_cast<std::uint16_t>(data.size()));
    return rc < 0 ? Failed(rc, "control out") : 0;
}

std::uint32_t UsbBoard::Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::span<std::uint8_t> buffer, std::uint32_t &received)
{
    unsigned char none = 0;
    const int rc =
        Transfer(kVendorIn, request, value, index, buffer.empty() ? &none : buffer.data(),
                 static_cast<std::uint16_t>(buffer.size()));
    if (rc < 0)
        return Failed(rc, "control in");
    received = static_cast<std::uint32_t>(rc);
    return 0;
}

// One control transfer: the bytes moved in the data stage, or a negative
// libusb_error.
int UsbBoard::Transfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, unsigned char *data, std::uint16_t length)
{
    // Until the settings are mended, no request goes anywhere: it could
    // reach another board than the one meant.
    if (!Settings().Ok())
        return LIBUSB_ERROR_INVALID_PARAM;
    const bool kept = handle_ != nullptr;
    if (!kept) {
        if (const int rc = Connect(); rc < 0)
            return rc;
    }
    bool sent = false;
    int rc = Submit(requestType, request, value, index, data, length, sent);
    if (rc == LIBUSB_ERROR_NO_DEVICE) {
        Disconnect();
        // A handle kept from an earlier request goes stale when the board is
        // unplugged, whether or not it is back by now. If the request never
        // left the host, look once more, so that the first request after a
        // replug already works.
        if (kept && !sent) {
            if (const int found = Connect(); found < 0)
                return found;
            rc = Submit(requestType, request, value, index, data, length, sent);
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

namespace {

void LIBUSB_CALL MarkCompleted(libusb_transfer *transfer)
{
    *static_cast<int *>(transfer->user_data) = 1;
}

int ErrorOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_TIMED_OUT:
        return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
        return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return LIBUSB_ERROR_OVERFLOW;
    default:
        return LIBUSB_ERROR_IO; // LIBUSB_TRANSFER_ERROR, CANCELLED
    }
}

} // namespace

// One control transfer, submitted and waited for on this thread: what
// libusb_control_transfer does, except that the caller learns whether the
// request was submitted at all (`sent`), which a failed transfer alone does
// not say.
int UsbBoard::Submit(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                     std::uint16_t index, unsigned char *data, std::uint16_t length, bool &sent)
{
    sent = false;
    std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + length);
    libusb_fill_control_setup(buffer.data(), requestType, request, value, index, length);
    const bool toHost = (requestType & LIBUSB_ENDPOINT_IN) != 0;
    if (!toHost)
        std::copy_n(data, length, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE);

    libusb_transfer *transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr)
        return LIBUSB_ERROR_NO_MEM;
    int completed = 0;
    libusb_fill_control_transfer(transfer, handle_, buffer.data(), MarkCompleted, &completed,
                                 settings_->settings.timeoutMs);
    if (const int rc = libusb_submit_transfer(transfer); rc < 0) {
        libusb_free_transfer(transfer);
        return rc;
    }
    sent = true;
    while (completed == 0) {
        const int rc = libusb_handle_events_completed(ctx_, &completed);
        // Should waiting fail, cancel the transfer and wait for libusb to
        // hand it back: its buffer must not be freed while in flight.
        if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED)
            libusb_cancel_transfer(transfer);
    }

    int rc = transfer->actual_length;
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED)
        rc = ErrorOf(transfer->status);
    else if (toHost)
        std::copy_n(libusb_control_transfer_get_data(transfer), rc, data);
    libusb_free_transfer(transfer);
    return rc;
}

// A fresh context (so the bus is scanned now, with or without a hotplug
// service on this system) and the chosen board, opened. On failure nothing
// is kept.
int UsbBoard::Connect()
{
    int rc = libusb_init(&ctx_);
    if (rc < 0) {
        ctx_ = nullptr;
        // No usbfs at all (a machine or container without USB): no board
        // can be attached.
        return rc == LIBUSB_ERROR_OTHER ? LIBUSB_ERROR_NOT_FOUND : rc;
    }
    rc = OpenChosenBoard();
    if (rc < 0)
        Disconnect();
    return rc;
}

// Only the chosen board is opened: should it refuse (EACCES without the udev
// rule, EBUSY, ...), that is the answer, rather than another board.
int UsbBoard::OpenChosenBoard()
{
    const BoardSettings &settings = settings_->settings;
    const std::vector<FoundBoard> boards = FindBoards(ctx_, settings.id);
    const FoundBoard *chosen = ChooseBoard(boards, settings.serial);
    platform::Debug([&] {
        std::string line =
            "boards: " + std::to_string(boards.size()) + " with usb-id " + settings.id.Text();
        for (const FoundBoard &board : boards)
            line += "; " + board.PortPath() + " (" + board.DeviceNode() + ", serial number " +
                    (board.serial.empty() ? std::string("none") : board.serial) + ")";
        return line;
    });
    platform::Debug([&] {
        if (chosen == nullptr)
            return std::string("chosen: none") +
                   (settings.serial.empty() ? "" : ": none has serial number " + settings.serial);
        const std::string why = !settings.serial.empty() ? "its serial number is " + settings.serial
                                : boards.size() == 1     ? "the only one"
                                                         : "the first on the bus (no serial number "
                                                           "set)";
        return "chosen: " + chosen->PortPath() + ", " + why;
    });
    if (chosen == nullptr)
        return LIBUSB_ERROR_NOT_FOUND;
    libusb_device_handle *handle = nullptr;
    const int rc = libusb_open(chosen->device.get(), &handle);
    if (rc == 0)
        handle_ = handle;
    return rc;
}

void UsbBoard::Disconnect()
{
    if (handle_)
        libusb_close(handle_);
    handle_ = nullptr;
    if (ctx_)
        libusb_exit(ctx_);
    ctx_ = nullptr;
}

} // namespace dacbench::usb
