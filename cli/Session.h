// Performing dacctl's actions and reporting them: the text or JSON Lines on
// standard output, failures and the --verbose trace on standard error, the
// exit status. One session serves one command line, a whole `run` script or
// a prompt. No Qt.
#pragma once

#include "Command.h"
#include "LayoutFile.h"
#include "Parser.h"
#include "Transcript.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace dacbench::cli {

struct Program;

/// Exit statuses.
inline constexpr int kSuccess = 0;
/// The board (or its library) answered a status other than 0.
inline constexpr int kBoardFailure = 1;
/// Usage or input; nothing was sent (for a script: from that line on).
inline constexpr int kBadInput = 2;
/// Standard output or standard error could not be written (a full disk, a
/// closed terminal): results may be lost.
inline constexpr int kOutputFailure = 3;

/// How results are shown.
struct Settings {
    bool json = false;          ///< one JSON object a request on standard output (JSON Lines)
    bool verbose = false;       ///< each request's setup packet, data, status and time on stderr
    bool terminal = false;      ///< standard output is a terminal that takes ANSI escapes
    int (*columns)() = nullptr; ///< that terminal's width now (null, or 0: no limit)
};

struct Streams {
    std::ostream &out;
    std::ostream &err;
    /// `out` is a terminal that takes ANSI escape sequences: watch redraws
    /// a table there in place, cut to the width `columns` says.
    bool terminal = false;
    int (*columns)() = nullptr;
};

class Session {
public:
    /// `input` is what `run` reads without a file.
    Session(const Program &program, std::istream &input, Streams streams, Settings settings);

    const Program &program() const { return program_; }
    Settings &settings() { return settings_; }
    std::ostream &out() { return io_.out; }
    std::ostream &err() { return io_.err; }

    /// Make the parsed command's action and perform it.
    int Perform(const Parsed &parsed);
    /// Make the parsed command's action, reading its values (and for `run`
    /// opening its script), without performing it: kSuccess, or kBadInput
    /// with the refusal said.
    int Make(const Parsed &parsed, Action &action);
    /// Make the action's request (or do what it does here) and report it.
    int Perform(const Action &action);

    /// One line of a script: a command as on the command line, or `wait MS`
    /// (Parser.h says how it is read). A blank line or a comment does
    /// nothing. Returns the exit status; `context` goes before its messages
    /// ("line 3: ").
    int Line(std::string_view line, std::string_view context = {});

    /// One line typed at the prompt: a script's line, or the prompt's own
    /// (help, json, verbose, quit).
    int PromptLine(std::string_view line);

    /// `run`: every line of `script`, stopping at the first that fails (its
    /// number named in the message) unless `keepGoing`. Returns the status of
    /// the line that stopped it, or with `keepGoing` the highest of them all.
    /// A script that cannot be read fails with its reason.
    int Run(std::istream &script, bool keepGoing);
    /// `run FILE`: `script`, the file opened, or with none the session's
    /// input.
    int RunFile(std::istream *script, const std::string &file, bool keepGoing);

    /// The prompt's help, or the help of the command that `command` names.
    int ShowHelp(const std::string &command);

    /// A message on standard error: "dacctl: <context><message>.", outside
    /// text in it made printable.
    void Say(std::string_view message);
    /// Report bad input (Say) and return kBadInput.
    int Refuse(std::string_view message);
    /// Report a failure with `status` of what is no request ("power-cycle")
    /// as a request's failure is reported ("dacctl-sim: power-cycle: 13:
    /// Permission denied"), and return kBoardFailure.
    int Failed(std::string_view what, std::uint32_t status);

    /// Whether standard output and standard error could be written; when
    /// they could not, says so (once) and returns kOutputFailure, else
    /// `status`. `flush` writes out what is buffered first.
    int Checked(int status, bool flush = false);
    /// Standard output's reader has gone (a closed pipe) and the command
    /// ended for it, as it should (watch | head): from now on a failed
    /// standard output is no failure, and nothing more is said of it.
    void OutputClosed() { outputClosed_ = true; }

    /// The status layout that status blocks are decoded in (the built-in
    /// layout until the command line's choice is made).
    const frontend::ChosenLayout &layout() const { return layout_; }
    void SetLayout(frontend::ChosenLayout layout) { layout_ = std::move(layout); }

    /// The transcript the session's requests are written to, if any: after
    /// each request, a record it could not write ends the work (said once,
    /// kOutputFailure).
    void SetTrace(const transcript::Transcript *trace) { trace_ = trace; }
    /// The transcript of the session's requests, or null.
    const transcript::Transcript *trace() const { return trace_; }
    /// Whether the trace's failure was said already.
    bool TraceFailureSaid() const { return traceFailureSaid_; }

    /// The prompt's quit: its loop ends once the line is done.
    void End() { ended_ = true; }
    bool Ended() const { return ended_; }

    /// What tells a wait that Ctrl-C was pressed at the prompt.
    void SetInterrupted(std::function<bool()> interrupted)
    {
        interrupted_ = std::move(interrupted);
    }
    bool Interrupted() const { return interrupted_ && interrupted_(); }
    /// Whether a command runs as a line of `run` or of the prompt, rather
    /// than alone on the command line.
    bool InLines() const { return lines_ > 0; }
    /// Whether it runs at the prompt, whose Ctrl-C only goes back to it.
    bool AtPrompt() const { return static_cast<bool>(interrupted_); }

    /// The grammar of the prompt's lines, for completion.
    const Grammar &PromptGrammar() const { return prompt_; }

private:
    int Line(const Grammar &grammar, std::string_view line);
    /// What follows a failure's status: for an invalid argument, where to
    /// learn why.
    std::string DoctorNote(std::uint32_t status) const;
    /// `status`, or kOutputFailure once the trace could not be written.
    int TraceChecked(int status);
    /// `unreadable` begins the message when the script cannot be read.
    int Run(std::istream &script, bool keepGoing, const std::string &unreadable);

    const Program &program_;
    std::istream &input_;
    Streams io_;
    Settings settings_;
    Grammar script_;           // what a script line takes
    Grammar prompt_;           // and the prompt's
    std::string_view context_; // before each message: "line 3: "
    bool ended_ = false;
    bool outputFailed_ = false;
    std::string line_; // a JSON record being written; its room is kept
    int lines_ = 0;    // lines being run, one inside another
    bool outputClosed_ = false;
    frontend::ChosenLayout layout_ = frontend::BuiltInLayout();
    std::function<bool()> interrupted_;
    const transcript::Transcript *trace_ = nullptr;
    bool traceFailureSaid_ = false;
};

} // namespace dacbench::cli
