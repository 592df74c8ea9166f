// ParseHexBytes on any input: it never crashes, and it gives what the byte
// text rules, read as literally as possible below, give: the same bytes, or a
// failure quoting the first bad token with "$" in front. Bytes it gives are
// shown by FormatHexBytes as " XX" each and read back to the same bytes.
#include "ByteText.h"
#include "Property.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace dacbench;

namespace {

struct Reading {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> badToken;
};

// The rules step by step: commas and blanks become CR; split at CR, LF and
// CRLF; drop empty tokens; each token is hexadecimal digits only, at most
// eight after its leading zeros, and gives its low 8 bits.
Reading ReadByTheRules(std::string_view input)
{
    std::string text(input);
    for (char &c : text)
        if (c == ',' || c == ' ')
            c = '\r';

    std::vector<std::string> tokens;
    std::string token;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            tokens.push_back(token);
            token.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            token += text[i];
        }
    }
    tokens.push_back(token);

    const std::string_view hexDigits = "0123456789abcdefABCDEF";
    Reading reading;
    for (const std::string &t : tokens) {
        if (t.empty())
            continue;
        bool digitsOnly = true;
        for (char c : t)
            if (hexDigits.find(c) == std::string_view::npos)
                digitsOnly = false;
        const std::size_t firstNonZero = t.find_first_not_of('0');
        const std::string significant =
            firstNonZero == std::string::npos ? "" : t.substr(firstNonZero);
        if (!digitsOnly || significant.size() > 8) {
            reading.badToken = t;
            return reading;
        }
        const unsigned long value = significant.empty() ? 0 : std::stoul(significant, nullptr, 16);
        reading.bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return reading;
}

std::string ShowPlainly(const std::vector<std::uint8_t> &bytes)
{
    std::string shown;
    char three[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(three, sizeof three, " %02X", b);
        shown += three;
    }
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const Reading expected = ReadByTheRules(text);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = bytetext::ParseHexBytes(text);
    } catch (const bytetext::ConversionError &e) {
        Check(expected.badToken.has_value(), "failed on a valid text");
        Check(e.text() == "$" + *expected.badToken, "failure quotes another token");
        Check(e.message() == "'$" + *expected.badToken + "' is not a valid integer value",
              "failure message");
        return 0;
    }
    Check(!expected.badToken.has_value(), "read a text that has a bad token");
    Check(bytes == expected.bytes, "bytes differ from the rules' reading");

    const std::string shown = bytetext::FormatHexBytes(bytes);
    Check(shown == ShowPlainly(bytes), "FormatHexBytes is not \" XX\" per byte");
    Check(bytetext::ParseHexBytes(shown) == bytes, "shown bytes do not read back");
    return 0;
}
