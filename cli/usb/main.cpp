// dacctl: the real board over USB (libvelquor.so).
#include "Dacctl.h"
#include "UsbInspector.h"

#if defined(DACCTL_WITH_SERVE)
#include "Serve.h"
#endif

#include <vector>

int main(int argc, char **argv)
{
    const dacctl::UsbInspector inspector;
    const std::vector<dacctl::Command> commands = {
#if defined(DACCTL_WITH_SERVE)
        dacctl::ServeCommand(dacctl::BoardKind::Usb),
#endif
    };
    const dacctl::Program program = {
        .name = "dacctl",
        .version = DACCTL_VERSION,
        .boardNote =
            "dacctl drives the board attached over USB (see dacctl(1) for which board, and\n"
            "for permissions). dacctl-sim is the same tool on a simulated board.",
        .inspector = inspector,
        .commands = commands,
    };
    return dacctl::ProcessMain(program, argc, argv);
}
