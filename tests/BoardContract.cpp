#include "BoardContract.h"

#include "BoardStatus.h"
#include "C6Protocol.h"
#include "velquor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace contract {
namespace {

constexpr std::uint32_t kBoard = VELQUOR_BOARD_SELECTOR;
constexpr std::uint32_t kTooMany = VELQUOR_MAX_TRANSFER_BYTES + 1;

// One call the library must refuse before anything reaches the board.
struct Refused {
    const char *what;
    bool write = false;
    std::uint32_t selector = kBoard;
    std::uint32_t count = 0;
    bool buffer = true;
    bool countPointer = true; ///< read: a count is passed at all
    std::uint32_t status = 0;
};

const Refused kRefused[] = {
    {.what = "a write to another selector",
     .write = true,
     .selector = 0,
     .status = c6::status::kNoBoard},
    {.what = "a read from another selector",
     .selector = 0xFFFFFFFE,
     .count = 4,
     .status = c6::status::kNoBoard},
    {.what = "a write above the 0xFFFF limit",
     .write = true,
     .count = kTooMany,
     .status = c6::status::kInvalid},
    {.what = "a read above the 0xFFFF limit", .count = kTooMany, .status = c6::status::kInvalid},
    {.what = "a write of a count without a buffer",
     .write = true,
     .count = 1,
     .buffer = false,
     .status = c6::status::kInvalid},
    {.what = "a read of a count without a buffer",
     .count = 4,
     .buffer = false,
     .status = c6::status::kInvalid},
    {.what = "a read without a count", .countPointer = false, .status = c6::status::kInvalid},
};

std::uint32_t StatusRead(std::uint32_t &count, std::uint8_t *data)
{
    return GenericVendorRead(kBoard, c6::kRequestCode, c6::value::kStatusRead, 0, &count, data);
}

} // namespace

void ExpectTheContract(const BoardUnderTest &board)
{
    const auto reached = [&] { return board.reached ? board.reached() : 0; };
    std::vector<std::uint8_t> buffer(kTooMany, 0);
    for (const Refused &c : kRefused) {
        SCOPED_TRACE(c.what);
        const std::size_t before = reached();
        std::uint32_t count = c.count;
        std::uint8_t *data = c.buffer ? buffer.data() : nullptr;
        const std::uint32_t status =
            c.write ? GenericVendorWrite(c.selector, c6::kRequestCode, c6::value::kStopDac, 0,
                                         c.count, data)
                    : GenericVendorRead(c.selector, c6::kRequestCode, c6::value::kStatusRead, 0,
                                        c.countPointer ? &count : nullptr, data);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reached(), before) << "nothing reaches the board";
    }

    // Never more received than asked: the board has 22 bytes to say.
    for (const std::uint32_t asked : {0u, 1u, 4u, 21u}) {
        SCOPED_TRACE(asked);
        if (board.answerReads)
            board.answerReads(1);
        std::array<std::uint8_t, 32> guarded;
        guarded.fill(0xEE);
        std::uint32_t count = asked;
        ASSERT_EQ(StatusRead(count, guarded.data()), 0u);
        EXPECT_LE(count, asked);
        for (std::size_t i = asked; i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0xEE) << "written past what was asked, at " << i;
    }

    // One call at a time, from several threads: each its whole answer.
    constexpr int kThreads = 4;
    constexpr int kReadsEach = 25;
    if (board.answerReads)
        board.answerReads(kThreads * kReadsEach);
    std::mutex oneAtATime;
    std::array<int, kThreads> whole{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kReadsEach; ++i) {
                std::array<std::uint8_t, c6::kStatusBlockSize> block{};
                std::uint32_t count = block.size();
                const std::lock_guard held(oneAtATime);
                if (StatusRead(count, block.data()) == 0 && count == block.size())
                    ++whole[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(whole[static_cast<std::size_t>(t)], kReadsEach) << "thread " << t;
}

} // namespace contract
