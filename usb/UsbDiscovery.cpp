#include "UsbDiscovery.h"

#include "BoardStatus.h"
#include "Files.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

namespace dacbench::usb {
namespace {

// USB 3 allows a chain of at most 7 hubs below the root.
constexpr int kMaxPortDepth = 7;
// A USB string descriptor holds at most 126 UTF-16 units: 378 bytes of UTF-8.
constexpr std::size_t kMaxStringBytes = 512;

// A string descriptor of the device: the system's copy where it keeps one
// any user may read (sysfs), else read from the device itself (Windows):
// empty when it has none, or when it cannot be opened (no WinUSB driver
// bound to it). Asking for it is a standard request, not one of the board's.
std::string DescriptorString(libusb_device *device, const std::string &portPath,
                             const char *attribute, std::uint8_t index)
{
    if (std::optional<std::string> kept = platform::SystemUsbString(portPath, attribute))
        return std::move(*kept);
    if (index == 0)
        return {};
    libusb_device_handle *handle = nullptr;
    if (libusb_open(device, &handle) != 0)
        return {};
    unsigned char text[kMaxStringBytes] = {};
    const int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    libusb_close(handle);
    return n > 0 ? std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(n))
                 : std::string();
}

} // namespace

void DeviceUnref::operator()(libusb_device *device) const { libusb_unref_device(device); }

Bus::Bus()
{
    if (libusb_init(&context_) < 0)
        context_ = nullptr;
}

Bus::~Bus()
{
    if (context_)
        libusb_exit(context_);
}

std::vector<FoundBoard> Bus::Find(UsbId id) const
{
    return context_ ? FindBoards(context_, id) : std::vector<FoundBoard>{};
}

std::string FoundBoard::PortPath() const
{
    if (ports.empty()) // a root hub
        return "usb" + std::to_string(bus);
    std::string path = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i)
        path += (i ? "." : "") + std::to_string(ports[i]);
    return path;
}

std::string FoundBoard::DeviceNode() const
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{bus}, unsigned{address});
    return node;
}

int FoundBoard::TryOpen() const
{
    libusb_device_handle *handle = nullptr;
    const int rc = libusb_open(device.get(), &handle);
    if (rc == 0)
        libusb_close(handle);
    return rc;
}

std::vector<FoundBoard> FindBoards(libusb_context *context, UsbId id)
{
    std::vector<FoundBoard> boards;
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 ||
            descriptor.idVendor != id.vendor || descriptor.idProduct != id.product)
            continue;
        FoundBoard board;
        board.bus = libusb_get_bus_number(list[i]);
        board.address = libusb_get_device_address(list[i]);
        std::uint8_t ports[kMaxPortDepth];
        const int depth = libusb_get_port_numbers(list[i], ports, kMaxPortDepth);
        board.ports.assign(ports, ports + std::max(depth, 0));
        board.serial =
            DescriptorString(list[i], board.PortPath(), "serial", descriptor.iSerialNumber);
        board.product = DescriptorString(list[i], board.PortPath(), "product", descriptor.iProduct);
        board.device.reset(libusb_ref_device(list[i]));
        boards.push_back(std::move(board));
    }
    if (list)
        libusb_free_device_list(list, 1);
    std::sort(boards.begin(), boards.end(), [](const FoundBoard &a, const FoundBoard &b) {
        return std::tie(a.bus, a.ports, a.address) < std::tie(b.bus, b.ports, b.address);
    });
    return boards;
}

const FoundBoard *ChooseBoard(const std::vector<FoundBoard> &boards, std::string_view serial)
{
    const auto chosen = serial.empty()
                            ? boards.begin()
                            : std::find_if(boards.begin(), boards.end(),
                                           [&](const FoundBoard &b) { return b.serial == serial; });
    return chosen == boards.end() ? nullptr : &*chosen;
}

std::uint32_t StatusOf(int libusbError)
{
    namespace status = c6::status;
    switch (libusbError) {
    case LIBUSB_ERROR_TIMEOUT:
        return status::kTimedOut; // the board did not answer in time
    case LIBUSB_ERROR_PIPE:
        return status::kStall;   // the board stalled the request
    case LIBUSB_ERROR_NO_DEVICE: // unplugged
    case LIBUSB_ERROR_NOT_FOUND:
        return status::kNoBoard; // no board attached
    case LIBUSB_ERROR_ACCESS:
        return status::kAccessDenied; // no permission on the device node
    case LIBUSB_ERROR_BUSY:
        return status::kBusy;
    case LIBUSB_ERROR_OVERFLOW:
        return status::kOverflow; // the board sent more than asked
    case LIBUSB_ERROR_INVALID_PARAM:
        return status::kInvalid;
    case LIBUSB_ERROR_NO_MEM:
        return status::kNoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED: // on Windows: no WinUSB driver bound to it
        return status::kNotSupported;
    default:
        return status::kIoError; // LIBUSB_ERROR_IO and the rest
    }
}

} // namespace dacbench::usb
