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
    "dacctl-sim drives a simulated board. Each dacctl-sim process powers up a fresh\n"
    "simulated board (stopped, nothing loaded, a 10 kHz tick): nothing carries over\n"
    "from one command to the next. For sequences (set the tick, output a ramp, watch\n"
    "its status move) give them to `run` as a script, or type them at the prompt.";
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
