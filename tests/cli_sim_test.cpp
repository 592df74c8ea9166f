// dacctl on the simulated board: a `run` script watches a ramp move, the
// prompt is driven through a pseudo-terminal as a user types at it, and
// separate dacctl-sim processes drive one board. Timing only ever shows a
// direction (the output rose), with wide margins. The board is the test's
// own (tests/CMakeLists.txt), powered up afresh when the tests start.
#include "BoardStore.h"
#include "DacctlFixture.h"
#include "Input.h"
#include "Process.h"
#include "SimCommands.h"
#include "SimInspector.h"
#include "StatusBlock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace dacbench;

namespace {

using dacctltest::Lines;
using dacctltest::Outcome;

class PoweredUpBoard : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(sim::PowerCycle(sim::BoardName()), 0u); }
};
const auto *const kPoweredUp = testing::AddGlobalTestEnvironment(new PoweredUpBoard);

const cli::SimInspector kInspector;
const cli::Command kSimCommands[] = {cli::PowerCycleCommand()};

Outcome Dacctl(std::vector<std::string> args, const std::string &script)
{
    return dacctltest::Run(
        {.name = "dacctl-sim", .inspector = kInspector, .commands = kSimCommands}, std::move(args),
        script);
}

// dacctl-sim run as a child process, as a shell runs it.
process::Result DacctlSim(std::vector<std::string> args)
{
    args.insert(args.begin(), DACCTL_SIM);
    return process::Run(args);
}

// The status block a status line shows.
c6::StatusBlock BlockOf(const std::string &statusLine)
{
    return c6::StatusBlock::Decode(frontend::ReadBytes(statusLine));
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
    EXPECT_GE(BlockOf(lines[2]).output, 1000u);
    EXPECT_GT(BlockOf(lines[3]).output, BlockOf(lines[2]).output)
        << "the output rose during the wait";
}

