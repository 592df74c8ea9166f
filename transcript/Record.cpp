/*
 * Turns a c6::Exchange into a self-contained Record and supplies the text that the CSV and JSON
 * encoders write for its time, duration and command. The appending functions do the formatting
 * straight into the caller's buffer, and the string-returning ones wrap them around a fresh
 * string. The only state kept between calls is the last formatted second, held per thread, so no
 * lock is needed for it.
 */
#include "Record.h"

#include "Operations.h"
#include "Runtime.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace dacbench::transcript {

Record MakeRecord(const c6::Exchange &exchange)
{
    using std::chrono::duration_cast;
    const c6::Request &r = exchange.request;
    const bool in = r.direction == c6::Direction::In;
    // The payload depends on direction: what came back for an in request, what was sent for an out
    // request. It is copied, so the record owns its bytes.
    return {
        .timeUs =
            duration_cast<std::chrono::microseconds>(exchange.start.time_since_epoch()).count(),
        .durationNs = exchange.duration.count(),
        .operation = r.operation,
        .label = frontend::Label(r),
        .channel = frontend::ChannelOf(r),
        .direction = r.direction,
        .requestType = r.RequestType(),
        .request = r.request,
        .value = r.value,
        .index = r.index,
        .length = r.Length(),
        .data = in ? std::vector<std::uint8_t>(exchange.received.begin(), exchange.received.end())
                   : r.data,
        .status = exchange.status,
        .statusText = frontend::StatusText(exchange.status),
        .origin = r.origin,
    };
}

std::string UtcText(std::int64_t timeUs)
{
    std::string text;
    AppendUtcText(text, timeUs);
    return text;
}

void AppendUtcText(std::string &out, std::int64_t timeUs)
{
    // Floor division, so that a time before 1970 still has its microseconds
    // counted forwards from a whole second.
    std::int64_t seconds = timeUs / 1'000'000;
    std::int64_t micros = timeUs % 1'000'000;
    // For -1 µs, division gives second 0 and remainder -1; this makes them second -1 and 999999,
    // so the text ends 23:59:59.999999Z.
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    // Requests come many a second: the date and time of the last second
    // written are kept, and only the microseconds are new.
    thread_local std::int64_t keptSecond = 0;
    thread_local char kept[48] = {};
    thread_local int keptLength = 0;
    // The length test matters for second 0, which equals the initial keptSecond while nothing is
    // formatted yet; it also retries after a failed snprintf.
    if (keptLength <= 0 || seconds != keptSecond) {
        const std::tm utc = platform::UtcTime(static_cast<std::time_t>(seconds));
        keptLength =
            std::snprintf(kept, sizeof kept, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900,
                          utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        keptSecond = seconds;
    }
    out.append(kept, static_cast<std::size_t>(std::max(keptLength, 0)));
    // The kept text ends with the point, so these digits follow directly. Filling from the right
    // keeps leading zeros: 42 gives 000042Z.
    char digits[7] = {'0', '0', '0', '0', '0', '0', 'Z'};
    for (int i = 5; i >= 0; --i, micros /= 10)
        digits[i] = static_cast<char>('0' + micros % 10);
    out.append(digits, sizeof digits);
}

std::string MicrosecondsText(std::int64_t durationNs)
{
    std::string text;
    AppendMicroseconds(text, durationNs);
    return text;
}

void AppendMicroseconds(std::string &out, std::int64_t durationNs)
{
    // A negative duration is written as 0.000.
    const std::uint64_t ns = durationNs > 0 ? static_cast<std::uint64_t>(durationNs) : 0;
    char text[32];
    char *end = std::to_chars(text, text + sizeof text, ns / 1000).ptr;
    // 12045 ns splits into 12 and 45, and the three digits 0, 4, 5 give 12.045.
    const auto fraction = static_cast<unsigned>(ns % 1000);
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 100);
    *end++ = static_cast<char>('0' + fraction / 10 % 10);
    *end++ = static_cast<char>('0' + fraction % 10);
    out.append(text, end);
}

const char *CommandName(c6::Operation operation)
{
    switch (operation) {
    // Both raw directions share one name; the JSON object tells them apart by its direction key.
    case c6::Operation::RawIn:
    case c6::Operation::RawOut:
        return "raw";
    default:
        return frontend::OperationName(operation);
    }
}

} // namespace dacbench::transcript
