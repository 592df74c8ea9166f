#include "Input.h"

#include "ByteText.h"

namespace front {

Refusal::Refusal(RefusalKind kind, std::string message)
    : std::runtime_error(message), kind_(kind), message_(std::move(message))
{
}

void RefuseOutOfRange(const std::out_of_range &why)
{
    throw Refusal(RefusalKind::OutOfRange, why.what());
}

std::int32_t ReadNumber(std::string_view text)
{
    try {
        return bytetext::TextToInteger(text);
    } catch (const bytetext::ConversionError &e) {
        throw Refusal(RefusalKind::NotANumber, e.message());
    }
}

std::vector<std::uint8_t> ReadBytes(std::string_view text)
{
    try {
        return bytetext::ParseHexBytes(text);
    } catch (const bytetext::ConversionError &e) {
        throw Refusal(RefusalKind::NotByteText, e.message());
    }
}

std::uint16_t CheckTickRate(std::int32_t hz)
{
    try {
        return c6::TickDivisor(hz);
    } catch (const std::logic_error &e) { // out_of_range, domain_error (a rate of 0)
        throw Refusal(RefusalKind::OutOfRange, e.what());
    }
}

std::uint32_t CheckPause(std::int32_t milliseconds)
{
    if (milliseconds < 0)
        throw Refusal(RefusalKind::OutOfRange,
                      std::to_string(milliseconds) + " is out of range: it takes 0 or more");
    return static_cast<std::uint32_t>(milliseconds);
}

c6::RampRecord CheckRamp(const RampFields &f)
{
    try {
        return c6::RampRecord::FromCheckedFields(f.bias, f.amplitude, f.up, f.hold, f.down);
    } catch (const std::out_of_range &e) {
        RefuseOutOfRange(e);
    }
}

std::int32_t WindowNumber(std::string_view text, bool hex)
{
    return hex ? bytetext::HexTextToInteger(text) : bytetext::TextToInteger(text);
}

c6::RampRecord WindowRamp(const RampFields &f)
{
    return c6::RampRecord::FromFields(f.bias, f.amplitude, f.up, f.hold, f.down);
}

std::uint16_t WindowReadLength(std::string_view text)
{
    // A count that reads as negative or beyond one control transfer cannot
    // size a read: it is refused before any buffer is made.
    const std::int32_t count = bytetext::HexTextToInteger(text);
    if (count < 0 || static_cast<std::uint32_t>(count) > c6::kMaxTransferBytes)
        throw std::out_of_range("The read length " + std::string(text) +
                                " is out of range: one read takes 0 to FFFF bytes");
    return static_cast<std::uint16_t>(count);
}

} // namespace front
