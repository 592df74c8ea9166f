// The system's words for a status where statuses are errno values: the C
// library's, turned into UTF-8 when the locale writes them otherwise.
#include "SystemText.h"

#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include <climits>
#include <cstring>

namespace dacbench::platform {
namespace {

// Text in the locale's character set as UTF-8 (as it is when the locale is
// UTF-8 or the C locale's ASCII); what cannot be converted is kept as it is.
std::string LocaleToUtf8(const char *text)
{
    const char *codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
        std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return text;
    const iconv_t convert = iconv_open("UTF-8", codeset);
    if (convert == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string in(text);
    std::string out(in.size() * 4 + 4, '\0');
    char *from = in.data();
    char *to = out.data();
    std::size_t left = in.size();
    std::size_t room = out.size();
    const bool converted = iconv(convert, &from, &left, &to, &room) != static_cast<std::size_t>(-1);
    iconv_close(convert);
    if (!converted)
        return text;
    out.resize(out.size() - room);
    return out;
}

} // namespace

std::string SystemText(std::uint32_t status)
{
    if (status > static_cast<std::uint32_t>(INT_MAX))
        return "Unknown error " + std::to_string(status);
    char buffer[256];
    // GNU strerror_r: returns either buffer or a static string, never fails.
    return LocaleToUtf8(strerror_r(static_cast<int>(status), buffer, sizeof buffer));
}

std::string ErrnoText(int error) { return SystemText(static_cast<std::uint32_t>(error)); }

const std::error_category &StatusCategory() { return std::generic_category(); }

} // namespace dacbench::platform
