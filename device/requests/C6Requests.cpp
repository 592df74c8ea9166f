#include "C6Requests.h"

#include "velquor.h"

#include <algorithm>
#include <climits>
#include <string.h>

namespace c6 {
namespace {

// A request with a data stage of no bytes still hands the library a valid
// pointer to no bytes, as the raw panels promise; only start, stop and tick
// pass null.
std::uint8_t kNoBytes = 0;

// Start, stop and tick: no data stage, and no buffer either.
Request NoData(std::uint16_t value, std::uint16_t index)
{
    return {.value = value, .index = index, .nullBuffer = true};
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
    return Send(Request::Ramp(action, channel, data));
}

std::uint32_t StartDac(std::uint16_t channel) { return Send(Request::StartDac(channel)); }

std::uint32_t StopDac(std::uint16_t channel) { return Send(Request::StopDac(channel)); }

std::uint32_t SetGlobalTick(std::uint16_t divisor) { return Send(Request::SetGlobalTick(divisor)); }

std::uint8_t Request::RequestType() const
{
    return direction == Direction::In ? kRequestTypeIn : kRequestTypeOut;
}

std::uint32_t Request::Length() const
{
    return direction == Direction::In ? length : static_cast<std::uint32_t>(data.size());
}

Request Request::StatusRead(std::uint16_t channel, std::uint16_t length)
{
    return VendorRead(kRequestCode, value::kStatusRead, channel, length);
}

Request Request::Ramp(RampAction action, std::uint16_t channel, std::span<const std::uint8_t> data)
{
    return VendorWrite(kRequestCode, static_cast<std::uint16_t>(action), channel, data);
}

Request Request::StartDac(std::uint16_t channel) { return NoData(value::kStartDac, channel); }

Request Request::StopDac(std::uint16_t channel) { return NoData(value::kStopDac, channel); }

Request Request::SetGlobalTick(std::uint16_t divisor)
{
    return NoData(value::kSetGlobalTick, divisor);
}

Request Request::VendorRead(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            std::uint16_t length)
{
    return {.direction = Direction::In,
            .request = request,
            .value = value,
            .index = index,
            .length = length};
}

Request Request::VendorWrite(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::span<const std::uint8_t> data)
{
    return {.request = request,
            .value = value,
            .index = index,
            .data = std::vector<std::uint8_t>(data.begin(), data.end())};
}

std::uint32_t Send(const Request &request, std::vector<std::uint8_t> *received)
{
    if (request.direction == Direction::Out) {
        if (request.nullBuffer)
            return GenericVendorWrite(kBoardSelector, request.request, request.value, request.index,
                                      0, nullptr);
        return WriteRaw(request.request, request.value, request.index, request.data);
    }
    std::vector<std::uint8_t> buffer(request.length);
    std::uint32_t count = 0;
    const std::uint32_t status =
        ReadRaw(request.request, request.value, request.index, buffer, count);
    buffer.resize(count);
    if (received != nullptr)
        *received = std::move(buffer);
    return status;
}

std::string StatusText(std::uint32_t status)
{
    if (status > static_cast<std::uint32_t>(INT_MAX))
        return "Unknown error " + std::to_string(status);
    char buffer[256];
    // GNU strerror_r: returns either buffer or a static string, never fails.
    return strerror_r(static_cast<int>(status), buffer, sizeof buffer);
}

} // namespace c6
