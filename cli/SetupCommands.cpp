#include "SetupCommands.h"

#include "Dacctl.h"
#include "Operations.h"
#include "Session.h"
#include "Setup.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

namespace dacctl {
namespace {

using Json = nlohmann::ordered_json;

const Argument kFile = {.name = "FILE", .description = "the setup file (JSON; see dacctl(1))"};

// The setup in the file a line names, read and checked whole: a file that
// cannot be read or holds a fault is refused before anything is sent.
front::Setup ReadFile(const Parsed &p)
{
    try {
        return front::ReadSetupFile(std::string(*p.Text("FILE")));
    } catch (const front::SetupError &e) {
        throw InputError(p.path(), e.what());
    }
}

void WriteRecord(std::ostream &out, const Json &record)
{
    out << record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

Action MakeShow(const Parsed &p)
{
    auto steps =
        std::make_shared<const std::vector<front::SetupStep>>(front::SetupSteps(ReadFile(p)));
    return {.local = [steps](Session &session) {
        std::size_t number = 0;
        for (const front::SetupStep &step : *steps) {
            const c6::Request &r = step.request;
            if (!session.settings().json) {
                session.out() << step.text << '\n';
                continue;
            }
            const std::optional<std::uint16_t> channel = front::ChannelOf(r);
            WriteRecord(session.out(), {{"command", "setup"},
                                        {"step", ++number},
                                        {"operation", front::OperationName(r.operation)},
                                        {"channel", channel ? Json(*channel) : Json(nullptr)},
                                        {"value", r.value},
                                        {"index", r.index},
                                        {"sent", front::ByteLine(r.data)},
                                        {"text", step.text}});
        }
        return kSuccess;
    }};
}

Action MakeApply(const Parsed &p)
{
    auto steps =
        std::make_shared<const std::vector<front::SetupStep>>(front::SetupSteps(ReadFile(p)));
    return {.local = [steps](Session &session) {
        for (std::size_t i = 0; i < steps->size(); ++i) {
            const front::SetupStep &step = (*steps)[i];
            const int status = session.Perform(
                Action{.command = "setup",
                       .request = step.request,
                       .shown = step.text,
                       .failure = [steps, i](std::uint32_t failed) {
                           return "setup apply: " +
                                  front::ApplyFailureText(*steps, {.sent = i, .status = failed});
                       }});
            if (status != kSuccess)
                return status;
        }
        return kSuccess;
    }};
}

} // namespace

Command SetupCommand()
{
    return {.name = "setup",
            .summary = "a bench setup file: setup apply / show",
            .subcommands = {
                {.name = "apply",
                 .summary = "put the file's setup on the board: the tick, each channel's ramp, "
                            "then starts and stops; prints each step",
                 .arguments = {kFile},
                 .make = MakeApply},
                {.name = "show",
                 .summary = "check the file and print what apply would send, sending nothing",
                 .arguments = {kFile},
                 .make = MakeShow},
            }};
}

} // namespace dacctl
