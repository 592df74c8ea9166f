// dacctl-sim: dacctl on the simulated board (libvelquor-sim.so).
#include "Dacctl.h"
#include "SimCommands.h"
#include "SimInspector.h"

#if defined(DACCTL_WITH_SERVE)
#include "Serve.h"
#endif

#include <vector>

int main(int argc, char **argv)
{
    const dacctl::SimInspector inspector;
    const std::vector<dacctl::Command> commands = {
#if defined(DACCTL_WITH_SERVE)
        dacctl::ServeCommand(dacctl::BoardKind::Simulated),
#endif
        dacctl::PowerCycleCommand(),
    };
    const dacctl::Program program = {
        .name = "dacctl-sim",
        .version = DACCTL_VERSION,
        .boardNote =
            "dacctl-sim drives the simulated board that every program of this user shares\n"
            "(dacbench-sim's window, Python, other dacctl-sim commands): what one command\n"
#if defined(_WIN32)
            "does is there for the next. It lives in %LOCALAPPDATA%\\dacbench\\sim-NAME,\n"
            "NAME from DACBENCH_SIM_BOARD (default: default);\n"
#else
            "does is there for the next. It lives in $XDG_RUNTIME_DIR/dacbench/sim-NAME (or\n"
            "/tmp/dacbench-UID/sim-NAME), NAME from DACBENCH_SIM_BOARD (default: default);\n"
#endif
            "`dacctl-sim power-cycle` puts it back as it powers up (see dacctl(1)).",
        .inspector = inspector,
        .commands = commands,
    };
    return dacctl::ProcessMain(program, argc, argv);
}