TEST(DacctlRun, AFailingLineStopsTheScriptAndIsNamedUnlessKeepGoing)
{
    const std::string script = "stop 0\nstart 3\nstatus 0\n";
    const Outcome stopped = Dacctl({"run"}, script);
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_EQ(stopped.err, "dacctl-sim: line 2: start on channel 3: 32: Broken pipe (the board "
                           "has channels 0 to 2)\n");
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

// ---- Standard output on a full disk ------------------------------------------

enum class Output { FullDisk, ClosedPipe };

// dacctl-sim run with its standard output on /dev/full, or on a pipe whose
// reader has gone (`dacctl-sim ... | head -1`): its exit status (-1 for a
// signal, or a run still going after 30 s) and what it said on standard
// error.
std::pair<int, std::string> RunOnAFullDisk(const std::vector<std::string> &args,
                                           Output output = Output::FullDisk)
{
    int errors[2];
    int closed[2];
    if (pipe(errors) != 0 || pipe(closed) != 0)
        return {-1, "no pipe"};
    close(closed[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        const int full = output == Output::FullDisk ? open("/dev/full", O_WRONLY) : dup(closed[1]);
        dup2(full, STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        std::vector<char *> argv{const_cast<char *>(DACCTL_SIM)};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(DACCTL_SIM, argv.data());
        _exit(127);
    }
    close(errors[1]);
    close(closed[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(n));
    close(errors[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST(DacctlOutput, AFullDiskIsAFailureWithItsReason)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    const std::string script = testing::TempDir() + "dacctl-full-disk-script";
    std::ofstream(script) << "status 0\ntick 1000\n";
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--json", "status", "0"},
                                               {"run", script},
                                               {"doctor"},
                                               {"list"},
                                               {"udev-rule"},
                                               {"--help"},
                                               {"--version"},
                                               {"serve", "--listen", "127.0.0.1:0"},
                                               {"--json", "watch", "0", "--count", "1"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto [status, err] = RunOnAFullDisk(args);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(err, "dacctl-sim: standard output: No space left on device\n");
    }
    std::remove(script.c_str());
}

// A run stops at the line whose output could not be written: nothing after
// it is sent. A reader that has gone is an output failure too, not SIGPIPE.
TEST(DacctlOutput, OutputThatCannotBeWrittenStopsTheRunAtItsLine)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    const std::string script = testing::TempDir() + "dacctl-stop-script";
    std::ofstream(script) << "status 1 --length 2\nstart 1\n";
    ASSERT_EQ(Dacctl({"stop", "1"}, "").exitStatus, 0);
    const auto [status, err] = RunOnAFullDisk({"run", script});
    EXPECT_EQ(status, 3);
    EXPECT_EQ(err, "dacctl-sim: standard output: No space left on device\n");
    const Outcome after = Dacctl({"status", "1"}, "");
    ASSERT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_FALSE(BlockOf(after.out).running) << "channel 1 was started after the output failed";
    std::remove(script.c_str());

    const auto [piped, pipeErr] = RunOnAFullDisk({"status", "0"}, Output::ClosedPipe);
    EXPECT_EQ(piped, 3);
    EXPECT_EQ(pipeErr, "dacctl-sim: standard output: Broken pipe\n");
}

// A trace that can no longer be written stops the run at the line whose
// record was lost, and says why: nothing more is sent.
TEST(DacctlRun, ATraceThatCannotBeWrittenStopsTheRunAtOnce)
{
    const std::string trace = testing::TempDir() + "dacctl-small-trace.csv";
    const std::string script = testing::TempDir() + "dacctl-many-lines";
    {
        std::ofstream lines(script);
        for (int i = 0; i < 200; ++i)
            lines << "status 0 --length 2\n";
    }
    // Room for a few records (ulimit -f counts blocks of 512 or 1024 bytes).
    const process::Result result =
        process::Run({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", DACCTL_SIM,
                      "--trace", trace, "run", script});
    EXPECT_EQ(result.exitStatus, 3);
    const std::size_t printed = Lines(result.out).size();
    EXPECT_LT(printed, 200u) << "the run went on";
    EXPECT_EQ(result.err, "dacctl-sim: line " + std::to_string(printed) + ": writing trace file '" +
                              trace + "': File too large.\n");
    std::remove(trace.c_str());
    std::remove(script.c_str());
}

// ---- The prompt, through a pseudo-terminal ---------------------------------

// A folder of the test's own for the prompt's history ($XDG_STATE_HOME).
std::string StateFolder()
{
    std::string folder = testing::TempDir() + "dacctl-state-XXXXXX";
    EXPECT_NE(mkdtemp(folder.data()), nullptr);
    return folder;
}

class Terminal {
public:
    explicit Terminal(const char *program, const std::string &stateFolder = StateFolder())
    {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("XDG_STATE_HOME", stateFolder.c_str(), 1);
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

    // Waits (10 s at most) until the terminal's line discipline is in the
    // state asked for: the line editor's own (`editing`: keys go to it, one
    // at a time) or the terminal's (a command runs); true if it came. A key
    // typed before the state it is meant for goes elsewhere.
    bool AwaitLineMode(bool editing)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        termios modes{};
        while (tcgetattr(fd_, &modes) == 0 && ((modes.c_lflag & ICANON) == 0) != editing) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            usleep(1000);
        }
        return true;
    }

    // The prompt, ready for keys.
    bool AwaitPrompt() { return Expect("dacctl> ") && AwaitLineMode(true); }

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
    ASSERT_TRUE(terminal.Expect("dacctl-sim: start on channel 7: 32: Broken pipe"))
        << terminal.Shown();
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << "a failure leaves the prompt open";

    terminal.Type("status 0 --length 4\r");
    ASSERT_TRUE(terminal.Expect("00 00 00 01")) << terminal.Shown();
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << terminal.Shown();

    // (Ctrl-D ends it too, but a key typed ahead of the prompt's raw mode
    // reaches the terminal's own line discipline, which takes Ctrl-D itself.)
    terminal.Type("quit\r");
    EXPECT_EQ(terminal.ExitStatus(), 0) << terminal.Shown();
}

TEST(DacctlPrompt, CtrlCDropsTheLineTabCompletesAndTheHistoryOutlivesTheSession)
{
    ASSERT_EQ(sim::PowerCycle(sim::BoardName()), 0u) << "channel 1 stopped, as it powers up";
    const std::string state = StateFolder();
    {
        Terminal terminal(DACCTL_SIM, state);
        ASSERT_TRUE(terminal.Started());
        ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();

        // Tab completes a command, then an option (the history below shows
        // the line they made).
        terminal.Type("stat\t0 --le\t4\r");
        ASSERT_TRUE(terminal.Expect("00 00 00 01")) << terminal.Shown();
        ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();

        // Ctrl-C drops the line being typed: the start never goes out.
        terminal.Type("start 1");
        ASSERT_TRUE(terminal.Expect("start 1")) << terminal.Shown();
        terminal.Type("\x03");
        ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();
        terminal.Type("status 1 --length 2\r");
        ASSERT_TRUE(terminal.Expect("01 00")) << "channel 1 not running\n" << terminal.Shown();
        ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();

        // ... and ends a wait, back to the prompt, on a line of its own
        // after the terminal's ^C.
        terminal.Type("wait 600000\r");
        ASSERT_TRUE(terminal.Expect("wait 600000")) << terminal.Shown();
        ASSERT_TRUE(terminal.AwaitLineMode(false)) << terminal.Shown();
        terminal.Type("\x03");
        ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();
        const std::string shown = terminal.Shown();
        const std::size_t prompt = shown.rfind("dacctl> ");
        const std::size_t interrupt = shown.rfind("^C", prompt);
        ASSERT_NE(interrupt, std::string::npos) << shown;
        EXPECT_NE(shown.substr(interrupt, prompt - interrupt).find('\n'), std::string::npos)
            << "the prompt after ^C on the same line: " << testing::PrintToString(shown);

        terminal.Type("quit\r");
        EXPECT_EQ(terminal.ExitStatus(), 0) << terminal.Shown();
    }

    const std::string history = state + "/dacbench/history";
    struct stat info {};
    ASSERT_EQ(stat(history.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "for this user's eyes only";
    std::ifstream in(history);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), "status 0 --length 4\nstatus 1 --length 2\nwait 600000\nquit\n");

    // The next session recalls the last one's lines.
    Terminal terminal(DACCTL_SIM, state);
    ASSERT_TRUE(terminal.Expect("dacctl> ")) << terminal.Shown();
    terminal.Type("\x10\x10");
    ASSERT_TRUE(terminal.Expect("wait 600000")) << terminal.Shown();
    terminal.Type("\x15quit\r"); // Ctrl-U: the line erased
    EXPECT_EQ(terminal.ExitStatus(), 0) << terminal.Shown();
}

#if defined(DACCTL_WITH_SERVE)
// Ctrl-C ends a serve at the prompt, and the prompt goes on with its own
// Ctrl-C: the server gives back the handlers it took.
TEST(DacctlPrompt, CtrlCEndsAServeAndThePromptKeepsItsCtrlC)
{
    Terminal terminal(DACCTL_SIM);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();
    terminal.Type("serve --listen 127.0.0.1:0\r");
    ASSERT_TRUE(terminal.Expect("listening on 127.0.0.1:")) << terminal.Shown();
    terminal.Type("\x03");
    ASSERT_TRUE(terminal.AwaitPrompt()) << terminal.Shown();

    terminal.Type("wait 600000\r");
    ASSERT_TRUE(terminal.Expect("wait 600000")) << terminal.Shown();
    ASSERT_TRUE(terminal.AwaitLineMode(false)) << terminal.Shown();
    terminal.Type("\x03");
    ASSERT_TRUE(terminal.AwaitPrompt()) << "the wait ended, not the prompt\n" << terminal.Shown();
    terminal.Type("quit\r");
    EXPECT_EQ(terminal.ExitStatus(), 0) << terminal.Shown();
}
#endif

TEST(DacctlSimBoard, ListAndDoctorNameTheBoardAndWhereItLives)
{
    const std::string name = sim::BoardName(); // the test's own (tests/CMakeLists.txt)
    const std::string path = sim::BoardPath(name);
    ASSERT_FALSE(path.empty());

    const Outcome list = Dacctl({"list"}, "");
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    const auto lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 2u) << list.out;
    EXPECT_EQ(lines[0].substr(0, 16), "  PORT  SERIAL  ");
    EXPECT_EQ(lines[1], "* -     " + name + "  yes     " + path + "  simulated board");

    const Outcome json = Dacctl({"--json", "list"}, "");
    EXPECT_EQ(json.out, R"({"usb_id":null,"port":null,"node":")" + path + R"(","serial":")" + name +
                            R"(","product":"simulated board","may_open":true,"chosen":true})"
                            "\n");

    const Outcome doctor = Dacctl({"doctor"}, "");
    EXPECT_EQ(doctor.exitStatus, 0) << doctor.err;
    EXPECT_EQ(doctor.out, "ok    settings: DACBENCH_SIM_BOARD: the board named " + name +
                              "; no USB ID, serial number or timeout\n"
                              "ok    boards: the simulated board in " +
                              path +
                              ", shared by every program of this user that drives it\n"
                              "ok    lock: free\n"
                              "ok    test request: status read of channel 0: 0: Success (22 "
                              "bytes)\n");
}

