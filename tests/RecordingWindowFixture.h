// The main window over the recording board library: what the window sends is
// in Calls(), and recording::Script() decides what the board answers.
#pragma once

#include "RecordingBoard.h"
#include "WindowFixture.h"

class WindowTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        recording::Reset();
        WindowTestBase::SetUp();
    }

    void TearDown() override
    {
        WindowTestBase::TearDown();
        recording::Reset();
    }

    static const std::vector<recording::Call> &Calls() { return recording::Calls(); }

    /// The bytes of the only call so far.
    static std::vector<std::uint8_t> OnlyCallBytes()
    {
        EXPECT_EQ(Calls().size(), 1u);
        return Calls().empty() ? std::vector<std::uint8_t>{} : Calls()[0].bytes;
    }
};
