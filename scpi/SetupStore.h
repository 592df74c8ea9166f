// The setups the instrument keeps for its clients: *SAV and *RCL's slots and
// MMEMory's named states, each a setup file (Setup.h, the one format of every
// front end) in one folder, dacbench::platform::StateFolder()/slots unless told. Slot n
// is kept as "slot-<n>.json", a named state as "<name>.json", so a file that
// dacctl or the window saved there is loaded by its name.
//
// A name is never a path: it is 1 to 64 letters, digits, '-' and '_', and
// only ever joined to the folder. A file there that is a symbolic link, or no
// regular file, is never read. A setup is written whole or not at all. No
// board: the session sends what it reads.
#pragma once

#include "Parser.h"
#include "Setup.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dacbench::scpi {

/// The longest name of a kept setup.
inline constexpr std::size_t kMaxSetupName = 64;
/// *SAV and *RCL's slots: 0 to kLastSlot.
inline constexpr int kLastSlot = 9;

/// Why `name` is not a kept setup's name ("\"a/b\" holds '/': a name is
/// letters, digits, '-' and '_'"), or nothing when it is one.
std::optional<std::string> SetupNameFault(std::string_view name);

/// The name slot `slot`'s setup is kept under: "slot-3".
std::string SlotName(int slot);

/// A kept setup that could not be read or written, as the error the session
/// queues: -256 for a name with no file, -257 for a name that is none, -250
/// for a file that does not read, a setup in it refused (with the file and
/// the place, as every front end says it), or a setup not written.
struct StoreFailure {
    Error error;
};

class SetupStore {
public:
    /// The setups in `folder` (UTF-8); empty: platform::StateFolder()/slots,
    /// looked up at each use.
    explicit SetupStore(std::string folder = {}) : folder_(std::move(folder)) {}

    /// The setup kept as `name`, read strictly and whole. Throws StoreFailure.
    frontend::Setup Read(std::string_view name) const;

    /// Keeps `setup` as `name`, over the one there (the folder made when it
    /// is missing). Throws StoreFailure.
    void Write(std::string_view name, const frontend::Setup &setup) const;

    /// MMEMory:CATalog?'s answer: the bytes the kept setups take, the bytes
    /// free on the folder's file system, then "<name>,STAT,<bytes>" quoted for
    /// each kept setup in the order of their names: 812,1048576,"bench,STAT,406",
    /// "slot-1,STAT,406". Only the files a name loads count. Throws
    /// StoreFailure.
    std::string Catalog() const;

private:
    std::string Folder() const;

    std::string folder_;
};

} // namespace dacbench::scpi
