// The prompt where there is no libedit (Windows): plain lines from standard
// input, edited by the console itself, and no history file. Ctrl-C drops the
// line being typed, or cuts a `wait` short, as with libedit; Ctrl-Z then
// Enter, or the end of input, leaves.
#include "Dacctl.h"

#include "Runtime.h"

#include <iostream>
#include <string>

namespace dacbench::cli {

int Prompt(Session &session)
{
    // The console's Ctrl-C handler while the prompt is open.
    const platform::CtrlCCatcher ctrlC;
    session.SetInterrupted([] { return platform::CtrlCCatcher::Pressed(); });
    int status = kSuccess;
    while (!session.Ended()) {
        platform::CtrlCCatcher::Clear();
        std::cout << "dacctl> " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::cout << '\n';
            if (platform::CtrlCCatcher::Pressed()) { // Ctrl-C ends the console's read like an end
                                                     // of input
                std::cin.clear();
                continue;
            }
            break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (session.Checked(session.PromptLine(line)) == kOutputFailure) {
            status = kOutputFailure;
            break;
        }
    }
    session.SetInterrupted({});
    return status;
}

} // namespace dacbench::cli
