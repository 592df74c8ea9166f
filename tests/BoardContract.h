// The two-call C interface's contract, one table run against every board
// library: the simulated board, the recording board and the USB board on
// the emulated device (tests/contract/, tests/usb/UsbContract.cpp). Each
// test binary links one library and says how to look at its board.
#pragma once

#include <cstddef>
#include <functional>

namespace contract {

/// What the contract needs of a board besides its library's two calls.
struct BoardUnderTest {
    /// How many requests have reached the board so far; empty where that
    /// cannot be seen (the simulated board: a refused call changes nothing).
    std::function<std::size_t()> reached;
    /// Makes the next `reads` status reads answer a whole status block
    /// (22 bytes), where the board answers only as scripted.
    std::function<void(int reads)> answerReads;
};

/// Checks every row of the contract on `board` (GoogleTest expectations):
/// a selector that is not the board's gives ENODEV and a count above one
/// control transfer, or a count with no buffer, EINVAL (BoardStatus.h's
/// codes), each before anything reaches the board; a read never says more
/// arrived than was asked, nor writes past it; and calls one at a time from
/// several threads each get their whole answer.
void ExpectTheContract(const BoardUnderTest &board);

} // namespace contract
