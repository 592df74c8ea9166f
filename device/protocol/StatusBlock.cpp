#include "StatusBlock.h"

#include "LittleEndian.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace c6 {

StatusBlock::Bytes StatusBlock::Encode() const
{
    Bytes b{};
    b[kChannel] = channel;
    b[kFlags] =
        static_cast<std::uint8_t>((running ? kFlagRunning : 0) | (loaded ? kFlagLoaded : 0));
    b[kPhase] = static_cast<std::uint8_t>(phase);
    b[kLayout] = kLayoutVersion;
    le::PutU16(&b[kOutput], output);
    le::PutU16(&b[kDivisor], divisor);
    le::PutU32(&b[kTicks], ticks);
    const RampRecord::Bytes record = ramp.Encode();
    std::copy(record.begin(), record.end(), b.begin() + kRamp);
    b[kRefusals] = refusals;
    return b;
}

StatusBlock StatusBlock::Decode(std::span<const std::uint8_t> b)
{
    if (b.size() != kSize)
        throw std::invalid_argument("a status block is " + std::to_string(kSize) + " bytes, not " +
                                    std::to_string(b.size()));
    if (b[kLayout] != kLayoutVersion)
        throw std::invalid_argument("status block layout " + std::to_string(b[kLayout]) +
                                    " is not the one this build reads, " +
                                    std::to_string(kLayoutVersion));
    if (b[kPhase] > static_cast<std::uint8_t>(Phase::Down))
        throw std::invalid_argument("the status block's phase " + std::to_string(b[kPhase]) +
                                    " is none of 0 to 3");
    StatusBlock block;
    block.channel = b[kChannel];
    block.running = (b[kFlags] & kFlagRunning) != 0;
    block.loaded = (b[kFlags] & kFlagLoaded) != 0;
    block.phase = static_cast<Phase>(b[kPhase]);
    block.output = le::GetU16(&b[kOutput]);
    block.divisor = le::GetU16(&b[kDivisor]);
    block.ticks = le::GetU32(&b[kTicks]);
    block.ramp = RampRecord::Decode(b.subspan<kRamp, RampRecord::kSize>());
    block.refusals = b[kRefusals];
    return block;
}

} // namespace c6
