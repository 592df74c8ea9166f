// dacctl's commands against the recording board library: what each command
// puts on the boundary, what it prints, and how it exits; what it refuses,
// with nothing sent; its JSON Lines and its --verbose trace.
#include "DacctlFixture.h"
#include "Parser.h"
#include "RecordingBoard.h"
#include "SimInspector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

using dacctltest::Outcome;
using recording::Call;
using Bytes = std::vector<std::uint8_t>;
constexpr auto W = Call::Kind::Write;
constexpr auto R = Call::Kind::Read;
constexpr std::uint32_t kBoard = 0xFFFFFFFD;
const Bytes kDefaultRamp = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};

const dacctl::SimInspector kInspector;
const dacctl::Program kProgram = {
    .name = "dacctl", .version = "9.9", .boardNote = "a note", .inspector = kInspector};

Outcome Dacctl(std::vector<std::string> args, const std::string &input = {},
               const dacctl::PromptOpener &prompt = {})
{
    return dacctltest::Run(kProgram, std::move(args), input, prompt);
}

class DacctlTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    void TearDown() override { recording::Reset(); }
};

TEST_F(DacctlTest, EachCommandMakesItsRequestAndPrintsItsResult)
{
    const Bytes status = {0x02, 0x01, 0x02, 0x01};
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
        recording::Script({.bytes = c.answer});
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_EQ(recording::Calls(), std::vector<Call>{c.call});
        EXPECT_EQ(outcome.out, c.out);
    }
}

TEST_F(DacctlTest, EveryRequestReportsTheBoardsStatus)
{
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
        {{"stop", "1"}, EIO, "dacctl: stop on channel 1: 5: Input/output error\n"},
        {{"tick", "10000"}, ENODEV, "dacctl: tick: 19: No such device\n"},
        {{"raw", "in", "--request", "7", "--value", "0", "--index", "9"},
         EPIPE,
         "dacctl: raw in on index 9: 32: Broken pipe\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        recording::Reset();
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
         "dacctl: write BYTES: '$0x12' is not a valid integer value.\n"},
        {{"ramp", "0", "--output", "--bias", "1.5"},
         "dacctl: ramp --bias: '1.5' is not a valid integer value.\n"},
        {{"ramp", "0", "--output", "--down", "256"},
         "dacctl: ramp: The ramp down 256 is out of range: the record takes 0 to 255.\n"},
        {{"ramp", "0", "--load", "--amplitude", "-1"},
         "dacctl: ramp: The amplitude -1 is out of range: the record takes 0 to 65535.\n"},
        {{"ramp", "0", "--load", "--bytes", "1 G"},
         "dacctl: ramp --bytes: '$G' is not a valid integer value.\n"},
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
         "dacctl: raw out BYTES: '$ZZ' is not a valid integer value.\n"},
        {{"raw", "in", "--value", "0", "--index", "0"}, "--request is required"},
        {{"raw"}, "dacctl: "},
        {{"status"}, "CHANNEL is required"},
        {{"status", "0", "1"}, "not expected"},
        {{"frobnicate"}, "dacctl: unknown command 'frobnicate'; the commands are status, "},
        // An unknown word is named, with what was likely meant.
        {{"stat", "0"},
         "dacctl: unknown command 'stat' (did you mean status?); the commands are status, write, "
         "ramp, start, stop, tick, raw, list, doctor, udev-rule and run.\n"},
        {{"raw", "inn"},
         "dacctl: raw: unknown command 'inn' (did you mean in?); the commands are in and out.\n"},
        {{"wait", "1"}, "dacctl: unknown command 'wait'"}, // a script's line only
        {{"status", "0", "--lenght", "2"},
         "dacctl: status: unknown option '--lenght' (did you mean --length?); the options are "
         "--length, --json, --verbose, --version and --help.\n"},
        // What is left over, in the order given.
        {{"status", "0", "1", "2"},
         "dacctl: status: not expected: '1' '2'; it takes CHANNEL [--length N].\n"},
        {{"status", "0", "--length"}, "dacctl: status --length: its value N is missing.\n"},
        {{"ramp", "0", "--load=yes"}, "dacctl: ramp --load: takes no value.\n"},
        {{"status", "0", "--length", "1", "--length", "2"},
         "dacctl: status --length: is given twice.\n"},
        {{"run", "/nonexistent/script"},
         "dacctl: run FILE: cannot open /nonexistent/script: No such file or directory.\n"},
        {{},
         "dacctl: no command given, and standard input is not a terminal for the prompt "
         "(dacctl --help lists the commands)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        recording::Reset();
        const Outcome outcome = Dacctl(c.args);
        if (c.err.empty()) { // the control row: accepted
            EXPECT_EQ(outcome.exitStatus, 0);
            continue;
        }
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_TRUE(recording::Calls().empty()) << "nothing is sent";
        EXPECT_EQ(outcome.out, "");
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
    for (const char *command : {"status", "write", "ramp", "start", "stop", "tick", "raw", "list",
                                "doctor", "udev-rule", "run"})
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    EXPECT_NE(help.out.find("a note"), std::string::npos) << "the board's note";

    const Outcome rampHelp = Dacctl({"ramp", "--help"});
    EXPECT_EQ(rampHelp.exitStatus, 0);
    EXPECT_NE(rampHelp.out.find("--amplitude"), std::string::npos);
    EXPECT_TRUE(recording::Calls().empty());
}

