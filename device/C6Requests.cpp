#include "C6Requests.h"

#include "velquor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace c6 {
namespace {

void WriteU16le(std::uint8_t *out, std::uint16_t v)
{
    out[0] = static_cast<std::uint8_t>(v & 0xFF);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t ReadU16le(const std::uint8_t *in)
{
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

// A write with an empty payload still hands the library a valid pointer to no
// bytes, as the raw panels promise; only start, stop and tick pass null.
const std::uint8_t *PayloadPointer(std::span<const std::uint8_t> data)
{
    static const std::uint8_t kNoBytes = 0;
    return data.empty() ? &kNoBytes : data.data();
}

std::uint32_t WriteNoData(WriteValue value, std::uint16_t index)
{
    return GenericVendorWrite(kBoardSelector, kRequestCode, static_cast<std::uint16_t>(value),
                              index, 0, nullptr);
}

} // namespace

RampRecord RampRecord::FromFields(std::int32_t bias, std::int32_t amplitude,
                                  std::int32_t rampDuration, std::int32_t holdDuration,
                                  std::int32_t outtroDuration)
{
    RampRecord r;
    r.Bias = static_cast<std::uint16_t>(bias);
    r.Amplitude = static_cast<std::uint16_t>(amplitude);
    r.RampDuration = static_cast<std::uint16_t>(rampDuration);
    r.HoldDuration = static_cast<std::uint16_t>(holdDuration);
    r.OuttroDuration = static_cast<std::uint8_t>(outtroDuration);
    return r;
}

RampRecord::Bytes RampRecord::Encode() const
{
    Bytes b{};
    WriteU16le(&b[0], Bias);
    WriteU16le(&b[2], Amplitude);
    WriteU16le(&b[4], RampDuration);
    WriteU16le(&b[6], HoldDuration);
    b[8] = OuttroDuration;
    return b;
}

RampRecord RampRecord::Decode(std::span<const std::uint8_t, kSize> b)
{
    RampRecord r;
    r.Bias = ReadU16le(&b[0]);
    r.Amplitude = ReadU16le(&b[2]);
    r.RampDuration = ReadU16le(&b[4]);
    r.HoldDuration = ReadU16le(&b[6]);
    r.OuttroDuration = b[8];
    return r;
}

std::uint16_t TickDivisor(std::int32_t rateHz)
{
    if (rateHz == 0)
        throw std::domain_error("Division by zero");
    // The board counts the 4 MHz clock down from the divisor in a 16-bit
    // register: a rate whose divisor is 0 or above 65,535 would reach it as a
    // wrong tick, so it is refused rather than truncated.
    if (rateHz < kMinTickRateHz || rateHz > kMaxTickRateHz) {
        throw std::out_of_range("The tick rate " + std::to_string(rateHz) +
                                " Hz is out of range: the board takes " +
                                std::to_string(kMinTickRateHz) + " to " +
                                std::to_string(kMaxTickRateHz) + " Hz");
    }
    return static_cast<std::uint16_t>(kTickClockHz / static_cast<std::uint32_t>(rateHz));
}

std::uint32_t ReadStatus(std::uint8_t request, std::uint16_t value, std::uint16_t channel,
                         std::span<std::uint8_t> buffer, std::uint32_t &received)
{
    static std::uint8_t noBytes = 0;
    std::uint32_t count = static_cast<std::uint32_t>(buffer.size());
    const std::uint32_t status = GenericVendorRead(
        kBoardSelector, request, value, channel, &count, buffer.empty() ? &noBytes : buffer.data());
    // The library promises never to report more than was asked; hold it to
    // that, so a caller never looks past what the library actually wrote.
    received = status == 0 ? std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer.size())) : 0;
    return status;
}

std::uint32_t WriteRaw(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::span<const std::uint8_t> data)
{
    return GenericVendorWrite(kBoardSelector, request, value, index,
                              static_cast<std::uint32_t>(data.size()), PayloadPointer(data));
}

std::uint32_t SendRamp(WriteValue value, std::uint16_t channel, std::span<const std::uint8_t> data)
{
    return WriteRaw(kRequestCode, static_cast<std::uint16_t>(value), channel, data);
}

std::uint32_t StartDac(std::uint16_t channel) { return WriteNoData(WriteValue::StartDac, channel); }

std::uint32_t StopDac(std::uint16_t channel) { return WriteNoData(WriteValue::StopDac, channel); }

std::uint32_t SetGlobalTick(std::uint16_t divisor)
{
    return WriteNoData(WriteValue::SetGlobalTick, divisor);
}

} // namespace c6
