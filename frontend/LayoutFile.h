// Status layouts in files, and which layout is in force. A layout file is
// JSON, read strictly and whole (an unknown key, a wrong type, a key given
// twice, a number out of its range or malformed JSON is refused with the
// file, the place and what is wrong), so that a typo never decodes a board's
// block wrongly:
//
//   {"name": "my firmware", "size": 22, "layout_byte": {"offset": 3, "value": 1},
//    "fields": [{"name": "output", "offset": 4, "type": "u16le", "plot": true},
//               {"type": "bits", "offset": 1, "bits": {"running": 0, "loaded": 1}},
//               {"name": "phase", "offset": 2, "type": "u8",
//                "enum": {"0": "stopped", "1": "up"}}]}
//
// docs/status-layouts.md documents the format. No Qt.
#pragma once

#include "StatusLayout.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dacbench::frontend {

/// The environment variable that names the layout file in force.
inline constexpr const char *kLayoutVariable = "DACBENCH_STATUS_LAYOUT";

/// The largest layout file read.
inline constexpr std::size_t kMaxLayoutFile = 1 << 20;

/// A layout file's text. Throws LayoutError "<where>: <place>: <what is
/// wrong>" ("my.json: fields[2].type: "u16" is none of u8, u16le, u32le,
/// i16le, bits"; for malformed JSON "my.json: line 3, column 7: ...").
StatusLayout ParseLayout(std::string_view text, std::string_view where);

/// The layout in the file at `path` (UTF-8): a regular file of at most
/// kMaxLayoutFile bytes (platform::ReadTextFile). Throws LayoutError
/// starting with the path, also when the file cannot be read.
StatusLayout ReadLayoutFile(const std::string &path);

/// The layout as a layout file holds it, indented by `indent` (-1: on one
/// line); ParseLayout reads it back as it was.
std::string LayoutJson(const StatusLayout &layout, int indent = 2);

/// The status layout file a board's own settings name (the real board's
/// board.conf: status_layout, its path made whole), and the settings file
/// that names it, for messages; no file for a board without settings (the
/// simulated board).
struct BoardLayoutSetting {
    std::optional<std::string> file;
    std::string settingsFile;
};

/// Where a front end can be told which layout is in force, first first.
struct LayoutChoices {
    std::optional<std::string> option;       ///< the command line's --layout FILE
    std::optional<std::string> variable;     ///< DACBENCH_STATUS_LAYOUT, when set and not empty
    std::optional<std::string> boardSetting; ///< the real board's board.conf: status_layout
    std::string boardSettingsFile;           ///< that board.conf, for messages
    std::string optionName = "--layout";     ///< how `option` is named: its source

    /// The choices of a front end run with `option` (or none), the
    /// variable from this process's environment, and what the board's
    /// settings name (the USB build's; none for the simulated board).
    static LayoutChoices Of(std::optional<std::string> option, BoardLayoutSetting board = {});
};

/// The layout in force, and where it came from.
struct ChosenLayout {
    std::shared_ptr<const StatusLayout> layout; ///< never null
    /// "--layout", "DACBENCH_STATUS_LAYOUT", "status_layout in
    /// /etc/dacbench/board.conf", or "built in".
    std::string source;
    std::string file; ///< the file it was read from; empty for the built-in layout
};

/// The first of --layout, DACBENCH_STATUS_LAYOUT and board.conf's
/// status_layout that is given, read from its file; else the built-in
/// layout. Throws LayoutError "<source>: <file>: <place>: <what>" for a
/// file that cannot be read or is malformed; a front end refuses to start
/// on it, before anything is sent.
ChosenLayout ChooseLayout(const LayoutChoices &choices);

/// The built-in layout, as ChooseLayout gives it when nothing is chosen.
ChosenLayout BuiltInLayout();

} // namespace dacbench::frontend
