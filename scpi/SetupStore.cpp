/*
 * Turns a setup's name into a file in one folder and reads, writes or lists such files. Read and
 * Write check the name before the folder is looked up or a path is built, so a bad name is
 * reported as such even where no folder can be found. Catalog applies the same name and file-type
 * rules to what it finds. Failures of the file system and of the setup parser are thrown as
 * StoreFailure through Fail.
 */
#include "SetupStore.h"

#include "Files.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace dacbench::scpi {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kExtension = ".json";

[[noreturn]] void Fail(ErrorClass errorClass, const std::string &detail)
{
    throw StoreFailure{MakeError(errorClass, detail)};
}

bool NameCharacter(char c)
{
    // Plain ranges keep the test independent of the locale. Bytes of multi-byte UTF-8 characters
    // fall outside them, as do '.', '/' and '\', so ".." cannot pass.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

void CheckName(std::string_view name)
{
    if (const std::optional<std::string> fault = SetupNameFault(name))
        Fail(ErrorClass::FileNameError, *fault);
}

std::string FileOf(std::string_view name) { return std::string(name) + std::string(kExtension); }

} // namespace

std::optional<std::string> SetupNameFault(std::string_view name)
{
    const std::string rule = "a name is 1 to " + std::to_string(kMaxSetupName) +
                             " letters, digits, '-' and '_', never a path";
    // Tested first because all_of is true for an empty range, which would let "" through. The
    // length comes next, so the last message quotes at most kMaxSetupName bytes.
    if (name.empty())
        return "an empty name: " + rule;
    if (name.size() > kMaxSetupName)
        return "a name of " + std::to_string(name.size()) + " characters: " + rule;
    if (!std::all_of(name.begin(), name.end(), NameCharacter))
        return "\"" + std::string(name) + "\" is no name: " + rule;
    return std::nullopt;
}

std::string SlotName(int slot) { return "slot-" + std::to_string(slot); }

std::string SetupStore::Folder() const
{
    if (!folder_.empty())
        return folder_;
    const std::string state = platform::StateFolder();
    if (state.empty())
        Fail(ErrorClass::MassStorage,
             "no folder to keep setups in: the environment names no home (HOME, XDG_STATE_HOME)");
    return platform::Utf8Of(platform::PathOf(state) / "slots");
}

frontend::Setup SetupStore::Read(std::string_view name) const
{
    CheckName(name);
    const std::string file = FileOf(name);
    const fs::path path = platform::PathOf(Folder()) / platform::PathOf(file);
    std::error_code error;
    const fs::file_status there = fs::symlink_status(path, error);
    // This test has to precede the one on error: a missing file can set error as well, and would
    // then be reported as a storage failure instead of a name not found.
    if (there.type() == fs::file_type::not_found)
        Fail(ErrorClass::FileNameNotFound, "no setup is kept as \"" + std::string(name) + "\"");
    if (error)
        Fail(ErrorClass::MassStorage, file + ": " + error.message());
    if (fs::is_symlink(there))
        Fail(ErrorClass::MassStorage, file + ": it is a symbolic link, which is never followed");
    if (!fs::is_regular_file(there))
        Fail(ErrorClass::MassStorage, file + ": not a regular file");
    const platform::TextFile text =
        platform::ReadTextFile(platform::Utf8Of(path), frontend::kMaxSetupFile);
    if (!text.Ok())
        Fail(ErrorClass::MassStorage, file + ": " + text.error);
    try {
        // Named by its file alone: a client need not learn where the folder is.
        return frontend::ParseSetup(text.text, file);
    } catch (const frontend::SetupError &e) {
        // The parser's exception is changed into StoreFailure, so a caller handles a refused setup
        // like an unreadable file.
        Fail(ErrorClass::MassStorage, e.what());
    }
}

void SetupStore::Write(std::string_view name, const frontend::Setup &setup) const
{
    CheckName(name);
    const std::string file = FileOf(name);
    const fs::path folder = platform::PathOf(Folder());
    std::error_code error;
    fs::create_directories(folder, error);
    // The error code decides, not the return value: create_directories also returns false when the
    // folder is already there.
    if (error)
        Fail(ErrorClass::MassStorage,
             "the folder of kept setups cannot be made: " + error.message());
    std::string why;
    if (platform::ReplaceFile(platform::Utf8Of(folder / platform::PathOf(file)),
                              frontend::SetupJson(setup), &why) != 0)
        Fail(ErrorClass::MassStorage, file + ": cannot write it: " + why);
}

std::string SetupStore::Catalog() const
{
    const fs::path folder = platform::PathOf(Folder());
    struct Kept {
        std::string name;
        std::uintmax_t bytes = 0;
    };
    std::vector<Kept> kept;
    std::error_code error;
    // The error_code forms do not throw. If opening or advancing fails, error ends the loop and is
    // judged after it.
    for (fs::directory_iterator at(folder, error); !error && at != fs::directory_iterator();
         at.increment(error)) {
        const std::string file = platform::Utf8Of(at->path().filename());
        if (!file.ends_with(kExtension))
            continue;
        std::string name = file.substr(0, file.size() - kExtension.size());
        std::error_code unread;
        // symlink_status looks at the link itself, so a link is left out just as Read refuses it.
        // A file called ".json" gives an empty name and is skipped too. The separate unread keeps
        // one file that vanishes or cannot be examined from ending the whole listing.
        if (SetupNameFault(name) || !fs::is_regular_file(at->symlink_status(unread)))
            continue;
        const std::uintmax_t bytes = at->file_size(unread);
        if (!unread)
            kept.push_back({std::move(name), bytes});
    }
    // A folder not made yet means that nothing is kept: the answer then starts with 0 and lists no
    // names.
    if (error && error != std::errc::no_such_file_or_directory)
        Fail(ErrorClass::MassStorage,
             "the folder of kept setups cannot be listed: " + error.message());
    // Directory order is unspecified, so it is sorted here. The comparison is by bytes: "B" comes
    // before "a", and "slot-10" before "slot-2".
    std::sort(kept.begin(), kept.end(),
              [](const Kept &a, const Kept &b) { return a.name < b.name; });

    // The free bytes of the file system the folder is (or will be) on.
    fs::path existing = folder;
    // space needs a path that exists, so a missing "slots" is measured at its nearest existing
    // parent. The climb stops at the root, which has no relative part.
    while (!fs::exists(existing, error) && existing.has_relative_path())
        existing = existing.parent_path();
    const fs::space_info space = fs::space(existing, error);
    if (error)
        Fail(ErrorClass::MassStorage,
             "the free space for kept setups cannot be told: " + error.message());

    std::uintmax_t used = 0;
    for (const Kept &k : kept)
        used += k.bytes;
    std::string answer = std::to_string(used) + "," + std::to_string(space.available);
    // Names need no escaping here, since SetupNameFault has already ruled out quotes and commas.
    for (const Kept &k : kept)
        answer += ",\"" + k.name + ",STAT," + std::to_string(k.bytes) + "\"";
    return answer;
}

} // namespace dacbench::scpi
