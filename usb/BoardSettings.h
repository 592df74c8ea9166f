// Which board the USB library talks to, and how long a transfer may take:
// the built-in IDs, overridden at run time by the environment variable
// DACBENCH_BOARD or, failing that, the first board.conf that exists (the
// user's, then the system's).
//
// Both sources are outside input. A malformed setting is an error with a
// message naming the variable or the file, the line and what is wrong; it is
// never ignored, so that a typo cannot send requests to another board.
#pragma once

#include "System.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dacbench::usb {

/// A USB vendor and product ID pair, as lsusb shows it: "1209:0001".
struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool operator==(const UsbId &) const = default;
    std::string Text() const;
};

/// What the library needs to find and drive its board.
struct BoardSettings {
    UsbId id;
    std::string serial;     ///< only the board with this serial number; empty: any
    unsigned timeoutMs = 0; ///< the timeout of every control transfer
    /// The status layout file of the board's firmware (status_layout), its
    /// path made whole against the settings file's folder; empty: none. The
    /// library does not read it; the front ends decode status blocks by it.
    std::string statusLayout;
    bool operator==(const BoardSettings &) const = default;
};

/// The settings the library was built with (the VELQUOR_USB_* CMake cache
/// variables), used when nothing overrides them.
BoardSettings BuiltInSettings();

/// The settings in effect, where they came from, or why there are none.
struct SettingsReading {
    BoardSettings settings; ///< meaningful only when `error` is empty
    std::string source;     ///< "DACBENCH_BOARD", the file's path, or "built-in"
    std::string error;      ///< empty, or "<source>[:<line>]: <what is wrong>"
    bool Ok() const { return error.empty(); }
};

/// The system-wide settings file of an installed library. On Windows the
/// folder is %PROGRAMDATA%'s, looked up when the settings are read.
inline constexpr const char *kSystemSettingsFile =
    platform::kWindows ? "%PROGRAMDATA%\\dacbench\\board.conf" : "/etc/dacbench/board.conf";
/// The environment variable that overrides every file.
inline constexpr const char *kBoardVariable = "DACBENCH_BOARD";

/// Where settings are looked for, in order.
struct SettingsSources {
    std::optional<std::string> variable; ///< DACBENCH_BOARD, when set and not empty
    std::string userFile;                ///< empty when there is no home to look in
    std::string systemFile;

    /// The sources for these environment values (each may be null):
    /// DACBENCH_BOARD, XDG_CONFIG_HOME and HOME. The user's file is
    /// $XDG_CONFIG_HOME/dacbench/board.conf, or ~/.config/dacbench/board.conf
    /// when XDG_CONFIG_HOME is unset, empty or not an absolute path.
    static SettingsSources For(const char *board, const char *xdgConfigHome, const char *home,
                               std::string systemFile);
    /// The sources on Windows, for DACBENCH_BOARD and APPDATA (each may be
    /// null), in UTF-8: the user's file is %APPDATA%\dacbench\board.conf,
    /// none when APPDATA is unset or not an absolute path. A `systemFile`
    /// that starts with %PROGRAMDATA% has it replaced by `programData` (no
    /// system file when that is unset or not an absolute path).
    static SettingsSources ForWindows(const char *board, const char *appData,
                                      const char *programData, std::string systemFile);
    /// The sources for this process's environment.
    static SettingsSources FromEnvironment(std::string systemFile = kSystemSettingsFile);
};

/// The settings from the first source that is there: the variable, else the
/// first file that exists, else `builtIn`.
SettingsReading ReadSettings(const SettingsSources &sources, const BoardSettings &builtIn);

/// Why `serial` cannot be a board.conf's serial number, which is read from a
/// line with the blanks at either end dropped: "is empty", "holds a control
/// character", "has a blank at either end"; none when it can be.
std::optional<std::string> SerialProblem(std::string_view serial);

/// The status layout file the settings name (board.conf's status_layout,
/// its path made whole); none when they name none, or could not be read
/// (the board's requests then say why).
std::optional<std::string> StatusLayoutFile(const SettingsReading &reading);

/// DACBENCH_BOARD's value: "vvvv:pppp" or "vvvv:pppp/SERIAL", hexadecimal
/// IDs of 1 to 4 digits. The timeout stays `builtIn`'s.
SettingsReading ParseBoardVariable(std::string_view value, const BoardSettings &builtIn);

/// A board.conf's text: "key = value" lines with the keys usb-id, serial,
/// timeout-ms and status_layout, each at most once, blank lines, and lines
/// whose first non-blank character is '#'. A key not given keeps `builtIn`'s
/// value. A relative status_layout is relative to the folder of `path`.
SettingsReading ParseSettingsFile(std::string_view text, std::string_view path,
                                  const BoardSettings &builtIn);

/// The longest line a settings file or the variable may have, and the
/// largest settings file read.
inline constexpr std::size_t kMaxSettingsLine = 1024;
inline constexpr std::size_t kMaxSettingsFile = 64 * 1024;
/// The longest transfer timeout a setting may ask for.
inline constexpr unsigned kMaxTimeoutMs = 60'000;

} // namespace dacbench::usb
