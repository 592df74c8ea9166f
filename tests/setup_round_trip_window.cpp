// The window's part of the setups' round trip through every front end
// (tests/setups/test_round_trip.py): on the shared simulated board, the
// window opens a setup file and applies it, then saves its own setup, which
// dacctl and Python go on with. Run alone, it checks that what it
// saved is the setup as the board holds it.
#include "ScratchFolder.h"
#include "SetupCases.h"
#include "WindowFixture.h"

#include <cstdlib>
#include <filesystem>

using namespace dacbench;

namespace {

TEST_F(WindowTestBase, OpensAndAppliesASetupThenSavesItsOwn)
{
    const ScratchFolder folder(std::filesystem::temp_directory_path());
    const char *out = std::getenv("SETUP_ROUND_TRIP_OUT");
    const std::string saved = out != nullptr ? std::string(out) : folder / "window.json";

    answers.file = QString::fromStdString(setupcases::kEveryField);
    answers.yes = true;
    Click("OpenSetupButton");
    answers.file = QString::fromStdString(saved);
    Click("SaveSetupButton");

    // What the board holds, and the note of the setup opened.
    frontend::Setup expected = setupcases::AsTheBoardHoldsIt(setupcases::EveryField());
    expected.note = setupcases::EveryField().note;
    EXPECT_EQ(frontend::ReadSetupFile(saved), expected);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(answers.notices.empty());
}

} // namespace
