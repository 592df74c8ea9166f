// The ramp's shape for records that matter, as a table both the shape's own
// test (device_test) and the simulated board's (simboard_test) check against,
// so the board and the picture cannot drift apart.
#pragma once

#include "RampShape.h"

#include <cstdint>
#include <vector>

struct RampShapeCase {
    const char *what;
    c6::RampRecord record;
    std::uint16_t top;
    bool saturated;
    std::uint32_t period;
    std::vector<c6::RampCorner> corners;
};

inline const std::vector<RampShapeCase> kRampShapeCases = {
    {.what = "the window's default record",
     .record = {.Bias = 5000,
                .Amplitude = 60000,
                .RampDuration = 500,
                .HoldDuration = 100,
                .OuttroDuration = 50},
     .top = 65000,
     .period = 650,
     .corners = {{0, 5000}, {500, 65000}, {600, 65000}, {650, 5000}}},
    {.what = "amplitude 0: flat at the bias, phases and all",
     .record = {.Bias = 1000, .RampDuration = 4, .HoldDuration = 2, .OuttroDuration = 2},
     .top = 1000,
     .period = 8,
     .corners = {{0, 1000}, {4, 1000}, {6, 1000}, {8, 1000}}},
    {.what = "a top that saturates",
     .record = {.Bias = 60000,
                .Amplitude = 60000,
                .RampDuration = 3,
                .HoldDuration = 1,
                .OuttroDuration = 2},
     .top = 65535,
     .saturated = true,
     .period = 6,
     .corners = {{0, 60000}, {3, 65535}, {4, 65535}, {6, 60000}}},
    {.what = "a top that reaches full scale exactly",
     .record = {.Bias = 5535, .Amplitude = 60000, .RampDuration = 2, .OuttroDuration = 2},
     .top = 65535,
     .period = 4,
     .corners = {{0, 5535}, {2, 65535}, {4, 5535}}},
    {.what = "no ticks at all: holds the bias",
     .record = {.Bias = 1234, .Amplitude = 500},
     .top = 1734,
     .period = 0,
     .corners = {{0, 1234}}},
    {.what = "no ramp up: jumps to the top",
     .record = {.Bias = 100, .Amplitude = 900, .HoldDuration = 5, .OuttroDuration = 3},
     .top = 1000,
     .period = 8,
     .corners = {{0, 100}, {0, 1000}, {5, 1000}, {8, 100}}},
    {.what = "no hold",
     .record = {.Bias = 100, .Amplitude = 400, .RampDuration = 4, .OuttroDuration = 2},
     .top = 500,
     .period = 6,
     .corners = {{0, 100}, {4, 500}, {6, 100}}},
    {.what = "no ramp down: drops to the bias",
     .record = {.Bias = 100, .Amplitude = 400, .RampDuration = 4, .HoldDuration = 2},
     .top = 500,
     .period = 6,
     .corners = {{0, 100}, {4, 500}, {6, 500}, {6, 100}}},
    {.what = "only a hold: the top, always",
     .record = {.Bias = 100, .Amplitude = 400, .HoldDuration = 7},
     .top = 500,
     .period = 7,
     .corners = {{0, 100}, {0, 500}, {7, 500}, {7, 100}}},
    {.what = "a hold of 65535",
     .record = {.Bias = 0,
                .Amplitude = 100,
                .RampDuration = 1,
                .HoldDuration = 65535,
                .OuttroDuration = 255},
     .top = 100,
     .period = 65791,
     .corners = {{0, 0}, {1, 100}, {65536, 100}, {65791, 0}}},
    {.what = "every field at its largest",
     .record = {.Bias = 65535,
                .Amplitude = 65535,
                .RampDuration = 65535,
                .HoldDuration = 65535,
                .OuttroDuration = 255},
     .top = 65535,
     .saturated = true,
     .period = 131325,
     .corners = {{0, 65535}, {65535, 65535}, {131070, 65535}, {131325, 65535}}},
};

/// The output `tick` ticks into a period (tick < period), read off the
/// corners: a straight line between the two corners around it, each step
/// rounded toward the level the segment starts from. A jump is no segment, so
/// on its tick the later corner's level counts.
inline std::uint16_t LevelOnCorners(const std::vector<c6::RampCorner> &corners, std::uint32_t tick)
{
    for (std::size_t i = 1; i < corners.size(); ++i) {
        const c6::RampCorner &from = corners[i - 1], &to = corners[i];
        if (tick >= from.tick && tick < to.tick) {
            const std::int64_t change = std::int64_t{to.level} - from.level;
            return static_cast<std::uint16_t>(from.level +
                                              change * (tick - from.tick) / (to.tick - from.tick));
        }
    }
    return corners.front().level; // no ticks: the one corner
}
