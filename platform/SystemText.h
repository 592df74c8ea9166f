// The system's own words for an error code, in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace dacbench::platform {

/// The operating system's text for a status as the board libraries return
/// it (an errno value; on Windows a Windows error code, asked of
/// FormatMessageW), in the user's language and in UTF-8, untrimmed: a
/// system's closing line break stays. "Unknown error <code>" when the
/// system has no text for it.
std::string SystemText(std::uint32_t status);

/// The C library's text for an errno value of its own calls (open, read,
/// write): the same as SystemText where statuses are errno values; on
/// Windows, where they are not, the C runtime's words.
std::string ErrnoText(int error);

/// The category of the statuses: std::generic_category for errno values,
/// std::system_category for Windows error codes.
const std::error_category &StatusCategory();

} // namespace dacbench::platform
