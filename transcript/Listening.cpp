#include "Listening.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace transcript {
namespace {

// The one listener c6::Send knows of, shared by every sink. It is installed
// while any sink listens, and never destroyed: a Send on another thread may
// have picked it up just before the last sink left.
class Hub final : public c6::Listener {
public:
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

} // namespace transcript
