// The words every front end shows alike: byte lines, sentences, a status as
// text, and outside text made safe for a terminal.
#pragma once

#include "C6Requests.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dacbench::frontend {

/// Bytes as a line of byte text: "01 AB" (FormatHexBytes without its leading
/// blank); "" for no bytes.
std::string ByteLine(std::span<const std::uint8_t> bytes);

/// The tick a divisor gives, in hertz, as people read it: at most two
/// decimals, no trailing zeros ("10000" for 400, "3000.75" for 1333).
std::string TickRateText(std::uint16_t divisor);

/// How long `ticks` ticks last at a divisor, in milliseconds, as people read
/// it: three significant digits, whole milliseconds from 100 ms up, no
/// trailing zeros ("65" for 650 ticks at 400, "217" for 650 at 1333, "0.163"
/// for 650 at 1).
std::string TicksMsText(std::uint64_t ticks, std::uint16_t divisor);

/// The message as a sentence: a full stop is appended when it is not empty
/// and its last character's code, taken as an unsigned byte, is above that of
/// the full stop (letters, digits, ':' and '?' get one; '.', '!', ')', quotes
/// and blanks do not; so does any character beyond ASCII).
std::string Sentence(std::string message);

/// The text without its leading and trailing characters of codes 0 to 32 (a
/// system text's closing line break, mostly); line breaks inside it stay.
std::string TrimControlAndBlank(std::string_view text);

/// The operating system's own text for a status (platform::SystemText: an
/// errno value's, or on Windows a Windows error code's, in UTF-8), trimmed
/// (TrimControlAndBlank): "Broken pipe" for EPIPE.
std::string StatusText(std::uint32_t status);

/// The status as the status line and every message show it: "32: Broken pipe".
std::string StatusLine(std::uint32_t status);

/// A request that failed, as messages say it: "start on channel 1: 32: Broken
/// pipe"; for a channel the board does not have, "start on channel 5: 32:
/// Broken pipe (the board has channels 0 to 2)".
std::string FailureText(const c6::Request &request, std::uint32_t status);

/// How every front end shows a NUL character in text: the symbol for NUL,
/// U+2400, so that it neither cuts the text short nor disappears.
inline constexpr std::string_view kNulSymbol = "\u2400";

/// Outside text (a board's serial number, a script line, a path) made safe to
/// show on a terminal: control characters, C1 controls, format characters
/// (bidirectional overrides such as U+202E, zero-width characters, the byte
/// order mark), the line and paragraph separators and bytes that are not
/// UTF-8 are shown as \xHH, each of their bytes; NUL as kNulSymbol. Every
/// message that quotes outside input shows it through this.
std::string Printable(std::string_view text);

/// Why a simulated board's name is refused: "'a b' is no board name: one is
/// 1 to 64 letters, digits, - and _" (the name shown through Printable). A
/// front end puts where it came from before it ("DACBENCH_SIM_BOARD ").
std::string NoBoardName(std::string_view name);

} // namespace dacbench::frontend
