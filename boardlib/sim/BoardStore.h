// Where a simulated board keeps its state between requests, and the rest of
// the tree's handle on it: which board a program uses (DACBENCH_SIM_BOARD),
// where it lives, and pulling its cable (PowerCycle). The board's behaviour
// is SimBoard's; this part only keeps, locks and resets its state
// (the static library sim_board_state).
#pragma once

#include "StatePage.h"
#include "velquor-sim.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace dacbench::sim {

class StateFile;

/// The longest board name.
inline constexpr std::size_t kMaxBoardNameLength = VELQUOR_SIM_MAX_NAME_LENGTH;

/// Whether `name` can name a board: 1 to 64 letters, digits, '-' and '_'.
bool IsBoardName(std::string_view name);

/// The board this program uses: DACBENCH_SIM_BOARD, or "default" when it is
/// unset or empty. It may be no board name (IsBoardName): then every request
/// fails with EINVAL and nothing is made.
std::string BoardName();

/// Where the board named `name` lives for this user:
/// $XDG_RUNTIME_DIR/dacbench/sim-NAME, or /tmp/dacbench-UID/sim-NAME when
/// XDG_RUNTIME_DIR is unset. Empty for a name that is no board name.
std::string BoardPath(std::string_view name);

/// Puts the board named `name` back in its power-up state, as pulling its
/// cable would: every channel stopped, nothing loaded, a 10 kHz tick, no
/// refusals. Every program using the board sees it at its next request;
/// a board that did not exist yet is made. It never waits for a program
/// that holds the board's lock, or for a lock copied with the file, longer
/// than a change would (StateFile::PowerCycle). Returns 0, or the errno
/// value its requests fail with (EINVAL for a name that is no board name,
/// ELOOP, EACCES, ...).
std::uint32_t PowerCycle(std::string_view name);

/// Who holds a board's lock, for people to read (doctor).
struct LockState {
    bool held = false;
    std::uint32_t holder = 0; ///< its process id; 0 when not known
    std::chrono::milliseconds heldFor{};
};

/// The state's page for one request, kept mapped while this lives.
struct Reached {
    StatePage *page = nullptr;
    std::shared_ptr<StateFile> file; ///< the shared page's file and lock; null in memory
};

/// What keeps a board's state, and the lock that makes each change whole.
class StateStore {
public:
    virtual ~StateStore() = default;
    /// The state's page as it is now, for one request: 0, or an errno value
    /// for a board that cannot be reached.
    virtual std::uint32_t Reach(Reached &reached) = 0;
    /// Puts the board back as it powers up: 0, or why it could not.
    virtual std::uint32_t PowerCycle() = 0;
    /// The board's name, empty for one in memory.
    virtual std::string Name() const = 0;
    /// Where the board lives, empty for one in memory or of no board name.
    virtual std::string Path() const = 0;
};

/// A board's state of its own in this process's memory, powered up, with no
/// lock: for one thread.
class MemoryStore final : public StateStore {
public:
    MemoryStore();
    std::uint32_t Reach(Reached &reached) override;
    std::uint32_t PowerCycle() override;
    std::string Name() const override { return {}; }
    std::string Path() const override { return {}; }

private:
    std::unique_ptr<StatePage> page_;
};

/// The state of the board named `name`, which every program of the user
/// shares (StateFile.h). It is reached at each request: mapped at the
/// first, and mapped again whenever the file at its place is no longer the
/// page mapped (another program cut, replaced or wrote over it, or power
/// cycled the board), so that every program drives the one board the name
/// names now. A name that is no board name gives EINVAL. Safe to use from
/// several threads.
class SharedStore final : public StateStore {
public:
    explicit SharedStore(std::string name);
    ~SharedStore() override;
    std::uint32_t Reach(Reached &reached) override;
    std::uint32_t PowerCycle() override;
    std::string Name() const override { return name_; }
    std::string Path() const override;

private:
    std::uint32_t MapAgain(const std::shared_ptr<StateFile> &seen, Reached &reached);

    std::string name_;
    std::mutex opening_;
    std::atomic<std::shared_ptr<StateFile>> file_;
};

/// Who holds the lock of the board `store` keeps: 0, or why it cannot be
/// reached.
std::uint32_t LockStateOf(StateStore &store, LockState &state);

/// Runs `read(const BoardState &)` on the board's state as it is now, for a
/// request that only reads it: without the lock, and again when a change was
/// put in use meanwhile (after a few tries, under the lock). `read` must take
/// any bytes as a state: a slot being changed meanwhile may be half written,
/// and what `read` made of it is then made again. Returns 0, or why the state
/// could not be reached.
template <typename Read> std::uint32_t ReadState(StateStore &store, Read &&read);

/// One change of a board's state: the lock while it lasts, the state as the
/// change found it, and the state it leaves. The new state is written in the
/// slot not in use and put in use by one store when the hold ends, so a
/// program that dies holding the lock leaves the board as it was.
class Hold {
public:
    explicit Hold(StateStore &store);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    /// 0, or why the state could not be reached; then there is nothing to read.
    std::uint32_t Status() const { return status_; }

    /// The state as the change found it.
    const BoardState &Now() const { return page_->slots[generation_ & 1]; }

    /// The state the change leaves: at first a copy of Now().
    BoardState &Change();

private:
    Reached reached_;
    StatePage *page_ = nullptr;
    std::uint32_t status_;
    std::uint32_t generation_ = 0;
    bool changed_ = false;
};

template <typename Read> std::uint32_t ReadState(StateStore &store, Read &&read)
{
    Reached reached;
    if (const std::uint32_t status = store.Reach(reached); status != 0)
        return status;
    StatePage *page = reached.page;
    // A seqlock's read: a change only ever writes the slot not in use, and
    // puts a new generation in use before a later one writes this slot.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint32_t before = page->generation.load(std::memory_order_acquire);
        read(static_cast<const BoardState &>(page->slots[before & 1]));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (page->generation.load(std::memory_order_relaxed) == before)
            return 0;
    }
    const Hold hold(store); // changes keep coming: read between two
    if (hold.Status() == 0)
        read(hold.Now());
    return hold.Status();
}

} // namespace dacbench::sim
