// What the ramp picture shows, worked out in plain C++ from the texts of the
// ramp field and the rate field: the trace of one period, as the board plays
// the record (c6::RampShape), and the numbers a bench engineer reads off.
// RampPicture only paints it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dacbench::sketch {

/// A point of the trace in the plot's unit square: x from the start of the
/// period (0) to its end (1), y from code 0 (0) to full scale, 65,535 (1).
struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point &, const Point &) = default;
};

struct Sketch {
    std::vector<Point> trace;       ///< one period; empty when there is no ramp record
    std::string notice;             ///< in place of the trace: "no ramp record: 3 bytes"
    std::string timeAxis;           ///< the time axis's end: "period 650 ticks, 65 ms"
    std::vector<std::string> lines; ///< the top level and the tick, a line each
    std::string description;        ///< all of it in words, for screen readers

    friend bool operator==(const Sketch &, const Sketch &) = default;
};

/// The picture of the ramp record that `rampText` holds, timed by the rate
/// that `rateText` asks for. Text that is not one 9-byte record, or a rate the
/// board does not take, is shown as such: this never throws for any text.
Sketch SketchRamp(std::string_view rampText, std::string_view rateText);

} // namespace dacbench::sketch
