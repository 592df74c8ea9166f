// dacctl's command line: global options, the request commands, `run`, and
// the prompt when no command is given. The executables' main() is this with
// the process's streams; tests call it with their own. No Qt.
#pragma once

#include "Session.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace dacctl {

/// What differs between the builds: dacctl on the USB board, dacctl-sim on
/// the simulated one.
struct Program {
    std::string name; ///< as --help and --version show it
    std::string version;
    std::string boardNote; ///< --help's word on the board this build drives
};

/// Opens the prompt on a session and returns the exit status when it ends.
using PromptOpener = std::function<int(Session &)>;

/// Run dacctl with `args` (without the program's name). `input` is read by
/// `run` without a file; with no command, `prompt` (when given: standard
/// input is a terminal) opens the prompt. Returns the exit status.
int Main(const Program &program, std::vector<std::string> args, std::istream &input,
         Streams streams, const PromptOpener &prompt = {});

/// The prompt on the terminal, with libedit's line editing and history:
/// reads lines until Ctrl-D, `quit` or `exit`, performing each on `session`.
int Prompt(Session &session);

} // namespace dacctl
