#include "Record.h"

#include "Operations.h"
#include "Runtime.h"
#include "Text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace transcript {

Record MakeRecord(const c6::Exchange &exchange)
{
    using std::chrono::duration_cast;
    const c6::Request &r = exchange.request;
    const bool in = r.direction == c6::Direction::In;
    return {
        .timeUs =
            duration_cast<std::chrono::microseconds>(exchange.start.time_since_epoch()).count(),
        .durationNs = exchange.duration.count(),
        .operation = r.operation,
        .label = front::Label(r),
        .channel = front::ChannelOf(r),
        .direction = r.direction,
        .requestType = r.RequestType(),
        .request = r.request,
        .value = r.value,
        .index = r.index,
        .length = r.Length(),
        .data = in ? std::vector<std::uint8_t>(exchange.received.begin(), exchange.received.end())
                   : r.data,
        .status = exchange.status,
        .statusText = front::StatusText(exchange.status),
    };
}

std::string UtcText(std::int64_t timeUs)
{
    // Floor division, so that a time before 1970 still has its microseconds
    // counted forwards from a whole second.
    std::int64_t seconds = timeUs / 1'000'000;
    std::int64_t micros = timeUs % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    const std::tm utc = platform::UtcTime(whole);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(micros));
    return text;
}

std::string MicrosecondsText(std::int64_t durationNs)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(durationNs / 1000),
                  static_cast<long long>(durationNs % 1000));
    return text;
}

const char *CommandName(c6::Operation operation)
{
    switch (operation) {
    case c6::Operation::RawIn:
    case c6::Operation::RawOut:
        return "raw";
    default:
        return front::OperationName(operation);
    }
}

} // namespace transcript
