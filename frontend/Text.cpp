#include "Text.h"

#include "ByteText.h"
#include "Input.h"
#include "Operations.h"
#include "SystemText.h"
#include "velquor-sim.h"

#include <cstdio>

namespace dacbench::frontend {

std::string ByteLine(std::span<const std::uint8_t> bytes)
{
    std::string text = bytetext::FormatHexBytes(bytes);
    if (!text.empty())
        text.erase(0, 1); // no leading blank on a line of its own
    return text;
}

namespace {

// A number printed with a fixed count of decimals, less its trailing zeros and
// then its point if no decimal is left.
std::string WithoutTrailingZeros(std::string shown)
{
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

} // namespace

std::string TickRateText(std::uint16_t divisor)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", c6::TickRateHz(divisor));
    return WithoutTrailingZeros(text);
}

std::string TicksMsText(std::uint64_t ticks, std::uint16_t divisor)
{
    // The exact time is a whole number of hundred-thousandths of a
    // millisecond, rounded here (half up) to the decimals that give three
    // significant digits, and to none from 100 ms up.
    constexpr std::uint64_t kExact = c6::kDurationUnitsPerMs;
    const std::uint64_t exact = c6::TicksDuration(ticks, divisor);
    const int decimals = exact >= 100 * kExact   ? 0
                         : exact >= 10 * kExact  ? 1
                         : exact >= kExact       ? 2
                         : exact >= kExact / 10  ? 3
                         : exact >= kExact / 100 ? 4
                                                 : 5;
    std::uint64_t unit = 1;
    for (int i = decimals; i < 5; ++i)
        unit *= 10;
    const std::uint64_t rounded = (exact + unit / 2) / unit;
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%0*llu",
                  static_cast<unsigned long long>(rounded / scale), decimals,
                  static_cast<unsigned long long>(rounded % scale));
    return WithoutTrailingZeros(text);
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

std::string StatusText(std::uint32_t status)
{
    return TrimControlAndBlank(platform::SystemText(status));
}

std::string StatusLine(std::uint32_t status)
{
    return std::to_string(status) + ": " + StatusText(status);
}

std::string FailureText(const c6::Request &request, std::uint32_t status)
{
    std::string text = Label(request) + ": " + StatusLine(status);
    // The board decides (it is sent), but the likely reason is named.
    if (const auto channel = ChannelOf(request); channel && *channel >= c6::kChannelCount)
        text += " (the board has channels " + RangeText(c6::kChannelCount - 1) + ")";
    return text;
}

namespace {

// Format characters (Unicode's Cf: the bidirectional overrides and
// isolates, zero-width characters, the byte order mark, ...) and the line
// and paragraph separators: invisible, and able to reorder or break what a
// terminal shows around them.
bool IsFormatCharacter(char32_t c)
{
    static constexpr struct {
        char32_t first, last;
    } kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto &range : kRanges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

// The code point of a well-formed UTF-8 sequence of `length` bytes.
char32_t CodePoint(std::string_view sequence)
{
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(sequence[0]) & kLeadBits[sequence.size()];
    for (std::size_t k = 1; k < sequence.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
    return c;
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](std::string_view bytes) {
        for (const char c : bytes) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned{static_cast<unsigned char>(c)});
            shown += hex;
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += text[i++];
            continue;
        }
        if (byte == 0) { // as the window's error box shows it
            shown += kNulSymbol;
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence of 2 to 4 bytes, C1 controls
        // (U+0080 to U+009F) and format characters excepted, is shown as it is.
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
        const std::string_view sequence = text.substr(i, whole ? length : 1);
        if (whole && !IsFormatCharacter(CodePoint(sequence)))
            shown.append(sequence);
        else
            escape(sequence);
        i += sequence.size();
    }
    return shown;
}

std::string NoBoardName(std::string_view name)
{
    return "'" + Printable(name) + "' is no board name: one is 1 to " +
           std::to_string(VELQUOR_SIM_MAX_NAME_LENGTH) + " letters, digits, - and _";
}

} // namespace dacbench::frontend