// What doctor says when the board cannot be reached, or another program has
// held its lock for longer than a change waits: the simulated board's own
// findings and remedies, never a USB one.
TEST(DacctlSimBoard, DoctorSaysWhyTheBoardCannotBeReached)
{
    std::string runtime = testing::TempDir() + "doctor-XXXXXX";
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    const std::string folder = runtime + "/dacbench";
    // For the programs started below; put back whatever happens here.
    const std::string kept = std::getenv("XDG_RUNTIME_DIR");
    const std::shared_ptr<void> putBack(nullptr, [&](void *) {
        std::filesystem::remove_all(runtime);
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    });
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const struct {
        const char *what;
        std::function<void()> plant;
        std::string status;
    } cases[] = {
        {"the folder a file", [&] { std::ofstream(folder) << "x"; }, "22: Invalid argument"},
        {"the folder a link", [&] { std::filesystem::create_directory_symlink(runtime, folder); },
         "40: Too many levels of symbolic links"},
        {"the folder open to others",
         [&] { std::filesystem::create_directory(folder); }, // 0755 under the usual umask
         "13: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        c.plant();
        chmod(folder.c_str(), 0755);
        const process::Result doctor = DacctlSim({"doctor"});
        EXPECT_EQ(doctor.exitStatus, 1);
        const auto lines = Lines(doctor.out);
        if (lines.size() != 4u) {
            ADD_FAILURE() << doctor.out;
            continue;
        }
        EXPECT_EQ(lines[1], "FAIL  boards: the simulated board in " + folder + "/sim-" +
                                sim::BoardName() + " cannot be reached: " + c.status +
                                "; to fix: the board is kept only in a folder and a plain file of "
                                "this user's own, the folder closed to others, and never through "
                                "a link: move away what stands at " +
                                folder + " or in it; the board is made afresh at the next request");
        EXPECT_EQ(lines[2], "skip  lock: needs the board");
        EXPECT_EQ(lines[3], "FAIL  test request: status read of channel 0: " + c.status +
                                "; to fix: see the settings and boards checks above");
        EXPECT_EQ(doctor.out.find("replug"), std::string::npos);
        EXPECT_EQ(doctor.out.find("device node"), std::string::npos);
    }
}

TEST(DacctlSimBoard, DoctorSaysWhoHoldsTheLockLongerThanAChangeWaits)
{
    // Another program that holds the lock and is stopped.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        sim::SharedStore store(sim::BoardName());
        const sim::Hold hold(store);
        const char locked = hold.Status() == 0 ? 1 : 0;
        if (write(ready[1], &locked, 1) != 1)
            _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    close(ready[1]);
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    close(ready[0]);
    ASSERT_EQ(locked, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // longer than a change waits
    const process::Result doctor = DacctlSim({"doctor"});
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(doctor.exitStatus, 1);
    const auto lines = Lines(doctor.out);
    ASSERT_EQ(lines.size(), 4u) << doctor.out;
    // The holder's name is this program's (under valgrind, valgrind's own).
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    const std::string by = "held by process " + std::to_string(holder) + " (" + name + ", stopped)";
    EXPECT_EQ(lines[2].substr(0, 12 + by.size()), "FAIL  lock: " + by) << lines[2];
    EXPECT_NE(lines[2].find(" s: every change waits 1000 ms, then fails with 16: Device or "
                            "resource busy; to fix: let it go on (kill -CONT " +
                            std::to_string(holder) +
                            ") or end it; dacctl-sim power-cycle puts a fresh board in its place"),
              std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3].substr(0, 10), "ok    test") << "a status read needs no lock";
    ASSERT_EQ(sim::PowerCycle(sim::BoardName()), 0u);
}

TEST(DacctlSimBoard, TheSimulatedBoardsUdevRuleIsTheRealBoardsForItsBuiltInIds)
{
    setenv("DACBENCH_BOARD", "16c0:05DC", 1); // the real board's settings: not read here
    const Outcome outcome = Dacctl({"udev-rule"}, "");
    unsetenv("DACBENCH_BOARD");
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto lines = Lines(outcome.out);
    ASSERT_GE(lines.size(), 4u) << outcome.out;
    EXPECT_EQ(lines[0],
              "# dacctl-sim's simulated board needs no rule: this one is for the real board");
    EXPECT_EQ(lines[1],
              "# with its built-in USB ID, 1209:0001. For the IDs in effect (DACBENCH_BOARD,");
    EXPECT_EQ(lines[2], "# board.conf), run dacctl udev-rule.");
    EXPECT_EQ(
        lines.back(),
        R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="1209", ATTR{idProduct}=="0001", TAG+="uaccess")");
}

// A power cycle, from a process of its own, takes back what another left
// running: the board reads as it powers up.
TEST(DacctlSimBoard, PowerCycleReturnsTheBoardToItsPowerUpState)
{
    ASSERT_EQ(DacctlSim({"tick", "1000"}).exitStatus, 0);
    ASSERT_EQ(DacctlSim({"ramp", "0", "--output", "--up", "65535"}).exitStatus, 0);
    ASSERT_EQ(DacctlSim({"start", "7"}).exitStatus, 1) << "a refusal, counted";
    ASSERT_TRUE(BlockOf(DacctlSim({"status", "0"}).out).running);

    const process::Result cycled = DacctlSim({"power-cycle"});
    EXPECT_EQ(cycled.exitStatus, 0) << cycled.err;
    EXPECT_EQ(cycled.out, "");
    for (const std::uint8_t channel : {0, 1, 2}) {
        SCOPED_TRACE(int{channel});
        const process::Result status = DacctlSim({"status", std::to_string(channel)});
        ASSERT_EQ(status.exitStatus, 0) << status.err;
        EXPECT_EQ(BlockOf(status.out), (c6::StatusBlock{.channel = channel, .divisor = 400}))
            << "stopped, nothing loaded, a 10 kHz tick, no refusals: " << status.out;
    }

    const Outcome json = Dacctl({"--json", "power-cycle"}, "");
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(json.out, R"({"command":"power-cycle","status":0,"status_text":"Success"})"
                        "\n");
}

// A name that names no board: the settings error of list and doctor; a
// power cycle, like every request, fails with EINVAL, and nothing is made.
TEST(DacctlSimBoard, ANameThatIsNoBoardNameIsTheSettingsError)
{
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::string says; // on standard output or standard error
    } cases[] = {
        {{"list"},
         2,
         "dacctl-sim: list: DACBENCH_SIM_BOARD 'no board' is no board name: one is 1 to 64 "
         "letters, digits, - and _.\n"},
        {{"doctor"},
         1,
         "FAIL  settings: DACBENCH_SIM_BOARD 'no board' is no board name: one is 1 to 64 "
         "letters, digits, - and _; to fix: set DACBENCH_SIM_BOARD to a board name"},
        {{"power-cycle"},
         1,
         "dacctl-sim: power-cycle: 22: Invalid argument; dacctl-sim doctor says why\n"},
        {{"--json", "power-cycle"},
         1,
         R"({"command":"power-cycle","status":22,"status_text":"Invalid argument"})"},
        {{"status", "0"},
         1,
         "dacctl-sim: status on channel 0: 22: Invalid argument; dacctl-sim doctor says why\n"},
    };
    const std::string kept = sim::BoardName();
    setenv("DACBENCH_SIM_BOARD", "no board", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const process::Result result = DacctlSim(c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
            << result.out << result.err;
    }
    setenv("DACBENCH_SIM_BOARD", kept.c_str(), 1);
}

// Each command its own process, as a shell script runs them: the tick and
// the ramp one process set are there for the next, and so is a stop this
// process sends.
TEST(DacctlSimBoard, OneProgramOutputsARampAndAnotherSeesItRunning)
{
    ASSERT_EQ(DacctlSim({"tick", "1000"}).exitStatus, 0);
    const process::Result output = DacctlSim(
        {"ramp", "2", "--output", "--bias", "1000", "--amplitude", "60000", "--up", "65535"});
    ASSERT_EQ(output.exitStatus, 0) << output.err;

    const process::Result running = DacctlSim({"status", "2"});
    ASSERT_EQ(running.exitStatus, 0) << running.err;
    const c6::StatusBlock block = BlockOf(running.out);
    EXPECT_EQ(block.channel, 2);
    EXPECT_TRUE(block.running);
    EXPECT_TRUE(block.loaded);
    EXPECT_EQ(block.phase, c6::Phase::Up);
    EXPECT_EQ(block.divisor, 4000);

    ASSERT_EQ(Dacctl({"stop", "2"}, "").exitStatus, 0);
    const c6::StatusBlock stopped = BlockOf(DacctlSim({"status", "2"}).out);
    EXPECT_FALSE(stopped.running);
    EXPECT_TRUE(stopped.loaded);
}

// ---- Decoded status and watch -------------------------------------------------

// A ramp slow enough for a watch to see each phase many times over: at 100
// Hz, half a second up, at the top and down.
void PlaySlowRamp(std::uint16_t channel)
{
    ASSERT_EQ(DacctlSim({"tick", "100"}).exitStatus, 0);
    const process::Result output =
        DacctlSim({"ramp", std::to_string(channel), "--output", "--bias", "1000", "--amplitude",
                   "50000", "--up", "50", "--hold", "50", "--down", "50"});
    ASSERT_EQ(output.exitStatus, 0) << output.err;
}

TEST(DacctlWatch, JsonLinesFollowTheRampThroughItsPhases)
{
    PlaySlowRamp(1);
    const process::Result watched =
        DacctlSim({"--json", "watch", "1", "--count", "40", "--interval", "0.1"});
    ASSERT_EQ(watched.exitStatus, 0) << watched.err;
    const auto lines = Lines(watched.out);
    ASSERT_EQ(lines.size(), 40u);
    std::set<std::string> phases;
    double elapsed = -1;
    for (const std::string &line : lines) {
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["channel"], 1);
        EXPECT_EQ(record["fields"]["ramp_up"], 50);
        phases.insert(record["fields"]["phase"].get<std::string>());
        EXPECT_GT(record["elapsed"].get<double>(), elapsed) << "samples in order";
        elapsed = record["elapsed"].get<double>();
    }
    EXPECT_EQ(phases, (std::set<std::string>{"up", "hold", "down"}));
    ASSERT_EQ(DacctlSim({"stop", "1"}).exitStatus, 0);
}

