// Setups in the window: "Save setup…" writes the window's fields over the
// board's setup, "Open setup…" fills the fields and asks before applying,
// the recent setups; and the window's fields kept between runs.
#include "BoardStatus.h"
#include "KeptState.h"
#include "RecordingWindowFixture.h"
#include "ScratchFolder.h"
#include "SetupCases.h"
#include "StatusLines.h"
#include "Text.h"
#include "UpDown.h"

#include <QAction>
#include <QMenu>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace dacbench;
using namespace dacbench::app;

namespace {

using frontend::ChannelState;

// Drives the window through its widgets while a recorder stands in for the board. A test first
// queues the board's answers and the replies to dialogs, then clicks or types, and last checks the
// fields, the dialogs asked, the notices, the errors and the calls sent. Answers must be in place
// before the click that uses them. KeptFieldsTest builds on this fixture: it replaces the window
// with one that keeps its fields in a state file, and compares what the next window shows.
class SetupWindowTest : public WindowTest {
protected:
    // The board's blocks of every-field.json.
    static void BoardHoldsEveryField()
    {
        for (const auto &block : setupcases::EveryFieldBlocks())
            recording::Script({.bytes = block});
    }

    // The ramp fields and dac# as a user types them.
    void TypeChannel(const frontend::ChannelSetup &c)
    {
        Paste("DACNumEdit", QString::number(c.channel));
        Paste("BiasEdit", QString::number(c.ramp.Bias));
        Paste("AmplitudeEdit", QString::number(c.ramp.Amplitude));
        Paste("RampDurationEdit", QString::number(c.ramp.RampDuration));
        Paste("HoldDurationEdit", QString::number(c.ramp.HoldDuration));
        Paste("OuttroDurationEdit", QString::number(c.ramp.OuttroDuration));
    }

    // Only builds the path and creates nothing there, so a file found at it later was written by
    // the window or by the test itself.
    QString Path(const char *name) const { return QString::fromStdString(folder / name); }

