// One client's conversation with the instrument: its lines run in order, its
// queries answered, its errors kept in its own error queue. Every argument is
// read by the front-end core and every request made with c6::Send, so the
// server words refusals, labels and statuses exactly as dacctl and the window
// do. No sockets: the server feeds it whole lines.
#pragma once

#include "Parser.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace scpi {

/// Who the instrument says it is: *IDN? answers
/// "dacbench,<board>,<serial or 0>,<version>".
struct Identity {
    std::string board = "simulated"; ///< "simulated" or "usb"
    /// The serial number of the board in use, asked at each *IDN?; empty (or
    /// no function) when it has none.
    std::function<std::string()> serial;
    std::string version;
};

/// Errors waiting to be read with SYSTem:ERRor?, oldest first. When it is
/// full the newest entry becomes "Queue overflow" and later errors are lost
/// until one is read.
class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 20;

    void Push(Error error);
    /// The oldest error, taken off the queue; 0,"No error" when there is none.
    Error Pop();
    std::size_t Count() const { return errors_.size(); }
    void Clear() { errors_.clear(); }

private:
    std::deque<Error> errors_;
};

/// An error as SYSTem:ERRor? answers it: -113,"Undefined header;FOO". The
/// description is shown safe (front::Printable), cut to the 255 characters
/// SCPI allows, and its quotes doubled.
std::string FormatError(const Error &error);

/// Reports what each command came to: the command as written, and its answer,
/// "" for a command without one, or its error as FormatError writes it.
using CommandLog = std::function<void(std::string_view command, std::string_view result)>;

class Session {
public:
    explicit Session(const Identity &identity) : identity_(identity) {}

    /// Run the commands of one line (without its line break) in order. The
    /// first that fails puts its error in the queue and ends the line: the
    /// commands after it are not run. Returns the answers of the line's
    /// queries joined by ';' and ended by a line break, or "" when no query
    /// answered.
    std::string Execute(std::string_view line, const CommandLog &log = {});

    /// A line of `bytes` bytes that was dropped unread for being too long.
    void Dropped(std::size_t bytes);

    const ErrorQueue &Errors() const { return errors_; }

private:
    // Runs one command: its answer if it is a query. Throws its error when it
    // fails.
    std::optional<std::string> Run(const Command &command);

    const Identity &identity_;
    ErrorQueue errors_;
};

} // namespace scpi
