// dacctl's decoded status against the recording board library: status
// --decode and its JSON fields in the layout in force, layout show, a layout
// that is refused before anything is sent, and watch's lines, records and
// table.
#include "BoardInspector.h"
#include "DacctlFixture.h"
#include "RecordingBoard.h"
#include "StatusBlocks.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace dacbench;

namespace {

using dacctltest::Lines;
using dacctltest::Outcome;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;

// The recording board as a board of no settings: the layout comes from
// --layout or is the built-in one.
class RecordingInspector : public cli::Inspector {
public:
    // Nothing in this suite runs list, doctor or udev-rule, so empty answers are enough here; a
    // case added for one of those commands would need real ones, as cli_test.cpp gives.
    cli::BoardListing List() const override { return {}; }
    std::vector<cli::Check> Checks() const override { return {}; }
    cli::RuleTarget UdevRule() const override { return {}; }
    std::string RequestRemedy(std::uint32_t) const override { return {}; }
};

// Defined ahead of kProgram, whose initializer names it: objects at namespace scope in one file
// are initialized in the order they are defined.
const RecordingInspector kInspector;
const cli::Program kProgram = {.name = "dacctl", .inspector = kInspector};

// Runs one command line in this process. The arguments leave out the program's name, and input
// stands for standard input, which is where run takes its script from when no file is named.
Outcome Dacctl(std::vector<std::string> args, const std::string &input = {})
{
    return dacctltest::Run(kProgram, std::move(args), input);
}

using testblocks::Encoded;
using testblocks::kRunning;

// A firmware's layout of 3 bytes: a level and a bit.
const char *const kFirmware = R"({"name": "fw2", "size": 3, "fields": [
    {"name": "level", "offset": 0, "type": "u16le"},
    {"type": "bits", "offset": 2, "bits": {"armed": 7}}]})";

