// dacctl on the simulated board: a `run` script watches a ramp move, the
// prompt is driven through a pseudo-terminal as a user types at it, and
// separate dacctl-sim processes drive one board. Timing only ever shows a
// direction (the output rose), with wide margins. The board is the test's
// own (tests/CMakeLists.txt), powered up afresh when the tests start.
#include "BoardStore.h"
#include "Dacctl.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

class PoweredUpBoard : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(sim::PowerCycle(sim::BoardName()), 0u); }
};
const auto *const kPoweredUp = testing::AddGlobalTestEnvironment(new PoweredUpBoard);

struct Outcome {
    int exitStatus;
    std::string out;
    std::string err;
};

Outcome Dacctl(std::vector<std::string> args, const std::string &script)
{
    std::istringstream in(script);
    std::ostringstream out, err;
    const int status = dacctl::Main({.name = "dacctl-sim"}, std::move(args), in, {out, err});
    return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The output code in a status line: bytes 4 and 5, least significant first.
unsigned OutputOf(const std::string &statusLine)
{
    unsigned bytes[6] = {};
    EXPECT_EQ(std::sscanf(statusLine.c_str(), "%x %x %x %x %x %x", &bytes[0], &bytes[1], &bytes[2],
                          &bytes[3], &bytes[4], &bytes[5]),
              6)
        << statusLine;
    return bytes[4] | bytes[5] << 8;
}

TEST(DacctlRun, ARampOutputOnTheSimulatedBoardMovesBetweenTwoReads)
{
    // At 1 kHz a 65,535-tick rise lasts over a minute: however slow the
    // machine, both reads fall within it.
    const Outcome outcome =
        Dacctl({"run"}, "tick 1000\n"
                        "ramp 1 --output --bias 1000 --amplitude 60000 --up 65535\n"
                        "status 1\n"
                        "wait 300\n"
                        "status 1\n");
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 4u) << outcome.out;
    EXPECT_EQ(lines[0], "divisor 4000 (1000 Hz)");
    EXPECT_EQ(lines[1], "E8 03 60 EA FF FF 64 00 32");
    EXPECT_EQ(lines[2].substr(0, 12), "01 03 01 01 ") << "channel 1, running and loaded, rising";
    EXPECT_GE(OutputOf(lines[2]), 1000u);
    EXPECT_GT(OutputOf(lines[3]), OutputOf(lines[2])) << "the output rose during the wait";
}

TEST(DacctlRun, AFailingLineStopsTheScriptAndIsNamedUnlessKeepGoing)
{
    const std::string script = "stop 0\nstart 3\nstatus 0\n";
    const Outcome stopped = Dacctl({"run"}, script);
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_EQ(stopped.err, "dacctl: line 2: start on channel 3: 32: Broken pipe\n");
    EXPECT_EQ(stopped.out, "") << "the status read after it never ran";

    const Outcome kept = Dacctl({"run", "--keep-going"}, script);
    EXPECT_EQ(kept.exitStatus, 1);
    EXPECT_EQ(kept.err, stopped.err);
    EXPECT_EQ(Lines(kept.out).size(), 1u) << "the status read after it ran";
}

TEST(DacctlRun, ReadsAScriptFile)
{
    const std::string path = testing::TempDir() + "dacctl-script.txt";
    std::ofstream(path) << "# set the tick\r\ntick 62\r\n";
    const Outcome outcome = Dacctl({"run", path}, "");
    std::remove(path.c_str());
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "divisor 64516 (62 Hz)\n");
}

// ---- The prompt, through a pseudo-terminal ---------------------------------

