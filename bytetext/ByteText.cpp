// Field text to integers and bytes, and bytes back to text.
//
// The byte text reader is on the hot path: the write field is re-checked on
// every keystroke and a control transfer's payload can be 65,535 bytes (about
// 196,600 characters of text). So ParseHexBytes reads the text in one pass with
// a character table, writes bytes into one buffer sized up front, and builds a
// string only when it has to fail.
#include "ByteText.h"

#include <array>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dacbench::bytetext {

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(MessageFor(text)), text_(text)
{
}

std::string ConversionError::MessageFor(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

namespace {

// What a character is to the readers: 0 to 15 is a hexadecimal digit's value.
constexpr std::uint8_t kSeparator = 0x10; // comma, blank, CR, LF: ends a byte text token
constexpr std::uint8_t kOther = 0x20;     // anything else, every byte of a non-ASCII character too

constexpr std::array<std::uint8_t, 256> MakeClassTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table)
        entry = kOther;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
        table[c - 'A' + 'a'] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    // CR, LF and CRLF all break tokens, and empty tokens are dropped, so a run
    // of any of these four characters is simply one gap between tokens.
    table[','] = kSeparator;
    table[' '] = kSeparator;
    table['\r'] = kSeparator;
    table['\n'] = kSeparator;
    return table;
}

constexpr std::array<std::uint8_t, 256> kClass = MakeClassTable();

constexpr std::uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// The two uppercase digits of every byte, "000102...FEFF".
constexpr std::array<char, 512> MakeDigitPairs()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[2 * b] = digits[b >> 4];
        pairs[2 * b + 1] = digits[b & 15];
    }
    return pairs;
}

constexpr std::array<char, 512> kDigitPairs = MakeDigitPairs();

#if defined(__SSE2__)
// The shape nearly all byte text has, as FormatHexBytes writes it and as hex
// dumps are pasted: tokens of two digits, each followed by one separator.
// Reads five such tokens from the 16 characters at p (the last one is only
// loaded) and writes their bytes to out. Returns false, having written
// nothing, if the first 15 characters have any other shape; the one-token
// reader then takes over, so this never decides that a text fails.
bool ReadFivePairs(const char *p, std::uint8_t *out)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i separator = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8(','))),
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'))));
    // x < n as unsigned bytes, with SSE2's signed compare: flip the top bits.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isDigit =
        _mm_cmplt_epi8(_mm_xor_si128(digit, flip), _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i isLetter =
        _mm_cmplt_epi8(_mm_xor_si128(letter, flip), _mm_set1_epi8(static_cast<char>(0x80 + 6)));
    const unsigned separators = static_cast<unsigned>(_mm_movemask_epi8(separator)) & 0x7FFF;
    const unsigned hexDigits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter))) & 0x7FFF;
    constexpr unsigned kSeparatorsAt = 0x4924; // characters 2, 5, 8, 11, 14
    if (separators != kSeparatorsAt || hexDigits != (0x7FFF & ~kSeparatorsAt))
        return false;

    // Each character's digit value, kept below 16 everywhere so that the
    // 16-bit shift below moves no bits from one character into the next.
    const __m128i value = _mm_and_si128(
        _mm_or_si128(_mm_and_si128(isDigit, digit),
                     _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10)))),
        _mm_set1_epi8(0x0F));
    // Character i now holds its digit and the next one's as one byte.
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(value, 4), _mm_srli_si128(value, 1));
    alignas(16) std::uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), pairs);
    out[0] = lanes[0];
    out[1] = lanes[3];
    out[2] = lanes[6];
    out[3] = lanes[9];
    out[4] = lanes[12];
    return true;
}
#endif

[[noreturn]] void Fail(std::string_view text) { throw ConversionError(text); }

// The failure of HexTextToInteger(text): the message quotes the text with the
// "$" that HexTextToInteger puts in front of it.
[[noreturn]] void FailHex(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 1);
    quoted += '$';
    quoted += text;
    throw ConversionError(quoted);
}

// Reads the digits after a hexadecimal prefix: one or more hexadecimal digits
// and no other character, at most eight of them after the leading zeros (so
// the value fits in 32 bits). The result is the 32-bit pattern.
bool ReadHexDigits(std::string_view digits, std::uint32_t &value)
{
    if (digits.empty())
        return false;
    std::uint32_t v = 0;
    int significant = 0;
    for (char c : digits) {
        const std::uint8_t d = ClassOf(c);
        if (d > 15)
            return false;
        if (significant > 0 || d != 0) {
            if (++significant > 8)
                return false;
            v = (v << 4) | d;
        }
    }
    value = v;
    return true;
}

