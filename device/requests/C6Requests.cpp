#include "C6Requests.h"

#include "velquor.h"

#include <algorithm>

namespace c6 {
namespace {

// A request with a data stage of no bytes still hands the library a valid
// pointer to no bytes, as the raw panels promise; only start, stop and tick
// pass null.
std::uint8_t kNoBytes = 0;

std::uint32_t WriteNoData(std::uint16_t value, std::uint16_t index)
{
    return GenericVendorWrite(kBoardSelector, kRequestCode, value, index, 0, nullptr);
}

} // namespace

std::uint32_t ReadRaw(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      std::span<std::uint8_t> buffer, std::uint32_t &received)
{
    std::uint32_t count = static_cast<std::uint32_t>(buffer.size());
    const std::uint32_t status = GenericVendorRead(kBoardSelector, request, value, index, &count,
                                                   buffer.empty() ? &kNoBytes : buffer.data());
    // The library promises never to report more than was asked; hold it to
    // that, so a caller never looks past what the library actually wrote.
    received = status == 0 ? std::min(count, static_cast<std::uint32_t>(buffer.size())) : 0;
    return status;
}

std::uint32_t WriteRaw(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<const std::uint8_t> data)
{
    return GenericVendorWrite(kBoardSelector, request, value, index,
                              static_cast<std::uint32_t>(data.size()),
                              data.empty() ? &kNoBytes : data.data());
}

std::uint32_t SendRamp(RampAction action, std::uint16_t channel, std::span<const std::uint8_t> data)
{
    return WriteRaw(kRequestCode, static_cast<std::uint16_t>(action), channel, data);
}

std::uint32_t StartDac(std::uint16_t channel) { return WriteNoData(value::kStartDac, channel); }

std::uint32_t StopDac(std::uint16_t channel) { return WriteNoData(value::kStopDac, channel); }

std::uint32_t SetGlobalTick(std::uint16_t divisor)
{
    return WriteNoData(value::kSetGlobalTick, divisor);
}

} // namespace c6
