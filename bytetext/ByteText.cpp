// Placeholder until the real reader lands.
#include "ByteText.h"

namespace bytetext {

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value"), text_(text)
{
}

std::int32_t TextToInteger(std::string_view text) { throw ConversionError(text); }
std::int32_t HexTextToInteger(std::string_view text) { return TextToInteger("$" + std::string(text)); }
std::vector<std::uint8_t> ParseHexBytes(std::string_view) { return {}; }
std::string FormatHexBytes(std::span<const std::uint8_t>) { return {}; }
std::string FormatHexCount(std::uint32_t) { return "00"; }

} // namespace bytetext
