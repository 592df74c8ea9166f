// Where the platform keeps a simulated board's state page, and the lock
// around it: the one part of the simulated board that differs between
// systems. StateFilePosix.cpp maps a file in a folder of the user's own and
// keeps a process-shared robust mutex in the page; StateFileWindows.cpp maps
// a file in the user's local application data through a named file mapping
// and takes a named mutex, both in the session's Local\ namespace.
#pragma once

#include "StatePage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sim {

/// Where a board lives.
struct Place {
    std::string folder; ///< the user's folder of simulated boards
    std::string file;   ///< the board's name in it
    std::string path;   ///< both, as people are shown it
};

/// Where the board named `name` (a board name: BoardStore.h) lives for the
/// user running this program.
Place PlaceOf(std::string_view name);

/// One board's state page, mapped, and its lock.
class StateFile {
public:
    /// Maps the state page of the board at `place`, first powering it up when
    /// there is none, or when what is there is not a page of this layout (of
    /// another size, magic or layout version, or from before the machine's
    /// last boot): such a file is replaced whole by a powered-up one, never
    /// read past its end. Returns 0, or an errno value (on Windows, a Windows
    /// error code for the same faults): ELOOP for a link at
    /// the folder or the file, EACCES for a folder or file that is not the
    /// user's own or a folder open to others, EINVAL for something that is
    /// not a folder or a plain file; none of them is followed, read or
    /// changed. Or what the system said.
    static std::uint32_t Open(const Place &place, std::unique_ptr<StateFile> &opened);

    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    StatePage &Page() { return *page_; }

    /// Takes the lock: 0, or an errno value. When the program that held it
    /// died holding it, the lock is taken all the same: the page is whole,
    /// since a change takes effect in one store.
    std::uint32_t Lock();
    void Unlock();

private:
    explicit StateFile(StatePage *page);

    StatePage *page_;
    void *lock_ = nullptr; ///< the lock's handle, where it is not in the page (Windows)
};

} // namespace sim
