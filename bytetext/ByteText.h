// Field text to integers and bytes, and bytes back to text. No Qt: field text
// arrives as UTF-8.
//
//   TextToInteger      signed 32-bit decimal, or hexadecimal after "$", "x",
//                      "X", "0x", "0X"; leading blanks (code 32 only) skipped
//   HexTextToInteger   TextToInteger of "$" + text: a bare hexadecimal number
//   ParseHexBytes      hexadecimal numbers separated by commas, blanks, CR, LF;
//                      one byte (the low 8 bits) per number
//   FormatHexBytes     " XX" per byte, uppercase, leading blank included
//   FormatHexCount     uppercase hexadecimal, at least two digits
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::bytetext {

/// Text that is not a valid integer. what() is
/// "'<text>' is not a valid integer value", <text> being exactly what was read
/// (for HexTextToInteger and ParseHexBytes, with the "$" in front).
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view text);
    /// The text that failed, as quoted in the message.
    const std::string &text() const noexcept { return text_; }
    /// The whole message. Same as what() unless the text holds a NUL
    /// character, where what(), a C string, stops.
    std::string message() const { return MessageFor(text_); }

    /// "'<text>' is not a valid integer value".
    static std::string MessageFor(std::string_view text);

private:
    std::string text_;
};

std::int32_t TextToInteger(std::string_view text);
std::int32_t HexTextToInteger(std::string_view text);
std::vector<std::uint8_t> ParseHexBytes(std::string_view text);
std::string FormatHexBytes(std::span<const std::uint8_t> bytes);
std::string FormatHexCount(std::uint32_t count);

} // namespace dacbench::bytetext
