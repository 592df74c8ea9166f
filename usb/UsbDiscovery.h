// Finding the board on the bus: every attached device with the configured
// IDs, where it sits, its serial number and product string, and which one
// the library uses. Shared by the USB library and dacctl's list and doctor,
// so that both give the same answer.
//
// Serial number and product string come from sysfs
// (/sys/bus/usb/devices/<bus>-<port>[.<port>...]/serial and /product),
// readable by every user: listing the boards opens none of them and sends
// no request to any. On Windows they come from the board's own string
// descriptors, read only where WinUSB lets the board be opened.
#pragma once

#include "BoardSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct libusb_context;
struct libusb_device;

namespace dacbench::usb {

struct DeviceUnref {
    void operator()(libusb_device *device) const;
};
/// A reference to a libusb device, released with its owner.
using DeviceRef = std::unique_ptr<libusb_device, DeviceUnref>;

/// One attached device with the configured IDs.
struct FoundBoard {
    std::uint8_t bus = 0;
    std::vector<std::uint8_t> ports; ///< port numbers from the root hub down
    std::uint8_t address = 0;
    std::string serial;  ///< the board's serial number; empty when it has none
    std::string product; ///< the board's product string; empty when it has none
    DeviceRef device;

    /// Bus and port path as the kernel names the device: "1-2.3".
    std::string PortPath() const;
    /// Its usbfs device node: "/dev/bus/usb/001/004".
    std::string DeviceNode() const;
    /// Opens it as the board library does and closes it at once, sending
    /// nothing: 0, or libusb's error.
    int TryOpen() const;
};

/// Every device with these IDs on `context`'s bus, lowest bus and port path
/// first (numerically: 1-2.1 before 1-10). Empty when there are none or the
/// bus cannot be listed.
std::vector<FoundBoard> FindBoards(libusb_context *context, UsbId id);

/// A libusb context for a look at the bus: list and doctor, the window's
/// name for the board. The boards Find gives hold references to its devices:
/// they must go before it does.
class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    /// False when the bus cannot be read (no usbfs here: no board can be
    /// attached); Find then finds none.
    bool Readable() const { return context_ != nullptr; }
    std::vector<FoundBoard> Find(UsbId id) const;

private:
    libusb_context *context_ = nullptr;
};

/// The board the library uses among `boards` (as FindBoards orders them):
/// the one with `serial` when it is set, otherwise the first, so the same
/// board on every run whatever order the system found them in. Null when
/// there is none.
const FoundBoard *ChooseBoard(const std::vector<FoundBoard> &boards, std::string_view serial);

/// A libusb error as the status the device library returns: the system's own
/// error code (BoardStatus.h), so that people see the system's words for it
/// ("110: Connection timed out", "13: Permission denied", ... on Linux;
/// "121: The semaphore timeout period has expired.", ... on Windows).
std::uint32_t StatusOf(int libusbError);

} // namespace dacbench::usb
