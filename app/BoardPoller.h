// The board monitor's reads: each channel's status block, read at a steady
// rate on a thread of its own, so that a slow, stalled or unplugged board
// never holds up a window. The reads are real requests (c6::Send, marked as
// polled), heard by transcripts like any other; Send keeps them and the
// window's own requests apart. What arrives waits in a queue until the
// window takes it.
#pragma once

#include "C6Protocol.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dacbench::app {

class BoardPoller {
public:
    static constexpr double kMinRateHz = 1;
    static constexpr double kMaxRateHz = 100;
    static constexpr double kDefaultRateHz = 20;
    /// Polls waiting for the window at most; older ones are dropped.
    static constexpr std::size_t kQueueCapacity = 1000;

    /// One channel's read: its status, and the bytes that arrived (none on
    /// failure).
    struct Read {
        std::uint32_t status = 0;
        std::vector<std::uint8_t> bytes;
    };

    /// One round of reads, a channel each, and when it began.
    struct Poll {
        std::chrono::steady_clock::time_point time;
        std::int64_t wallUs = 0; ///< by the wall clock, µs since 1970-01-01 UTC
        std::array<Read, c6::kChannelCount> reads;
    };

    /// `arrived` is called on the polling thread after each poll that joined
    /// the queue (to wake the window): it must be quick and must not send.
    explicit BoardPoller(std::function<void()> arrived);
    /// Waits for the call in flight, if any: the board library's own timeout
    /// bounds it.
    ~BoardPoller();
    BoardPoller(const BoardPoller &) = delete;
    BoardPoller &operator=(const BoardPoller &) = delete;

    /// Reads `length` bytes a channel (the status block's size), `rateHz`
    /// times a second (kept within kMinRateHz..kMaxRateHz), from now on.
    void Start(double rateHz, std::uint16_t length = c6::kStatusBlockSize);
    /// No more polls begin; one in flight still finishes and joins the
    /// queue. Never waits for the board.
    void Stop();
    bool Polling() const;

    /// The polls that arrived since the last Take, oldest first.
    std::vector<Poll> Take();

private:
    void Run();
    Poll ReadEveryChannel(std::uint16_t length) const;

    const std::function<void()> arrived_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool polling_ = false;
    bool quitting_ = false;
    std::chrono::steady_clock::duration interval_{};
    std::chrono::steady_clock::time_point next_; // when the next poll begins
    std::uint16_t length_ = c6::kStatusBlockSize;
    std::deque<Poll> queue_;
    std::thread thread_; // made on the first Start, idle while stopped
};

} // namespace dacbench::app
