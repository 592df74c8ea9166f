#include "Session.h"

#include "Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <ostream>

namespace dacctl {
namespace {

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The request as it goes out, as a raw USB tool shows a control transfer.
void TraceSetup(std::ostream &err, const c6::Request &r)
{
    err << "> bmRequestType " << Hex(r.RequestType(), 2) << " bRequest " << Hex(r.request, 2)
        << " wValue " << Hex(r.value, 4) << " wIndex " << Hex(r.index, 4) << " wLength "
        << Hex(r.Length(), 4) << '\n';
    if (!r.data.empty())
        err << "> data " << front::ByteLine(r.data) << '\n';
}

void TraceAnswer(std::ostream &err, const c6::Request &r, std::uint32_t status,
                 std::span<const std::uint8_t> received, std::chrono::nanoseconds took)
{
    if (r.direction == c6::Direction::In && status == 0)
        err << "< data " << front::ByteLine(received) << '\n';
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", std::chrono::duration<double, std::milli>(took).count());
    err << "< status " << status << ": " << front::StatusText(status) << " (" << ms << " ms)\n";
}

// One JSON Lines record: the keys the man page documents, in this order.
nlohmann::ordered_json Record(const Action &action, const c6::Request &r, std::uint32_t status,
                              std::span<const std::uint8_t> received)
{
    nlohmann::ordered_json record = {
        {"command", action.command},
        {"channel", action.channel ? nlohmann::ordered_json(*action.channel) : nullptr},
        {"direction", r.direction == c6::Direction::In ? "in" : "out"},
        {"request_type", r.RequestType()},
        {"request", r.request},
        {"value", r.value},
        {"index", r.index},
        {"length", r.Length()},
        {"sent", front::ByteLine(r.data)},
        {"received", front::ByteLine(received)},
        {"status", status},
        {"status_text", front::StatusText(status)},
    };
    record.update(action.details);
    return record;
}

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

Session::Session(Streams streams, Settings settings) : io_(streams), settings_(settings) {}

Session::~Session() = default;

int Session::Perform(const Action &action, std::string_view context)
{
    if (action.local)
        return action.local(io_.out, io_.err, settings_.json);
    const c6::Request &request = *action.request;
    if (settings_.verbose)
        TraceSetup(io_.err, request);

    std::vector<std::uint8_t> received;
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t status = c6::Send(request, &received);
    const auto took = std::chrono::steady_clock::now() - start;

    if (settings_.verbose)
        TraceAnswer(io_.err, request, status, received, took);
    if (settings_.json)
        io_.out << Record(action, request, status, received).dump() << '\n';
    else if (status == 0 && request.direction == c6::Direction::In)
        io_.out << front::ByteLine(received) << '\n';
    else if (status == 0 && !action.shown.empty())
        io_.out << action.shown << '\n';

    if (status == 0)
        return kSuccess;
    io_.err << "dacctl: " << context << action.label << ": " << status << ": "
            << front::StatusText(status) << '\n';
    return kBoardFailure;
}

int Session::Refuse(std::string_view context, const std::string &message)
{
    io_.err << "dacctl: " << context << front::Sentence(message) << '\n';
    return kBadInput;
}

int Session::Line(std::string_view line, std::string_view context)
{
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty())
        return kSuccess;
    CLI::App &parser = LineParser();
    std::optional<Action> action;
    try {
        parser.parse(std::string(line), false);
        action = ParsedAction(parser, RequestCommands());
        if (!action)
            action = ParsedAction(parser, LineCommands());
    } catch (const CLI::CallForHelp &) {
        io_.out << parser.help();
        return kSuccess;
    } catch (const CLI::ParseError &e) {
        return Refuse(context, e.what());
    } catch (const InputError &e) {
        return Refuse(context, e.what());
    }
    return Perform(*action, context);
}

int Session::Run(std::istream &script, bool keepGoing)
{
    int worst = kSuccess;
    std::string line;
    for (int number = 1; std::getline(script, line); ++number) {
        const int status = Line(line, "line " + std::to_string(number) + ": ");
        worst = std::max(worst, status);
        if (status != kSuccess && !keepGoing)
            return status;
    }
    return worst;
}

std::string Session::LineHelp() { return LineParser().help(); }

CLI::App &Session::LineParser()
{
    // Made on first use: a single command from the command line needs none.
    if (!lines_) {
        lines_ = std::make_unique<CLI::App>("A line of a dacctl script or prompt", "");
        lines_->require_subcommand(1, 1);
        AddCommands(*lines_, RequestCommands());
        AddCommands(*lines_, LineCommands());
    }
    return *lines_;
}

} // namespace dacctl
