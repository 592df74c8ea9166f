// What the window does as a Windows program, under wine: a board that fails
// a request is said on the status line with the Windows code in Windows' own
// words (FormatMessageW), and the window keeps its fields in
// %APPDATA%\dacbench.
#include "../RecordingWindowFixture.h"
#include "BoardStatus.h"
#include "KeptState.h"
#include "Runtime.h"

#include <optional>
#include <string>

using namespace dacbench;
using namespace dacbench::app;

namespace {

TEST_F(WindowTest, AFailedRequestIsSaidWithTheWindowsCodeInWindowsOwnWords)
{
    recording::Script({.status = c6::status::kNoBoard});
    Click("FriendlyButton");
    EXPECT_EQ(Label("SuccLabel")->text(), "1167: The device is not connected.");
}

TEST(WindowsKeptState, TheWindowsFieldsAreKeptInAppDataDacbench)
{
    const std::optional<std::string> appData = platform::Environment("APPDATA");
    ASSERT_TRUE(appData.has_value());
    EXPECT_EQ(app::kept::StateFile(), *appData + "\\dacbench\\window.json");
}

} // namespace
