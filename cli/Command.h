// What a dacctl command is, as data: its name, its arguments and options
// (each with the placeholder that help and messages show), and how a parse
// that chose it becomes an Action. The parser (Parser.h) reads a command
// line or a script line against these declarations and hands the command a
// Parsed; the command reads its values only through Parsed, whose readings
// are the front-end core's (frontend/Input.h). No Qt, no JSON library.
#pragma once

#include "C6Requests.h"
#include "Formats.h"
#include "Input.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dacbench::cli {

class Session;

/// Bad input: a number or byte text that does not read, a value outside its
/// range, a line the parser cannot take. Nothing is sent; dacctl exits
/// with 2.
class InputError : public std::runtime_error {
public:
    /// `where` names the command, argument or option ("status CHANNEL",
    /// "ramp --bias", "raw"); empty: the line or command line as a whole.
    InputError(std::string_view where, std::string message);
    /// The whole message. Same as what() unless it quotes a NUL character,
    /// where what(), a C string, stops.
    const std::string &message() const noexcept { return message_; }

private:
    std::string message_;
};

/// What the shell's completion offers for a value: nothing (the user's to
/// type: a channel, a number), files, or the system's groups.
struct Values {
    enum Kind { Typed, Files, Groups };
    Kind kind = Typed;
    /// Files: the endings offered, "|" between them ("pcap|csv|jsonl");
    /// empty: any file.
    const char *endings = "";
};

/// A positional argument of a command.
struct Argument {
    const char *name;        ///< "CHANNEL": its placeholder in help and messages
    std::string description; ///< for help
    bool required = true;
    bool many = false;  ///< takes every value left, joined by blanks (BYTES...)
    Values values = {}; ///< what completion offers for it
};

/// An option of a command, or of the command line as a whole (--json).
struct Option {
    const char *name;                  ///< "--length"
    const char *placeholder = nullptr; ///< "N": it takes a value; none: a flag
    std::string description = {};      ///< for help
    bool required = false;
    std::vector<std::string_view> excludes = {}; ///< options it may not be given with
    const char *shortName = nullptr;             ///< "-v", if it has one
    bool immediate = false; ///< ends the parse at once, as --help does (--version)
    Values values = {};     ///< what completion offers for its value
};

class Parsed;
struct Action;

/// A command: its name and summary for help, what it takes, and how a parse
/// that chose it becomes an Action.
struct Command {
    const char *name;
    const char *summary;
    std::vector<Argument> arguments = {};
    std::vector<Option> options = {};
    /// Commands of its own that a line must name next (raw: in, out); it
    /// then takes nothing itself.
    std::vector<Command> subcommands = {};
    /// Its Action from its parsed values; throws InputError.
    Action (*make)(const Parsed &parsed) = nullptr;
    /// Whether what it prints can be JSON; a command that prints text only
    /// (udev-rule) is refused in JSON mode.
    bool json = true;
};

/// A number of a command's own in its JSON record ("divisor": 1333), after
/// the request's keys (transcript::AppendJsonLine writes them).
using Detail = transcript::JsonKey;

/// How a status read shows its block, which is decoded in the status layout
/// in force (its JSON record's "fields").
struct StatusShown {
    bool decode = false;      ///< printed decoded (status --decode), not as bytes
    bool layoutLength = true; ///< asks for the layout's size (no --length given)
};

/// What one command line does.
struct Action {
    std::string command;                ///< its name in JSON ("status", "raw"); set by the parser
    std::optional<c6::Request> request; ///< the request it makes, if any
    std::string shown;                  ///< printed on success; an in request prints what it read
    std::vector<Detail> details;        ///< its own JSON keys, after the request's
    std::optional<StatusShown> status;  ///< a status read's block
    /// What it does instead of a request (wait, list, doctor, ...): writes
    /// through the session and returns the exit status.
    std::function<int(Session &session)> local;
    /// How a failure of its request is said; none: frontend::FailureText ("start
    /// on channel 7: 32: Broken pipe").
    std::function<std::string(std::uint32_t status)> failure = {};
};

/// The values a command line or script line gave the command it chose, and
/// the command line's own options (--json). Each reading maps the front-end
/// core's refusal to an InputError named by the value's place. It may view
/// the text it was parsed from: it must not outlive it.
class Parsed {
public:
    /// The command chosen (for raw: raw in or raw out), or none.
    const Command *command() const { return command_; }
    /// Its name as a line gives it: "status", "raw in".
    const std::string &path() const { return path_; }
    /// The name of the command it belongs to, as JSON names it: "raw".
    std::string_view topName() const { return std::string_view(path_).substr(0, path_.find(' ')); }
    /// Whether help was asked for: of command(), or with none of the grammar.
    bool helpAsked() const { return help_; }

    /// Whether an argument or option was given.
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    /// Its text; several values (BYTES...) joined by blanks.
    std::optional<std::string_view> Text(std::string_view name) const;
    /// "status CHANNEL", "raw in --request": how messages name a value.
    std::string Where(std::string_view name) const;

    /// A number for a request field (frontend::ReadField); `fallback` when not given.
    template <typename Field> Field ReadField(std::string_view name, Field fallback = 0) const;
    /// A number (frontend::ReadNumber); `fallback` when not given.
    std::int32_t ReadNumber(std::string_view name, std::int32_t fallback = 0) const;
    /// Byte text (frontend::ReadBytes); none given: no bytes.
    std::vector<std::uint8_t> ReadBytes(std::string_view name) const;

    // For the parser: a value that lasts as long as the text parsed (Set),
    // or one made of it (Keep).
    void Set(std::string_view name, std::string_view text);
    void Keep(std::string_view name, std::string text);
    void Choose(const Command *command, std::string path);
    void AskHelp() { help_ = true; }

private:
    const std::string_view *Find(std::string_view name) const;

    const Command *command_ = nullptr;
    std::string path_;
    bool help_ = false;
    std::vector<std::pair<std::string_view, std::string_view>> values_;
    std::deque<std::string> kept_;
};

/// Runs `read` (a front-end core reading or check) and turns its refusal
/// into an InputError at `where`: the one place the command line maps the
/// core's refusals to its own error.
template <typename Read> auto Refused(std::string_view where, Read read) -> decltype(read());

// ---- definitions ---------------------------------------------------------------

[[noreturn]] void RefuseAt(std::string_view where, const frontend::Refusal &refusal);

template <typename Read> auto Refused(std::string_view where, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const frontend::Refusal &refusal) {
        RefuseAt(where, refusal);
    }
}

template <typename Field> Field Parsed::ReadField(std::string_view name, Field fallback) const
{
    const std::optional<std::string_view> text = Text(name);
    if (!text)
        return fallback;
    return Refused(Where(name), [&] { return frontend::ReadField<Field>(*text); });
}

} // namespace dacbench::cli
