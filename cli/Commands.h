// dacctl's command set. Each command adds its arguments to a CLI11 parser and,
// once a line has chosen it, turns the text of its arguments into an Action:
// the request to make and what to print, or something done here (wait).
// Every number is read by the window's integer reader and every byte text by
// its byte-text reader, so a text the window refuses is refused here with the
// same message. No Qt.
//
// Adding a command: write its Define and Make functions in Commands.cpp (or,
// for a command about the board rather than a request, BoardCommands.cpp)
// and give it a row in kRequestCommands (or kLineCommands for what only a
// script line or the prompt takes); the man page and the bash completion
// list it too.
#pragma once

#include "C6Requests.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace dacctl {

/// Bad input: a number or byte text that does not read, or a value outside
/// its range. Nothing is sent; dacctl exits with 2.
class InputError : public std::runtime_error {
public:
    /// `where` names the argument or option ("status CHANNEL", "ramp --bias").
    InputError(const std::string &where, const std::string &message)
        : std::runtime_error(where + ": " + message)
    {
    }
};

/// What one command line does.
struct Action {
    std::string command;                  ///< its name in JSON ("status", "raw")
    std::string label;                    ///< how messages name it ("status on channel 2")
    std::optional<std::uint16_t> channel; ///< the channel it addresses, if it does
    std::optional<c6::Request> request;   ///< the request it makes, if any
    std::string shown;                    ///< printed on success; an in request prints what it read
    nlohmann::ordered_json details = nlohmann::ordered_json::object(); ///< its own JSON keys
    /// What it does instead of a request (wait, list, doctor, ...): writes
    /// its results to `out` (as JSON Lines when `json`), its messages to
    /// `err`, and returns the exit status.
    std::function<int(std::ostream &out, std::ostream &err, bool json)> local;
};

/// One command: its name and summary for --help, how it adds its arguments
/// and options to a parser, and how a parse that chose it becomes an Action.
struct Command {
    const char *name;
    const char *summary;
    void (*define)(CLI::App &command);
    Action (*make)(const CLI::App &command); ///< throws InputError
};

/// The commands of the command line, scripts and the prompt, as --help lists
/// them: the requests, then the board's own (list, doctor, udev-rule).
std::span<const Command> RequestCommands();

/// What a script line or the prompt takes besides the requests (wait).
std::span<const Command> LineCommands();

/// Add each of `commands` to `app` as a subcommand.
void AddCommands(CLI::App &app, std::span<const Command> commands);

/// The action of the command among `commands` that `app`'s last parse chose,
/// or none if it chose none of them. Throws InputError.
std::optional<Action> ParsedAction(const CLI::App &app, std::span<const Command> commands);

} // namespace dacctl