// The recording board is reached through free functions, so its scripted answers and its call list
// outlive a test object. Resetting on both sides keeps an answer that one test left unused from
// being handed to the next.
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    void TearDown() override
    {
        // remove_all does nothing when the folder is missing, so tests that never asked for a path
        // pass through here as well.
        recording::Reset();
        std::filesystem::remove_all(folder_);
    }

    // A path in a folder of the test's own.
    std::string Path(const std::string &name)
    {
        // The folder is made on first use, and asking again is harmless. The file itself is not
        // created: a test that needs an absent file calls Path and leaves it at that.
        std::filesystem::create_directories(folder_);
        return (folder_ / name).string();
    }
    std::string Write(const std::string &name, const std::string &text)
    {
        const std::string path = Path(name);
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned and a command opens it. Binary mode keeps the newlines as
        // they are written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::vector<recording::Call> Calls() const { return recording::Calls(); }

private:
    // Named after the running test, so tests run in parallel as separate processes do not remove
    // each other's files. The fixture is constructed while its test is current, so
    // current_test_info() is not null here.
    std::filesystem::path folder_ =
        std::filesystem::path(testing::TempDir()) /
        ("cli_status_test-" +
         std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(StatusTest, DecodePrintsTheFieldsByNameInTheLayoutInForce)
{
    const std::string firmware = Write("fw2.json", kFirmware);
    const Bytes shortBlock = {1, 2, 3};
    // In kFirmware's layout the answer 10 00 80 reads as 0x0010 = 16 for the u16le at offset 0,
    // and 0x80 at offset 2 has bit 7 set, so armed is yes. Divisor 400 is shown as 4000000 / 400 =
    // 10000 Hz. The last row cuts the read to 3 bytes while the 22-byte layout is in force: the
    // bytes still go to standard output, the misfit goes to standard error, and the exit status is
    // 1.
    const struct {
        std::vector<std::string> args;
        Bytes answer;
        std::uint32_t asked; // the read's length
        int exitStatus;
        std::string out;
        std::string err = {};
    } cases[] = {
        {.args = {"status", "1", "--decode"},
         .answer = Encoded(kRunning),
         .asked = 22,
         .exitStatus = 0,
         .out = "channel 1: running, phase up, output 1234, ticks 12, divisor 400 (10000 Hz), "
                "ramp 5000 60000 500 100 50, refusals 0\n"},
        {.args = {"--layout", firmware, "status", "1", "--decode"},
         .answer = {0x10, 0x00, 0x80},
         .asked = 3,
         .exitStatus = 0,
         .out = "channel 1: level 16, armed yes\n"},
        {.args = {"status", "1", "--layout", firmware}, // bytes, the layout's size of them
         .answer = {0x10, 0x00, 0x80},
         .asked = 3,
         .exitStatus = 0,
         .out = "10 00 80\n"},
        {.args = {"status", "1", "--decode", "--length", "3"},
         .answer = shortBlock,
         .asked = 3,
         .exitStatus = 1,
         .out = "01 02 03\n",
         .err = "dacctl: status on channel 1: does not fit the layout \"simulated board\": it is "
                "3 bytes, not 22.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Drops the calls and answers of the row before, so the count of one below is this row's
        // own.
        recording::Reset();
        recording::Script({.bytes = c.answer});
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        // ASSERT, because the next line indexes the first call. When it fails it leaves the whole
        // test, so the rows after it do not run.
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].count, c.asked);
    }
}

TEST_F(StatusTest, JsonRecordsCarryTheFieldsOrWhyThereAreNone)
{
    // Answers are handed out in the order they are scripted, one to a request: a whole block, a
    // block cut to 2 bytes, and a failed read. --keep-going lets the script reach its third line
    // past the failures.
    recording::Script({.bytes = Encoded(kRunning)});
    recording::Script({.bytes = {1, 2}});
    recording::Script({.status = EPIPE});
    const Outcome outcome =
        Dacctl({"--json", "run", "--keep-going"}, "status 1\nstatus 1\nstatus 1\n");
    EXPECT_EQ(outcome.exitStatus, 1);
    const auto lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    const Json decoded = Json::parse(lines[0]);
    EXPECT_EQ(decoded["fields"], Json::parse(R"({"channel": 1, "running": true, "loaded": true,
        "phase": "up", "output": 1234, "divisor": 400, "ticks": 12, "ramp_bias": 5000,
        "ramp_amplitude": 60000, "ramp_up": 500, "ramp_hold": 100, "ramp_down": 50,
        "refusals": 0})"));
    EXPECT_FALSE(decoded.contains("decode_error"));
    // ordered_json keeps keys in the order they were written, so back() is the last one on the
    // line. A plain json object sorts its keys and could not show this.
    EXPECT_EQ(decoded.back(), decoded["fields"]) << "the last key";

    const Json cut = Json::parse(lines[1]);
    EXPECT_EQ(cut["received"], "01 02");
    EXPECT_EQ(cut["fields"], nullptr);
    EXPECT_EQ(cut["decode_error"], "it is 2 bytes, not 22");

    // A failed request and a block that does not fit both give null fields; decode_error is what
    // tells them apart, as it is present just for the misfit. The records are const, and looking
    // up a missing key in a const object is undefined, so absence is tested with contains().
    const Json failed = Json::parse(lines[2]);
    EXPECT_EQ(failed["status"], EPIPE);
    EXPECT_EQ(failed["fields"], nullptr);
    EXPECT_FALSE(failed.contains("decode_error"));
}

TEST_F(StatusTest, LayoutShowSaysWhichLayoutAndWhereItCameFrom)
{
    const Outcome builtIn = Dacctl({"layout", "show"});
    EXPECT_EQ(builtIn.exitStatus, 0) << builtIn.err;
    const auto lines = Lines(builtIn.out);
    // The 13 fields of the decoded record take 12 rows, since running and loaded share the bits
    // row; with the source and the title above them that makes 14.
    ASSERT_EQ(lines.size(), 14u) << builtIn.out;
    EXPECT_EQ(lines[0], "built in");
    EXPECT_EQ(lines[1], "simulated board: 22 bytes, layout byte 3 = 1");
    EXPECT_EQ(lines[2], "0     u8     channel");
    EXPECT_EQ(lines[3], "1     bits   running (bit 0), loaded (bit 1)");
    EXPECT_EQ(lines[4], "2     u8     phase: 0 stopped, 1 up, 2 hold, 3 down");
    EXPECT_EQ(lines[5], "4     u16le  output; plotted");

    const std::string firmware = Write("fw2.json", kFirmware);
    const Outcome json = Dacctl({"--json", "--layout", firmware, "layout", "show"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    const Json record = Json::parse(json.out);
    EXPECT_EQ(record["command"], "layout");
    EXPECT_EQ(record["source"], "--layout");
    EXPECT_EQ(record["file"], firmware);
    // Converted to plain json on purpose: two ordered_json objects are equal only if their keys
    // stand in the same order, and here the contents matter, not the order.
    EXPECT_EQ(nlohmann::json(record["layout"]), nlohmann::json::parse(kFirmware));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(StatusTest, ALayoutThatCannotBeReadIsRefusedBeforeAnythingIsSent)
{
    // Well-formed JSON whose type lacks its byte order: u16le is known, u16 is not. So the refusal
    // comes from checking the layout and can name the field's place.
    const std::string malformed = Write("bad.json", R"({"name": "x", "size": 2, "fields": [
        {"name": "a", "offset": 0, "type": "u16"}]})");
    const std::string missing = Path("missing.json");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--layout", malformed, "start", "1"},
         "dacctl: --layout: " + malformed +
             ": fields[0].type: \"u16\" is none of u8, u16le, u32le, i16le, bits.\n"},
        {{"run", "--layout", malformed},
         "dacctl: --layout: " + malformed +
             ": fields[0].type: \"u16\" is none of u8, u16le, "
             "u32le, i16le, bits.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        // The same script is offered to both rows. start has no use for it, while run would send
        // its status read if the layout were not checked first.
        const Outcome outcome = Dacctl(c.args, "status 1\n");
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
    const Outcome absent = Dacctl({"--layout", missing, "status", "1"});
    EXPECT_EQ(absent.exitStatus, 2);
    // Compared as a prefix, because the rest is the system's own reason, whose words differ
    // between platforms.
    EXPECT_EQ(absent.err.rfind("dacctl: --layout: " + missing + ": cannot read it: ", 0), 0u)
        << absent.err;
    // No Reset comes between the runs above, so this one check covers all three.
    EXPECT_TRUE(Calls().empty());
}

// ---- watch --------------------------------------------------------------------------

TEST_F(StatusTest, WatchWritesALineAChannelASampleAndGoesOnAfterAFailure)
{
    // The answers go to channel 1, channel 2, then 1 and 2 again. The lone byte 9 is a read that
    // succeeded but cannot be decoded, so it is shown on its line yet left out of the count of
    // failures: 1 of 4, not 2.
    recording::Script({.bytes = Encoded(kRunning)});
    recording::Script({.status = EPIPE});
    recording::Script({.bytes = Encoded(kRunning)});
    recording::Script({.bytes = {9}});
    const Outcome outcome = Dacctl({"watch", "1", "2", "--count", "2", "--interval", "0.001"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "dacctl: watch: 1 of 4 status reads failed.\n");
    const auto lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 4u) << outcome.out;
    const std::string decoded = "channel 1: running, phase up, output 1234, ticks 12, divisor "
                                "400 (10000 Hz), ramp 5000 60000 500 100 50, refusals 0";
    // Cuts the line after its first blank, which drops the time of the sample, a value that
    // changes from run to run.
    const auto after = [](const std::string &line) { return line.substr(line.find(' ') + 1); };
    EXPECT_EQ(after(lines[0]), decoded);
    EXPECT_EQ(after(lines[1]), "channel 2: " + frontend::StatusLine(EPIPE));
    EXPECT_EQ(after(lines[2]), decoded);
    EXPECT_EQ(after(lines[3]),
              "channel 2: 09 (does not fit the layout \"simulated board\": it is 1 bytes, not 22)");
    // A date written YYYY-MM-DD takes 10 characters, so the T that separates it from the time is
    // at index 10.
    EXPECT_EQ(lines[0].find('T'), 10u) << "an ISO 8601 time first: " << lines[0];

    ASSERT_EQ(recording::Calls().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Odd and even calls alternate between the channels: a sample reads both before the next
        // sample begins.
        EXPECT_EQ(recording::Calls()[i].index, i % 2 == 0 ? 1 : 2);
        EXPECT_EQ(recording::Calls()[i].count, 22u);
    }
}

TEST_F(StatusTest, WatchInJsonGivesOneRecordAChannelASample)
{
    recording::SetDefaultAnswer({.bytes = Encoded(kRunning)});
    const Outcome outcome = Dacctl({"--json", "watch", "--count", "2", "--interval", "0.001"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const auto lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 6u) << outcome.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json record = Json::parse(lines[i]);
        std::vector<std::string> keys;
        for (const auto &item : record.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"time", "elapsed", "sample", "channel", "status",
                                                  "status_text", "received", "fields"}));
        // Two samples of three channels give six records, channels running fastest: record 4 is
        // sample 4 / 3 = 1, channel 4 % 3 = 1.
        EXPECT_EQ(record["sample"], i / 3);
        EXPECT_EQ(record["channel"], i % 3) << "channels 0, 1 and 2 by default";
        EXPECT_EQ(record["fields"]["phase"], "up");
        EXPECT_TRUE(record["time"].get<std::string>().ends_with("Z"));
    }
}

