// The statuses the board libraries return besides 0, named by what went
// wrong rather than by number: the system's own error codes, so that people
// see the system's words for them. On Linux and other POSIX systems they are
// errno values ("32: Broken pipe" for a stall); on Windows they are Windows
// error codes ("31: A device attached to the system is not functioning."),
// as the board's own tool there showed them. The USB library maps libusb's
// errors onto these (usb::StatusOf), and the simulated board answers the same
// faults with the same ones.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace c6::status {

#if defined(_WIN32)
// Windows error codes (winerror.h), written out so that this header needs
// no <windows.h>.
inline constexpr std::uint32_t kStall = 31;        ///< ERROR_GEN_FAILURE: the board refused it
inline constexpr std::uint32_t kNoBoard = 1167;    ///< ERROR_DEVICE_NOT_CONNECTED
inline constexpr std::uint32_t kTimedOut = 121;    ///< ERROR_SEM_TIMEOUT: no answer in time
inline constexpr std::uint32_t kAccessDenied = 5;  ///< ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kInvalid = 87;      ///< ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kBusy = 170;        ///< ERROR_BUSY: another program holds it
inline constexpr std::uint32_t kOverflow = 234;    ///< ERROR_MORE_DATA: more than was asked
inline constexpr std::uint32_t kNoMemory = 8;      ///< ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kNotSupported = 50; ///< ERROR_NOT_SUPPORTED: no WinUSB bound
inline constexpr std::uint32_t kIoError = 1117;    ///< ERROR_IO_DEVICE: any other failure
#else
inline constexpr std::uint32_t kStall = EPIPE;
inline constexpr std::uint32_t kNoBoard = ENODEV;
inline constexpr std::uint32_t kTimedOut = ETIMEDOUT;
inline constexpr std::uint32_t kAccessDenied = EACCES;
inline constexpr std::uint32_t kInvalid = EINVAL;
inline constexpr std::uint32_t kBusy = EBUSY;
inline constexpr std::uint32_t kOverflow = EOVERFLOW;
inline constexpr std::uint32_t kNoMemory = ENOMEM;
inline constexpr std::uint32_t kNotSupported = EOPNOTSUPP;
inline constexpr std::uint32_t kIoError = EIO;
#endif

} // namespace c6::status
