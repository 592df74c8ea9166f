// Files as the tools meet them: paths in UTF-8 on every system, small text
// files read as the outside input they are, files written whole or not at
// all, and the folders where a user's own files live.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dacbench::platform {

/// A path given in UTF-8 (as every path is inside the tools) as the system
/// names it (UTF-16 on Windows), and back.
std::filesystem::path PathOf(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path &path);
std::string Utf8Of(std::wstring_view text);

/// A small text file read as outside input: only a regular file is read (a
/// FIFO, a device or a folder is not, and never blocks the reader), up to
/// `limit` bytes. `path` is UTF-8; a file or folder that is not there gives
/// ENOENT as openError on every system.
struct TextFile {
    int openError = 0;    ///< the errno of opening it, 0 when it opened
    bool regular = false; ///< it is a regular file
    std::string text;     ///< its text; empty unless it was read whole
    std::string error;    ///< empty, or why it was not read ("not a regular file", ...)
    bool Ok() const { return error.empty(); }
};
TextFile ReadTextFile(const std::string &path, std::size_t limit);

/// Why a path that could not be opened for lack of something is not simply
/// absent, or nothing when it is. Only a path where nothing at all exists,
/// below a folder that does, counts as absent: a link to what is not there
/// (a bench's settings on a disk not mounted), or a folder of the path that
/// is a file, is an error, never passed over.
std::optional<std::string> WhyNotAbsent(const std::string &path);

/// A file opened to be written from its start: `fd` (a C runtime file
/// descriptor), or `error` (an errno value) and `why`, the words for it.
struct OpenedFile {
    int fd = -1;
    int error = 0;
    std::string why;
};

/// Creates `path` (UTF-8), or empties the regular file there, for writing,
/// with the user's umask. Never through a symbolic link at its end (ELOOP,
/// "it is a symbolic link, which ... is never written through" is the
/// caller's to word: `why` says "it is a symbolic link"), and only ever a
/// regular file ("it is not a regular file"): a FIFO there cannot hold the
/// caller until a reader comes. One writer at a time: while the file is open
/// (flock; on Windows a share mode that lets others only read), opening it
/// again, from this process or another, fails with EBUSY and
/// kHeldByAnotherWriter, the file untouched.
OpenedFile OpenForWriting(const std::string &path);
inline constexpr const char *kHeldByAnotherWriter = "another writer has it open";

/// Writes `text` to `path` (UTF-8) whole or not at all: into a new file in
/// the same folder, flushed to the disk, then renamed over `path`, so that a
/// crash or a full disk at any moment leaves either the old file or the new
/// one, never half of one. Returns 0, or on failure the system's error code
/// (errno; on Windows a Windows error code) with nothing changed at `path`,
/// and `why` set to its words.
int ReplaceFile(const std::string &path, std::string_view text, std::string *why = nullptr);

/// The folder of the user's own lasting state for dacbench (kept window
/// fields, setups), UTF-8: $XDG_STATE_HOME/dacbench, or
/// ~/.local/state/dacbench; on Windows %APPDATA%\dacbench. Empty when the
/// environment names no home. Not created here.
std::string StateFolder();

/// The system's own copy of a USB device's string attribute ("serial",
/// "product"), where it keeps one that any user may read (Linux's sysfs,
/// below /sys/bus/usb/devices/<port path>), without its newline; nothing
/// where the system keeps none (then the device itself must be asked).
std::optional<std::string> SystemUsbString(const std::string &portPath, const char *attribute);

} // namespace dacbench::platform
