// The byte text reader and writer on the largest payload one control transfer
// carries: 65,535 bytes, shown as 196,605 characters of byte text. Throughput
// is counted in payload bytes, as the peer (bytetext_peer.py) counts it.
#include "ByteText.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace dacbench;

namespace {

// The same payload as bytetext_peer.py builds.
std::vector<std::uint8_t> Payload()
{
    std::vector<std::uint8_t> payload(65535);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return payload;
}

void ParseHexBytes(benchmark::State &state)
{
    const auto payload = Payload();
    const std::string text = bytetext::FormatHexBytes(payload);
    for (auto _ : state) {
        auto bytes = bytetext::ParseHexBytes(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void FormatHexBytes(benchmark::State &state)
{
    const auto payload = Payload();
    for (auto _ : state) {
        auto text = bytetext::FormatHexBytes(payload);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

} // namespace

BENCHMARK(ParseHexBytes);
BENCHMARK(FormatHexBytes);
