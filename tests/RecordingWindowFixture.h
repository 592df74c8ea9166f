// The main window over the recording board library: what the window sends is
// in Calls(), and dacbench::recording::Script() decides what the board answers.
#pragma once

#include "RecordingBoard.h"
#include "WindowFixture.h"

class WindowTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        dacbench::recording::Reset();
        WindowTestBase::SetUp();
    }

    void TearDown() override
    {
        WindowTestBase::TearDown();
        dacbench::recording::Reset();
    }

    static const std::vector<dacbench::recording::Call> &Calls()
    {
        return dacbench::recording::Calls();
    }

    /// A C6 write to the board as it should cross the boundary.
    static dacbench::recording::Call Write(std::uint16_t value, std::uint16_t index,
                                           std::vector<std::uint8_t> bytes, bool nullBuffer = false)
    {
        const auto count = static_cast<std::uint32_t>(bytes.size());
        return {dacbench::recording::Call::Kind::Write,
                0xFFFFFFFD,
                0xC6,
                value,
                index,
                count,
                nullBuffer,
                std::move(bytes)};
    }

    /// A C6 read asking for `count` bytes, answered with `answer`.
    static dacbench::recording::Call Read(std::uint16_t index, std::uint32_t count,
                                          std::vector<std::uint8_t> answer)
    {
        return {dacbench::recording::Call::Kind::Read,
                0xFFFFFFFD,
                0xC6,
                0,
                index,
                count,
                false,
                std::move(answer)};
    }

    static std::vector<dacbench::recording::Call> Sent(dacbench::recording::Call call)
    {
        return {std::move(call)};
    }

    /// The bytes of the only call so far.
    static std::vector<std::uint8_t> OnlyCallBytes()
    {
        EXPECT_EQ(Calls().size(), 1u);
        return Calls().empty() ? std::vector<std::uint8_t>{} : Calls()[0].bytes;
    }
};
