// The system's text for a status on Windows: statuses are Windows error
// codes, and the system's message table has their words, in the user's
// language, asked for as UTF-16 and handed on as UTF-8.
#include "Text.h"

#include <windows.h>

#include <memory>

namespace front {
namespace {

struct LocalFreer {
    void operator()(wchar_t *text) const { LocalFree(text); }
};

std::string Utf8(const wchar_t *text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

} // namespace

std::string SystemText(std::uint32_t status)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, status, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
    if (length == 0 || buffer == nullptr)
        return "Unknown error " + std::to_string(status);
    // The closing line break stays: StatusText trims it by the same rule as
    // on every other system.
    return Utf8(buffer, static_cast<int>(length));
}

} // namespace front
