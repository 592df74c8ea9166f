// dacbench-sim's command line, run as a user runs it: --help and --version
// answer and exit with no display at all; a usage error or a trace file that
// cannot be made exits 2 with a message, before any window or request.
#include "Process.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace dacbench;

namespace {

namespace fs = std::filesystem;

TEST(Launch, TheCommandLineAnswersOrRefusesBeforeAnyWindowOpens)
{
    // No display, and no platform that needs none: a window could not open.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    const ScratchFolder scratch(::testing::TempDir());
    const std::string bad = scratch / "session.txt";
    const std::string missing = scratch / "missing/session.pcap";
    const std::string usage = "Try 'dacbench-sim --help'.\n";

    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string out;
        std::string err; ///< how standard error ends (Qt may say more before it)
    } cases[] = {
        {{"--version"}, 0, "dacbench-sim " VERSION "\n", ""},
        {{"-platform", "offscreen", "--version"}, 0, "dacbench-sim " VERSION "\n", ""},
        {{"--trace"}, 2, "", "dacbench-sim: Missing value after '--trace'.\n" + usage},
        {{"-platform", "offscreen", "--bogus"},
         2,
         "",
         "dacbench-sim: Unknown option 'bogus'.\n" + usage},
        {{"-platform", "offscreen", "extra"},
         2,
         "",
         "dacbench-sim: unexpected argument 'extra'.\n" + usage},
        {{"-platform", "offscreen", "--trace", bad},
         2,
         "",
         "dacbench-sim: trace file '" + bad +
             "': the name must end in .pcap (Wireshark), .csv or .jsonl (JSON Lines)\n"},
        {{"-platform", "offscreen", "--trace=" + missing},
         2,
         "",
         "dacbench-sim: cannot create trace file '" + missing + "': No such file or directory.\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {DACBENCH_SIM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const process::Result result = process::Run(argv);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
    }
    EXPECT_FALSE(fs::exists(bad));

    for (const char *help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const process::Result result = process::Run({DACBENCH_SIM, help});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with("Usage: dacbench-sim [options]\n"
                                           "The bench window for the three-channel DAC board, on "
                                           "a simulated board.\n"))
            << result.out;
        EXPECT_NE(result.out.find("--trace <FILE>"), std::string::npos) << result.out;
    }
}

} // namespace
