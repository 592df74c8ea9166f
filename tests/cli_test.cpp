// dacctl's commands against the recording board library: what each command
// puts on the boundary, what it prints, and how it exits; what it refuses,
// with nothing sent; its JSON Lines and its --verbose trace.
#include "BoardInspector.h"
#include "DacctlFixture.h"
#include "Parser.h"
#include "RecordingBoard.h"
#include "SetupCases.h"
#include "System.h"
#include "Text.h"
#include "Transcript.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

using namespace dacbench;

namespace {

using dacctltest::Outcome;
using recording::Call;
using Bytes = std::vector<std::uint8_t>;
constexpr auto W = Call::Kind::Write;
constexpr auto R = Call::Kind::Read;
// The selector in all the expected calls: no command line in the table names a board, so the value
// does not change from row to row.
constexpr std::uint32_t kBoard = 0xFFFFFFFD;
// The nine-byte ramp record with its default values, low byte first: 0x1388 = 5000 bias, 0xEA60 =
// 60000 amplitude, 0x01F4 = 500 up, 0x0064 = 100 hold, then one byte, 0x32 = 50, for the way down.
const Bytes kDefaultRamp = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};

// The recording board as list, doctor and udev-rule see it: one board, no
// checks of its own (doctor's test request is the shared part's).
class RecordingInspector : public cli::Inspector {
public:
    cli::BoardListing List() const override
    {
        return {.boards = {{.serial = "recording", .mayOpen = true, .chosen = true}}};
    }
    std::vector<cli::Check> Checks() const override { return {}; }
    cli::RuleTarget UdevRule() const override { return {.vendor = 0x1209, .product = 1}; }
    std::string RequestRemedy(std::uint32_t) const override { return "script another answer"; }
};

// Must stay above kProgram, whose initializer refers to it.
const RecordingInspector kInspector;
// The version and the note are made up so that the help and version test can find them in the
// output; changing either means changing that test.
const cli::Program kProgram = {
    .name = "dacctl", .version = "9.9", .boardNote = "a note", .inspector = kInspector};

// Leaving prompt empty means there is no terminal to prompt on. A run with no command is then
// refused, and the prompt's own test passes an opener that drives the session instead.
Outcome Dacctl(std::vector<std::string> args, const std::string &input = {},
               const cli::PromptOpener &prompt = {})
{
    return dacctltest::Run(kProgram, std::move(args), input, prompt);
}

// Starts and leaves each test with a blank recording. Tests that run a table reset again for each
// row where they count calls, since the fixture does this once a test.
class DacctlTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    void TearDown() override { recording::Reset(); }
};

TEST_F(DacctlTest, EachCommandMakesItsRequestAndPrintsItsResult)
{
    // Four bytes given even to the read that asks for 22: in an expected call, count is the length
    // asked for and bytes is what came back, and the output prints just what came back.
    const Bytes status = {0x02, 0x01, 0x02, 0x01};
    // Numbers may be written as $1, 0x4 or x100, all hexadecimal, so an amplitude of x100 is 256
    // and goes out as 00 01. tick 3000 divides 4000000 by 3000, keeps 1333 and reports the rate
    // that gives, 3000.75 Hz. start, stop and tick carry no data and are expected to pass a null
    // buffer; a write of no bytes has a count of 0 too, but its row does not mark the buffer as
    // null.
    const struct {
        std::vector<std::string> args;
        Call call;
        std::string out;
        Bytes answer = {};
    } cases[] = {
        {{"status", "2"},
         {.kind = R, .selector = kBoard, .request = 0xC6, .index = 2, .count = 22, .bytes = status},
         "02 01 02 01\n",
         status},
        {{"status", "$1", "--length", "0x4"},
         {.kind = R, .selector = kBoard, .request = 0xC6, .index = 1, .count = 4, .bytes = status},
         "02 01 02 01\n",
         status},
        {{"status", "0", "--length", "0"},
         {.kind = R, .selector = kBoard, .request = 0xC6, .index = 0, .count = 0},
         "\n"},
        {{"write", "1", "88 13", "60,EA"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .index = 1,
          .count = 4,
          .bytes = {0x88, 0x13, 0x60, 0xEA}},
         ""},
        {{"write", "1"}, {.kind = W, .selector = kBoard, .request = 0xC6, .index = 1}, ""},
        {{"ramp", "2", "--output"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .value = 1,
          .index = 2,
          .count = 9,
          .bytes = kDefaultRamp},
         "88 13 60 EA F4 01 64 00 32\n"},
        {{"ramp", "0", "--load", "--bias", "0", "--amplitude", "x100", "--up", "1", "--hold",
          "65535", "--down", "255"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .index = 0,
          .count = 9,
          .bytes = {0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF}},
         "00 00 00 01 01 00 FF FF FF\n"},
        {{"ramp", "1", "--load", "--bytes", "01,2"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .index = 1,
          .count = 2,
          .bytes = {0x01, 0x02}},
         ""},
        {{"start", "2"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .value = 1,
          .index = 2,
          .nullBuffer = true},
         ""},
        {{"stop", "0"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .value = 2,
          .index = 0,
          .nullBuffer = true},
         ""},
        {{"tick", "3000"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .value = 0x8000,
          .index = 1333,
          .nullBuffer = true},
         "divisor 1333 (3000.75 Hz)\n"},
        {{"raw", "in", "--request", "0x12", "--value", "3", "--index", "4", "--length", "5"},
         {.kind = R,
          .selector = kBoard,
          .request = 0x12,
          .value = 3,
          .index = 4,
          .count = 5,
          .bytes = status},
         "02 01 02 01\n",
         status},
        // Without --length, raw in asks for all the board answers.
        {{"raw", "in", "--request", "0x12", "--value", "3", "--index", "4"},
         {.kind = R,
          .selector = kBoard,
          .request = 0x12,
          .value = 3,
          .index = 4,
          .count = 65535,
          .bytes = status},
         "02 01 02 01\n",
         status},
        {{"raw", "out", "--request", "1", "--value", "$FFFF", "--index", "0", "AB", "CD"},
         {.kind = W,
          .selector = kBoard,
          .request = 0x01,
          .value = 0xFFFF,
          .index = 0,
          .count = 2,
          .bytes = {0xAB, 0xCD}},
         ""},
        {{"--verbose", "stop", "1"},
         {.kind = W,
          .selector = kBoard,
          .request = 0xC6,
          .value = 2,
          .index = 1,
          .nullBuffer = true},
         ""},
        // "--" ends the options: what follows is arguments, wherever it stands.
        {{"write", "0", "--", "01", "02"},
         {.kind = W, .selector = kBoard, .request = 0xC6, .count = 2, .bytes = {0x01, 0x02}},
         ""},
        {{"--", "write", "0", "03"},
         {.kind = W, .selector = kBoard, .request = 0xC6, .count = 1, .bytes = {0x03}},
         ""},
        {{"status", "1", "--length=4"},
         {.kind = R, .selector = kBoard, .request = 0xC6, .index = 1, .count = 4, .bytes = status},
         "02 01 02 01\n",
         status},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        recording::Reset();
        // Rows without an answer script an empty one, which is a success with no data.
        recording::Script({.bytes = c.answer});
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        // Comparing whole lists checks two things at once: that exactly one request was made, and
        // that all its recorded members are as the row says.
        EXPECT_EQ(recording::Calls(), std::vector<Call>{c.call});
        EXPECT_EQ(outcome.out, c.out);
    }
}

