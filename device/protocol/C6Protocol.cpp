#include "C6Protocol.h"

#include "LittleEndian.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace c6 {

std::uint16_t TickDivisor(std::int32_t rateHz)
{
    if (rateHz == 0)
        throw std::domain_error("Division by zero");
    // The board counts the 4 MHz clock down from the divisor in a 16-bit
    // register: a rate whose divisor is 0 or above 65,535 would reach it as a
    // wrong tick, so it is refused rather than truncated.
    if (rateHz < kMinTickRateHz || rateHz > kMaxTickRateHz) {
        throw std::out_of_range(
            "The tick rate " + std::to_string(rateHz) + " Hz is out of range: the board takes " +
            std::to_string(kMinTickRateHz) + " to " + std::to_string(kMaxTickRateHz) + " Hz");
    }
    return static_cast<std::uint16_t>(kTickClockHz / static_cast<std::uint32_t>(rateHz));
}

double TickRateHz(std::uint16_t divisor)
{
    return divisor == 0 ? 0.0 : static_cast<double>(kTickClockHz) / divisor;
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
    std::snprintf(text, sizeof text, "%.2f", TickRateHz(divisor));
    return WithoutTrailingZeros(text);
}

std::string TicksMsText(std::uint64_t ticks, std::uint16_t divisor)
{
    // A tick lasts `divisor` periods of the 4 MHz clock, and a millisecond
    // 4000 of them: a 4000th of a millisecond is 25 hundred-thousandths, so
    // the exact time is a whole number of hundred-thousandths of a
    // millisecond, rounded here (half up) to the decimals that give three
    // significant digits, and to none from 100 ms up.
    constexpr std::uint64_t kClocksPerMs = kTickClockHz / 1000;
    constexpr std::uint64_t kExact = 100'000; // hundred-thousandths in a millisecond
    const std::uint64_t exact = ticks * divisor * (kExact / kClocksPerMs);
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

RampRecord RampRecord::FromFields(std::int32_t bias, std::int32_t amplitude,
                                  std::int32_t rampDuration, std::int32_t holdDuration,
                                  std::int32_t outtroDuration)
{
    RampRecord r;
    r.Bias = static_cast<std::uint16_t>(bias);
    r.Amplitude = static_cast<std::uint16_t>(amplitude);
    r.RampDuration = static_cast<std::uint16_t>(rampDuration);
    r.HoldDuration = static_cast<std::uint16_t>(holdDuration);
    r.OuttroDuration = static_cast<std::uint8_t>(outtroDuration);
    return r;
}

void RefuseOutOfRange(const std::string &subject, std::int64_t number, const std::string &taker,
                      std::int64_t largest)
{
    throw std::out_of_range((subject.empty() ? "" : subject + " ") + std::to_string(number) +
                            " is out of range: " + taker + " takes 0 to " +
                            std::to_string(largest));
}

namespace {

// A record field's value as its width takes it, or the reason it cannot,
// naming the field as the window labels it.
template <typename Field> Field Checked(const char *label, std::int32_t value)
{
    constexpr std::int32_t kMax = std::numeric_limits<Field>::max();
    if (value < 0 || value > kMax)
        RefuseOutOfRange(std::string("The ") + label, value, "the record", kMax);
    return static_cast<Field>(value);
}

} // namespace

RampRecord RampRecord::FromCheckedFields(std::int32_t bias, std::int32_t amplitude,
                                         std::int32_t rampDuration, std::int32_t holdDuration,
                                         std::int32_t outtroDuration)
{
    RampRecord r;
    r.Bias = Checked<std::uint16_t>("bias", bias);
    r.Amplitude = Checked<std::uint16_t>("amplitude", amplitude);
    r.RampDuration = Checked<std::uint16_t>("ramp up", rampDuration);
    r.HoldDuration = Checked<std::uint16_t>("hold duration", holdDuration);
    r.OuttroDuration = Checked<std::uint8_t>("ramp down", outtroDuration);
    return r;
}

RampRecord::Bytes RampRecord::Encode() const
{
    Bytes b{};
    le::PutU16(&b[0], Bias);
    le::PutU16(&b[2], Amplitude);
    le::PutU16(&b[4], RampDuration);
    le::PutU16(&b[6], HoldDuration);
    b[8] = OuttroDuration;
    return b;
}

RampRecord RampRecord::Decode(std::span<const std::uint8_t, kSize> b)
{
    RampRecord r;
    r.Bias = le::GetU16(&b[0]);
    r.Amplitude = le::GetU16(&b[2]);
    r.RampDuration = le::GetU16(&b[4]);
    r.HoldDuration = le::GetU16(&b[6]);
    r.OuttroDuration = b[8];
    return r;
}

} // namespace c6
