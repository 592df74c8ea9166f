// A board library for tests: the same two calls as the real ones, but every
// call is recorded and answered as the test scripts it. Link a test against
// velquor-recording instead of a real board library, then look at Calls().
#pragma once

#include <cstdint>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#if defined(VELQUOR_BUILDING_LIBRARY) && defined(_WIN32)
#define RECORDING_API __declspec(dllexport)
#elif defined(VELQUOR_BUILDING_LIBRARY)
#define RECORDING_API __attribute__((visibility("default")))
#else
#define RECORDING_API
#endif

namespace dacbench::recording {

/// One call that crossed the boundary.
struct Call {
    enum class Kind { Write, Read };
    Kind kind = Kind::Write;
    std::uint32_t selector = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint32_t count = 0;         ///< write: bytes sent; read: bytes asked for
    bool nullBuffer = false;         ///< the data pointer was null
    std::vector<std::uint8_t> bytes; ///< write: the data sent; read: the bytes answered

    friend bool operator==(const Call &, const Call &) = default;
};

/// "write C6 value 0001 index 0002 count 9 [88 13 ...]", for test failures.
inline std::ostream &operator<<(std::ostream &out, const Call &call)
{
    const auto flags = out.flags();
    out << (call.kind == Call::Kind::Write ? "write" : "read") << std::hex << std::uppercase
        << " selector " << call.selector << " request " << unsigned(call.request) << " value "
        << call.value << " index " << call.index << std::dec << " count " << call.count
        << (call.nullBuffer ? " null" : "") << " [";
    for (std::uint8_t b : call.bytes)
        out << ' ' << std::hex << std::setw(2) << std::setfill('0') << unsigned(b);
    out.flags(flags);
    return out << " ]";
}

/// How the next call is answered.
struct Answer {
    std::uint32_t status = 0;
    /// Read: the bytes to answer; as many as fit the count asked are written.
    std::vector<std::uint8_t> bytes;
    /// Read: the count to report instead of the bytes written (a library that
    /// over-reports, for tests of the caller's distrust).
    std::optional<std::uint32_t> reportedCount;
};

/// Forget every call and every scripted answer.
RECORDING_API void Reset();

/// The calls since the last Reset(), oldest first. Read it while no call is
/// being made (a thread that polls the board stopped first).
RECORDING_API const std::vector<Call> &Calls();

/// Queue an answer for the next call; calls with nothing queued get the
/// default answer.
RECORDING_API void Script(Answer answer);

/// The answer for calls with nothing queued (status 0, no bytes until set).
RECORDING_API void SetDefaultAnswer(Answer answer);

/// The answer for calls to `index` (a channel) with nothing queued, in place
/// of the default answer.
RECORDING_API void SetDefaultAnswerFor(std::uint16_t index, Answer answer);

/// How many calls since the last Reset() began while another was still in
/// the library. A library takes one call at a time (velquor.h), so a caller
/// on several threads must keep its calls apart: this shows whether it did.
RECORDING_API unsigned Overlaps();

/// From Hold() to Release() (or Reset()), every call waits in the library,
/// as a stalled board holds a transfer until its timeout; then it is answered
/// as scripted. Held() says how many calls are waiting now.
RECORDING_API void Hold();
RECORDING_API void Release();
RECORDING_API unsigned Held();

} // namespace dacbench::recording
