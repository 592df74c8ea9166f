// Start-up measurement (make bench): how long a program takes from its start
// to the first frame of its window on the screen.
#pragma once

class QWidget;

namespace dacbench::app {

/// When the environment holds DACBENCH_FIRST_FRAME (any value), print
/// "first-frame <nanoseconds>" on standard output, in CLOCK_MONOTONIC time,
/// once `window` has painted its first frame and handed it to the display
/// server. Otherwise do nothing. The benchmark's peer reports through the same
/// function, so both are timed alike.
void ReportFirstFrameWhenAsked(QWidget *window);

} // namespace dacbench::app
