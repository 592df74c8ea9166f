// Setup files in the front-end core: read strictly and whole, refused with the
// file, the place and what is wrong; written whole or not at all; applied as
// the tick, the loads, then starts and stops, stopping at a failure.
#include "RecordingBoard.h"
#include "ScratchFolder.h"
#include "Setup.h"
#include "SetupBoard.h"
#include "SetupCases.h"
#include "StatusBlock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace dacbench;

namespace {

using frontend::ChannelState;

// Reads the bytes as they are on disk, with no newline translation, so a comparison with SetupJson
// is exact. A file that cannot be opened gives an empty string rather than an error.
std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SetupFile, EveryFieldRoundTrips)
{
    const frontend::Setup setup = frontend::ReadSetupFile(setupcases::kEveryField);
    EXPECT_EQ(setup, setupcases::EveryField());
    // What is written reads back as it was, and is written the same again.
    const std::string text = frontend::SetupJson(setup);
    // The second argument is only the name that error messages begin with, so it need not be a
    // file that exists.
    EXPECT_EQ(frontend::ParseSetup(text, "again"), setup);
    EXPECT_EQ(frontend::SetupJson(frontend::ParseSetup(text, "again")), text);
}

TEST(SetupFile, LeftOutIsLeftAlone)
{
    const frontend::Setup setup =
        frontend::ParseSetup(R"({"format": "dacbench-setup", "version": 1})", "bare.json");
    // The tick is an optional, so a missing tick_hz stays empty instead of becoming a default rate
    // that would then be sent to the board.
    EXPECT_FALSE(setup.tickHz);
    EXPECT_TRUE(setup.channels.empty());
    EXPECT_EQ(setup.note, "");
    EXPECT_TRUE(frontend::SetupSteps(setup).empty());
}

TEST(SetupFile, MalformedFilesAreRefusedWithTheirPlace)
{
    // Each case holds only the part of the message after the file name. ParseSetup puts the name
    // it was given in front, so "bench.json: " is added here before comparing. ADD_FAILURE does
    // not end the test, so one malformed text that is accepted does not hide the cases after it.
    for (const setupcases::Malformed &c : setupcases::kMalformed) {
        SCOPED_TRACE(c.what);
        try {
            frontend::ParseSetup(c.text, "bench.json");
            ADD_FAILURE() << "accepted";
        } catch (const frontend::SetupError &e) {
            EXPECT_EQ(e.what(), "bench.json: " + std::string(c.message));
        }
    }
}

TEST(SetupFile, AFileThatCannotBeReadSaysWhy)
{
    const ScratchFolder folder(std::filesystem::temp_directory_path());
    try {
        frontend::ReadSetupFile((folder / "none.json"));
        ADD_FAILURE() << "read";
    } catch (const frontend::SetupError &e) {
        // The errno travels with the exception as a number, apart from the text, so a caller can
        // tell a missing file from other failures without parsing the message.
        EXPECT_EQ(e.systemError(), ENOENT);
        EXPECT_EQ(std::string(e.what()),
                  (folder / "none.json") + ": cannot read it: No such file or directory");
    }
    // The path exists here, so this is a different failure from the missing file above. It must
    // still surface as a SetupError and not as an empty setup.
    EXPECT_THROW(frontend::ReadSetupFile(folder.Path().string()), frontend::SetupError)
        << "a folder";
}

