// The system's words for a status on Windows: statuses are Windows error
// codes, and the system's message table has their words, in the user's
// language, asked for as UTF-16 and handed on as UTF-8.
#include "SystemText.h"

#include "Files.h"

#include <windows.h>

#include <memory>

namespace dacbench::platform {
namespace {

struct LocalFreer {
    void operator()(wchar_t *text) const { LocalFree(text); }
};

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
    // The closing line break stays: the callers trim it by the same rule as
    // on every other system.
    return Utf8Of(std::wstring_view(buffer, length));
}

std::string ErrnoText(int error) { return std::generic_category().message(error); }

const std::error_category &StatusCategory() { return std::system_category(); }

} // namespace dacbench::platform
