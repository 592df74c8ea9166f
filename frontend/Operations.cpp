/*
 * Puts a request into words for messages, using its operation and index alone. Label builds on the
 * other two: OperationName gives the verb, and ChannelOf decides whether the index is called a
 * channel.
 */
#include "Operations.h"

namespace dacbench::frontend {

const char *OperationName(c6::Operation operation)
{
    switch (operation) {
    case c6::Operation::Status:
        return "status";
    case c6::Operation::Write:
        return "write";
    case c6::Operation::Ramp:
        return "ramp";
    case c6::Operation::Start:
        return "start";
    case c6::Operation::Stop:
        return "stop";
    case c6::Operation::Tick:
        return "tick";
    case c6::Operation::RawIn:
        return "raw in";
    case c6::Operation::RawOut:
        return "raw out";
    }
    // For a value that no case names; Label needs a real string to build on.
    return "request";
}

std::optional<std::uint16_t> ChannelOf(const c6::Request &request)
{
    switch (request.operation) {
    case c6::Operation::Tick:
    case c6::Operation::RawIn:
    case c6::Operation::RawOut:
        return std::nullopt;
    // An operation not listed above counts as addressing a channel.
    default:
        return request.index;
    }
}

std::string Label(const c6::Request &request)
{
    std::string label = OperationName(request.operation);
    if (const auto channel = ChannelOf(request))
        return label + " on channel " + std::to_string(*channel);
    if (request.operation == c6::Operation::Tick)
        return label;
    // Only raw in and raw out get this far.
    return label + " on index " + std::to_string(request.index);
}

} // namespace dacbench::frontend
