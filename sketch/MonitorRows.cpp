#include "MonitorRows.h"

#include "C6Protocol.h"
#include "RampShape.h"
#include "StatusBlock.h"
#include "Text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace monitor {
namespace {

const std::vector<std::string> kColumns = {"state", "phase",       "output",
                                           "ticks", "ramp record", "refusals"};
const std::vector<PlottedField> kPlotted = {{.name = "output", .low = 0, .high = c6::kFullScale}};

// "1234 (1.9 %)": the code and its share of full scale.
std::string OutputText(std::uint16_t output)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u (%.1f %%)", unsigned{output},
                  100.0 * output / c6::kFullScale);
    return text;
}

// "5000 60000 500 100 50": bias, amplitude, ramp up, hold, ramp down.
std::string RampText(const c6::StatusBlock &block)
{
    if (!block.loaded)
        return "none";
    const c6::RampRecord &r = block.ramp;
    return std::to_string(r.Bias) + ' ' + std::to_string(r.Amplitude) + ' ' +
           std::to_string(r.RampDuration) + ' ' + std::to_string(r.HoldDuration) + ' ' +
           std::to_string(r.OuttroDuration);
}

std::string BoardText(std::uint16_t divisor)
{
    if (divisor == 0)
        return "tick divisor 0 (no tick)";
    return "tick divisor " + std::to_string(divisor) + " (" + front::TickRateText(divisor) + " Hz)";
}

} // namespace

std::uint16_t BlockReader::Length() const { return c6::kStatusBlockSize; }

const std::vector<std::string> &BlockReader::Columns() const { return kColumns; }

const std::vector<PlottedField> &BlockReader::Plotted() const { return kPlotted; }

ChannelRow BlockReader::Read(std::uint32_t status, std::span<const std::uint8_t> bytes) const
{
    ChannelRow row;
    row.plotted.assign(kPlotted.size(), std::numeric_limits<double>::quiet_NaN());
    if (status != 0) {
        row.failed = true;
        row.problem = front::StatusLine(status);
        return row;
    }
    try {
        const c6::StatusBlock block = c6::StatusBlock::Decode(bytes);
        row.cells = {block.running ? "running" : "stopped",
                     c6::PhaseName(block.phase),
                     OutputText(block.output),
                     std::to_string(block.ticks),
                     RampText(block),
                     std::to_string(block.refusals)};
        row.plotted[0] = block.output;
        row.board = BoardText(block.divisor);
    } catch (const std::invalid_argument &notABlock) {
        row.problem = notABlock.what();
        row.bytes.assign(bytes.begin(), bytes.end());
    }
    return row;
}

} // namespace monitor
