/*
 * Runs the reads on one thread that sleeps until polling is on and the next poll is due. Start and
 * Stop change the shared state under mutex_ and wake it through changed_; Run reads the board,
 * queues the result and calls arrived_. The lock is released for the reads and the callback, so
 * neither holds up Start, Stop or Take.
 */
#include "BoardPoller.h"

#include "C6Requests.h"

#include <algorithm>

namespace dacbench::app {

BoardPoller::BoardPoller(std::function<void()> arrived) : arrived_(std::move(arrived)) {}

BoardPoller::~BoardPoller()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so the thread cannot miss the wake-up between testing its condition
        // and going to sleep.
        quitting_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BoardPoller::Start(double rateHz, std::uint16_t length)
{
    {
        const std::lock_guard lock(mutex_);
        const double rate = std::clamp(rateHz, kMinRateHz, kMaxRateHz);
        interval_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1 / rate));
        length_ = length;
        // A rate changed while polling keeps the time already set for the next poll; the new
        // interval counts from there. 20 Hz gives 50 ms.
        if (!polling_)
            next_ = std::chrono::steady_clock::now();
        polling_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void BoardPoller::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        polling_ = false;
    }
    changed_.notify_all();
}

bool BoardPoller::Polling() const
{
    const std::lock_guard lock(mutex_);
    return polling_;
}

std::vector<BoardPoller::Poll> BoardPoller::Take()
{
    const std::lock_guard lock(mutex_);
    std::vector<Poll> polls(std::make_move_iterator(queue_.begin()),
                            std::make_move_iterator(queue_.end()));
    queue_.clear();
    return polls;
}

BoardPoller::Poll BoardPoller::ReadEveryChannel(std::uint16_t length) const
{
    Poll poll;
    poll.time = std::chrono::steady_clock::now();
    poll.wallUs = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
        c6::Request request = c6::Request::StatusRead(channel, length);
        request.origin = c6::Origin::Polled;
        Read &read = poll.reads[channel];
        read.status = c6::Send(request, &read.bytes);
    }
    return poll;
}

void BoardPoller::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quitting_ || polling_; });
        if (quitting_)
            return;
        // Stopped or quitting while waiting for the next poll's time: look
        // again from the top.
        if (changed_.wait_until(lock, next_, [this] { return quitting_ || !polling_; }))
            continue;
        // Copied while locked, since Start may change it during the reads.
        const std::uint16_t length = length_;
        lock.unlock();
        Poll poll = ReadEveryChannel(length);
        lock.lock();
        queue_.push_back(std::move(poll));
        if (queue_.size() > kQueueCapacity)
            queue_.pop_front();
        // A poll that took longer than the interval is followed at once by
        // the next, never by a burst to catch up.
        next_ = std::max(next_ + interval_, std::chrono::steady_clock::now());
        lock.unlock();
        // Called unlocked, so the callback may itself call Take without a deadlock.
        arrived_();
        lock.lock();
    }
}

} // namespace dacbench::app
