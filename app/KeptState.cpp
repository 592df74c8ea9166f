/*
 * Converts a WindowState to and from its JSON file and keeps the list of recent setups in order.
 * Reading goes from ReadState through the strict parser to StateOf, and a fault found on the way
 * becomes a StateError that names the file. Writing goes from WriteState through StateJson to a
 * replacement of the file as a whole. No state is held here between calls.
 */
#include "KeptState.h"

#include "Files.h"
#include "StrictJson.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

namespace dacbench::app {

namespace kept {
namespace {

using frontend::json::Json;

constexpr const char *kFormat = "dacbench-window";
constexpr std::int64_t kVersion = 1;

// Three fields can each hold a whole transfer's byte text (about 197,000
// characters).
constexpr std::size_t kMaxStateFile = 4 << 20;

// Format and version are checked before the keys, so a file of another version is refused for its
// version, not for a key that version may have added.
WindowState StateOf(const Json &file)
{
    namespace json = dacbench::frontend::json;
    json::Object(file, "");
    if (json::String(json::Required(file, "", "format"), "format") != kFormat)
        json::Refuse("format", "not a window's state");
    json::Integer(json::Required(file, "", "version"), "version", kVersion, kVersion);
    json::OnlyKeys(file, "", {"format", "version", "fields", "spinners", "recent_setups"},
                   "a window's state takes format, version, fields, spinners and recent_setups");
    WindowState state;
    // The three members are optional: an absent one leaves its part of the state empty.
    if (const Json *fields = json::Member(file, "fields"))
        for (const auto &[name, text] : json::Object(*fields, "fields").items())
            state.fields[name] = json::String(text, json::Join("fields", name));
    // The bounds passed are those of int, so the cast cannot change the value.
    if (const Json *spinners = json::Member(file, "spinners"))
        for (const auto &[name, position] : json::Object(*spinners, "spinners").items())
            state.spinners[name] = static_cast<int>(
                json::Integer(position, json::Join("spinners", name),
                              std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (const Json *recent = json::Member(file, "recent_setups")) {
        json::Array(*recent, "recent_setups", "an array of paths");
        // Entries past the limit are not looked at: of ten, those at 8 and 9 are dropped without a
        // check of their type.
        for (std::size_t i = 0; i < recent->size() && i < kRecentSetups; ++i)
            state.recentSetups.push_back(json::String((*recent)[i], json::At("recent_setups", i)));
    }
    return state;
}

} // namespace

std::string StateFile()
{
    const std::string folder = platform::StateFolder();
    return folder.empty() ? std::string()
                          : platform::Utf8Of(platform::PathOf(folder) / "window.json");
}

WindowState ReadState(const std::string &path)
{
    const platform::TextFile file = platform::ReadTextFile(path, kMaxStateFile);
    // ENOENT alone is not enough to start with nothing kept: when WhyNotAbsent gives a reason, the
    // failure is reported as an error below.
    if (file.openError == ENOENT && !platform::WhyNotAbsent(path))
        return {};
    if (!file.Ok())
        throw StateError(frontend::Printable(path) + ": " + file.error);
    try {
        return StateOf(frontend::json::Parse(file.text));
    } catch (const frontend::json::Fault &fault) {
        throw StateError(frontend::Printable(path) + ": " + fault.what());
    }
}

std::string StateJson(const WindowState &state)
{
    Json file = {{"format", kFormat}, {"version", kVersion}};
    file["fields"] = state.fields;
    file["spinners"] = state.spinners;
    file["recent_setups"] = state.recentSetups;
    // A field's text that is not UTF-8 keeps what it can.
    return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void WriteState(const std::string &path, const WindowState &state)
{
    std::error_code ignored; // a folder that cannot be made fails the write, which says why
    std::filesystem::create_directories(platform::PathOf(path).parent_path(), ignored);
    std::string why;
    if (platform::ReplaceFile(path, StateJson(state), &why) != 0)
        throw StateError(frontend::Printable(path) + ": cannot write it: " + why);
}

// With a, b, c in the list, remembering c gives c, a, b. `path` must not be an element of `recent`
// itself, since the erase shifts the elements before the insert reads it.
void Remember(std::vector<std::string> &recent, const std::string &path)
{
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > kRecentSetups)
        recent.resize(kRecentSetups);
}

} // namespace kept

} // namespace dacbench::app
