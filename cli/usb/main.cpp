// dacctl: the real board over USB (libvelquor.so).
#include "Dacctl.h"
#include "UsbInspector.h"

#if defined(DACCTL_WITH_SERVE)
#include "Serve.h"
#endif

#include <vector>

using namespace dacbench;

int main(int argc, char **argv)
{
    const cli::UsbInspector inspector;
    const std::vector<cli::Command> commands = {
#if defined(DACCTL_WITH_SERVE)
        cli::ServeCommand(cli::BoardKind::Usb),
#endif
    };
    const cli::Program program = {
        .name = "dacctl",
        .version = DACCTL_VERSION,
        .boardNote =
            "dacctl drives the board attached over USB (see dacctl(1) for which board, and\n"
            "for permissions). dacctl-sim is the same tool on a simulated board.",
        .inspector = inspector,
        .commands = commands,
    };
    return cli::ProcessMain(program, argc, argv);
}