// The keys dacctl(1) documents, in its order.
const std::vector<std::string> kJsonKeys = {"command", "channel",  "direction", "request_type",
                                            "request", "value",    "index",     "length",
                                            "sent",    "received", "status",    "status_text"};

TEST_F(DacctlTest, JsonGivesOneObjectARequestWithTheDocumentedKeys)
{
    recording::Script({.bytes = {0x02, 0x01}});
    recording::Script({.status = EPIPE});
    recording::Script({});
    const Outcome outcome = Dacctl({"run", "--keep-going", "--json"},
                                   "status 2 --length 2\nstart 9\ntick 3000\nwait 0\n");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "dacctl: line 2: start on channel 9: 32: Broken pipe\n");

    std::istringstream lines(outcome.out);
    std::vector<nlohmann::ordered_json> records;
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::ordered_json::parse(line));
    ASSERT_EQ(records.size(), 3u) << "one a request; wait makes none";
    for (const auto &record : records) {
        std::vector<std::string> keys;
        for (const auto &item : record.items())
            keys.push_back(item.key());
        keys.resize(std::min(keys.size(), kJsonKeys.size()));
        EXPECT_EQ(keys, kJsonKeys);
    }
    EXPECT_EQ(records[0], nlohmann::ordered_json::parse(R"({"command":"status","channel":2,
        "direction":"in","request_type":192,"request":198,"value":0,"index":2,"length":2,
        "sent":"","received":"02 01","status":0,"status_text":"Success"})"));
    EXPECT_EQ(records[1]["command"], "start");
    EXPECT_EQ(records[1]["status"], 32);
    EXPECT_EQ(records[1]["status_text"], "Broken pipe");
    EXPECT_EQ(records[2]["channel"], nullptr);
    EXPECT_EQ(records[2]["index"], 1333);
    EXPECT_EQ(records[2]["divisor"], 1333);
    EXPECT_DOUBLE_EQ(records[2]["rate_hz"].get<double>(), 4e6 / 1333);
}

TEST_F(DacctlTest, VerboseTracesEachSetupPacketDataAndStatusOnStandardError)
{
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
    const Outcome kept = Dacctl({"run", "--keep-going", "-"}, script);
    EXPECT_EQ(kept.exitStatus, 2) << "the worst of the failures";
    EXPECT_EQ(kept.err, "dacctl: line 4: start on channel 1: 32: Broken pipe\n"
                        "dacctl: line 5: status CHANNEL: 'x' is not a valid integer value.\n");
    ASSERT_EQ(recording::Calls().size(), 3u);
    EXPECT_EQ(recording::Calls()[2].value, 2) << "the stop after the failures went out";
}

// ---- udev-rule ------------------------------------------------------------------

TEST_F(DacctlTest, TheSimulatedBoardsUdevRuleIsTheRealBoardsForItsBuiltInIds)
{
    setenv("DACBENCH_BOARD", "16c0:05DC", 1); // the real board's settings: not read here
    const Outcome outcome = Dacctl({"udev-rule"});
    unsetenv("DACBENCH_BOARD");
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto lines = dacctltest::Lines(outcome.out);
    ASSERT_GE(lines.size(), 4u) << outcome.out;
    EXPECT_EQ(lines[0],
              "# dacctl-sim's simulated board needs no rule: this one is for the real board");
    EXPECT_EQ(lines[1],
              "# with its built-in USB ID, 1209:0001. For the IDs in effect (DACBENCH_BOARD, "
              "board.conf),");
    EXPECT_EQ(lines[2], "# run dacctl udev-rule.");
    EXPECT_EQ(
        lines.back(),
        R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="1209", ATTR{idProduct}=="0001", TAG+="uaccess")");
    EXPECT_TRUE(recording::Calls().empty());
}

} // namespace
