#include "Text.h"

#include "ByteText.h"
#include "Operations.h"

#include <cstdio>

namespace front {

std::string ByteLine(std::span<const std::uint8_t> bytes)
{
    std::string text = bytetext::FormatHexBytes(bytes);
    if (!text.empty())
        text.erase(0, 1); // no leading blank on a line of its own
    return text;
}

std::string Sentence(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

std::string TrimControlAndBlank(std::string_view text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string StatusText(std::uint32_t status) { return TrimControlAndBlank(SystemText(status)); }

std::string StatusLine(std::uint32_t status)
{
    return std::to_string(status) + ": " + StatusText(status);
}

std::string FailureText(const c6::Request &request, std::uint32_t status)
{
    return Label(request) + ": " + StatusLine(status);
}

std::string Printable(std::string_view text)
{
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", unsigned{byte});
        shown += hex;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += text[i++];
            continue;
        }
        // A well-formed UTF-8 sequence of 2 to 4 bytes, C1 controls
        // (U+0080 to U+009F) excepted, is shown as it is.
        const std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                                  : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const bool c1 = byte == 0xC2 && second < 0xA0;
            const bool overlongOrSurrogate =
                (byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F) ||
                (byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second > 0x8F);
            whole = !c1 && !overlongOrSurrogate;
        }
        if (whole) {
            shown.append(text.substr(i, length));
            i += length;
        } else {
            escape(byte);
            ++i;
        }
    }
    return shown;
}

} // namespace front
