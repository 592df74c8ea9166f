// Performing dacctl's actions and reporting them: the text or JSON Lines on
// standard output, failures and the --verbose trace on standard error, the
// exit status. One session serves one command line, a whole `run` script or
// a prompt. No Qt.
#pragma once

#include "Commands.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace dacctl {

/// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kBoardFailure =
    1;                              ///< the board (or its library) answered a status other than 0
inline constexpr int kBadInput = 2; ///< usage or input; nothing was sent

/// How results are shown.
struct Settings {
    bool json = false;    ///< one JSON object a request on standard output (JSON Lines)
    bool verbose = false; ///< each request's setup packet, data, status and time on stderr
};

struct Streams {
    std::ostream &out;
    std::ostream &err;
};

class Session {
public:
    Session(Streams streams, Settings settings);
    ~Session();

    /// Make the action's request (or do what it does here) and report it.
    /// `context` goes before a failure's message ("line 3: ").
    int Perform(const Action &action, std::string_view context = {});

    /// One line of a script or the prompt: a command as on the command line,
    /// or `wait MS`. `#` starts a comment; a blank line does nothing. Returns
    /// the exit status; `context` goes before its messages.
    int Line(std::string_view line, std::string_view context = {});

    /// `run`: every line of `script`, stopping at the first that fails (its
    /// number named in the message) unless `keepGoing`. Returns the status of
    /// the line that stopped it, or with `keepGoing` the highest of them all.
    int Run(std::istream &script, bool keepGoing);

    /// The help of what a line takes, for the prompt's `help`.
    std::string LineHelp();

    /// Report bad input: "dacctl: <context><message>." on stderr.
    int Refuse(std::string_view context, const std::string &message);

private:
    CLI::App &LineParser();

    Streams io_;
    Settings settings_;
    std::unique_ptr<CLI::App> lines_; // the parser of script lines
};

} // namespace dacctl