TEST_F(StatusTest, WatchOnATerminalRedrawsATableInPlace)
{
    recording::Script({.bytes = Encoded(kRunning)});
    // Differs from the first block in output alone, so just one cell may be highlighted in the
    // second drawing.
    c6::StatusBlock later = kRunning;
    later.output = 2000;
    recording::Script({.bytes = Encoded(later)});
    std::istringstream in;
    std::ostringstream out, err;
    // Calls cli::Main directly because the streams' third member, true here, is what asks for the
    // terminal's table, and Dacctl has no argument for it.
    const int status = cli::Main(kProgram, {"watch", "1", "--count", "2", "--interval", "0.001"},
                                 in, {out, err, true});
    EXPECT_EQ(status, 0) << err.str();
    const std::string text = out.str();
    // Lines end in ESC[K, which clears to the end of the line, so a shorter row drawn over a
    // longer one leaves nothing behind.
    const std::string header = "ch  state    phase  output  ticks  divisor         ramp        "
                               "           refusals\x1b[K\n";
    const std::string first = "1   running  up     1234    12     400 (10000 Hz)  5000 60000 "
                              "500 100 50  0\x1b[K\n";
    // ESC[7m and ESC[0m surround the digits only. The padding follows the reset and stays as wide
    // as in the first row, since the escapes take no room on the screen.
    const std::string second = "1   running  up     \x1b[7m2000\x1b[0m    12     400 (10000 Hz)  "
                               "5000 60000 500 100 50  0\x1b[K\n";
    // Drawn, then the cursor goes back up over the header, the row and the
    // footer, and the row is drawn again with what changed in reverse video.
    const std::size_t drawn = text.find(header + first);
    ASSERT_NE(drawn, std::string::npos) << text;
    const std::size_t redrawn = text.find("\x1b[3A\r" + header + second);
    EXPECT_NE(redrawn, std::string::npos) << text;
    EXPECT_GT(redrawn, drawn);
    EXPECT_TRUE(text.ends_with("\x1b[?25h")) << "the cursor shown again";
}

