// The operating system's words for an error code.
#pragma once

#include <QString>

#include <cstdint>

/// The C library's text for an errno value, in the user's language
/// ("No such device" for ENODEV); on Windows, the system's text for a
/// Windows error code. Codes beyond what an errno can hold get
/// "Unknown error <code>", the code in unsigned decimal.
QString SystemMessageText(std::uint32_t code);
