// What a program gets from the system it runs on: its arguments and
// environment in UTF-8, its console, its signals, the user it runs as, the
// time of day and a pause that Ctrl-C can cut short.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::platform {

/// The program's arguments after its name, in UTF-8 (on Windows read from
/// the wide command line: argv there holds the ANSI code page, which cannot
/// hold every character).
std::vector<std::string> Arguments(int argc, char **argv);

/// An environment variable in UTF-8; nothing when it is unset.
std::optional<std::string> Environment(const char *name);

/// Whether standard input is a terminal (a console).
bool InputIsTerminal();

/// From now on a write to a pipe whose reader has gone fails (EPIPE) rather
/// than ending the program with SIGPIPE (Windows has no such signal).
void IgnoreBrokenPipes();

/// While it lives, the console reads and writes UTF-8, as every text of the
/// tools is (Windows' console is told so and put back as it was after;
/// elsewhere there is nothing to do).
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    unsigned output_ = 0;
    unsigned input_ = 0;
};

/// While it lives, Ctrl-C in the console (SIGINT) sets Pressed() instead of
/// ending the program, and cuts a Pause short (closing the console still ends
/// it); what handled it before is put back when it goes.
class CtrlCCatcher {
public:
    CtrlCCatcher();
    ~CtrlCCatcher();
    CtrlCCatcher(const CtrlCCatcher &) = delete;
    CtrlCCatcher &operator=(const CtrlCCatcher &) = delete;

    static bool Pressed();
    static void Clear();

private:
    struct Saved;
    Saved *saved_ = nullptr;
};

/// While it lives, a write to a pipe whose reader has gone fails with EPIPE
/// instead of ending the program (SIGPIPE is ignored), so that a program
/// whose output is piped into `head` can end cleanly; what handled it
/// before is put back when it goes. Nothing where there is no such signal.
class BrokenPipeFails {
public:
    BrokenPipeFails();
    ~BrokenPipeFails();
    BrokenPipeFails(const BrokenPipeFails &) = delete;
    BrokenPipeFails &operator=(const BrokenPipeFails &) = delete;

private:
    struct Saved;
    Saved *saved_ = nullptr;
};

/// Whether standard output is a terminal that takes ANSI escape sequences
/// (moving the cursor, reverse video): not a pipe or file, and not a
/// terminal that says it is "dumb". On Windows, a console that could be
/// switched to them.
bool OutputIsAnsiTerminal();

/// How many columns standard output's terminal has; 0 when it is none or
/// does not say.
int TerminalColumns();

/// The handlers of SIGINT and SIGTERM as they are now, put back when this
/// goes: for a part of the program that installs its own for a while (the
/// server) inside one that has its own (the prompt's Ctrl-C). Nothing where
/// there are no such signals.
class KeptStopHandlers {
public:
    KeptStopHandlers();
    ~KeptStopHandlers();
    KeptStopHandlers(const KeptStopHandlers &) = delete;
    KeptStopHandlers &operator=(const KeptStopHandlers &) = delete;

private:
    struct Saved;
    Saved *saved_ = nullptr;
};

/// How a user stops a program that runs until stopped, in its help:
/// "SIGINT or SIGTERM", or "Ctrl-C" where there are no signals to send.
const char *StopWords();

/// Waits `pause`, or less when `interrupted` says so (looked at whenever a
/// signal cuts the wait short, and at least every 20 ms where none can).
void Pause(std::chrono::milliseconds pause, const std::function<bool()> &interrupted);

/// Runs `prepare` in the parent before a fork(), `parent` in it after, and
/// `child` in the child (pthread_atfork); nothing where there is no fork.
void AtFork(void (*prepare)(), void (*parent)(), void (*child)());

/// The user the program runs as, for the checks that depend on it (root
/// needs no udev rule); 0 where users have no such number.
std::uint32_t EffectiveUserId();

/// Whether a group of that name exists; nothing where there are no groups.
std::optional<bool> GroupExists(const std::string &name);

/// This process's id, as the system numbers processes.
std::uint32_t ProcessId();

/// What the system tells of another process, for a message that names it.
struct ProcessInfo {
    bool exists = false;  ///< whether a process of that id runs now
    std::string name;     ///< its program's name; empty when the system does not say
    bool stopped = false; ///< stopped by a signal (kill -STOP, Ctrl-Z) or a debugger
};

/// What the system tells of the process `id`.
ProcessInfo ProcessOf(std::uint32_t id);

/// Writes `text` to the process's standard error by the system's own call,
/// not through the C library's stream (whose lock a write that waits would
/// hold against every other use of stderr). Waits while the reader is slow;
/// false when it cannot be written.
bool WriteStandardError(std::string_view text);

/// The calendar time in UTC of a time_t.
std::tm UtcTime(std::time_t time);

} // namespace dacbench::platform
