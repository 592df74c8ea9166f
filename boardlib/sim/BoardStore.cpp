/*
 * Checks board names, gives each store its way to a state page, and carries out the locked changes
 * made to that page. A request calls Reach, which returns the page from process memory or from a
 * mapped file that is checked each time and mapped again when stale. A change then goes through
 * Hold: the constructor locks and stamps the page, Change fills the spare slot, and the destructor
 * puts that slot in use before it unlocks.
 */
#include "BoardStore.h"

#include "StateFile.h"

#include "BoardStatus.h"
#include "Debug.h"
#include "Runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace dacbench::sim {

bool IsBoardName(std::string_view name)
{
    // Ranges are compared by hand, so the locale has no say; '/' and '.' fail, which keeps a name
    // from acting as a path of its own.
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    };
    return !name.empty() && name.size() <= kMaxBoardNameLength &&
           std::all_of(name.begin(), name.end(), allowed);
}

std::string BoardName()
{
    const char *name = std::getenv("DACBENCH_SIM_BOARD");
    return name != nullptr && name[0] != '\0' ? name : "default";
}

std::string BoardPath(std::string_view name)
{
    return IsBoardName(name) ? PlaceOf(name).path : std::string();
}

std::uint32_t PowerCycle(std::string_view name)
{
    if (!IsBoardName(name))
        return c6::status::kInvalid;
    return StateFile::PowerCycle(PlaceOf(name));
}

namespace {

std::int64_t MonotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::uint32_t LockStateOf(StateStore &store, LockState &state)
{
    state = {};
    Reached reached;
    if (const std::uint32_t status = store.Reach(reached); status != 0)
        return status;
    if (!reached.file)
        return 0; // a board in memory has no lock
    if (const std::uint32_t status = reached.file->Held(state.held); status != 0)
        return status;
    if (state.held) {
        const StatePage &page = *reached.page;
        state.holder = page.holder.load(std::memory_order_relaxed);
        const std::int64_t since = page.heldSince.load(std::memory_order_relaxed);
        const std::int64_t now = MonotonicNow();
        // The holder and its start time are separate relaxed loads, and Hold clears only the
        // holder on release, so the pair may not match. A start of 0 or one after now leaves
        // heldFor at 0; a difference of 2,500,000 ns gives 2 ms.
        if (state.holder != 0 && since > 0 && since <= now)
            state.heldFor = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::nanoseconds(now - since));
    }
    return 0;
}

MemoryStore::MemoryStore() : page_(std::make_unique<StatePage>())
{
    page_->PowerUp(StatePage::Boot{});
}

std::uint32_t MemoryStore::Reach(Reached &reached)
{
    reached = {.page = page_.get(), .file = nullptr};
    return 0;
}

std::uint32_t MemoryStore::PowerCycle()
{
    page_->PutInUse(BoardState{});
    return 0;
}

SharedStore::SharedStore(std::string name) : name_(std::move(name)) {}

SharedStore::~SharedStore() = default;

std::string SharedStore::Path() const { return BoardPath(name_); }

std::uint32_t SharedStore::PowerCycle() { return sim::PowerCycle(name_); }

std::uint32_t SharedStore::Reach(Reached &reached)
{
    std::shared_ptr<StateFile> file = file_.load(std::memory_order_acquire);
    if (file && file->Current()) {
        // The page is taken before the move, which leaves `file` null.
        reached.page = &file->Page();
        reached.file = std::move(file);
        return 0;
    }
    return MapAgain(file, reached);
}

std::uint32_t SharedStore::MapAgain(const std::shared_ptr<StateFile> &seen, Reached &reached)
{
    // Looked for again at each request until it is reached, so that a
    // board whose path is put right needs no restart.
    if (!IsBoardName(name_))
        return c6::status::kInvalid;
    const std::lock_guard lock(opening_);
    std::shared_ptr<StateFile> file = file_.load(std::memory_order_acquire);
    // Another thread may have mapped the file while this one waited for the mutex. A pointer other
    // than `seen` that is still current is that newer mapping, and is used without opening again.
    if (file == seen || !file || !file->Current()) {
        // The page mapped before is kept mapped by the requests still using
        // it, and let go with the last of them.
        std::unique_ptr<StateFile> opened;
        const Place place = PlaceOf(name_);
        const std::uint32_t status = StateFile::Open(place, opened);
        platform::Debug([&] {
            const std::string what = status != 0
                                         ? "cannot be reached, status " + std::to_string(status)
                                     : seen ? "changed (cut, replaced, written over or power "
                                              "cycled): mapped again"
                                            : "mapped";
            return "simulated board " + name_ + ": " + place.path + " " + what;
        });
        if (status != 0)
            return status;
        file = std::move(opened);
        file_.store(file, std::memory_order_release);
    }
    reached.page = &file->Page();
    reached.file = std::move(file);
    return 0;
}

// `reached_` must stay declared before `status_`: members are initialised in that order, and Reach
// fills it here.
Hold::Hold(StateStore &store) : status_(store.Reach(reached_))
{
    page_ = reached_.page;
    if (status_ == 0 && reached_.file)
        status_ = reached_.file->Lock();
    if (status_ != 0)
        return;
    generation_ = page_->generation.load(std::memory_order_relaxed);
    page_->holder.store(platform::ProcessId(), std::memory_order_relaxed);
    page_->heldSince.store(MonotonicNow(), std::memory_order_relaxed);
}

Hold::~Hold()
{
    if (status_ != 0)
        return;
    // The release store publishes the finished slot to ReadState's acquire load. From generation
    // 6, slot 1 was written, and storing 7 selects it; wrapping to 0 still alternates the slots.
    if (changed_)
        page_->generation.store(generation_ + 1, std::memory_order_release);
    // Cleared while the lock is still held, or it could wipe out the next holder's id.
    page_->holder.store(0, std::memory_order_relaxed);
    if (reached_.file)
        reached_.file->Unlock();
}

// Call only when Status() is 0. The first call copies the current state; later ones return the
// same slot with its edits kept.
BoardState &Hold::Change()
{
    BoardState &next = page_->slots[(generation_ + 1) & 1];
    if (!changed_) {
        next = Now();
        changed_ = true;
    }
    return next;
}

} // namespace dacbench::sim
