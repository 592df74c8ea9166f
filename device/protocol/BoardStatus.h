// The statuses the board libraries return besides 0, named by what went
// wrong rather than by number: the system's own error codes, so that people
// see the system's words for them. On Linux and other POSIX systems they are
// errno values ("32: Broken pipe" for a stall); on Windows they are Windows
// error codes ("31: A device attached to the system is not functioning."),
// as the board's own tool there showed them. The USB library maps libusb's
// errors onto these (dacbench::usb::StatusOf), and the simulated board answers the same
// faults with the same ones.
//
// One table holds each fault's code on both systems; a capture's usbmon
// status (LinuxErrno) is read from it too.
#pragma once

#include "System.h"

#include <array>
#include <cstdint>

namespace c6::status {

/// A fault and its code on each system: Linux's errno value (the one usbmon
/// captures carry) and the Windows error code (winerror.h), written out so
/// that this header needs neither <cerrno> nor <windows.h>.
struct Fault {
    std::uint32_t linuxErrno;
    std::uint32_t windowsCode;
    /// The code on the system this build is for.
    constexpr std::uint32_t Code() const
    {
        return dacbench::platform::kWindows ? windowsCode : linuxErrno;
    }
};

inline constexpr Fault kStallFault{32, 31};        ///< EPIPE; ERROR_GEN_FAILURE
inline constexpr Fault kNoBoardFault{19, 1167};    ///< ENODEV; ERROR_DEVICE_NOT_CONNECTED
inline constexpr Fault kTimedOutFault{110, 121};   ///< ETIMEDOUT; ERROR_SEM_TIMEOUT
inline constexpr Fault kAccessDeniedFault{13, 5};  ///< EACCES; ERROR_ACCESS_DENIED
inline constexpr Fault kInvalidFault{22, 87};      ///< EINVAL; ERROR_INVALID_PARAMETER
inline constexpr Fault kBusyFault{16, 170};        ///< EBUSY; ERROR_BUSY
inline constexpr Fault kOverflowFault{75, 234};    ///< EOVERFLOW; ERROR_MORE_DATA
inline constexpr Fault kNoMemoryFault{12, 8};      ///< ENOMEM; ERROR_NOT_ENOUGH_MEMORY
inline constexpr Fault kNotSupportedFault{95, 50}; ///< EOPNOTSUPP; ERROR_NOT_SUPPORTED
inline constexpr Fault kIoErrorFault{5, 1117};     ///< EIO; ERROR_IO_DEVICE

inline constexpr std::uint32_t kStall = kStallFault.Code(); ///< the board refused it
inline constexpr std::uint32_t kNoBoard = kNoBoardFault.Code();
inline constexpr std::uint32_t kTimedOut = kTimedOutFault.Code(); ///< no answer in time
inline constexpr std::uint32_t kAccessDenied = kAccessDeniedFault.Code();
inline constexpr std::uint32_t kInvalid = kInvalidFault.Code();
inline constexpr std::uint32_t kBusy = kBusyFault.Code();         ///< another program holds it
inline constexpr std::uint32_t kOverflow = kOverflowFault.Code(); ///< more than was asked
inline constexpr std::uint32_t kNoMemory = kNoMemoryFault.Code();
inline constexpr std::uint32_t kNotSupported =
    kNotSupportedFault.Code();                                  ///< Windows: no WinUSB bound
inline constexpr std::uint32_t kIoError = kIoErrorFault.Code(); ///< any other failure

inline constexpr std::array kFaults = {
    kStallFault, kNoBoardFault,  kTimedOutFault, kAccessDeniedFault, kInvalidFault,
    kBusyFault,  kOverflowFault, kNoMemoryFault, kNotSupportedFault, kIoErrorFault};

/// A status as the errno of Linux's usbmon for the same fault: the status
/// itself where statuses are errno values; on Windows the table's errno
/// (Wireshark reads -32 as a stall, not ERROR_GEN_FAILURE), and EIO for a
/// code the table does not hold.
constexpr std::uint32_t LinuxErrno(std::uint32_t status)
{
    if (!dacbench::platform::kWindows || status == 0)
        return status;
    for (const Fault &fault : kFaults)
        if (fault.windowsCode == status)
            return fault.linuxErrno;
    return kIoErrorFault.linuxErrno;
}

} // namespace c6::status