TEST(DacctlWatch, CtrlCAndAClosedPipeEndItCleanly)
{
    // A reader that goes after the first line.
    const process::Result piped =
        process::Run({"/bin/bash", "-c",
                      std::string(DACCTL_SIM) + " watch 0 --interval 0.01 | head -n 1 >/dev/null; "
                                                "echo ${PIPESTATUS[0]}"});
    EXPECT_EQ(piped.out, "0\n") << piped.err;
    EXPECT_EQ(piped.err, "");

    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(DACCTL_SIM, DACCTL_SIM, "watch", "--interval", "0.01", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "not ended by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DacctlLayout, AFilesNamesDecodeTheBlockAndAMalformedFileStopsTheCommand)
{
    PlaySlowRamp(1);
    const process::Result named =
        DacctlSim({"--layout", EXAMPLE_LAYOUT, "status", "1", "--decode"});
    ASSERT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(named.out.rfind("channel 1: dac 1, on yes, armed yes, segment ", 0), 0u) << named.out;
    EXPECT_NE(named.out.find(", divisor 40000, "), std::string::npos) << named.out;
    ASSERT_EQ(DacctlSim({"stop", "1"}).exitStatus, 0);

    // The variable names the layout when the command line does not.
    const std::string bad = testing::TempDir() + "dacctl-bad-layout.json";
    std::ofstream(bad) << "{\"name\": \"x\", \"size\": 22, \"fields\": []}";
    setenv("DACBENCH_STATUS_LAYOUT", bad.c_str(), 1);
    const process::Result refused = DacctlSim({"start", "0"});
    const process::Result shown = DacctlSim({"--layout", EXAMPLE_LAYOUT, "layout", "show"});
    unsetenv("DACBENCH_STATUS_LAYOUT");
    std::remove(bad.c_str());
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "dacctl-sim: DACBENCH_STATUS_LAYOUT: " + bad +
                               ": fields: the layout names no field.\n");
    EXPECT_FALSE(BlockOf(DacctlSim({"status", "0"}).out).running) << "nothing was sent";
    EXPECT_EQ(shown.out.rfind(std::string("from --layout: ") + EXAMPLE_LAYOUT + "\n", 0), 0u)
        << "the option first: " << shown.out;
}

} // namespace