    const ScratchFolder folder{std::filesystem::temp_directory_path()};
};

TEST_F(SetupWindowTest, SaveWritesTheWindowsFieldsOverTheBoardsSetup)
{
    // The window holds channel 1 of every field, its tick 3000; the board
    // holds every field but with the default ramp on channel 1.
    const frontend::Setup every = setupcases::EveryField();
    TypeChannel(every.channels[1]);
    Paste("HzEdit", "3000");
    auto blocks = setupcases::EveryFieldBlocks(400);
    // Channel 1 on the board gets no ramp of its own, so the channel 1 ramp in the saved file can
    // only have come from the typed fields.
    blocks[1] = setupcases::BlockOf({.channel = 1, .state = ChannelState::Stopped}, 400);
    for (const auto &block : blocks)
        recording::Script({.bytes = block});
    answers.file = Path("saved.json");

    Click("SaveSetupButton");

    // Channels 0 and 2 reach the file by way of status blocks, hence the comparison with the setup
    // as the board holds it rather than with `every` itself.
    EXPECT_EQ(frontend::ReadSetupFile(answers.file.toStdString()),
              setupcases::AsTheBoardHoldsIt(every));
    EXPECT_EQ(answers.asked, std::vector<QString>{"Save setup"});
    EXPECT_EQ(Calls().size(), 3u) << "a status read a channel, nothing else";
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(answers.notices.empty());
}

TEST_F(SetupWindowTest, SaveWithoutTheBoardKeepsTheWindowsFieldsAndSaysSo)
{
    answers.file = Path("alone.json");
    // The default answers every request that has no script, so the first status read, on channel
    // 0, already fails; the notice below names that channel.
    recording::SetDefaultAnswer({.status = c6::status::kNoBoard});
    Paste("DACNumEdit", "2");

    Click("SaveSetupButton");

    const frontend::Setup saved = frontend::ReadSetupFile(answers.file.toStdString());
    // Only the dac# was typed: the 10000 Hz and the default ramp are the texts the window starts
    // with. With no board to tell its state, the channel is saved as Loaded.
    EXPECT_EQ(saved,
              (frontend::Setup{.tickHz = 10000,
                               .channels = {{.channel = 2, .state = ChannelState::Loaded}}}));
    ASSERT_EQ(answers.notices.size(), 1u);
    EXPECT_TRUE(answers.notices[0].endsWith(
        "left out what the board did not give: the board's channels could not be read "
        "(status on channel 0: " +
        StatusLineOf(c6::status::kNoBoard, "19: No such device") + ")"))
        << answers.notices[0].toStdString();
}

TEST_F(SetupWindowTest, SaveReadsTheBoardInTheWindowsLayoutAndNotAtAllWithoutOne)
{
    // Started with a layout file that did not read: the board is not read,
    // rather than read in a layout the window was not started with.
    form->SetStatusLayout(sketch::monitor::BlockReader(nullptr, "f.json: size: missing"), {});
    answers.file = Path("alone.json");

    Click("SaveSetupButton");

    // Unlike the case of an absent board, where a read is sent and fails, no request goes out
    // here.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(frontend::ReadSetupFile(answers.file.toStdString()).channels.size(), 1u);
    ASSERT_EQ(answers.notices.size(), 1u);
    EXPECT_TRUE(answers.notices[0].endsWith(
        "the board's channels were not read: the status layout cannot be used"))
        << answers.notices[0].toStdString();
}

TEST_F(SetupWindowTest, SaveRefusesAFieldASetupCannotHoldBeforeAskingAnything)
{
    // The numbers lie outside their ranges, 61 by just one below the lowest rate of 62, while
    // "ten" fails earlier, at being read as a number.
    const struct {
        const char *field;
        const char *text;
        std::string error;
    } cases[] = {
        {"AmplitudeEdit", "70000",
         "The amplitude 70000 is out of range: the record takes 0 to 65535."},
        {"DACNumEdit", "7", "The DAC number 7 is out of range: a setup takes 0 to 2."},
        {"HzEdit", "61", "The tick rate 61 Hz is out of range: the board takes 62 to 4000000 Hz."},
        {"HzEdit", "ten", "'ten' is not a valid integer value."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The old text goes back at the end of each round; a dac# left at 7 would still be out of
        // range when the Hz cases run.
        const QString before = Edit(c.field)->text();
        Paste(c.field, c.text);
        // Cleared after the paste, so that only errors raised by the click are compared.
        errors.clear();
        // Assigning the whole struct also empties the dialogs and notices recorded in the round
        // before.
        answers = {.file = Path("never.json")};
        Click("SaveSetupButton");
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{c.error});
        EXPECT_TRUE(answers.asked.empty());
        EXPECT_TRUE(Calls().empty());
        EXPECT_FALSE(std::filesystem::exists(answers.file.toStdString()));
        Paste(c.field, before);
    }
}

TEST_F(SetupWindowTest, OpenFillsTheFieldsAndAppliesOnlyWhenTold)
{
    answers.file = QString::fromStdString(setupcases::kEveryField);
    Paste("DACNumEdit", "2"); // the setup sets channel 2: shown

    Click("OpenSetupButton");

    const frontend::Setup everyField = setupcases::EveryField();
    const frontend::ChannelSetup &two = everyField.channels[2];
    EXPECT_EQ(Edit("HzEdit")->text(), "3000");
    EXPECT_EQ(Edit("DACNumEdit")->text(), "2");
    EXPECT_EQ(Edit("BiasEdit")->text(), QString::number(two.ramp.Bias));
    EXPECT_EQ(Edit("HoldDurationEdit")->text(), QString::number(two.ramp.HoldDuration));
    EXPECT_EQ(Edit("FriendlyEdit")->text(), " FF FF 00 00 FF FF FF FF 00") << "rebuilt once";
    EXPECT_EQ(answers.asked, (std::vector<QString>{"Open setup", "Apply to the board now?"}));
    EXPECT_TRUE(Calls().empty()) << "No, the default: nothing sent";
    EXPECT_TRUE(errors.empty());

    // Again from the recent setups, answering Yes this time.
    answers.yes = true;
    // The first opening put the setup in this menu, although it was not applied.
    QMenu *recent = Button("OpenSetupButton")->menu();
    ASSERT_NE(recent, nullptr);
    const QList<QAction *> actions = recent->actions();
    ASSERT_EQ(actions.size(), 3) << "Open a file…, a separator, the setup";
    EXPECT_EQ(actions[2]->data().toString(), answers.file);
    actions[2]->trigger();
    // The first opening sent nothing, so this list holds the calls of the second one alone.
    EXPECT_EQ(Calls(), setupcases::EveryFieldCalls());
    EXPECT_EQ(Background(Label("SuccLabel"), QPalette::Window), kLime);
}

TEST_F(SetupWindowTest, AFailedApplySaysWhichStepAndWhatWasSent)
{
    answers.file = QString::fromStdString(setupcases::kEveryField);
    answers.yes = true;
    // An empty script is a success: the tick goes through, and the ramp on channel 0 that follows
    // it stalls.
    recording::Script({});
    recording::Script({.status = c6::status::kStall});
    Click("OpenSetupButton");
    // Applying stops at the first failure: two of the six steps were sent.
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Background(Label("SuccLabel"), QPalette::Window), kRed);
    EXPECT_EQ(
        answers.notices,
        std::vector<QString>{"The setup was not applied whole: step 2 of 6, ramp on channel 0 "
                             "(sent before it: tick): " +
                             StatusLineOf(c6::status::kStall, "32: Broken pipe")});
}

