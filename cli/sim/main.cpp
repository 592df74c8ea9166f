// dacctl-sim: dacctl on the simulated board (libvelquor-sim.so).
#include "Dacctl.h"
#include "SimInspector.h"

int main(int argc, char **argv)
{
    const dacctl::SimInspector inspector;
    const dacctl::Program program = {
        .name = "dacctl-sim",
        .version = DACCTL_VERSION,
        .boardNote =
            "dacctl-sim drives a simulated board. Each dacctl-sim process powers up a fresh\n"
            "simulated board (stopped, nothing loaded, a 10 kHz tick): nothing carries over\n"
            "from one command to the next. For sequences (set the tick, output a ramp, watch\n"
            "its status move) give them to `run` as a script, or type them at the prompt.",
        .inspector = inspector,
    };
    return dacctl::ProcessMain(program, argc, argv);
}
