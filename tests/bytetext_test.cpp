// The byte text readers and writers, as tables of cases: input, then the value
// or bytes it gives, or the exact text the failure quotes.
#include "ByteText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace dacbench;

using namespace std::string_literals;
using bytetext::ConversionError;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs read(text) and checks that it fails with the conversion failure quoting
// `quoted`, in the message and in text().
template <typename Read>
void ExpectFailure(Read read, std::string_view text, std::string_view quoted)
{
    SCOPED_TRACE("text " + testing::PrintToString(std::string(text)));
    try {
        read(text);
        ADD_FAILURE() << "no conversion failure";
    } catch (const ConversionError &e) {
        const std::string message = "'" + std::string(quoted) + "' is not a valid integer value";
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.text(), quoted);
        // what() is a C string: it ends at a NUL inside the text.
        EXPECT_EQ(std::string(e.what()), message.substr(0, message.find('\0')));
    }
}

struct IntegerCase {
    std::string text;
    std::int32_t value;
};

TEST(TextToInteger, ReadsValidText)
{
    const IntegerCase cases[] = {
        {"42", 42},
        {" 42", 42},
        {"   42", 42},
        {"+42", 42},
        {"042", 42},
        {"0", 0},
        {"-0", 0},
        {"+0", 0},
        {"-5", -5},
        {"  -5", -5}, // blanks before the sign are skipped
        {"2147483647", INT32_MAX},
        {"+2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"00000000000000000042", 42}, // leading zeros are free
        {"-00000000002147483648", INT32_MIN},
        // Hexadecimal after each of its five prefixes.
        {"$FF", 255},
        {"$ff", 255},
        {"0x1F", 31},
        {"0X1f", 31},
        {"x1F", 31},
        {"X1F", 31},
        {" $10", 16},
        {"$0", 0},
        {"0x0", 0},
        {"$7FFFFFFF", INT32_MAX},
        {"$80000000", INT32_MIN}, // the 32-bit pattern, not a range check
        {"$FFFFFFFF", -1},
        {"$000000000FF", 255}, // nine digits, leading zeros free
        {"$0000000012345678", 0x12345678},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("text " + testing::PrintToString(c.text));
        EXPECT_EQ(bytetext::TextToInteger(c.text), c.value);
    }
}

TEST(TextToInteger, FailsQuotingTheWholeText)
{
    const std::string cases[] = {
        "",
        " ",
        "   ",
        "42 ", // a trailing blank
        "4 2",
        "\t42", // only code 32 is skipped
        "42\t",
        "42\n",
        "- 5", // the sign takes digits at once
        "-",
        "+",
        "--5",
        "+-5",
        "-$10", // no hexadecimal after a sign
        "-0x10",
        "+x1",
        "2147483648",
        "+2147483648",
        "-2147483649",
        "99999999999999999999999",
        "$", // a prefix with no digit
        "x",
        "X",
        "0x",
        "0X",
        " $",
        "$ 5",
        "$-5",
        "$$1",
        "0x0x1",
        "00x1",
        "$100000000", // nine significant digits
        "0x1G",
        "1e3",
        "0b101",
        "\xef\xbc\x94\xef\xbc\x92", // fullwidth 4 2: not digits, quoted intact
        "42\xe2\x82\xac",           // 42 and a euro sign
        "4\0"s
        "2", // a NUL is just another character
    };
    for (const auto &text : cases)
        ExpectFailure(bytetext::TextToInteger, text, text);
}

TEST(HexTextToInteger, ReadsBareHexadecimal)
{
    const IntegerCase cases[] = {
        {"C6", 198},      {"c6", 198},           {"0", 0},
        {"FFFFFFFF", -1}, {"0000000000FF", 255}, {"abcdef", 0xABCDEF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("text " + testing::PrintToString(c.text));
        EXPECT_EQ(bytetext::HexTextToInteger(c.text), c.value);
    }
}

TEST(HexTextToInteger, FailsQuotingTheTextWithDollar)
{
    // HexTextToInteger is TextToInteger of "$" + text: no blanks, signs or
    // prefixes of its own, and the message shows the "$".
    const std::string cases[] = {
        "", " C6", "C6 ", "$C6", "0x12", "x12", "-1", "+1", "G", "100000000", "C\xc3\xa9",
    };
    for (const auto &text : cases)
        ExpectFailure(bytetext::HexTextToInteger, text, "$" + text);
}

struct BytesCase {
    std::string text;
    Bytes bytes;
};

TEST(ParseHexBytes, ReadsByteText)
{
    const BytesCase cases[] = {
        {"", {}},
        {"   ", {}},
        {",, ,", {}},
        {"\r\n", {}},
        {"1,2 3", {0x01, 0x02, 0x03}},
        {"ab CD", {0xAB, 0xCD}},
        {" 88 13 60 EA F4 01 64 00 32", {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32}},
        {"7", {0x07}},
        {"1FF", {0xFF}}, // the low 8 bits of a wider number
        {"100", {0x00}},
        {"FFFFFFFF", {0xFF}},
        {"12345678", {0x78}},
        {"000000001", {0x01}}, // nine digits, eight of them leading zeros
        {"0000000000000000001A", {0x1A}},
        {"1\r\n2", {0x01, 0x02}}, // CRLF is one break
        {"1\r2\n3", {0x01, 0x02, 0x03}},
        {"1\n\r2", {0x01, 0x02}},
        {"1\r\r\n\n2", {0x01, 0x02}},
        {"1,,2", {0x01, 0x02}}, // empty tokens dropped
        {" ,1 , 2,\r\n", {0x01, 0x02}},
        {"00 0 000", {0x00, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("text " + testing::PrintToString(c.text));
        EXPECT_EQ(bytetext::ParseHexBytes(c.text), c.bytes);
    }
}

TEST(ParseHexBytes, FailsQuotingTheFirstBadTokenWithDollar)
{
    struct Case {
        std::string text;
        std::string token;
    };
    const Case cases[] = {
        {"100000000", "100000000"}, // nine significant digits
        {"1 0000000100000000 2", "0000000100000000"},
        {"0x12", "0x12"}, // only digits may follow the "$"
        {"$12", "$12"},
        {"x12", "x12"},
        {"12;34", "12;34"},
        {"12\t34", "12\t34"}, // a tab is not a separator
        {"1\v2 3", "1\v2"},
        {"-1", "-1"},
        {"+1", "+1"},
        {"1 2 zz 3 qq", "zz"}, // the first bad token, not the last
        {"1 100000000 zz", "100000000"},
        {"12 G", "G"},
        {"12 3G,4", "3G"},
        {"1 12\xe2\x82\xac 3", "12\xe2\x82\xac"}, // UTF-8 quoted intact
        {"\xc3\xa9", "\xc3\xa9"},
        {"1 \0 2"s, "\0"s},
    };
    for (const auto &c : cases)
        ExpectFailure(bytetext::ParseHexBytes, c.text, "$" + c.token);
}

// Byte text read the plain way, token by token, to hold the reader's fast path
// for runs of two-digit tokens against.
Bytes ReadTokenByToken(std::string_view text)
{
    Bytes bytes;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t stop =
            std::min(text.find_first_of(std::string_view(", \r\n", 4), start), text.size());
        if (stop > start)
            bytes.push_back(static_cast<std::uint8_t>(
                bytetext::HexTextToInteger(text.substr(start, stop - start))));
        start = stop + 1;
    }
    return bytes;
}

TEST(ParseHexBytes, AgreesTokenByTokenWhateverCharacterChanges)
{
    // Long runs of two-digit tokens are read several at a time. Change each
    // character of such texts in turn and the result, bytes or the failing
    // token, must still be what reading token by token gives.
    const std::string bases[] = {
        " 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
        "0a,1b,2c,3d,4e,5f,6A,7B,8C,9D,aE,bF",
        "12 34\r\n56 78\r\n9A BC\r\nDE F0\r\n12 34\r\n56 78",
    };
    const char replacements[] = {'G',  'g',  '\t', '0', 'f',  ',',   ' ',
                                 '\r', '\n', 'x',  '$', '\0', '\xc3'};
    for (const auto &base : bases) {
        for (std::size_t i = 0; i < base.size(); ++i) {
            for (const char r : replacements) {
                std::string text = base;
                text[i] = r;
                SCOPED_TRACE("text " + testing::PrintToString(text));
                try {
                    const Bytes expected = ReadTokenByToken(text);
                    EXPECT_EQ(bytetext::ParseHexBytes(text), expected);
                } catch (const ConversionError &e) {
                    ExpectFailure(bytetext::ParseHexBytes, text, e.text());
                }
            }
        }
    }
}

TEST(FormatHexBytes, ShowsBlankAndTwoUppercaseDigitsPerByte)
{
    const BytesCase cases[] = {
        {"", {}},
        {" 01 AB", {0x01, 0xAB}},
        {" 00 FF 0A", {0x00, 0xFF, 0x0A}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("text " + testing::PrintToString(c.text));
        EXPECT_EQ(bytetext::FormatHexBytes(c.bytes), c.text);
    }
}

TEST(FormatHexBytes, ParsesBackToTheSameBytes)
{
    // Every byte value, in a payload as long as one control transfer carries.
    Bytes payload(65535);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::string shown = bytetext::FormatHexBytes(payload);
    ASSERT_EQ(shown.size(), payload.size() * 3);
    EXPECT_EQ(bytetext::ParseHexBytes(shown), payload);
}

TEST(FormatHexCount, ShowsAtLeastTwoUppercaseDigits)
{
    const struct {
        std::uint32_t count;
        std::string text;
    } cases[] = {
        {0, "00"},
        {9, "09"},
        {10, "0A"},
        {22, "16"},
        {255, "FF"},
        {256, "100"},
        {65535, "FFFF"},
        {65536, "10000"},
        {0x0ABCDEF0, "ABCDEF0"},
        {0xFFFFFFFF, "FFFFFFFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(bytetext::FormatHexCount(c.count), c.text);
    }
}

} // namespace
