#include "C6Requests.h"

#include "BoardSelector.h"
#include "Runtime.h"
#include "velquor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace c6 {
namespace {

// A request with a data stage of no bytes still hands the library a valid
// pointer to no bytes, as the raw panels promise; only start, stop and tick
// pass null.
std::uint8_t kNoBytes = 0;

std::atomic<Listener *> gListener{nullptr};

// The board library takes one call at a time (velquor.h). A ticket lock
// keeps the calls of every thread apart and serves them in the order they
// came: a watcher polling in a loop takes its turn like anyone else, so a
// click waits at most for the call in flight. Waiting sleeps (a stalled
// board holds a call until the library's timeout), on a condition variable:
// std::atomic's wait loses wake-ups in the C++ library of the Windows build.
class OneCallAtATime {
public:
    void lock()
    {
        std::unique_lock hold(mutex_);
        const std::uint64_t ticket = next_++;
        turn_.wait(hold, [&] { return serving_ == ticket; });
    }

    void unlock()
    {
        {
            const std::lock_guard hold(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

    static OneCallAtATime &TheLock()
    {
        // A child made by fork() has only the thread that forked, which was
        // making no call: tickets taken by the parent's other threads would
        // never be served there, and one of them may have held the mutex, so
        // the child makes the lock afresh in its place (nothing of it is on
        // the heap: the old one's storage is all it leaves).
        static OneCallAtATime *const lock = [] {
            dacbench::platform::AtFork(nullptr, nullptr, [] {
                if (lock != nullptr)
                    new (lock) OneCallAtATime;
            });
            return new OneCallAtATime; // a thread may still call at exit
        }();
        return *lock;
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

// Start, stop and tick: no data stage, and no buffer either.
Request NoData(Operation operation, std::uint16_t value, std::uint16_t index)
{
    return {.operation = operation, .value = value, .index = index, .nullBuffer = true};
}

std::uint32_t Write(std::uint32_t selector, const Request &r)
{
    if (r.nullBuffer && r.data.empty())
        return GenericVendorWrite(selector, r.request, r.value, r.index, 0, nullptr);
    return GenericVendorWrite(selector, r.request, r.value, r.index,
                              static_cast<std::uint32_t>(r.data.size()),
                              r.data.empty() ? &kNoBytes : r.data.data());
}

// The bytes that arrived are `buffer`, cut to the count the library
// reported: never more than were asked for, whatever it says (the library
// promises never to report more; hold it to that, so a caller never looks
// past what the library actually wrote), and none on failure.
std::uint32_t Read(std::uint32_t selector, const Request &r, std::vector<std::uint8_t> &buffer)
{
    buffer.resize(r.length);
    std::uint32_t count = r.length;
    const std::uint32_t status = GenericVendorRead(selector, r.request, r.value, r.index, &count,
                                                   buffer.empty() ? &kNoBytes : buffer.data());
    buffer.resize(status == 0 ? std::min<std::size_t>(count, buffer.size()) : 0);
    return status;
}

std::uint32_t Read(std::uint32_t selector, const Request &r, std::vector<std::uint8_t> *received)
{
    std::vector<std::uint8_t> buffer;
    const std::uint32_t status = Read(selector, r, buffer);
    if (received != nullptr)
        *received = std::move(buffer);
    return status;
}

// Send with someone listening: timed, and heard once the library answered.
// Kept out of Send, so that an unheard request pays for none of its frame.
[[gnu::noinline, maybe_unused]] std::uint32_t SendHeard(Listener &listener, std::uint32_t selector,
                                                        const Request &request,
                                                        std::vector<std::uint8_t> *received)
{
    std::vector<std::uint8_t> buffer;
    const auto wallStart = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t status = request.direction == Direction::Out
                                     ? Write(selector, request)
                                     : Read(selector, request, buffer);
    const auto duration = std::chrono::steady_clock::now() - start;
    listener.Heard({.request = request,
                    .received = buffer,
                    .status = status,
                    .start = wallStart,
                    .duration = duration});
    if (received != nullptr && request.direction == Direction::In)
        *received = std::move(buffer);
    return status;
}

} // namespace

std::uint8_t Request::RequestType() const
{
    return direction == Direction::In ? kRequestTypeIn : kRequestTypeOut;
}

std::uint32_t Request::Length() const
{
    return direction == Direction::In ? length : static_cast<std::uint32_t>(data.size());
}

Request Request::StatusRead(std::uint16_t channel, std::uint16_t length)
{
    Request r = VendorRead(kRequestCode, value::kStatusRead, channel, length);
    r.operation = Operation::Status;
    return r;
}

Request Request::Write(std::uint16_t channel, std::span<const std::uint8_t> data)
{
    Request r = VendorWrite(kRequestCode, value::kRawWrite, channel, data);
    r.operation = Operation::Write;
    return r;
}

Request Request::Ramp(RampAction action, std::uint16_t channel, std::span<const std::uint8_t> data)
{
    Request r = VendorWrite(kRequestCode, static_cast<std::uint16_t>(action), channel, data);
    r.operation = Operation::Ramp;
    return r;
}

Request Request::StartDac(std::uint16_t channel)
{
    return NoData(Operation::Start, value::kStartDac, channel);
}

Request Request::StopDac(std::uint16_t channel)
{
    return NoData(Operation::Stop, value::kStopDac, channel);
}

Request Request::SetGlobalTick(std::uint16_t divisor)
{
    return NoData(Operation::Tick, value::kSetGlobalTick, divisor);
}

Request Request::VendorRead(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            std::uint16_t length)
{
    return {.operation = Operation::RawIn,
            .direction = Direction::In,
            .request = request,
            .value = value,
            .index = index,
            .length = length};
}

Request Request::VendorWrite(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::span<const std::uint8_t> data)
{
    return {.operation = Operation::RawOut,
            .request = request,
            .value = value,
            .index = index,
            .data = std::vector<std::uint8_t>(data.begin(), data.end())};
}

std::uint32_t SendTo(std::uint32_t selector, const Request &request,
                     std::vector<std::uint8_t> *received)
{
    const std::lock_guard turn(OneCallAtATime::TheLock());
#if !defined(C6_SEND_UNHEARD) // the benchmarks build the request set without its hook too
    if (Listener *listener = gListener.load(std::memory_order_acquire)) [[unlikely]]
        return SendHeard(*listener, selector, request, received);
#endif
    return request.direction == Direction::Out ? Write(selector, request)
                                               : Read(selector, request, received);
}

std::uint32_t Send(const Request &request, std::vector<std::uint8_t> *received)
{
    return SendTo(kBoardSelector, request, received);
}

void Listen(Listener *listener) { gListener.store(listener, std::memory_order_release); }

} // namespace c6
