#include "RampShape.h"

#include <algorithm>

namespace c6 {

const char *PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Stopped:
        return "stopped";
    case Phase::Up:
        return "up";
    case Phase::Hold:
        return "hold";
    case Phase::Down:
        return "down";
    }
    return "?";
}

RampShape RampShape::Of(const RampRecord &record)
{
    const std::uint32_t reached = std::uint32_t{record.Bias} + record.Amplitude;
    return {.bias = record.Bias,
            .top = static_cast<std::uint16_t>(std::min<std::uint32_t>(reached, kFullScale)),
            .saturated = reached > kFullScale,
            .up = record.RampDuration,
            .hold = record.HoldDuration,
            .down = record.OuttroDuration};
}

RampOutput RampShape::At(std::uint64_t tick) const
{
    if (Period() == 0)
        return {bias, Phase::Hold};
    const std::uint64_t t = tick % Period();
    const std::uint64_t rise = top - bias;
    if (t < up)
        return {static_cast<std::uint16_t>(bias + rise * t / up), Phase::Up};
    if (t < up + hold)
        return {top, Phase::Hold};
    const std::uint64_t d = t - up - hold;
    return {static_cast<std::uint16_t>(top - rise * d / down), Phase::Down};
}

std::vector<RampCorner> RampShape::Corners() const
{
    if (Period() == 0)
        return {{0, bias}};
    const RampCorner all[] = {{0, bias}, {up, top}, {up + hold, top}, {Period(), bias}};
    std::vector<RampCorner> corners;
    for (const RampCorner &c : all)
        if (corners.empty() || corners.back() != c)
            corners.push_back(c);
    return corners;
}

} // namespace c6
