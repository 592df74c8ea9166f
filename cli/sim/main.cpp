// dacctl-sim: dacctl on the simulated board (libvelquor-sim.so).
#include "Dacctl.h"
#include "SimCommands.h"
#include "SimInspector.h"
#include "System.h"

#if defined(DACCTL_WITH_SERVE)
#include "Serve.h"
#endif

#include <string>
#include <vector>

using namespace dacbench;

int main(int argc, char **argv)
{
    const cli::SimInspector inspector;
    const std::vector<cli::Command> commands = {
#if defined(DACCTL_WITH_SERVE)
        cli::ServeCommand(cli::BoardKind::Simulated),
#endif
        cli::PowerCycleCommand(),
    };
    const cli::Program program = {
        .name = "dacctl-sim",
        .version = DACCTL_VERSION,
        .boardNote =
            std::string("dacctl-sim drives the simulated board that every program of this user "
                        "shares\n(dacbench-sim's window, Python, other dacctl-sim commands): what "
                        "one command\ndoes is there for the next. ") +
            (platform::kWindows
                 ? "It lives in %LOCALAPPDATA%\\dacbench\\sim-NAME,\nNAME from "
                   "DACBENCH_SIM_BOARD (default: default);\n"
                 : "It lives in $XDG_RUNTIME_DIR/dacbench/sim-NAME (or\n"
                   "/tmp/dacbench-UID/sim-NAME), NAME from DACBENCH_SIM_BOARD (default: "
                   "default);\n") +
            "`dacctl-sim power-cycle` puts it back as it powers up (see dacctl(1)).",
        .inspector = inspector,
        .commands = commands,
    };
    return cli::ProcessMain(program, argc, argv);
}
