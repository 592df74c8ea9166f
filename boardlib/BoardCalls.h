// The two calls of velquor.h in front of a board: the checks every board
// library makes before its board sees a request, written once. A board
// library's C ABI shim (<X>Library.cpp) is these two calls on its board.
//
// A board is any class with
//   std::uint32_t Write(std::uint8_t request, std::uint16_t value, std::uint16_t index,
//                       std::span<const std::uint8_t> data);
//   std::uint32_t Read(std::uint8_t request, std::uint16_t value, std::uint16_t index,
//                      std::span<std::uint8_t> buffer, std::uint32_t &received);
// each returning 0 or an errno value. It sees only the board selector's
// requests, and spans that hold what the caller passed (possibly no bytes).
#pragma once

#include "BoardStatus.h"
#include "C6Protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>

namespace dacbench::boardlib {

/// A write to the board a selector chose: an invalid argument (EINVAL) for a
/// count above one control transfer or a count with no buffer (BoardStatus.h:
/// other codes on Windows).
template <typename Board>
std::uint32_t WriteTo(Board &board, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      std::uint32_t count, const std::uint8_t *data)
{
    if (count > c6::kMaxTransferBytes || (count > 0 && data == nullptr))
        return c6::status::kInvalid;
    return board.Write(request, value, index, std::span<const std::uint8_t>(data, count));
}

/// A read from the board a selector chose, with the same checks, and no
/// count given back on success that is more than was asked.
template <typename Board>
std::uint32_t ReadFrom(Board &board, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::uint32_t *count, std::uint8_t *data)
{
    if (count == nullptr || *count > c6::kMaxTransferBytes || (*count > 0 && data == nullptr))
        return c6::status::kInvalid;
    std::uint32_t received = 0;
    const std::uint32_t status =
        board.Read(request, value, index, std::span<std::uint8_t>(data, *count), received);
    if (status == 0)
        *count = std::min(received, *count);
    return status;
}

/// GenericVendorWrite on `board`: no board (ENODEV) for another selector
/// than the attached board's, then WriteTo.
template <typename Board>
std::uint32_t VendorWrite(Board &board, std::uint32_t selector, std::uint8_t request,
                          std::uint16_t value, std::uint16_t index, std::uint32_t count,
                          const std::uint8_t *data)
{
    if (selector != c6::kBoardSelector)
        return c6::status::kNoBoard;
    return WriteTo(board, request, value, index, count, data);
}

/// GenericVendorRead on `board`: the same selector, then ReadFrom.
template <typename Board>
std::uint32_t VendorRead(Board &board, std::uint32_t selector, std::uint8_t request,
                         std::uint16_t value, std::uint16_t index, std::uint32_t *count,
                         std::uint8_t *data)
{
    if (selector != c6::kBoardSelector)
        return c6::status::kNoBoard;
    return ReadFrom(board, request, value, index, count, data);
}

} // namespace dacbench::boardlib
