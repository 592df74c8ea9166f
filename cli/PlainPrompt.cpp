// The prompt where there is no libedit (Windows): plain lines from standard
// input, edited by the console itself, and no history file. Ctrl-C drops the
// line being typed, or cuts a `wait` short, as with libedit; Ctrl-Z then
// Enter, or the end of input, leaves.
#include "Dacctl.h"

#include <atomic>
#include <iostream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dacctl {
namespace {

std::atomic<bool> g_interrupted{false};

#if defined(_WIN32)
BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT)
        return FALSE; // closing the console still ends the program
    g_interrupted = true;
    return TRUE;
}

// The console's Ctrl-C handler while the prompt is open.
class InterruptHandler {
public:
    InterruptHandler() { SetConsoleCtrlHandler(OnControl, TRUE); }
    ~InterruptHandler() { SetConsoleCtrlHandler(OnControl, FALSE); }
    InterruptHandler(const InterruptHandler &) = delete;
    InterruptHandler &operator=(const InterruptHandler &) = delete;
};
#else
struct InterruptHandler {};
#endif

} // namespace

int Prompt(Session &session)
{
    const InterruptHandler handler;
    session.SetInterrupted([] { return g_interrupted.load(); });
    int status = kSuccess;
    while (!session.Ended()) {
        g_interrupted = false;
        std::cout << "dacctl> " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::cout << '\n';
            if (g_interrupted) { // Ctrl-C ends the console's read like an end of input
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

} // namespace dacctl
