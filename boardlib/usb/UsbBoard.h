// The real board over libusb-1.0: each request is one vendor control transfer
// with a timeout. The device library (UsbLibrary.cpp) puts one of these
// behind the C ABI.
#pragma once

#include "BoardSettings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct libusb_context;
struct libusb_device_handle;

namespace dacbench::usb {

class UsbBoard {
public:
    /// `systemSettingsFile`: the system's board.conf, read when neither
    /// DACBENCH_BOARD nor the user's file is there.
    explicit UsbBoard(std::string systemSettingsFile = kSystemSettingsFile);
    UsbBoard(const UsbBoard &) = delete;
    UsbBoard &operator=(const UsbBoard &) = delete;
    ~UsbBoard();

    /// One vendor write (bmRequestType 0x40). Returns 0 or a status of
    /// BoardStatus.h (errno values; Windows error codes on Windows): EINVAL
    /// while the settings are malformed, ENODEV with no board, EACCES when it
    /// may not be opened, EPIPE when it stalled, ETIMEDOUT when it did not
    /// answer in time, ...
    std::uint32_t Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<const std::uint8_t> data);

    /// One vendor read (bmRequestType 0xC0) of at most buffer.size() bytes;
    /// `received` is set to how many arrived.
    std::uint32_t Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<std::uint8_t> buffer, std::uint32_t &received);

private:
    const SettingsReading &Settings();
    int Transfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                 std::uint16_t index, unsigned char *data, std::uint16_t length);
    int Submit(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
               std::uint16_t index, unsigned char *data, std::uint16_t length, bool &sent);
    int Connect();
    int OpenChosenBoard();
    void Disconnect();

    std::string systemSettingsFile_;
    std::optional<SettingsReading> settings_; // read at the first request, then kept
    libusb_context *ctx_ = nullptr;
    libusb_device_handle *handle_ = nullptr;
};

/// The board behind this library's GenericVendorWrite/GenericVendorRead
/// (UsbLibrary.cpp): one connection for the life of the process.
UsbBoard &TheBoard();

} // namespace dacbench::usb
