// TextToInteger on any input agrees with a reference reading written as
// plainly as the rules read, and HexTextToInteger(text) is exactly
// TextToInteger("$" + text), value or failure.
#include "ByteText.h"
#include "Property.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace dacbench;

namespace {

// Blanks (code 32) first; then a sign and decimal digits, or a prefix ($, x,
// X, 0x, 0X) and hexadecimal digits, or decimal digits alone; nothing after.
std::optional<std::int32_t> ReadByTheRules(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    bool hex = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        i += 1;
    } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    const std::string digits(text.substr(i));
    if (digits.empty())
        return std::nullopt;
    const std::string_view allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    for (char c : digits)
        if (allowed.find(c) == std::string_view::npos)
            return std::nullopt;

    const std::size_t firstNonZero = digits.find_first_not_of('0');
    const std::string significant =
        firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
    if (hex) {
        if (significant.size() > 8)
            return std::nullopt;
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(std::stoul(significant, nullptr, 16)));
    }
    if (significant.size() > 10)
        return std::nullopt;
    long long value = std::stoll(significant);
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The value, or nullopt with the failure checked to quote `quoted`.
template <typename Read>
std::optional<std::int32_t> Outcome(Read read, std::string_view text, const std::string &quoted)
{
    try {
        return read(text);
    } catch (const bytetext::ConversionError &e) {
        Check(e.text() == quoted, "failure quotes another text");
        Check(e.message() == "'" + quoted + "' is not a valid integer value", "failure message");
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto read = Outcome(bytetext::TextToInteger, text, text);
    Check(read == ReadByTheRules(text), "TextToInteger differs from the rules' reading");

    const std::string dollar = "$" + text;
    const auto hex = Outcome(bytetext::HexTextToInteger, text, dollar);
    Check(hex == Outcome(bytetext::TextToInteger, dollar, dollar),
          "HexTextToInteger(text) differs from TextToInteger(\"$\" + text)");
    return 0;
}
