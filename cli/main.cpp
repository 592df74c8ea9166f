// dacctl and dacctl-sim: the same command line, each linked to the board
// library that answers its requests (cli/CMakeLists.txt).
#include "Dacctl.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

#if defined(DACCTL_SIMULATED)
constexpr const char *kName = "dacctl-sim";
constexpr const char *kBoardNote =
    "dacctl-sim drives the simulated board that every program of this user shares\n"
    "(dacbench-sim's window, Python, other dacctl-sim commands): what one command\n"
    "does is there for the next. It lives in $XDG_RUNTIME_DIR/dacbench/sim-NAME (or\n"
    "/tmp/dacbench-UID/sim-NAME), NAME from DACBENCH_SIM_BOARD (default: default);\n"
    "`dacctl-sim power-cycle` puts it back as it powers up (see dacctl(1)).";
#else
constexpr const char *kName = "dacctl";
constexpr const char *kBoardNote =
    "dacctl drives the board attached over USB (see dacctl(1) for which board, and\n"
    "for permissions). dacctl-sim is the same tool on a simulated board.";
#endif

} // namespace

int main(int argc, char **argv)
{
    const dacctl::Program program = {
        .name = kName,
        .version = DACCTL_VERSION,
        .boardNote = kBoardNote,
    };
    const bool terminal = isatty(STDIN_FILENO) == 1;
    return dacctl::Main(program, std::vector<std::string>(argv + 1, argv + argc), std::cin,
                        {std::cout, std::cerr}, terminal ? dacctl::Prompt : dacctl::PromptOpener{});
}
