#include "RecordingBoard.h"

#include "BoardStatus.h"
#include "velquor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace dacbench::recording {
namespace {

struct State {
    std::vector<Call> calls;
    std::deque<Answer> queued;
    Answer fallback;
    std::map<std::uint16_t, Answer> fallbackFor; // by index
};

State &TheState()
{
    static State state;
    return state;
}

Answer NextAnswer(std::uint16_t index)
{
    State &s = TheState();
    if (s.queued.empty()) {
        const auto own = s.fallbackFor.find(index);
        return own != s.fallbackFor.end() ? own->second : s.fallback;
    }
    Answer a = std::move(s.queued.front());
    s.queued.pop_front();
    return a;
}

// Calls in the library now, and calls that began while another was in it.
std::atomic<int> g_inside{0};
std::atomic<unsigned> g_overlaps{0};

// The recorded state is guarded even though callers are meant to keep their
// calls apart: a caller that does not is counted as overlapping, not crashed.
std::mutex g_stateMutex;

// Calls held in the library (Hold): a stalled board.
std::mutex g_holdMutex;
std::condition_variable g_holdReleased;
bool g_holding = false;
unsigned g_held = 0;

void WaitWhileHeld()
{
    std::unique_lock lock(g_holdMutex);
    if (!g_holding)
        return;
    ++g_held;
    g_holdReleased.wait(lock, [] { return !g_holding; });
    --g_held;
}

// A call, in the library for as long as this lives. It lets other threads
// run meanwhile, so that a caller that does not keep its calls apart is
// caught at it.
class Inside {
public:
    Inside()
    {
        if (g_inside.fetch_add(1) != 0)
            g_overlaps.fetch_add(1);
        std::this_thread::yield();
        WaitWhileHeld();
    }
    ~Inside() { g_inside.fetch_sub(1); }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};

} // namespace

void Reset()
{
    Release();
    const std::lock_guard lock(g_stateMutex);
    TheState() = State{};
    g_overlaps = 0;
}

const std::vector<Call> &Calls() { return TheState().calls; }

void Script(Answer answer)
{
    const std::lock_guard lock(g_stateMutex);
    TheState().queued.push_back(std::move(answer));
}

void SetDefaultAnswer(Answer answer)
{
    const std::lock_guard lock(g_stateMutex);
    TheState().fallback = std::move(answer);
}

void SetDefaultAnswerFor(std::uint16_t index, Answer answer)
{
    const std::lock_guard lock(g_stateMutex);
    TheState().fallbackFor[index] = std::move(answer);
}

unsigned Overlaps() { return g_overlaps; }

void Hold()
{
    const std::lock_guard lock(g_holdMutex);
    g_holding = true;
}

void Release()
{
    {
        const std::lock_guard lock(g_holdMutex);
        g_holding = false;
    }
    g_holdReleased.notify_all();
}

unsigned Held()
{
    const std::lock_guard lock(g_holdMutex);
    return g_held;
}

} // namespace dacbench::recording

extern "C" {

// The checks every board library makes before its board sees a call
// (boardlib/BoardCalls.h): a call that fails them is refused with the same
// status and never recorded, as it never reaches a board.
VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data)
{
    using dacbench::recording::Call;
    if (selector != VELQUOR_BOARD_SELECTOR)
        return c6::status::kNoBoard;
    if (count > VELQUOR_MAX_TRANSFER_BYTES || (count > 0 && data == nullptr))
        return c6::status::kInvalid;
    const dacbench::recording::Inside inside;
    Call call{Call::Kind::Write, selector, request, value, index, count, data == nullptr, {}};
    if (data != nullptr)
        call.bytes.assign(data, data + count);
    const std::lock_guard lock(dacbench::recording::g_stateMutex);
    dacbench::recording::TheState().calls.push_back(std::move(call));
    return dacbench::recording::NextAnswer(index).status;
}

VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data)
{
    using dacbench::recording::Call;
    if (selector != VELQUOR_BOARD_SELECTOR)
        return c6::status::kNoBoard;
    if (count == nullptr || *count > VELQUOR_MAX_TRANSFER_BYTES || (*count > 0 && data == nullptr))
        return c6::status::kInvalid;
    const dacbench::recording::Inside inside;
    const std::lock_guard lock(dacbench::recording::g_stateMutex);
    const dacbench::recording::Answer answer = dacbench::recording::NextAnswer(index);
    Call call{Call::Kind::Read, selector, request, value, index, *count, data == nullptr, {}};
    if (answer.status == 0) {
        const auto n = std::min<std::size_t>(*count, answer.bytes.size());
        if (n > 0 && data != nullptr)
            std::copy_n(answer.bytes.begin(), n, data);
        call.bytes.assign(answer.bytes.begin(),
                          answer.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        *count = answer.reportedCount.value_or(static_cast<uint32_t>(n));
    }
    dacbench::recording::TheState().calls.push_back(std::move(call));
    return answer.status;
}

} // extern "C"
