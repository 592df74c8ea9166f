// libvelquor-sim.so: the device library's two calls on the simulated board,
// and the simulated board's own calls (velquor-sim.h).
#include "BoardCalls.h"
#include "SimBoard.h"
#include "velquor-sim.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace dacbench::sim {

SimBoard &TheBoard()
{
    // Never destroyed: a thread may still be in a call as the process exits
    // (a Python daemon thread), and the board's page must stay mapped under
    // it; the system unmaps it with the process.
    static SimBoard &board = *new SimBoard(SimBoard::Shared());
    return board;
}

namespace {

// The selectors VelquorSimSelector hands out, one a name: kFirstNamed for
// the first name asked for, then one more for each new name. Far from
// VELQUOR_BOARD_SELECTOR and from the small numbers a mistaken caller
// passes.
constexpr std::uint32_t kFirstNamed = 0x53494D00; // "SIM" and a count
constexpr std::size_t kMostNamed = 0xFFFF;

// The boards of the names asked for, in the order of their selectors. Like
// TheBoard, never destroyed.
struct Named {
    std::mutex lock;
    std::deque<std::pair<std::string, SimBoard>> boards;
};

Named &TheNamed()
{
    static Named &named = *new Named;
    return named;
}

// The board a selector reaches, or null.
SimBoard *BoardOf(std::uint32_t selector)
{
    if (selector == c6::kBoardSelector)
        return &TheBoard();
    if (selector < kFirstNamed)
        return nullptr;
    Named &named = TheNamed();
    const std::lock_guard held(named.lock);
    const std::size_t at = selector - kFirstNamed;
    return at < named.boards.size() ? &named.boards[at].second : nullptr;
}

// `text` and its NUL into a caller's buffer of *size bytes.
std::uint32_t CopyOut(const std::string &text, char *buffer, std::uint32_t *size)
{
    if (size == nullptr)
        return c6::status::kInvalid;
    const std::uint32_t needed = static_cast<std::uint32_t>(text.size() + 1);
    const bool fits = buffer != nullptr && *size >= needed;
    *size = needed;
    if (!fits)
        return c6::status::kOverflow;
    std::memcpy(buffer, text.c_str(), needed);
    return 0;
}

} // namespace
} // namespace dacbench::sim

extern "C" {

VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data)
{
    dacbench::sim::SimBoard *board = dacbench::sim::BoardOf(selector);
    if (board == nullptr)
        return c6::status::kNoBoard;
    return dacbench::boardlib::WriteTo(*board, request, value, index, count, data);
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    dacbench::sim::SimBoard *board = dacbench::sim::BoardOf(selector);
    if (board == nullptr)
        return c6::status::kNoBoard;
    return dacbench::boardlib::ReadFrom(*board, request, value, index, count, data);
}

VELQUOR_API uint32_t VelquorSimSelector(const char *name, uint32_t *selector)
{
    if (selector == nullptr)
        return c6::status::kInvalid;
    const std::string wanted = name != nullptr ? std::string(name) : dacbench::sim::BoardName();
    if (!dacbench::sim::IsBoardName(wanted))
        return c6::status::kInvalid;
    dacbench::sim::Named &named = dacbench::sim::TheNamed();
    const std::lock_guard held(named.lock);
    std::size_t at = 0;
    while (at < named.boards.size() && named.boards[at].first != wanted)
        ++at;
    if (at == named.boards.size()) {
        if (at >= dacbench::sim::kMostNamed)
            return c6::status::kNoMemory;
        named.boards.emplace_back(wanted, dacbench::sim::SimBoard::Shared(wanted));
    }
    *selector = dacbench::sim::kFirstNamed + static_cast<std::uint32_t>(at);
    return 0;
}

VELQUOR_API uint32_t VelquorSimName(uint32_t selector, char *name, uint32_t *size)
{
    const dacbench::sim::SimBoard *board = dacbench::sim::BoardOf(selector);
    return board == nullptr ? c6::status::kNoBoard
                            : dacbench::sim::CopyOut(board->Name(), name, size);
}

VELQUOR_API uint32_t VelquorSimFile(uint32_t selector, char *path, uint32_t *size)
{
    const dacbench::sim::SimBoard *board = dacbench::sim::BoardOf(selector);
    if (board == nullptr)
        return c6::status::kNoBoard;
    const std::string file = board->Path();
    return file.empty() ? c6::status::kInvalid : dacbench::sim::CopyOut(file, path, size);
}

VELQUOR_API uint32_t VelquorSimPowerCycle(uint32_t selector)
{
    dacbench::sim::SimBoard *board = dacbench::sim::BoardOf(selector);
    return board == nullptr ? c6::status::kNoBoard : board->PowerCycle();
}

VELQUOR_API uint32_t VelquorSimLock(uint32_t selector, VelquorSimLockState *state)
{
    dacbench::sim::SimBoard *board = dacbench::sim::BoardOf(selector);
    if (board == nullptr)
        return c6::status::kNoBoard;
    if (state == nullptr)
        return c6::status::kInvalid;
    dacbench::sim::LockState lock;
    const std::uint32_t status = board->Lock(lock);
    *state = {.held = lock.held ? 1u : 0u,
              .holder = lock.holder,
              .held_ms = static_cast<std::uint64_t>(lock.heldFor.count())};
    return status;
}

} // extern "C"
