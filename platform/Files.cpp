// What files are alike on every system.
#include "Files.h"

namespace dacbench::platform {

std::filesystem::path PathOf(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Utf8Of(std::wstring_view text)
{
    return Utf8Of(std::filesystem::path(std::wstring(text)));
}

} // namespace dacbench::platform
