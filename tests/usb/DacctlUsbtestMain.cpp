// dacctl-usbtest: dacctl as the tests build it. It reads the system's files
// below its working folder, where each test lays out its own, and doctor
// answers for the user DACCTL_TEST_EUID names, when set, so that a test can
// see what root and what another user are told whoever runs it.
#include "Dacctl.h"
#include "UsbInspector.h"

#include <cstdlib>

using namespace dacbench;

int main(int argc, char **argv)
{
    cli::UsbInspector::Place place{.root = ""};
    if (const char *uid = std::getenv("DACCTL_TEST_EUID"))
        place.effectiveUid = static_cast<std::uint32_t>(std::strtoul(uid, nullptr, 10));
    const cli::UsbInspector inspector(place);
    const cli::Program program = {
        .name = "dacctl",
        .version = DACCTL_VERSION,
        .boardNote = "dacctl as the tests build it: the system's files below the working folder.",
        .inspector = inspector,
    };
    return cli::ProcessMain(program, argc, argv);
}