TEST(SetupFile, ASetupMadeInCodeIsCheckedAsAFileIs)
{
    // The array is not const because CheckSetup takes the setup by reference and may reorder its
    // channels. The places in the messages count positions as given, before any sorting: for
    // channels 2, 1, 2 the duplicate is channels[2] and the first one channels[0].
    struct {
        const char *what;
        frontend::Setup setup;
        std::string message;
    } cases[] = {
        {"a tick too slow", {.tickHz = 61}, "tick_hz: 61 is out of range: it takes 62 to 4000000"},
        {"a channel the board lacks",
         {.channels = {{.channel = 0}, {.channel = 3}}},
         "channels[1].channel: 3 is out of range: it takes 0 to 2"},
        {"a channel twice",
         {.channels = {{.channel = 2}, {.channel = 1}, {.channel = 2}}},
         "channels[2]: channel 2 is given twice (also channels[0])"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            frontend::CheckSetup(c.setup);
            ADD_FAILURE() << "accepted";
        } catch (const frontend::SetupError &e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // With no duplicate and nothing out of range, the call succeeds and its effect is the sorting,
    // done in place on the caller's setup.
    frontend::Setup unordered{.channels = {{.channel = 2}, {.channel = 0}}};
    frontend::CheckSetup(unordered);
    EXPECT_EQ(unordered.channels[0].channel, 0) << "put in channel order";
}

TEST(SetupFile, ATickTheBoardCannotGiveExactlyIsSaid)
{
    EXPECT_EQ(frontend::TickText(10000), "10000 Hz, divisor 400");
    // The divisor is 4000000 divided by the rate with the remainder dropped: 4000000 / 3000 =
    // 1333.33 gives 1333, and 4000000 / 1333 is 3000.75. A rate that divides evenly, such as
    // 10000, gets no second part.
    EXPECT_EQ(frontend::TickText(3000), "3000 Hz, divisor 1333: the board gives 3000.75 Hz");
    // 4000000 / 64516 is about 62.0001, so the rate is not exact and the second part is still
    // given, although it rounds to the same 62.
    EXPECT_EQ(frontend::TickText(62), "62 Hz, divisor 64516: the board gives 62 Hz");
}

TEST(SetupFile, WritingReplacesTheFileWhole)
{
    const ScratchFolder folder(std::filesystem::temp_directory_path());
    const std::string path = folder / "bench.json";
    frontend::WriteSetupFile(path, setupcases::EveryField());
    EXPECT_EQ(frontend::ReadSetupFile(path), setupcases::EveryField());
    // Compares the raw bytes too, since reading back alone would not notice extra or differently
    // laid out text.
    EXPECT_EQ(Slurp(path), frontend::SetupJson(setupcases::EveryField()));

    // A folder that is not there: nothing is written, and the reason is said.
    try {
        frontend::WriteSetupFile((folder / "none/bench.json"), {});
        ADD_FAILURE() << "written";
    } catch (const frontend::SetupError &e) {
        EXPECT_EQ(std::string(e.what()),
                  (folder / "none/bench.json") + ": cannot write it: No such file or directory");
    }
}

// A process killed while it writes a setup leaves the old file whole: each
// time the child is killed at another moment of its writing, the file holds
// either the old setup or the new one, never a part.
TEST(SetupFile, AKilledWriterLeavesTheOldFileWhole)
{
    const ScratchFolder folder(std::filesystem::temp_directory_path());
    const std::string path = folder / "bench.json";
    frontend::Setup old = setupcases::EveryField();
    old.note = "old";
    frontend::WriteSetupFile(path, old);
    frontend::Setup bigger = setupcases::EveryField();
    // The long note widens the time spent writing, so that the kills below have a chance to land
    // in the middle of it.
    bigger.note = std::string(200000, 'n'); // a write that takes a while

    // The wait grows by 200 microseconds a round, from 0 to 3800. The old setup is not put back
    // between rounds, so once a child has completed a replacement, later rounds start from the
    // bigger setup.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        // A failed fork returns -1, and kill with -1 would signal every process this user may
        // signal, so the test must end here.
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test runner and run
            // the remaining tests a second time.
            for (;;)
                frontend::WriteSetupFile(path, bigger);
        }
        usleep(static_cast<useconds_t>(200 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure it is gone before the file is read, so nothing
        // can replace the file during the check.
        waitpid(child, &status, 0);
        const frontend::Setup now = frontend::ReadSetupFile(path);
        EXPECT_TRUE(now == old || now == bigger);
    }
}

TEST(SetupApply, TickThenLoadsThenStartsAndStops)
{
    const std::vector<frontend::SetupStep> steps = frontend::SetupSteps(setupcases::EveryField());
    std::vector<std::string> texts;
    for (const frontend::SetupStep &step : steps)
        texts.push_back(step.text);
    EXPECT_EQ(texts, setupcases::kEveryFieldSteps);

    // The recording board is state shared between tests, so earlier calls are cleared first. With
    // nothing scripted, its requests succeed.
    recording::Reset();
    const frontend::Applied applied = frontend::ApplySteps(steps);
    EXPECT_TRUE(applied.Ok());
    EXPECT_EQ(applied.sent, steps.size());
    EXPECT_EQ(recording::Calls(), setupcases::EveryFieldCalls());
}

TEST(SetupApply, AFailedRequestStopsItAndSaysWhatWasSent)
{
    const std::vector<frontend::SetupStep> steps = frontend::SetupSteps(setupcases::EveryField());
    recording::Reset();
    // Scripted answers are used up in order: two successes, then a failure for the third request.
    recording::Script({});
    recording::Script({});
    recording::Script({.status = EPIPE});
    const frontend::Applied applied = frontend::ApplySteps(steps);
    // Counts only the requests that succeeded, while the recorder also holds the one that failed,
    // hence 2 here and 3 calls below.
    EXPECT_EQ(applied.sent, 2u);
    EXPECT_EQ(recording::Calls().size(), 3u) << "nothing after the failure";
    EXPECT_EQ(frontend::ApplyFailureText(steps, applied),
              "step 3 of 6, ramp on channel 1 (sent before it: tick, ramp on channel 0): 32: "
              "Broken pipe");

    recording::Reset();
    recording::Script({.status = ENODEV});
    const frontend::Applied none = frontend::ApplySteps(steps);
    EXPECT_EQ(frontend::ApplyFailureText(steps, none),
              "step 1 of 6, tick (nothing was sent before it): 19: No such device");
    recording::Reset();
}

// ---- capture and diff -------------------------------------------------------------

std::vector<frontend::DecodedStatus> Decoded(const frontend::StatusLayout &layout,
                                             const std::vector<std::vector<std::uint8_t>> &blocks)
{
    // A block of the wrong size is decoded like the others and does not stop the loop; CaptureOf
    // is what reports it.
    std::vector<frontend::DecodedStatus> decoded;
    for (const auto &bytes : blocks)
        decoded.push_back(layout.Decode(bytes));
    return decoded;
}

TEST(SetupBoard, TheBlocksGiveTheSetupOnTheBoard)
{
    const auto &layout = frontend::StatusLayout::BuiltIn();
    const frontend::Captured captured =
        frontend::CaptureOf(Decoded(layout, setupcases::EveryFieldBlocks()));
    EXPECT_TRUE(captured.Whole());
    // The board keeps no note, so the comparison is with the setup as the board holds it, not with
    // the one from the file.
    EXPECT_EQ(captured.setup, setupcases::AsTheBoardHoldsIt(setupcases::EveryField()));
    EXPECT_TRUE(frontend::DiffSetup(setupcases::EveryField(), captured).empty());

    // Through the board: one status read a channel, of the layout's size.
    recording::Reset();
    // One answer for each channel in channel order, the order in which CaptureSetup reads them.
    for (const auto &block : setupcases::EveryFieldBlocks())
        recording::Script({.bytes = block});
    const frontend::Capture capture = frontend::CaptureSetup(layout);
    ASSERT_TRUE(capture.Ok());
    EXPECT_EQ(capture.captured.setup, captured.setup);
    ASSERT_EQ(recording::Calls().size(), 3u);
    EXPECT_EQ(recording::Calls()[2].index, 2);
    EXPECT_EQ(recording::Calls()[2].count, 22u);

    recording::Reset();
    recording::Script({.bytes = setupcases::EveryFieldBlocks()[0]});
    recording::Script({.status = ENODEV});
    const frontend::Capture failed = frontend::CaptureSetup(layout);
    EXPECT_EQ(failed.status, static_cast<std::uint32_t>(ENODEV));
    // The failed request is kept with the status, so a caller can name the channel whose read
    // failed.
    EXPECT_EQ(failed.request, c6::Request::StatusRead(1));
    EXPECT_EQ(recording::Calls().size(), 2u) << "no read after the failure";
    recording::Reset();
}

TEST(SetupBoard, WhatABlockDoesNotGiveIsSaidAndLeftOut)
{
    using frontend::FieldType;
    // This layout has no running field, and it places ramp_down over two bytes at offset 8, so
    // that the field can hold a value too large for a ramp.
    const frontend::StatusLayout partial(
        "partial", 22, std::nullopt,
        {{.name = "divisor", .offset = 6, .type = FieldType::U16le},
         {.name = "ramp_bias", .offset = 12, .type = FieldType::U16le},
         {.name = "ramp_amplitude", .offset = 14, .type = FieldType::U16le},
         {.name = "ramp_up", .offset = 16, .type = FieldType::U16le},
         {.name = "ramp_hold", .offset = 18, .type = FieldType::U16le},
         {.name = "ramp_down", .offset = 8, .type = FieldType::U16le}});
    auto blocks = setupcases::EveryFieldBlocks();
    // Low byte first: 0x2C is 44 and 0x01 counts 256, together 300, which is above the 255
    // allowed.
    blocks[0][8] = 0x2C; // ticks, read as the ramp down: 300
    blocks[0][9] = 0x01;
    blocks[2][8] = 7;
    blocks[2][9] = 0;
    const frontend::Captured captured = frontend::CaptureOf(Decoded(partial, blocks));
    EXPECT_EQ(captured.UnreadOf(),
              (std::vector<std::string>{
                  "channel 0: ramp.down and state not read: the layout \"partial\" names no "
                  "running and ramp_down is 300, not 0 to 255",
                  "channel 1: state not read: the layout \"partial\" names no running",
                  "channel 2: state not read: the layout \"partial\" names no running"}));
    // Channel 0 is gone from the list, so index 0 is now channel 1. Look channels up by number,
    // not by position.
    ASSERT_EQ(captured.setup.channels.size(), 2u) << "a channel without its ramp is left out";
    EXPECT_EQ(captured.setup.channels[0].channel, 1);
    EXPECT_EQ(captured.setup.channels[0].state, ChannelState::Loaded)
        << "its ramp loaded, its run state left alone";
    EXPECT_EQ(captured.setup.tickHz, 3000);

    // A block that does not fit; a divisor no whole rate gives.
    auto odd = setupcases::EveryFieldBlocks(30000);
    odd[1].resize(8);
    const frontend::Captured builtIn =
        frontend::CaptureOf(Decoded(frontend::StatusLayout::BuiltIn(), odd));
    EXPECT_EQ(builtIn.UnreadOf(),
              (std::vector<std::string>{
                  "tick_hz not read: the board's divisor 30000 is given by no whole rate from 62 "
                  "to 4000000 Hz",
                  "channel 1: ramp and state not read: its block does not fit the layout "
                  "\"simulated board\": it is 8 bytes, not 22"}));
    EXPECT_FALSE(builtIn.setup.tickHz);
    const frontend::Setup channel0{.channels = {{.channel = 0}}};
    // Given a setup, UnreadOf keeps only what that setup mentions. This one names channel 0 and no
    // tick, so both lines above drop out.
    EXPECT_TRUE(builtIn.UnreadOf(&channel0).empty())
        << "what a setup leaves out is not its business";
    EXPECT_FALSE(builtIn.setup.Find(1));
}

TEST(SetupBoard, ADivisorGivesTheLargestWholeRateThatGivesIt)
{
    // Several rates can share a divisor: 2999 and 3000 both give 1333, while 3001 gives 1332, so
    // 3000 is the answer. For 30000 there is none, since 133 Hz gives 30075 and 134 Hz gives
    // 29850. 64517 would need a rate just under 62, and 0 comes from no rate.
    const struct {
        std::uint16_t divisor;
        std::optional<std::int32_t> rate;
    } cases[] = {{400, 10000}, {1333, 3000}, {1, 4000000}, {64516, 62},
                 {0, {}},      {64517, {}},  {30000, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.divisor);
        EXPECT_EQ(frontend::RateOfDivisor(c.divisor), c.rate);
    }
}

TEST(SetupDiff, SaysWhereTheBoardDiffersFromTheFile)
{
    frontend::Setup board = setupcases::AsTheBoardHoldsIt(setupcases::EveryField());
    board.tickHz = 10000;
    board.channels[0].ramp.Bias = 5000;
    board.channels[1].state = ChannelState::Running;
    board.channels[2].state = ChannelState::Running; // the file's "loaded" leaves it alone
    std::vector<std::string> texts;
    for (const auto &d : frontend::DiffSetup(setupcases::EveryField(), {.setup = board}))
        texts.push_back(d.Text());
    // Four values were changed but three differences come out, the tick first and then the
    // channels in order. The rates shown are those the divisors really give, so the file's 3000
    // appears as 3000.75.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "tick_hz: board 10000 Hz (divisor 400), file 3000.75 Hz (divisor 1333)",
                         "channel 0 bias: board 5000, file 1000",
                         "channel 1 state: board running, file stopped"}));
    // What the file leaves out is not compared.
    EXPECT_TRUE(frontend::DiffSetup({.tickHz = 10000}, {.setup = board}).empty());
}

} // namespace
