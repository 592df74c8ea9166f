// Where the platform keeps a simulated board's state page, and the lock
// around it: the one part of the simulated board that differs between
// systems. StateFilePosix.cpp maps a file in a folder of the user's own and
// keeps a process-shared robust mutex in the page; StateFileWindows.cpp maps
// a file in the user's local application data through a named file mapping
// and takes a named mutex, both in the session's Local\ namespace.
#pragma once

#include "StatePage.h"
#include "velquor-sim.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dacbench::sim {

/// Where a board lives.
struct Place {
    std::string folder; ///< the user's folder of simulated boards
    std::string file;   ///< the board's name in it
    std::string path;   ///< both, as people are shown it
};

/// Where the board named `name` (a board name: BoardStore.h) lives for the
/// user running this program.
Place PlaceOf(std::string_view name);

/// How long a change waits for the lock another program holds before it
/// fails with the busy status (c6::status::kBusy) and is not applied: the
/// real board's time-out for one transfer. A program stopped (kill -STOP) or
/// stuck while it holds the lock, or a lock copied with the file, then holds
/// up no other program for longer.
inline constexpr std::chrono::milliseconds kLockWait{VELQUOR_SIM_LOCK_WAIT_MS};

/// The debug log's line for a wait for the board's lock that began at
/// `start`: "simulated board PATH: waited 12 ms for its lock, held by process
/// 4242", and ": gave up, busy" when the wait ran out.
inline std::string LockWaitText(const std::string &path,
                                std::chrono::steady_clock::time_point start, std::uint32_t holder,
                                bool gaveUp)
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return "simulated board " + path + ": waited " + std::to_string(waited.count()) +
           " ms for its lock, held by process " + std::to_string(holder) +
           (gaveUp ? ": gave up, busy" : "");
}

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

    /// Puts the board at `place` back as it powers up, whatever state its
    /// page or lock is in: where the system lets a mapped file be replaced, a
    /// new powered-up file takes its place (the old one's lock is never
    /// waited for: programs that map it find the new one at their next
    /// request); elsewhere the state is reset under the lock, waited for
    /// kLockWait at most. What is at the place is checked as Open does.
    static std::uint32_t PowerCycle(const Place &place);

    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    StatePage &Page() { return *page_; }

    /// Whether this page is still the board at its place, for a request to
    /// use: the same file, of a page's size, whose header fits. Another
    /// program may have cut the file (touching a page past its end would
    /// kill this one), replaced it, or written over it.
    bool Current() const;

    /// Takes the lock, waiting kLockWait at most: 0, the busy status when it
    /// is held all that time, or another errno value. When the program that
    /// held it died holding it, the lock is taken all the same: the page is
    /// whole, since a change takes effect in one store.
    std::uint32_t Lock();
    void Unlock();

    /// Whether another holds the lock now, without waiting: 0 and `held`
    /// set, or why the lock cannot be looked at.
    std::uint32_t Held(bool &held);

private:
    StateFile(StatePage *page, const Place &place, const StatePage::Boot &boot);

    StatePage *page_;
    std::string path_;       ///< where the page's file was when it was mapped
    StatePage::Boot boot_;   ///< the boot its header must name
    std::uint64_t file_ = 0; ///< the file's identity (its inode), where the system has one
    std::uint64_t device_ = 0;
    void *lock_ = nullptr; ///< the lock's handle, where it is not in the page (Windows)
};

} // namespace dacbench::sim
