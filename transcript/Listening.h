// Whoever wants every request's record: a sink, listening while a Listening
// lives. Any number listen at once (the window's request log and a trace
// file, say); each request's record is made once, only when at least one
// listens, and handed to each sink in turn on the thread that sent it.
#pragma once

#include "Record.h"

namespace dacbench::transcript {

/// Takes records. Take runs on the thread that sent the request, one record
/// at a time across all sinks and threads; it must not throw, and must not
/// send a request or start or stop listening.
class Sink {
public:
    virtual void Take(const Record &record) noexcept = 0;

protected:
    ~Sink() = default;
};

/// `sink` takes every request's record while this lives. Once the destructor
/// returns, the sink is never called again, on any thread.
class Listening {
public:
    explicit Listening(Sink &sink);
    ~Listening();
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;

private:
    Sink &sink_;
};

} // namespace dacbench::transcript