class Terminal {
public:
    explicit Terminal(const char *program)
    {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            execl(program, program, static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Terminal()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    bool Started() const { return pid_ > 0; }

    void Type(const std::string &keys)
    {
        ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // Waits (10 s at most) until `text` appears in what the terminal showed
    // since the last thing expected; true if it did.
    bool Expect(const std::string &text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (const auto at = shown_.find(text, from_); at != std::string::npos) {
                from_ = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            shown_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::string &Shown() const { return shown_; }

    // The exit status once it has ended (10 s at most), or -1.
    int ExitStatus()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool open = true;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Keep reading what it shows, so it never blocks writing; once
            // the terminal has closed, just wait.
            pollfd p{fd_, POLLIN, 0};
            char buffer[4096];
            ssize_t n = 0;
            if (open && poll(&p, 1, 10) > 0 && (n = read(fd_, buffer, sizeof buffer)) > 0)
                shown_.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 || !open)
                open = false, usleep(10'000);
        }
        return -1;
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string shown_;
    std::size_t from_ = 0;
};

TEST(DacctlPrompt, TakesLinesRecallsHistoryReportsFailuresAndQuits)
{
    Terminal terminal(DACCTL_SIM);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << terminal.Shown();

    terminal.Type("tick 3000\r");
    ASSERT_TRUE(terminal.Expect("divisor 1333 (3000.75 Hz)")) << terminal.Shown();
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << terminal.Shown();

    // Ctrl-P: the line before, from the history; edited with Ctrl-H (erase)
    // before it is sent.
    terminal.Type(std::string("\x10") + "\b\b\b\b" + "4000\r");
    ASSERT_TRUE(terminal.Expect("divisor 1000 (4000 Hz)")) << terminal.Shown();

    terminal.Type("start 7\r");
    ASSERT_TRUE(terminal.Expect("dacctl: start on channel 7: 32: Broken pipe")) << terminal.Shown();
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << "a failure leaves the prompt open";

    terminal.Type("status 0 --length 4\r");
    ASSERT_TRUE(terminal.Expect("00 00 00 01")) << terminal.Shown();
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << terminal.Shown();

    // (Ctrl-D ends it too, but a key typed ahead of the prompt's raw mode
    // reaches the terminal's own line discipline, which takes Ctrl-D itself.)
    terminal.Type("quit\r");
    EXPECT_EQ(terminal.ExitStatus(), 0) << terminal.Shown();
}

TEST(DacctlSimBoard, ListAndDoctorSayWhatAppliesToTheSimulatedBoard)
{
    const Outcome list = Dacctl({"list"}, "");
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_EQ(list.out, "  PORT  SERIAL  ACCESS  NODE  PRODUCT\n"
                        "* -     -       yes     -     simulated board\n");

    const Outcome doctor = Dacctl({"doctor"}, "");
    EXPECT_EQ(doctor.exitStatus, 0) << doctor.err;
    EXPECT_EQ(doctor.out,
              "skip  settings: not used: the simulated board needs no USB ID, serial number or "
              "timeout\n"
              "ok    boards: the simulated board, shared by every program of this user that "
              "drives it\n"
              "ok    test request: status read of channel 0: 0: Success (22 bytes)\n");
}

// Each command its own process, as a shell script runs them: the tick and
// the ramp one process set are there for the next, and so is a stop this
// process sends.
TEST(DacctlSimBoard, OneProgramOutputsARampAndAnotherSeesItRunning)
{
    const auto dacctlSim = [](std::vector<std::string> args) {
        args.insert(args.begin(), DACCTL_SIM);
        return process::Run(args);
    };
    ASSERT_EQ(dacctlSim({"tick", "1000"}).exitStatus, 0);
    const process::Result output = dacctlSim(
        {"ramp", "2", "--output", "--bias", "1000", "--amplitude", "60000", "--up", "65535"});
    ASSERT_EQ(output.exitStatus, 0) << output.err;

    const process::Result running = dacctlSim({"status", "2"});
    ASSERT_EQ(running.exitStatus, 0) << running.err;
    EXPECT_EQ(running.out.substr(0, 12), "02 03 01 01 ") << "channel 2, running and loaded, rising";
    EXPECT_EQ(running.out.substr(18, 5), "A0 0F") << "divisor 4000";

    ASSERT_EQ(Dacctl({"stop", "2"}, "").exitStatus, 0);
    EXPECT_EQ(dacctlSim({"status", "2"}).out.substr(0, 12), "02 02 00 01 ") << "stopped, loaded";
}

TEST(DacctlSimBoard, ABoardNameThatIsNoneFailsEveryRequest)
{
    const std::string kept = sim::BoardName();
    setenv("DACBENCH_SIM_BOARD", "no board", 1);
    const process::Result status = process::Run({DACCTL_SIM, "status", "0"});
    setenv("DACBENCH_SIM_BOARD", kept.c_str(), 1);
    EXPECT_EQ(status.exitStatus, 1);
    EXPECT_EQ(status.err, "dacctl: status on channel 0: 22: Invalid argument\n");
}

} // namespace
