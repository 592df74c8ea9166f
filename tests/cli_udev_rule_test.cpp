// udev-rule on the real board's build: the package's rule for the USB IDs
// in effect, under a header saying where it goes; what it refuses.
#include "DacctlFixture.h"
#include "RecordingBoard.h"
#include "UsbInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace dacbench;

namespace {

using dacctltest::Outcome;

// Runs udev-rule through the shared Dacctl helper and checks exit status, output and error text
// against literal strings. The fixture empties the recording and sets the board's IDs through the
// environment before each test, so the printed rule can be compared whole. A refusal must end with
// status 2 and leave the output empty, since that output is meant to be piped into a rules file.
const cli::UsbInspector kInspector;
const cli::Program kProgram = {.name = "dacctl", .version = "9.9", .inspector = kInspector};

Outcome Dacctl(std::vector<std::string> args) { return dacctltest::Run(kProgram, std::move(args)); }

// The IDs in effect come from DACBENCH_BOARD, which wins over every file.
class UdevRuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        recording::Reset();
        // The last argument makes setenv replace a value inherited from the environment. The
        // product ID is in upper case here and the expected rules hold 05dc, so the cases also pin
        // the change to lower case.
        setenv("DACBENCH_BOARD", "16c0:05DC", 1);
    }
    // Also removes the malformed value that the refusal test leaves in the variable.
    void TearDown() override { unsetenv("DACBENCH_BOARD"); }
};

TEST_F(UdevRuleTest, PrintsThePackagesRuleForTheIdsInEffectUnderAHeader)
{
    const struct {
        std::vector<std::string> args;
        std::string rule;  // the last line
        std::string howTo; // a line of the header
    } cases[] = {
        {{"udev-rule"},
         R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="16c0", ATTR{idProduct}=="05dc", TAG+="uaccess")",
         "#   dacctl udev-rule | sudo tee /etc/udev/rules.d/60-dacbench.rules"},
        {{"udev-rule", "--group", "dialout"},
         R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="16c0", ATTR{idProduct}=="05dc", MODE="0660", GROUP="dialout")",
         "#   sudo usermod -aG dialout \"$USER\"     (then log in again)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        std::istringstream lines(outcome.out);
        std::vector<std::string> header;
        std::string line;
        // The loop ends with the first line that has no # already read into line, so the checks
        // below find the rule there and the stream just behind it.
        while (std::getline(lines, line) && line.starts_with("#"))
            header.push_back(line);
        EXPECT_EQ(line, c.rule);
        EXPECT_FALSE(std::getline(lines, line)) << "nothing after the rule";
        EXPECT_NE(std::find(header.begin(), header.end(), c.howTo), header.end()) << outcome.out;
        EXPECT_NE(
            std::find(header.begin(), header.end(), "#   sudo udevadm control --reload-rules"),
            header.end());
    }
    // The rule comes from the IDs alone: neither run may call the board library.
    EXPECT_TRUE(recording::Calls().empty());
}

TEST_F(UdevRuleTest, RefusesAGroupNameThatIsNotPlainAndMalformedSettings)
{
    // One character more than the longest name accepted below, which has 32.
    const std::string tooLong(33, 'g');
    for (const std::string &group : std::vector<std::string>{
             "plug\"dev", "a,b", "$(id)", "%k", "a b", "ü", "1x\nRUN", "-x", tooLong}) {
        SCOPED_TRACE(group);
        // Joined with an equals sign, "-x" stays the value of --group and cannot be taken for an
        // option.
        const Outcome outcome = Dacctl({"udev-rule", "--group=" + group});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("is not a plain group name"), std::string::npos) << outcome.err;
    }
    for (const std::string &group :
         std::vector<std::string>{"plugdev", "_x", "a.b-c_1", std::string(32, 'g')}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(Dacctl({"udev-rule", "--group", group}).exitStatus, 0);
    }

    // Replaces the fixture's value. The message has to name the variable and the half that failed,
    // here the vendor ID before the colon.
    setenv("DACBENCH_BOARD", "zz:1", 1);
    const Outcome malformed = Dacctl({"udev-rule"});
    EXPECT_EQ(malformed.exitStatus, 2);
    EXPECT_EQ(malformed.out, "");
    EXPECT_EQ(malformed.err, "dacctl: udev-rule: DACBENCH_BOARD: vendor ID 'zz' is not 1 to 4 "
                             "hexadecimal digits.\n");
}

TEST_F(UdevRuleTest, PrintsNoJson)
{
    const Outcome outcome = Dacctl({"--json", "udev-rule"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(
        outcome.err,
        "dacctl: udev-rule: prints text, not JSON: leave out --json (at the prompt: json off)\n");
}

} // namespace
