// Little-endian fields in byte buffers: the ramp record and the status block
// lay out every multi-byte field least significant byte first. Explicit
// writers and readers, never a struct's memory copied.
#pragma once

#include <cstdint>

namespace le {

inline void PutU16(std::uint8_t *out, std::uint16_t v)
{
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(std::uint8_t *out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutU64(std::uint8_t *out, std::uint64_t v)
{
    PutU32(out, static_cast<std::uint32_t>(v));
    PutU32(out + 4, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint16_t GetU16(const std::uint8_t *in)
{
    return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

inline std::uint32_t GetU32(const std::uint8_t *in)
{
    return in[0] | in[1] << 8 | in[2] << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

} // namespace le