TEST_F(SetupWindowTest, AMalformedSetupChangesNothingAndNamesItsPlace)
{
    for (const setupcases::Malformed &c : setupcases::kMalformed) {
        SCOPED_TRACE(c.what);
        // With Yes prepared, a setup wrongly accepted would go on to the board and show up in
        // Calls().
        answers = {.file = Path("bad.json"), .yes = true};
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the click reads it.
        std::ofstream(answers.file.toStdString(), std::ios::binary) << c.text;
        errors.clear();
        Click("OpenSetupButton");
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{frontend::Sentence(
                                    answers.file.toStdString() + ": " + c.message)});
        EXPECT_EQ(Edit("BiasEdit")->text(), "5000");
        // The one entry is the file dialog; the question about applying would be a second.
        EXPECT_EQ(answers.asked.size(), 1u) << "no question";
        EXPECT_TRUE(Calls().empty());
    }
}

TEST_F(SetupWindowTest, CtrlSAndCtrlOSaveAndOpen)
{
    QTest::keyClick(Edit("HzEdit"), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(Edit("BiasEdit"), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(answers.asked, (std::vector<QString>{"Save setup", "Open setup"}));
}

// ---- the kept fields --------------------------------------------------------------

class KeptFieldsTest : public SetupWindowTest {
protected:
    // The fixture does not make the "state" folder: the window has to, and a test that writes the
    // file itself must create it first.
    std::string StateFile() const { return folder / "state/window.json"; }

    // The window closed and opened again, as a restart does.
    void Restart(bool clean = false)
    {
        // The old window must be gone before the new one is built. Assigning over it would
        // construct the new window first, which would then read the state before the old one had
        // closed.
        form.reset();
        // Forgets what the old window sent, so later checks of Calls() concern the new window
        // only.
        recording::Reset();
        errors.clear();
        form =
            std::make_unique<TForm1>(nullptr, KeptFields{.stateFile = StateFile(), .clean = clean});
        form->show();
    }
};

TEST_F(KeptFieldsTest, TheWindowComesBackAsItWasLeft)
{
    // This first restart gives the window the state file; what is typed before it would not be
    // carried over.
    Restart();
    Paste("BiasEdit", "1234");
    Paste("HzEdit", "3000");
    Paste("WriteDataEdit", "01 02");
    Paste("ReadLenEdit", "8");
    Find<UpDown>("UpDown2")->setPosition(2);
    answers.file = QString::fromStdString(setupcases::kEveryField);
    // Opening replaces the 1234 typed above with the bias of channel 0, 1000, which is what the
    // restart must bring back.
    Click("OpenSetupButton"); // a recent setup, kept too

    Restart();

    EXPECT_EQ(Edit("BiasEdit")->text(), "1000") << "the setup's channel 0";
    EXPECT_EQ(Edit("HzEdit")->text(), "3000");
    EXPECT_EQ(Edit("WriteDataEdit")->text(), "01 02");
    EXPECT_EQ(Edit("ReadLenEdit")->text(), "8");
    EXPECT_EQ(Edit("Edit3")->text(), "2");
    EXPECT_EQ(Find<UpDown>("UpDown2")->position(), 2);
    // The record starts with the bias, low byte first: E8 03 is 0x03E8, or 1000.
    EXPECT_EQ(Edit("FriendlyEdit")->text(), " E8 03 30 75 C8 00 32 00 19")
        << "the ramp text rebuilt at start, as always";
    // The label still shows its design text, which is its own name; a handler run by the restored
    // write data would have changed it.
    EXPECT_EQ(Label("WriteLenLabel")->text(), "WriteLenLabel") << "no handler ran for restoring";
    ASSERT_NE(Button("OpenSetupButton")->menu(), nullptr);
    EXPECT_EQ(Button("OpenSetupButton")->menu()->actions().size(), 3);
    EXPECT_TRUE(Calls().empty()) << "restoring sends nothing";
    EXPECT_TRUE(errors.empty());

    // --clean: the design's texts, the recent setups still there.
    Restart(true);
    EXPECT_EQ(Edit("BiasEdit")->text(), "5000");
    EXPECT_EQ(Edit("WriteDataEdit")->text().left(4), "Data");
    EXPECT_EQ(Find<UpDown>("UpDown2")->position(), 0);
    EXPECT_NE(Button("OpenSetupButton")->menu(), nullptr);
}

TEST_F(KeptFieldsTest, AChangeIsWrittenAMomentLaterWithoutAClose)
{
    Restart();
    Paste("HoldDurationEdit", "777");
    EXPECT_FALSE(std::filesystem::exists(StateFile())) << "not at once";
    // qWaitFor keeps handling events, which a delayed write needs, and returns as soon as the file
    // exists; the 10 seconds are only the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(StateFile()); }, 10000));
    EXPECT_EQ(app::kept::ReadState(StateFile()).fields.at("HoldDurationEdit"), "777");
}

TEST_F(KeptFieldsTest, KeptRampFieldsThatDoNotReadOpenNoErrorBox)
{
    Restart();
    Paste("BiasEdit", "1");
    Paste("AmplitudeEdit", "");
    errors.clear();
    Restart();
    EXPECT_EQ(Edit("AmplitudeEdit")->text(), "");
    // The leading 01 00 is the bias of 1, so this text dates from after that paste. The blank
    // amplitude cannot be turned into a record, and the kept text stays.
    EXPECT_EQ(Edit("FriendlyEdit")->text(), " 01 00 60 EA F4 01 64 00 32") << "kept as it was";
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeptFieldsTest, AStateFileThatDoesNotReadIsPassedOver)
{
    std::filesystem::create_directories(folder / "state");
    // Three ways to fail, each further in: text that is not whole JSON, a version of 9 where the
    // next case has 1, and fields given as an array instead of by name.
    for (const char *text : {"{", R"({"format": "dacbench-window", "version": 9})",
                             R"({"format": "dacbench-window", "version": 1, "fields": [1]})"}) {
        SCOPED_TRACE(text);
        std::ofstream(StateFile(), std::ios::binary) << text;
        Restart();
        // 5000 is the design's text, so nothing was taken from the file.
        EXPECT_EQ(Edit("BiasEdit")->text(), "5000");
        EXPECT_TRUE(errors.empty());
    }
}

} // namespace
