// The window's own colours: the status line's lime and red, white on red for
// a byte-text field whose text does not read as bytes, the ramp picture's
// trace, and the board monitor's: a trace a channel, and changed bytes.
#pragma once

#include <QColor>

namespace dacbench::app {

namespace colours {

inline const QColor kSuccess{0x00, 0xFF, 0x00};     ///< lime: the last request succeeded
inline const QColor kFailure{0xFF, 0x00, 0x00};     ///< red: it failed; also an invalid field
inline const QColor kInvalidText{0xFF, 0xFF, 0xFF}; ///< white: the text of an invalid field
inline const QColor kRampTrace{0x00, 0x00, 0xC0};   ///< blue: the ramp picture's trace

/// The board monitor's traces, a channel each: blue, orange, green (never
/// the red of a failure).
inline const QColor kChannelTrace[] = {{0x00, 0x00, 0xC0}, {0xC0, 0x60, 0x00}, {0x00, 0x80, 0x00}};
inline const QColor kChangedByte{0xFF, 0xFF,
                                 0x00}; ///< yellow: a byte that changed since the last read

} // namespace colours

} // namespace dacbench::app
