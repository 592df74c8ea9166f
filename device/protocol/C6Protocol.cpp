#include "C6Protocol.h"

#include "LittleEndian.h"

namespace c6 {

TickDivision DivideTick(std::int32_t rateHz)
{
    if (rateHz == 0)
        return {.fault = TickFault::ZeroRate};
    if (rateHz < kMinTickRateHz || rateHz > kMaxTickRateHz)
        return {.fault = TickFault::OutOfRange};
    return {.divisor =
                static_cast<std::uint16_t>(kTickClockHz / static_cast<std::uint32_t>(rateHz))};
}

double TickRateHz(std::uint16_t divisor)
{
    return divisor == 0 ? 0.0 : static_cast<double>(kTickClockHz) / divisor;
}

std::uint64_t TicksDuration(std::uint64_t ticks, std::uint16_t divisor)
{
    // A millisecond is 4000 periods of the clock: one period is 25
    // hundred-thousandths of a millisecond.
    constexpr std::uint64_t kClocksPerMs = kTickClockHz / 1000;
    return ticks * divisor * (kDurationUnitsPerMs / kClocksPerMs);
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

RampRecord::Bytes RampRecord::Encode() const
{
    Bytes b{};
    le::PutU16(&b[kBias], Bias);
    le::PutU16(&b[kAmplitude], Amplitude);
    le::PutU16(&b[kRampDuration], RampDuration);
    le::PutU16(&b[kHoldDuration], HoldDuration);
    b[kOuttroDuration] = OuttroDuration;
    return b;
}

RampRecord RampRecord::Decode(std::span<const std::uint8_t, kSize> b)
{
    RampRecord r;
    r.Bias = le::GetU16(&b[kBias]);
    r.Amplitude = le::GetU16(&b[kAmplitude]);
    r.RampDuration = le::GetU16(&b[kRampDuration]);
    r.HoldDuration = le::GetU16(&b[kHoldDuration]);
    r.OuttroDuration = b[kOuttroDuration];
    return r;
}

} // namespace c6