TEST_F(StatusTest, WatchRefusesWhatItCannotTakeAndSendsNothing)
{
    // 0 and 3601 lie on either side of the accepted seconds. nan has a row of its own because
    // number readers such as strtod accept the word, and comparing it with a bound is false
    // whichever way it is put, so a range check alone may not catch it.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"watch", "--interval", "0"},
         "dacctl: watch --interval: 0 is out of range: it takes 0.001 to 3600 seconds.\n"},
        {{"watch", "--interval", "3601"},
         "dacctl: watch --interval: 3601 is out of range: it takes 0.001 to 3600 seconds.\n"},
        {{"watch", "--interval", "fast"},
         "dacctl: watch --interval: 'fast' is not a number of seconds.\n"},
        {{"watch", "--interval", "nan"},
         "dacctl: watch --interval: 'nan' is not a number of seconds.\n"},
        {{"watch", "--count", "0"},
         "dacctl: watch --count: 0 is out of range: it takes 1 or "
         "more.\n"},
        {{"watch", "1", "70000"},
         "dacctl: watch CHANNEL: 70000 is out of range: it takes 0 to 65535.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome outcome = Dacctl(c.args);
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.err, c.err);
    }
    // The loop does not reset the recording board, so this covers all the rows at once.
    EXPECT_TRUE(Calls().empty());
}

} // namespace
