/*
 * Recognises a board's page by its header, powers one up, and switches between its two state
 * slots.
 */
#include "StatePage.h"

namespace dacbench::sim {

bool StatePage::Fits(const Boot &thisBoot) const
{
    return magic == kMagic && layout == kLayoutVersion && size == sizeof(StatePage) &&
           boot == thisBoot;
}

void StatePage::PowerUp(const Boot &thisBoot)
{
    layout = kLayoutVersion;
    size = sizeof(StatePage);
    boot = thisBoot;
    // Generation 0 selects this slot; slot 1 is first written by PutInUse.
    slots[0] = BoardState{};
    generation.store(0, std::memory_order_relaxed);
    holder.store(0, std::memory_order_relaxed);
    heldSince.store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(magic).store(kMagic, std::memory_order_release);
}

void StatePage::PutInUse(const BoardState &state)
{
    const std::uint32_t now = generation.load(std::memory_order_relaxed);
    // At generation 4, slot 0 is in use, so slot 1 is filled before 5 is stored.
    slots[(now + 1) & 1] = state;
    generation.store(now + 1, std::memory_order_release);
}

} // namespace dacbench::sim