TEST_F(DacctlTest, EveryRequestReportsTheBoardsStatus)
{
    // The place named in a message follows the command: a channel, an index for raw, and neither
    // for tick. The note about channels 0 to 2 belongs to a channel outside them: the same status
    // on channel 0 or 1 has no such note.
    const struct {
        std::vector<std::string> args;
        std::uint32_t status;
        std::string err;
    } cases[] = {
        {{"status", "0"}, EPIPE, "dacctl: status on channel 0: 32: Broken pipe\n"},
        {{"write", "2", "01"},
         ETIMEDOUT,
         "dacctl: write on channel 2: 110: Connection timed out\n"},
        {{"ramp", "1", "--output"}, EPIPE, "dacctl: ramp on channel 1: 32: Broken pipe\n"},
        {{"start", "1"}, ENODEV, "dacctl: start on channel 1: 19: No such device\n"},
        // Sent all the same (the board decides), with the likely reason named.
        {{"start", "3"},
         EPIPE,
         "dacctl: start on channel 3: 32: Broken pipe (the board has channels 0 to 2)\n"},
        // The board library's refusal of its settings: doctor tells why.
        {{"stop", "2"},
         EINVAL,
         "dacctl: stop on channel 2: 22: Invalid argument; dacctl doctor says why\n"},
        {{"stop", "1"}, EIO, "dacctl: stop on channel 1: 5: Input/output error\n"},
        {{"tick", "10000"}, ENODEV, "dacctl: tick: 19: No such device\n"},
        {{"raw", "in", "--request", "7", "--value", "0", "--index", "9"},
         EPIPE,
         "dacctl: raw in on index 9: 32: Broken pipe\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        recording::Reset();
        // Data is scripted along with the failure, so the check for empty output below would catch
        // a command that printed bytes from a failed read.
        recording::Script({.status = c.status, .bytes = {1, 2, 3}});
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(recording::Calls().size(), 1u);
        EXPECT_EQ(outcome.out, "") << "a failed request prints no result";
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST_F(DacctlTest, BadInputIsRefusedNamingItsArgumentAndSendsNothing)
{
    // The lowest tick rate follows from the divisor, which has to fit the 16-bit index: 4000000 /
    // 62 is 64516 and fits, 4000000 / 61 is 65573 and exceeds 65535. $FFFFFFFF is reported as -1
    // because the text is read as a signed 32-bit value before its range is checked.
    const struct {
        std::vector<std::string> args;
        std::string err; // the whole message, or a part of it
    } cases[] = {
        {{"status", "12 3G"}, "dacctl: status CHANNEL: '12 3G' is not a valid integer value.\n"},
        {{"status", "70000"},
         "dacctl: status CHANNEL: 70000 is out of range: it takes 0 to 65535.\n"},
        {{"status", "$FFFFFFFF"},
         "dacctl: status CHANNEL: -1 is out of range: it takes 0 to 65535.\n"},
        {{"status", "0", "--length", "65536"},
         "dacctl: status --length: 65536 is out of range: it takes 0 to 65535.\n"},
        {{"start", " 1"}, ""}, // a leading blank reads, as in the window: not refused
        {{"stop", "1 "}, "dacctl: stop CHANNEL: '1 ' is not a valid integer value.\n"},
        {{"write", "0", "01", "0x12"},
         "dacctl: write BYTES: '0x12' is not a valid integer value.\n"},
        {{"write", "1", "zz"}, "dacctl: write BYTES: 'zz' is not a valid integer value.\n"},
        {{"ramp", "0", "--output", "--bias", "1.5"},
         "dacctl: ramp --bias: '1.5' is not a valid integer value.\n"},
        {{"ramp", "0", "--output", "--down", "256"},
         "dacctl: ramp: The ramp down 256 is out of range: the record takes 0 to 255.\n"},
        {{"ramp", "0", "--load", "--amplitude", "-1"},
         "dacctl: ramp: The amplitude -1 is out of range: the record takes 0 to 65535.\n"},
        {{"ramp", "0", "--load", "--bytes", "1 G"},
         "dacctl: ramp --bytes: 'G' is not a valid integer value.\n"},
        {{"ramp", "0"}, "dacctl: ramp: give --load or --output.\n"},
        {{"ramp", "0", "--load", "--output"}, "--load excludes --output"},
        {{"ramp", "0", "--load", "--bytes", "01", "--hold", "5"}, "excludes"},
        {{"tick", "61"},
         "dacctl: tick HZ: The tick rate 61 Hz is out of range: the board takes 62 to 4000000 "
         "Hz.\n"},
        {{"tick", "0"}, "dacctl: tick HZ: Division by zero.\n"},
        {{"tick", "ten"}, "dacctl: tick HZ: 'ten' is not a valid integer value.\n"},
        {{"raw", "in", "--request", "256", "--value", "0", "--index", "0"},
         "dacctl: raw in --request: 256 is out of range: it takes 0 to 255.\n"},
        {{"raw", "out", "--request", "1", "--value", "0", "--index", "0", "ZZ"},
         "dacctl: raw out BYTES: 'ZZ' is not a valid integer value.\n"},
        {{"raw", "in", "--value", "0", "--index", "0"}, "--request is required"},
        {{"raw"}, "dacctl: "},
        {{"status"}, "CHANNEL is required"},
        {{"status", "0", "1"}, "not expected"},
        {{"frobnicate"}, "dacctl: unknown command 'frobnicate'; the commands are status, "},
        // An unknown word is named, with what was likely meant.
        {{"stat", "0"},
         "dacctl: unknown command 'stat' (did you mean status?); the commands are status, write, "
         "ramp, start, stop, tick, raw, watch, layout, setup, list, doctor, udev-rule, run and "
         "completion.\n"},
        {{"STATUS", "0"},
         "dacctl: unknown command 'STATUS' (did you mean status?); the commands are status, "},
        {{"raw", "inn"},
         "dacctl: raw: unknown command 'inn' (did you mean in?); the commands are in and out.\n"},
        {{"wait", "1"}, "dacctl: unknown command 'wait'"}, // a script's line only
        {{"status", "0", "--lenght", "2"},
         "dacctl: status: unknown option '--lenght' (did you mean --length?); the options are "
         "--length, --decode, --json, --verbose, --trace, --layout, --version and --help.\n"},
        // What is left over, in the order given.
        {{"status", "0", "1", "2"},
         "dacctl: status: not expected: '1' '2'; it takes CHANNEL [--length N] [--decode].\n"},
        {{"status", "0", "--length"}, "dacctl: status --length: its value N is missing.\n"},
        {{"ramp", "0", "--load=yes"}, "dacctl: ramp --load: takes no value.\n"},
        {{"status", "0", "--length", "1", "--length", "2"},
         "dacctl: status --length: is given twice.\n"},
        {{"run", "/nonexistent/script"},
         "dacctl: run FILE: cannot open /nonexistent/script: No such file or directory.\n"},
        {{},
         "dacctl: no command given, and standard input is not a terminal for the prompt: to run "
         "the lines it holds, use dacctl run - (or dacctl run FILE); dacctl --help lists the "
         "commands.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        recording::Reset();
        const Outcome outcome = Dacctl(c.args);
        // Has to come before the look at the last character below, as back() on an empty string is
        // undefined. Nothing is scripted for this row, so it also relies on the recording board
        // answering with success after a Reset.
        if (c.err.empty()) { // the control row: accepted
            EXPECT_EQ(outcome.exitStatus, 0);
            continue;
        }
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_TRUE(recording::Calls().empty()) << "nothing is sent";
        EXPECT_EQ(outcome.out, "");
        // A row that ends in a newline holds the whole message and is compared for equality. The
        // others are searched for, which leaves the rest of a long message free to change.
        if (c.err.back() == '\n')
            EXPECT_EQ(outcome.err, c.err);
        else
            EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    }
}

TEST_F(DacctlTest, HelpAndVersionGoToStandardOutput)
{
    const Outcome version = Dacctl({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "dacctl 9.9\n");

    const Outcome help = Dacctl({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // Looked for as a line of its own, two blanks before the name and one after it. A mention in
    // running text does not count, and neither does a longer word that begins the same way.
    for (const char *command : {"status", "write", "ramp", "start", "stop", "tick", "raw", "list",
                                "doctor", "udev-rule", "run"})
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    EXPECT_NE(help.out.find("a note"), std::string::npos) << "the board's note";

    const Outcome rampHelp = Dacctl({"ramp", "--help"});
    EXPECT_EQ(rampHelp.exitStatus, 0);
    EXPECT_NE(rampHelp.out.find("--amplitude"), std::string::npos);
    EXPECT_TRUE(recording::Calls().empty());
}

TEST_F(DacctlTest, HelpShowsPlaceholdersAndTheFooterOnlyOnce)
{
    // Counts the places where part occurs. The search moves on by one character after a match, so
    // overlapping matches count too.
    const auto count = [](const std::string &text, const std::string &part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    const Outcome help = Dacctl({"--help"});
    EXPECT_EQ(count(help.out, "Exit status:"), 1u) << help.out;

    // Usage lines put an option in brackets when it may be left out: --length for raw in, but not
    // --request, --value or --index. The third column looks for the option's entry in the list
    // below the usage, placeholder included.
    const struct {
        std::vector<std::string> args;
        std::string usage; // its first line
        std::string option;
    } cases[] = {
        {{"status", "--help"},
         "Usage: dacctl status CHANNEL [--length N] [--decode]",
         "  --length N "},
        {{"raw", "in", "-h"},
         "Usage: dacctl raw in --request N --value N --index N [--length N]",
         "  --request N "},
        {{"write", "--help"}, "Usage: dacctl write CHANNEL [BYTES...]", "  -h, --help "},
        {{"udev-rule", "--help"}, "Usage: dacctl udev-rule [--group NAME]", "  --group NAME"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, 0);
        // at() throws when the help came out empty, which the test framework reports as a failure,
        // where [] would read past the end.
        EXPECT_EQ(dacctltest::Lines(outcome.out).at(0), c.usage);
        EXPECT_NE(outcome.out.find(c.option), std::string::npos) << outcome.out;
        EXPECT_EQ(count(outcome.out, "Exit status:"), 0u) << "no footer on a command's help";
    }
}

TEST_F(DacctlTest, MessagesCarryTheProgramsOwnName)
{
    // The same inspector under another name, so a difference in the messages can come from the
    // name alone. The three runs take the three ways a message arises: a failed request, a refused
    // argument and a refused script line.
    const cli::Program sim = {.name = "dacctl-sim", .inspector = kInspector};
    // One answer is enough, because the two runs after the first are refused before they send a
    // request.
    recording::Script({.status = EPIPE});
    EXPECT_EQ(dacctltest::Run(sim, {"start", "1"}).err,
              "dacctl-sim: start on channel 1: 32: Broken pipe\n");
    EXPECT_EQ(dacctltest::Run(sim, {"status", "x"}).err,
              "dacctl-sim: status CHANNEL: 'x' is not a valid integer value.\n");
    EXPECT_EQ(dacctltest::Run(sim, {"run"}, "wait x\n").err,
              "dacctl-sim: line 1: wait MS: 'x' is not a valid integer value.\n");
}

// ---- Output that cannot be written ---------------------------------------------------

// Standard output on a full disk: every write fails.
class FullDisk : public std::streambuf {
protected:
    // Both ways into the buffer must fail. It has no storage of its own, so single characters
    // arrive here and runs of them in xsputn. Either failure makes the stream set its badbit,
    // which is what a program can test.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

TEST_F(DacctlTest, OutputThatCannotBeWrittenFailsTheCommand)
{
    // The calls column tells when the loss is noticed: status has to make its request before there
    // is anything to print, while list, udev-rule, help and version make none. A script stops
    // after its first line even with --keep-going, since what the later lines print would be lost
    // as well.
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::size_t calls; // the requests made before it stopped
    } cases[] = {
        {{"--json", "status", "0"}, "", 1},
        {{"status", "0"}, "", 1},
        {{"run"}, "status 0\nstatus 1\n", 1},
        {{"run", "--keep-going"}, "status 0\nstatus 1\n", 1},
        {{"doctor"}, "", 1},
        {{"list"}, "", 0},
        {{"udev-rule"}, "", 0},
        {{"--help"}, "", 0},
        {{"status", "--help"}, "", 0},
        {{"--version"}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        recording::Reset();
        recording::SetDefaultAnswer({.bytes = {1, 2, 3}});
        FullDisk disk;
        std::ostream out(&disk);
        std::ostringstream err;
        std::istringstream in(c.input);
        // Goes to cli::Main directly, because the output stream has to be the failing one, which
        // Dacctl cannot be given.
        const int status = cli::Main(kProgram, c.args, in, {out, err});
        // 3 is kept apart from 1, a request that failed, and 2, input that was refused.
        EXPECT_EQ(status, 3);
        EXPECT_EQ(err.str().rfind("dacctl: standard output: ", 0), 0u) << err.str();
        EXPECT_EQ(recording::Calls().size(), c.calls);
    }
}

// ---- Scripts: reading them, and what a line holds ----------------------------------------

// A script that breaks after its first line, as a failing disk does.
class BrokenScript : public std::streambuf {
public:
    // first must hold at least one character, because underflow returns its first one as the next
    // to read.
    explicit BrokenScript(std::string first) : first_(std::move(first)) {}

protected:
    int_type underflow() override
    {
        // The second refill throws where an ordinary end of file would return eof. A standard
        // input stream catches this and sets badbit, and passes it on only if its exceptions mask
        // asks for that.
        if (given_)
            throw std::ios_base::failure("read", std::error_code(EIO, std::system_category()));
        given_ = true;
        // The read area points into first_ itself, so the string has to stay unchanged and in
        // place while a stream reads from it.
        setg(first_.data(), first_.data(), first_.data() + first_.size());
        return traits_type::to_int_type(first_[0]);
    }

private:
    std::string first_;
    bool given_ = false;
};

TEST_F(DacctlTest, AScriptThatCannotBeReadIsAnErrorWithItsReason)
{
    BrokenScript broken("start 0\n");
    std::istream script(&broken);
    std::ostringstream out, err;
    // The script line runs as soon as it is read: start 0 is sent although the input fails right
    // after it, and the exit status is still 2 for the input that could not be read.
    EXPECT_EQ(cli::Main(kProgram, {"run"}, script, {out, err}), 2);
    EXPECT_EQ(err.str(), "dacctl: run: cannot read standard input: Input/output error.\n");
    EXPECT_EQ(recording::Calls().size(), 1u) << "the line before the failure ran";

    const std::string folder = testing::TempDir() + "dacctl-a-folder";
    // Does not fail when the folder is left from an earlier run.
    std::filesystem::create_directories(folder);
    const Outcome directory = Dacctl({"run", folder});
    EXPECT_EQ(directory.exitStatus, 2);
    EXPECT_EQ(directory.err, "dacctl: run FILE: cannot read " + folder + ": Is a directory.\n");

    // A line too long to be a command is refused without reading it into
    // memory; the script goes on after it only when told to keep going.
    const std::string script2 = "start 0\nwrite 0 " + std::string(2 << 20, '1') + "\nstart 1\n";
    // The second line holds 2 << 20 = 2097152 digits, twice the limit of 1048576. The Reset drops
    // the request counted above, so the next count is of start 0 alone.
    recording::Reset();
    const Outcome stopped = Dacctl({"run"}, script2);
    EXPECT_EQ(stopped.exitStatus, 2);
    EXPECT_EQ(stopped.err, "dacctl: line 2: longer than 1048576 bytes: not read.\n");
    EXPECT_EQ(recording::Calls().size(), 1u);
    recording::Reset();
    const Outcome kept = Dacctl({"run", "--keep-going"}, script2);
    // Going on does not hide the refusal: start 0 and start 1 are both sent, yet the status is 2,
    // as for the run that stopped.
    EXPECT_EQ(kept.exitStatus, 2);
    EXPECT_EQ(recording::Calls().size(), 2u);
}

TEST_F(DacctlTest, ALineIsSplitAsAShellSplitsItAndAMalformedOneIsRefused)
{
    // Splitting happens twice. The line becomes arguments first, where quotes and a backslash can
    // keep a blank inside one, and then the byte text is divided at blanks, tabs and commas. That
    // is why '01 02' in quotes still sends two bytes. A # opens a comment at the start of a word
    // but not within 01#02. Columns count from 1: in write 0 "01 the quote is the 9th character.
    const struct {
        std::string line;
        Bytes sent;      // by an accepted write
        std::string err; // or the refusal
    } cases[] = {
        {.line = "write 0 '01 02'", .sent = {1, 2}},
        {.line = "write 0 \"01\" 02", .sent = {1, 2}},
        {.line = "write 0 01\\ 02", .sent = {1, 2}},
        {.line = "write 0 01\t02,03   04", .sent = {1, 2, 3, 4}},
        {.line = "write 0 01 # 02", .sent = {1}},
        {.line = "write 0 -- 01 02", .sent = {1, 2}},
        {.line = "write 0 ''", .sent = {}},
        {.line = "write 0 01#02",
         .err = "line 1: write BYTES: '01#02' is not a valid integer value."},
        {.line = "write 0 \"01",
         .err = "line 1: unbalanced quote: the \" at column 9 is never closed."},
        {.line = "status \"0",
         .err = "line 1: unbalanced quote: the \" at column 8 is never closed."},
        {.line = "status '0",
         .err = "line 1: unbalanced quote: the ' at column 8 is never closed."},
        {.line = "status `0", .err = "line 1: status CHANNEL: '`0' is not a valid integer value."},
        {.line = "status 0\\",
         .err = "line 1: the \\ at column 9 ends the line: nothing follows it to keep."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        const Outcome outcome = Dacctl({"run"}, c.line + "\n");
        // A row expects a refusal or some bytes, never both. The table leaves out the program's
        // name and the newline, which are added here.
        if (!c.err.empty()) {
            EXPECT_EQ(outcome.exitStatus, 2);
            EXPECT_EQ(outcome.err, "dacctl: " + c.err + "\n");
            EXPECT_TRUE(recording::Calls().empty()) << "nothing is sent";
            continue;
        }
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        ASSERT_EQ(recording::Calls().size(), 1u);
        EXPECT_EQ(recording::Calls()[0].bytes, c.sent);
    }
}

// A long run of plain byte text is read in one piece; whatever stands in it
// is read as it would be in a short line.
TEST_F(DacctlTest, ALongLineIsSplitAsAShortOneIs)
{
    // Tails that could end a plain run: quotes, a backslash, a tab, a vertical tab, a comment, the
    // -- marker, commas, blanks at the end and a carriage return. The backslash keeps the
    // character after it, so 0\2 is read as 02. The \r, as a script with CRLF line ends would have
    // it, adds no byte.
    const struct {
        std::string tail;
        Bytes sent; // after the 40 bytes before it
    } cases[] = {
        {"02", {2}},        {"'02 03'", {2, 3}}, {"\"02\" 03", {2, 3}},  {"0\\2", {2}},
        {"02\t03", {2, 3}}, {"02\v03", {2, 3}},  {"02 # 03", {2}},       {"-- 02", {2}},
        {"02 --", {2}},     {"02,03", {2, 3}},   {"02   03   ", {2, 3}}, {"02\r", {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tail);
        std::string line = "write 0";
        Bytes sent;
        // Forty plain bytes come first, so the tail stands behind a long run, where the short
        // lines of the test above do not put it.
        for (int i = 0; i < 40; ++i) {
            line += " 01";
            sent.push_back(1);
        }
        sent.insert(sent.end(), c.sent.begin(), c.sent.end());
        recording::Reset();
        const Outcome outcome = Dacctl({"run"}, line + " " + c.tail + "\n");
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        ASSERT_EQ(recording::Calls().size(), 1u);
        EXPECT_EQ(recording::Calls()[0].bytes, sent);
    }
}

TEST_F(DacctlTest, AWholeTransfersByteTextFitsOnOneLine)
{
    // 65535 is the largest count a 16-bit length can hold. At three characters a byte the line has
    // 7 + 196605 = 196612 characters, well below the limit of 1048576 for a script line.
    std::string line = "write 1";
    for (int i = 0; i < 65535; ++i)
        line += i % 2 ? " CD" : " AB";
    EXPECT_EQ(Dacctl({"run"}, line + "\n").exitStatus, 0);
    ASSERT_EQ(recording::Calls().size(), 1u);
    const Bytes &sent = recording::Calls()[0].bytes;
    ASSERT_EQ(sent.size(), 65535u);
    EXPECT_EQ(sent.front(), 0xAB);
    EXPECT_EQ(sent[1], 0xCD);
    // AB stands at the even positions, and the last index, 65534, is even. A byte lost or doubled
    // on the way would change this or the size.
    EXPECT_EQ(sent.back(), 0xAB);
}

TEST_F(DacctlTest, OutsideTextInAMessageCannotDriveTheTerminal)
{
    // ESC ]0; sets a terminal's title and ESC[2J clears its screen, so both must come out as
    // visible text. The NUL row gives its length, 10, because a string built from the pointer
    // alone would end at the NUL. E2 80 AE is the right-to-left override; its literal is broken
    // before art because a hex escape would take the a as one more digit.
    const struct {
        std::string script;
        std::string err;
    } cases[] = {
        {"status \x1b]0;PWNED\x07\x1b[2J1\n",
         "dacctl: line 1: status CHANNEL: '\\x1B]0;PWNED\\x07\\x1B[2J1' is not a valid integer "
         "value.\n"},
        // A NUL is shown, and the message goes on after it.
        {std::string("start 1\0 \n", 10),
         "dacctl: line 1: start CHANNEL: '1\xe2\x90\x80' is not a valid integer value.\n"},
        {"st\xe2\x80\xae"
         "art 1\n",
         "dacctl: line 1: unknown command 'st\\xE2\\x80\\xAEart'; the commands are status, write, "
         "ramp, start, stop, tick, raw, watch, layout, setup, list, doctor, udev-rule and wait.\n"},
        // A byte order mark is skipped at the start of a script only.
        {"\xef\xbb\xbfstop 1\n\xef\xbb\xbfstop 2\n",
         "dacctl: line 2: unknown command '\\xEF\\xBB\\xBFstop'; the "
         "commands are status, write, ramp, start, stop, tick, raw, watch, layout, setup, list, "
         "doctor, "
         "udev-rule and "
         "wait.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        recording::Reset();
        const Outcome outcome = Dacctl({"run"}, c.script);
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.err, c.err);
    }
    // The loop resets before each script, so this sees the calls of the last row alone. The byte
    // order mark row has to stay last.
    EXPECT_EQ(recording::Calls().size(), 1u) << "the stop after the byte order mark went out";

    // The same escaping for text that comes from the command line and not from a script.
    EXPECT_EQ(Dacctl({"status", "\x1b[2J"}).err,
              "dacctl: status CHANNEL: '\\x1B[2J' is not a valid integer value.\n");
}

// ---- JSON mode, and the prompt's own words -------------------------------------------------

TEST_F(DacctlTest, InJsonModeEveryLineOnStandardOutputIsJson)
{
    // A default answer serves both status lines without scripting each. One byte is too short for
    // the layout, but the records are still JSON, which is the point here.
    recording::SetDefaultAnswer({.bytes = {1}});
    const Outcome outcome = Dacctl({"--json", "run", "--keep-going"},
                                   "status 0\nudev-rule\nstatus --help\nwait 0\nstatus 1\n");
    // The refused lines, 2 and 3, set the status to 2. wait 0 is accepted and prints nothing, so
    // the two status lines account for the two records.
    EXPECT_EQ(outcome.exitStatus, 2);
    const auto lines = dacctltest::Lines(outcome.out);
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    for (const std::string &line : lines)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    EXPECT_EQ(outcome.err,
              "dacctl: line 2: udev-rule: prints text, not JSON: leave out --json (at the prompt: "
              "json off)\n"
              "dacctl: line 3: help prints text, not JSON: leave out --json (at the prompt: json "
              "off)\n");
}

TEST_F(DacctlTest, ThePromptsHelpListsTheCommandsAndJsonAndVerboseSwitch)
{
    recording::SetDefaultAnswer({.bytes = {0xAB}});
    // Stands in for the terminal: it is handed the session and feeds it lines as if typed. help
    // follows a status on purpose, to show that it does not print that command's help, and json
    // maybe comes last, so its refusal follows the trace on standard error.
    const Outcome outcome = Dacctl({}, "", [](cli::Session &session) {
        for (const char *line : {"status 0 --length 1", "help", "json on", "status 0 --length 1",
                                 "json off", "verbose on", "status 0 --length 1", "json maybe"})
            session.PromptLine(line);
        return 0;
    });
    const auto lines = dacctltest::Lines(outcome.out);
    ASSERT_GE(lines.size(), 4u) << outcome.out;
    EXPECT_EQ(lines[0], "AB");
    EXPECT_EQ(lines[1], "Usage: COMMAND [ARGUMENTS...]") << "not the last command's help";
    for (const char *command : {"status", "raw", "wait", "help", "json", "verbose", "quit"})
        EXPECT_NE(outcome.out.find(std::string("\n  ") + command + " "), std::string::npos)
            << command;
    // Finds the record made between json on and json off; the index is not fixed because the help
    // above it may grow.
    const auto json = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &line) { return line.starts_with("{"); });
    ASSERT_NE(json, lines.end()) << outcome.out;
    EXPECT_EQ(nlohmann::json::parse(*json).at("received"), "AB");
    // The verbose trace of the last status goes to standard error, so its bytes remain the last
    // line of the output.
    EXPECT_EQ(lines.back(), "AB") << "JSON off again";
    // Checked as a prefix: nothing may reach standard error before verbose is switched on.
    EXPECT_EQ(outcome.err.rfind("> bmRequestType C0 bRequest C6", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("dacctl: json on|off: 'maybe' is neither on nor off.\n"),
              std::string::npos)
        << outcome.err;
}

TEST(Completions, OfferTheCommandsThenTheirOptions)
{
    // Uses the process's own streams because completing a line neither reads nor writes; it needs
    // the session for its grammar alone, and no fixture, since nothing is sent.
    const cli::Session session(kProgram, std::cin, {std::cout, std::cerr}, {});
    // Offers come in the grammar's order and not in the alphabet's: --bytes before --bias, status
    // before start. A line that ends in a blank begins a new word, so raw with a blank after it
    // offers both subcommands while raw o narrows them to one. The options shared by all commands,
    // such as --json, are not offered after status -, apart from --help.
    const struct {
        std::string line;
        std::vector<std::string> offered;
    } cases[] = {
        {"st", {"status", "start", "stop"}},
        {"raw ", {"in", "out"}},
        {"raw o", {"out"}},
        {"status 0 --l", {"--length"}},
        {"status -", {"--length", "--decode", "--help"}},
        {"ramp 1 --b", {"--bytes", "--bias"}},
        {"status 0 --length ", {}}, // a value is due
        {"write 0 'a", {}},         // inside quotes
        {"bogus --", {}},
        {"qu", {"quit"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cli::Completions(session.PromptGrammar(), c.line), c.offered);
    }
}

// The keys dacctl(1) documents, in its order.
const std::vector<std::string> kJsonKeys = {"command", "channel",  "direction", "request_type",
                                            "request", "value",    "index",     "length",
                                            "sent",    "received", "status",    "status_text"};

TEST_F(DacctlTest, JsonGivesOneObjectARequestWithTheDocumentedKeys)
{
    // Three answers for four lines, as wait sends nothing. --keep-going is needed for tick to run
    // after the failed start.
    recording::Script({.bytes = {0x02, 0x01}});
    recording::Script({.status = EPIPE});
    recording::Script({});
    const Outcome outcome = Dacctl({"run", "--keep-going", "--json"},
                                   "status 2 --length 2\nstart 9\ntick 3000\nwait 0\n");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "dacctl: line 2: start on channel 9: 32: Broken pipe (the board has "
                           "channels 0 to 2)\n");

    std::istringstream lines(outcome.out);
    std::vector<nlohmann::ordered_json> records;
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::ordered_json::parse(line));
    ASSERT_EQ(records.size(), 3u) << "one a request; wait makes none";
    for (const auto &record : records) {
        std::vector<std::string> keys;
        for (const auto &item : record.items())
            keys.push_back(item.key());
        // Some records go on with keys of their own, such as fields or divisor, so the list is cut
        // to the 12 shared ones. Taking the smaller size keeps a record that is too short from
        // being filled up with empty names.
        keys.resize(std::min(keys.size(), kJsonKeys.size()));
        EXPECT_EQ(keys, kJsonKeys);
    }
    // 192 and 198 are C0 and C6, the values the verbose trace prints in hexadecimal. Both sides
    // are ordered, so the order of the keys is compared as well as their values.
    EXPECT_EQ(records[0], nlohmann::ordered_json::parse(R"({"command":"status","channel":2,
        "direction":"in","request_type":192,"request":198,"value":0,"index":2,"length":2,
        "sent":"","received":"02 01","status":0,"status_text":"Success","fields":null,
        "decode_error":"it is 2 bytes, not 22"})"));
    EXPECT_EQ(records[1]["command"], "start");
    EXPECT_EQ(records[1]["status"], 32);
    EXPECT_EQ(records[1]["status_text"], "Broken pipe");
    // tick addresses no channel, hence null. The index carries the divisor instead, 4000000 / 3000
    // cut to 1333, and the rate is worked out again from that divisor rather than copied from the
    // argument.
    EXPECT_EQ(records[2]["channel"], nullptr);
    EXPECT_EQ(records[2]["index"], 1333);
    EXPECT_EQ(records[2]["divisor"], 1333);
    EXPECT_DOUBLE_EQ(records[2]["rate_hz"].get<double>(), 4e6 / 1333);
}

// A rate is a number of one form, whole or not, wherever it is printed.
TEST_F(DacctlTest, JsonWritesTheTickRateInOneForm)
{
    // 4000000 / 1000 is exactly 4000, so the rate is whole, the case where a number could lose its
    // decimals. Expecting 1000.0 keeps its type the same as that of 3000.7501875468865.
    const Outcome once = Dacctl({"--json", "tick", "1000"});
    const Outcome run = Dacctl({"--json", "run"}, "tick 1000\ntick 3000\n");
    EXPECT_TRUE(once.out.ends_with(R"("divisor":4000,"rate_hz":1000.0})"
                                   "\n"))
        << once.out;
    // The single command's output, newline included, must open the script's output byte for byte,
    // which shows that both write the record in the same way.
    EXPECT_EQ(run.out.substr(0, once.out.size()), once.out);
    EXPECT_NE(run.out.find(R"("divisor":1333,"rate_hz":3000.7501875468865})"), std::string::npos)
        << run.out;
}

// --trace records every request of the command, the script or the prompt;
// the formats themselves are transcript_test's, read back by tshark and
// Python's csv module.
TEST_F(DacctlTest, TraceRecordsEveryRequestOfTheRunAndIsRefusedBeforeAnythingIsSent)
{
#if defined(_WIN32)
    const int pid = _getpid();
#else
    const int pid = getpid();
#endif
    const std::string folder = testing::TempDir() + "dacctl-trace-" + std::to_string(pid);
    std::filesystem::create_directories(folder);
    // Two answers for three requests: the status read at the end takes the recording board's
    // default, a success, and shows up as 0 in the trace.
    recording::Script({});
    recording::Script({.status = EPIPE});
    const Outcome run = Dacctl({"--trace", folder + "/run.jsonl", "run", "--keep-going"},
                               "tick 3000\nstart 9\nstatus 1\n");
    EXPECT_EQ(run.exitStatus, 1);
    std::ifstream in(folder + "/run.jsonl");
    std::vector<std::string> operations;
    for (std::string line; std::getline(in, line);) {
        const auto record = nlohmann::ordered_json::parse(line);
        operations.push_back(record["operation"].get<std::string>() + ": " +
                             std::to_string(record["status"].get<int>()));
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"tick: 0", "start on channel 9: 32",
                                                    "status on channel 1: 0"}));

    // An empty err marks a row whose message ends in the system's words, so that row checks the
    // exit status and that nothing was sent.
    const struct {
        const char *what;
        std::string path;
        std::string err;
    } refused[] = {
        {"an extension that names no format", folder + "/trace.txt",
         "dacctl: --trace: trace file '" + folder +
             "/trace.txt': the name must end in .pcap (Wireshark), .csv or .jsonl (JSON "
             "Lines)\n"},
        {"a folder that is not there", folder + "/no/such/trace.pcap", ""},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        recording::Reset();
        const Outcome outcome = Dacctl({"--trace", c.path, "start", "1"});
        EXPECT_EQ(outcome.exitStatus, 2);
        if (!c.err.empty()) {
            EXPECT_EQ(outcome.err, c.err);
        }
        EXPECT_TRUE(recording::Calls().empty()) << "nothing is sent";
    }

    // Input refused before anything is sent leaves a file at the trace's
    // path as it was: the values are read, and the script opened, first.
    const std::string kept = folder + "/keep.csv";
    // The three stop at different points: a value that cannot be read, a script that cannot be
    // opened and a command that does not exist.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"tick", "ten"}, {"run", folder + "/no-such-script"}, {"bogus"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // Written anew in each round. Opening the trace for writing would empty the file, so
        // finding the word afterwards shows that the trace was not opened.
        std::ofstream(kept) << "precious";
        std::vector<std::string> traced = {"--trace", kept};
        traced.insert(traced.end(), args.begin(), args.end());
        EXPECT_EQ(Dacctl(traced).exitStatus, 2);
        std::ifstream in(kept);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "precious");
    }

    // One trace a file: a second writer is refused before anything is sent,
    // naming the file, and the first one's file goes on whole.
    const std::string held = folder + "/held.csv";
    {
        // Holds a trace open in this same process while a command tries to take the file, which
        // makes the clash certain without a second process.
        const auto first = transcript::Open(held);
        recording::Reset();
        const Outcome second = Dacctl({"--trace", held, "start", "1"});
        EXPECT_EQ(second.exitStatus, 2);
        EXPECT_EQ(second.err, "dacctl: --trace: cannot create trace file '" + held +
                                  "': another trace is being written to it (one file takes one "
                                  "trace)\n");
        EXPECT_TRUE(recording::Calls().empty()) << "nothing is sent";
        // Sent after the refusal, through the library and not through a command, to show that the
        // first trace still records. Had the second writer emptied the file or added to it, the
        // row count below would differ.
        c6::Send(c6::Request::StopDac(1));
        // Closed before the file is read back, so the rows are complete when they are counted.
        first->Close();
    }
    std::ifstream heldFile(held);
    std::stringstream heldText;
    heldText << heldFile.rdbuf();
    const std::string heldRows = heldText.str();
    EXPECT_EQ(std::count(heldRows.begin(), heldRows.end(), '\n'), 2)
        << "the header and the first writer's one record: " << heldRows;
    std::filesystem::remove_all(folder);
}

TEST_F(DacctlTest, VerboseTracesEachSetupPacketDataAndStatusOnStandardError)
{
    // One read and one write, because the data line takes the direction of the transfer: < data
    // after the setup packet of the read, > data for the write. C0 and 40 differ in the top bit,
    // which marks a transfer from the device.
    recording::Script({.bytes = {0xAB}});
    recording::Script({.status = EPIPE});
    const Outcome outcome =
        Dacctl({"-v", "run", "--keep-going"}, "status 1 --length 1\nwrite 2 01 02\n");
    EXPECT_EQ(outcome.out, "AB\n");
    std::istringstream err(outcome.err);
    const char *expected[] = {
        "> bmRequestType C0 bRequest C6 wValue 0000 wIndex 0001 wLength 0001",
        "< data AB",
        "< status 0: Success (",
        "> bmRequestType 40 bRequest C6 wValue 0000 wIndex 0002 wLength 0002",
        "> data 01 02",
        "< status 32: Broken pipe (",
        "dacctl: line 2: write on channel 2: 32: Broken pipe",
    };
    std::string line;
    for (const char *start : expected) {
        ASSERT_TRUE(std::getline(err, line)) << "missing: " << start;
        // Compared as prefixes, since a status line goes on after its parenthesis with text this
        // test does not fix. Lines are taken in turn, so their order is checked too.
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    }
}

TEST_F(DacctlTest, RunStopsAtTheFirstFailingLineUnlessToldToKeepGoing)
{
    const std::string script = "# a comment\n\nstart 0   # trailing comment\nstart 1\n"
                               "status x\nstop 2\n";
    recording::SetDefaultAnswer({.status = 0});
    recording::Script({});
    recording::Script({.status = EPIPE});

    const Outcome stopped = Dacctl({"run"}, script);
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_EQ(stopped.err, "dacctl: line 4: start on channel 1: 32: Broken pipe\n");
    EXPECT_EQ(recording::Calls().size(), 2u);

    recording::Reset();
    recording::Script({});
    recording::Script({.status = EPIPE});
    // The - names standard input, which is also what run reads when no file is given.
    const Outcome kept = Dacctl({"run", "--keep-going", "-"}, script);
    EXPECT_EQ(kept.exitStatus, 2) << "the worst of the failures";
    EXPECT_EQ(kept.err, "dacctl: line 4: start on channel 1: 32: Broken pipe\n"
                        "dacctl: line 5: status CHANNEL: 'x' is not a valid integer value.\n");
    // start 0, start 1 and stop 2 are sent; status x is refused before it makes a request. Value 2
    // is what stop puts on the boundary in the table of requests above.
    ASSERT_EQ(recording::Calls().size(), 3u);
    EXPECT_EQ(recording::Calls()[2].value, 2) << "the stop after the failures went out";
}

// ---- setup -----------------------------------------------------------------------

// A file of the test's own with `text`, removed when it goes.
class TextFile {
public:
    // The process id in the name keeps two runs of the tests at the same time from sharing a file.
    // The temporary stream closes before the constructor returns, so a command can open the file
    // at once.
    TextFile(const std::string &name, const std::string &text)
        : path_(testing::TempDir() + "dacctl-" + std::to_string(getpid()) + "-" + name)
    {
        std::ofstream(path_, std::ios::binary) << text;
    }
    // Removing a file that is already gone just returns false, so a test may delete it first. A
    // copy would remove the same path, so keep one object for a file.
    ~TextFile() { std::filesystem::remove(path_); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Ends each line with a newline, the last one included, to match output printed a line at a time.
// An empty list gives an empty text.
std::string Joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

TEST_F(DacctlTest, SetupShowSaysWhatApplySendsAndApplySendsIt)
{
    const std::string steps = Joined(setupcases::kEveryFieldSteps);
    const Outcome show = Dacctl({"setup", "show", setupcases::kEveryField});
    EXPECT_EQ(show.exitStatus, 0);
    EXPECT_EQ(show.out, steps);
    EXPECT_TRUE(recording::Calls().empty()) << "show sends nothing";

    // The same from a script, and in JSON Lines: one record a step.
    const Outcome json =
        Dacctl({"run", "--json"}, "setup show '" + setupcases::kEveryField + "'\n");
    const auto lines = dacctltest::Lines(json.out);
    // One record a step, and an ASSERT because the second is indexed below.
    ASSERT_EQ(lines.size(), setupcases::kEveryFieldSteps.size());
    // Steps count from 1, so lines[1] is step 2. Its bytes are the ramp record again: E8 03 = 1000
    // bias, 30 75 = 30000 amplitude, C8 00 = 200 up, 32 00 = 50 hold and 19 = 25 down. Value 0 is
    // what ramp sends with --load.
    const nlohmann::ordered_json expected = {{"command", "setup"},
                                             {"step", 2},
                                             {"operation", "ramp"},
                                             {"channel", 0},
                                             {"value", 0},
                                             {"index", 0},
                                             {"sent", "E8 03 30 75 C8 00 32 00 19"},
                                             {"text", setupcases::kEveryFieldSteps[1]}};
    EXPECT_EQ(nlohmann::ordered_json::parse(lines[1]), expected);
    // Nothing was reset since the test began, so this covers both forms of show, and it means the
    // calls compared at the end belong to apply alone.
    EXPECT_TRUE(recording::Calls().empty());

    const Outcome apply = Dacctl({"setup", "apply", setupcases::kEveryField});
    EXPECT_EQ(apply.exitStatus, 0);
    EXPECT_EQ(apply.out, steps) << "each step as it succeeds";
    EXPECT_EQ(recording::Calls(), setupcases::EveryFieldCalls());
}

TEST_F(DacctlTest, SetupRefusesAMalformedFileWithItsPlaceAndSendsNothing)
{
    for (const setupcases::Malformed &c : setupcases::kMalformed) {
        SCOPED_TRACE(c.what);
        // Lives for one round, so the next malformed text starts from a fresh file.
        const TextFile file("malformed.json", c.text);
        // show is held to the same refusal as apply, with its own name in the message: a file that
        // can be shown is one that apply can read.
        for (const char *subcommand : {"apply", "show"}) {
            recording::Reset();
            const Outcome outcome = Dacctl({"setup", subcommand, file.path()});
            EXPECT_EQ(outcome.exitStatus, 2);
            EXPECT_EQ(outcome.err, "dacctl: setup " + std::string(subcommand) + ": " +
                                       frontend::Sentence(file.path() + ": " + c.message) + "\n");
            EXPECT_TRUE(recording::Calls().empty()) << "nothing is sent";
        }
    }
    // A file that cannot be read: the system's reason, on one line.
    const Outcome none = Dacctl({"setup", "apply", "/nonexistent/bench.json"});
    EXPECT_EQ(none.exitStatus, 2);
    const std::string reason = "dacctl: setup apply: /nonexistent/bench.json: cannot read it: ";
    // The wording of the reason is the system's, so on Windows the test fixes its start and end
    // and asks that no carriage return is left inside; elsewhere it compares the whole line.
    if constexpr (platform::kWindows) {
        EXPECT_TRUE(none.err.starts_with(reason) && none.err.ends_with(".\n")) << none.err;
        EXPECT_EQ(none.err.find('\r'), std::string::npos) << "the system's text on one line";
    } else {
        EXPECT_EQ(none.err, reason + "No such file or directory.\n");
    }
}

TEST_F(DacctlTest, SetupApplyStopsAtAFailedStepAndSaysWhatWasSent)
{
    // Two successes and a failure place the stop at step 3 of 6. The three steps after it have no
    // answer scripted because they must not be sent.
    recording::Script({});
    recording::Script({});
    recording::Script({.status = EPIPE});
    const Outcome outcome = Dacctl({"setup", "apply", setupcases::kEveryField});
    EXPECT_EQ(outcome.exitStatus, 1);
    // A step is printed after it succeeds, so the failed one is missing here and is named on
    // standard error, together with what had already reached the board.
    EXPECT_EQ(outcome.out,
              Joined({setupcases::kEveryFieldSteps[0], setupcases::kEveryFieldSteps[1]}));
    EXPECT_EQ(outcome.err, "dacctl: setup apply: step 3 of 6, ramp on channel 1 (sent before it: "
                           "tick, ramp on channel 0): " +
                               frontend::StatusLine(EPIPE) + "\n");
    // The failed request counts too: it was made, and the board answered it with a status.
    EXPECT_EQ(recording::Calls().size(), 3u);
}

TEST_F(DacctlTest, SetupSaveWritesTheBoardsSetupAndDiffComparesIt)
{
    // Created empty to reserve a name that is cleaned up afterwards; save then writes over it.
    const TextFile saved("saved.json", "");
    // One status block for each of the three channels, in the order save reads them.
    for (const auto &block : setupcases::EveryFieldBlocks())
        recording::Script({.bytes = block});
    const Outcome save = Dacctl({"setup", "save", saved.path(), "--note", "rig 2"});
    EXPECT_EQ(save.exitStatus, 0);
    EXPECT_EQ(save.out + save.err, "");
    // Expected is the setup as read back from the board's blocks, not the file's own values. The
    // note is set separately, because it comes from --note.
    frontend::Setup expected = setupcases::AsTheBoardHoldsIt(setupcases::EveryField());
    expected.note = "rig 2";
    EXPECT_EQ(frontend::ReadSetupFile(saved.path()), expected);
    ASSERT_EQ(recording::Calls().size(), 3u) << "a status read a channel";

    // The board as the file has it: no difference.
    recording::Reset();
    for (const auto &block : setupcases::EveryFieldBlocks())
        recording::Script({.bytes = block});
    const Outcome same = Dacctl({"setup", "diff", setupcases::kEveryField});
    // No difference means status 0 and no output at all, in the manner of diff.
    EXPECT_EQ(same.exitStatus, 0);
    EXPECT_EQ(same.out + same.err, "");

    // A board that differs, and a channel it does not give.
    recording::Reset();
    // Divisor 400 makes the board's rate 4000000 / 400 = 10000 Hz, against 1333 in the file.
    auto blocks = setupcases::EveryFieldBlocks(400);
    // Changes the low byte of the bias: 1000 is 0x03E8, so E9 in place of E8 gives 0x03E9 = 1001.
    blocks[0][c6::StatusBlock::kRamp] = 0xE9; // bias 1001
    // Cuts channel 1 to 8 of the 22 bytes, so the read succeeds but the block cannot be decoded.
    blocks[1].resize(8);
    for (const auto &block : blocks)
        recording::Script({.bytes = block});
    const Outcome differs = Dacctl({"setup", "diff", setupcases::kEveryField});
    // Differences go to standard output, and what could not be compared goes to standard error, so
    // an unread channel is not taken for one that agrees.
    EXPECT_EQ(differs.exitStatus, 1);
    EXPECT_EQ(differs.out, "tick_hz: board 10000 Hz (divisor 400), file 3000.75 Hz (divisor 1333)\n"
                           "channel 0 bias: board 1001, file 1000\n");
    EXPECT_EQ(differs.err, "dacctl: setup diff: not compared: channel 1: ramp and state not "
                           "read: its block does not fit the layout \"simulated board\": it is 8 "
                           "bytes, not 22.\n");

    // Saved from that board: what it does not give is left out, and said.
    recording::Reset();
    for (const auto &block : blocks)
        recording::Script({.bytes = block});
    // Writes over the file saved above. The status is 1 although a file is written, because
    // channel 1 is missing from it.
    const Outcome partial = Dacctl({"setup", "save", saved.path(), "--json"});
    EXPECT_EQ(partial.exitStatus, 1);
    // The channel is left out and not filled with zeros, so a later apply of this file has no
    // made-up values for it.
    EXPECT_FALSE(frontend::ReadSetupFile(saved.path()).Find(1));
    const auto record = nlohmann::ordered_json::parse(partial.out);
    EXPECT_EQ(record["setup"]["tick_hz"], 10000);
    EXPECT_EQ(record["unread"].size(), 1u);
    EXPECT_NE(partial.err.find("channel 1: ramp and state not read"), std::string::npos);

    // A read the board fails: nothing is written.
    recording::Reset();
    recording::Script({.status = ENODEV});
    const TextFile none("none.json", "");
    // TextFile has just created the file, so it is removed first; otherwise the check at the end
    // could not tell whether save wrote one.
    std::filesystem::remove(none.path());
    // The first status read fails, and save gives up there. The failure of a read is kept apart
    // from a block that does not fit, which leaves a partial file.
    const Outcome failed = Dacctl({"setup", "save", none.path()});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.err,
              "dacctl: setup save: status on channel 0: " + frontend::StatusLine(ENODEV) + "\n");
    EXPECT_FALSE(std::filesystem::exists(none.path()));
}

// ---- udev-rule ------------------------------------------------------------------

#if defined(_WIN32)
TEST_F(DacctlTest, UdevRuleSaysItIsForLinuxOnWindows)
{
    // The inspector above does give a rule target, so the refusal comes from the platform and not
    // from a board that has none.
    const Outcome outcome = Dacctl({"udev-rule"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "dacctl: udev-rule: udev rules are for Linux; on Windows, bind the "
                           "WinUSB driver to the board instead (dacctl doctor says how)\n");
    EXPECT_TRUE(recording::Calls().empty());
}
#endif

} // namespace
