// What the application's windows look like: set once in main(), before the
// first window is made.
#pragma once

namespace dacbench::app {

/// Gives every window the design's font, "MS Sans Serif" 8 pt, or where that
/// face is missing one of close metrics, so every caption stays inside its
/// design width (the usual fallback is much wider). With the Fusion style (Qt's
/// own, the default where the desktop names none), group box frames are drawn
/// rather than read from Fusion's frame image: reading the one image loads
/// every image format plugin Qt has, before the window's first frame, and the
/// window shows no image at all. Needs the QApplication.
void SetApplicationLook();

} // namespace dacbench::app
