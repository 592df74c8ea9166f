#include "BoardStore.h"

#include "StateFile.h"

#include "BoardStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace sim {

bool IsBoardName(std::string_view name)
{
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
    SharedStore store{std::string(name)};
    Hold hold(store);
    if (hold.Status() == 0)
        hold.Change() = BoardState{};
    return hold.Status();
}

MemoryStore::MemoryStore() : page_(std::make_unique<StatePage>())
{
    page_->PowerUp(StatePage::Boot{});
}

std::uint32_t MemoryStore::Reach(StatePage *&page)
{
    page = page_.get();
    return 0;
}

SharedStore::SharedStore(std::string name) : name_(std::move(name)) {}

SharedStore::~SharedStore() = default;

std::uint32_t SharedStore::Reach(StatePage *&page)
{
    StateFile *file = file_.load(std::memory_order_acquire);
    if (file == nullptr) {
        // Looked for again at each request until it is reached, so that a
        // board whose path is put right needs no restart.
        if (!IsBoardName(name_))
            return c6::status::kInvalid;
        const std::lock_guard lock(opening_);
        if (!owned_) {
            if (const std::uint32_t status = StateFile::Open(PlaceOf(name_), owned_); status != 0)
                return status;
        }
        file = owned_.get();
        file_.store(file, std::memory_order_release);
    }
    page = &file->Page();
    return 0;
}

std::uint32_t SharedStore::Lock() { return file_.load(std::memory_order_relaxed)->Lock(); }

void SharedStore::Unlock() { file_.load(std::memory_order_relaxed)->Unlock(); }

Hold::Hold(StateStore &store) : store_(store), status_(store.Reach(page_))
{
    if (status_ == 0)
        status_ = store.Lock();
    if (status_ == 0)
        generation_ = page_->generation.load(std::memory_order_relaxed);
}

Hold::~Hold()
{
    if (status_ != 0)
        return;
    if (changed_)
        page_->generation.store(generation_ + 1, std::memory_order_release);
    store_.Unlock();
}

BoardState &Hold::Change()
{
    BoardState &next = page_->slots[(generation_ + 1) & 1];
    if (!changed_) {
        next = Now();
        changed_ = true;
    }
    return next;
}

} // namespace sim
