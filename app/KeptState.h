// What the window keeps between runs: its fields' texts, its spinners'
// positions and the setups opened or saved last, in its state file
// (platform::StateFolder()/window.json), written whole or not at all. No Qt.
#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dacbench::app {

namespace kept {

/// The most setups the recent list holds.
inline constexpr std::size_t kRecentSetups = 8;

struct WindowState {
    std::map<std::string, std::string> fields; ///< by the field's object name: its text
    std::map<std::string, int> spinners;       ///< by the spinner's object name: its position
    std::vector<std::string> recentSetups;     ///< UTF-8 paths, the newest first

    friend bool operator==(const WindowState &, const WindowState &) = default;
};

/// A state file that cannot be read: "<path>: <place>: <what is wrong>".
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The window's state file, or "" where the environment names no home.
std::string StateFile();

/// The state in the file at `path`; nothing kept when there is no such
/// file. Throws StateError for one that cannot be read or does not hold a
/// window's state (malformed, another format, a newer version, a wrong
/// type): the window then starts as designed.
WindowState ReadState(const std::string &path);

/// The state as its file holds it.
std::string StateJson(const WindowState &state);

/// Writes the state whole or not at all, making the folder first. Throws
/// StateError "<path>: cannot write it: <why>".
void WriteState(const std::string &path, const WindowState &state);

/// Puts `path` first in the recent list, once, keeping at most
/// kRecentSetups.
void Remember(std::vector<std::string> &recent, const std::string &path);

} // namespace kept

} // namespace dacbench::app
