#include "Listening.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Runtime.h"

namespace dacbench::transcript {
namespace {

class Hub;
Hub &TheHub();

// The one listener c6::Send knows of, shared by every sink. It is installed
// while any sink listens, and never destroyed: a Send on another thread may
// have picked it up just before the last sink left.
//
// A child made by fork() starts with no sink: its requests are its own, not
// for the files and logs of its parent (whose file offsets it would share).
// The hub's lock is held across the fork, so no other thread of the parent
// can be inside it then, and the child finds it free.
class Hub final : public c6::Listener {
public:
    Hub()
    {
        platform::AtFork([] { TheHub().mutex_.lock(); }, [] { TheHub().mutex_.unlock(); },
                         [] { TheHub().ForkedChild(); });
    }

    void Add(Sink &sink)
    {
        const std::lock_guard lock(mutex_);
        sinks_.push_back(&sink);
        if (sinks_.size() == 1)
            c6::Listen(this);
    }

    void Remove(Sink &sink)
    {
        const std::lock_guard lock(mutex_);
        sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
        if (sinks_.empty())
            c6::Listen(nullptr);
    }

    void Heard(const c6::Exchange &exchange) noexcept override
    {
        const std::lock_guard lock(mutex_);
        if (sinks_.empty())
            return;
        try {
            const Record record = MakeRecord(exchange);
            for (Sink *sink : sinks_)
                sink->Take(record);
        } catch (...) {
            // Out of memory making the record: the request itself went out
            // and its caller still gets its status.
        }
    }

private:
    // In the child, the thread that forked holds the lock (taken before the
    // fork) and is the only one there is.
    void ForkedChild()
    {
        sinks_.clear();
        c6::Listen(nullptr);
        mutex_.unlock();
    }

    std::mutex mutex_;
    std::vector<Sink *> sinks_;
};

Hub &TheHub()
{
    static Hub *const hub = new Hub; // never destroyed: see Hub
    return *hub;
}

} // namespace

Listening::Listening(Sink &sink) : sink_(sink) { TheHub().Add(sink_); }

Listening::~Listening() { TheHub().Remove(sink_); }

} // namespace dacbench::transcript