// Reads a decimal number after its optional sign: one or more digits 0 to 9 and
// no other character. The magnitude may be 2147483648 only when negative.
bool ReadDecimalDigits(std::string_view digits, bool negative, std::int32_t &value)
{
    if (digits.empty())
        return false;
    constexpr std::uint64_t limit = std::uint64_t{1} << 31; // magnitude of INT32_MIN
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        // Leading zeros are free, so the text may be arbitrarily long; stop
        // growing once the value is out of range but still check every digit.
        if (magnitude <= limit)
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (magnitude > (negative ? limit : limit - 1))
        return false;
    const auto signedValue = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signedValue : signedValue);
    return true;
}

} // namespace

std::int32_t TextToInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') // blanks only: a tab is not skipped
        ++i;
    const std::string_view rest = text.substr(i);
    if (rest.empty())
        Fail(text);

    std::int32_t value = 0;
    const char first = rest[0];
    if (first == '-' || first == '+') {
        // A sign takes decimal digits at once: "- 5", "-$10" and "-0x10" fail.
        if (!ReadDecimalDigits(rest.substr(1), first == '-', value))
            Fail(text);
        return value;
    }
    std::size_t prefix = 0;
    if (first == '$' || first == 'x' || first == 'X')
        prefix = 1;
    else if (first == '0' && rest.size() >= 2 && (rest[1] == 'x' || rest[1] == 'X'))
        prefix = 2;
    if (prefix > 0) {
        std::uint32_t pattern = 0;
        if (!ReadHexDigits(rest.substr(prefix), pattern))
            Fail(text);
        return static_cast<std::int32_t>(pattern); // FFFFFFFF reads as -1
    }
    if (!ReadDecimalDigits(rest, false, value))
        Fail(text);
    return value;
}

std::int32_t HexTextToInteger(std::string_view text)
{
    // TextToInteger("$" + text) reads exactly the bare hexadecimal digits after
    // the "$"; reading them here directly saves building that string.
    std::uint32_t pattern = 0;
    if (!ReadHexDigits(text, pattern))
        FailHex(text);
    return static_cast<std::int32_t>(pattern);
}

std::vector<std::uint8_t> ParseHexBytes(std::string_view text)
{
    if (text.empty())
        return {};
    // Every token is at least one character followed by a separator, so there
    // are at most (size + 1) / 2 of them. Filling one buffer of that size
    // through a pointer keeps the loop free of capacity checks; the vector is
    // cut to the bytes written at the end.
    std::vector<std::uint8_t> bytes((text.size() + 1) / 2);
    std::uint8_t *out = bytes.data();

    const char *p = text.data();
    const char *const end = p + text.size();
    [[maybe_unused]] int plainTokens =
        0; // tokens to read one by one before trying five at once again
    for (;;) {
        while (p != end && ClassOf(*p) == kSeparator)
            ++p;
        if (p == end)
            break;
#if defined(__SSE2__)
        if (plainTokens > 0) {
            --plainTokens;
        } else if (end - p >= 16) {
            if (ReadFivePairs(p, out)) {
                p += 15;
                out += 5;
                continue;
            }
            plainTokens = 8; // text of another shape: do not pay for the check on every token
        }
#endif
        const char *const token = p;
        while (p != end && *p == '0') // leading zeros are free
            ++p;
        const char *const significant = p;
        std::uint32_t value = 0;
        std::uint8_t d;
        while (p != end && (d = ClassOf(*p)) <= 15) {
            value = (value << 4) | d;
            ++p;
        }
        // The token ends at a separator or at the end of the text; anything
        // else, or more than eight significant digits, fails the whole parse.
        if ((p != end && ClassOf(*p) != kSeparator) || p - significant > 8) {
            while (p != end && ClassOf(*p) != kSeparator)
                ++p;
            FailHex(std::string_view(token, static_cast<std::size_t>(p - token)));
        }
        *out++ = static_cast<std::uint8_t>(value); // the low 8 bits: 1FF gives FF
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

std::string FormatHexBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > std::numeric_limits<std::size_t>::max() / 3)
        throw std::length_error("FormatHexBytes: byte string too long to show");
    std::string shown(bytes.size() * 3, ' ');
    char *p = shown.data();
    for (const std::uint8_t b : bytes) {
        p[1] = kDigitPairs[2 * b];
        p[2] = kDigitPairs[2 * b + 1];
        p += 3;
    }
    return shown;
}

std::string FormatHexCount(std::uint32_t count)
{
    constexpr char digits[] = "0123456789ABCDEF";
    char buffer[8];
    int n = 0;
    do {
        buffer[7 - n++] = digits[count & 15];
        count >>= 4;
    } while (count != 0);
    if (n < 2)
        buffer[7 - n++] = '0';
    return std::string(buffer + 8 - n, static_cast<std::size_t>(n));
}

} // namespace dacbench::bytetext
