// dacctl's command line: global options, the request commands, `run`, and
// the prompt when no command is given. Each executable's main() hands
// ProcessMain its Program; tests call Main with streams of their own. No Qt.
#pragma once

#include "BoardInspector.h"
#include "Session.h"

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace dacbench::cli {

/// What differs between the builds: dacctl on the USB board, dacctl-sim on
/// the simulated one (cli/usb/main.cpp, cli/sim/main.cpp).
struct Program {
    std::string name; ///< as help, --version and every message show it
    std::string version;
    std::string boardNote;      ///< --help's word on the board this build drives
    const Inspector &inspector; ///< what list, doctor and udev-rule see of the board
    /// Commands only this build has, after the shared ones (Command.h).
    std::span<const Command> commands = {};
};

/// Opens the prompt on a session and returns the exit status when it ends.
using PromptOpener = std::function<int(Session &)>;

/// Run dacctl with `args` (without the program's name). `input` is read by
/// `run` without a file; with no command, `prompt` (when given: standard
/// input is a terminal) opens the prompt. Returns the exit status; a failed
/// write to `streams` makes it kOutputFailure.
int Main(const Program &program, std::vector<std::string> args, std::istream &input,
         Streams streams, const PromptOpener &prompt = {});

/// Main on the process's arguments and standard streams, with the prompt
/// when standard input is a terminal: an executable's whole main().
int ProcessMain(const Program &program, int argc, char **argv);

/// The prompt on the terminal, with libedit's line editing, completion and
/// a history kept across sessions: reads lines until Ctrl-D, `quit` or
/// `exit`, performing each on `session`; Ctrl-C drops the line being typed.
int Prompt(Session &session);

} // namespace dacbench::cli
