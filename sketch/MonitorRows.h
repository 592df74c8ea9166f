// What the board monitor shows of each channel's status read, worked out in
// plain C++: a row of texts under the monitor's columns, the values its
// strip chart plots, and what the block says of the whole board. A read that
// failed gives its status text; a block that does not decode gives its bytes
// and the reason, never a guess. The window's BoardMonitor only shows it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace monitor {

/// One channel's read, as the monitor shows it.
struct ChannelRow {
    std::vector<std::string> cells; ///< one a column; none when the read failed or did not decode
    bool failed = false;            ///< the read itself failed
    std::string problem; ///< "32: Broken pipe", or why the block did not decode; "" when it did
    std::vector<std::uint8_t> bytes; ///< what arrived, shown when the block did not decode
    std::vector<double> plotted;     ///< a value a plotted field, NaN where there is none
    std::string board;               ///< the board as a whole: "tick divisor 400 (10000 Hz)"
};

/// A plotted field and the range of its values (the chart's y axis).
struct PlottedField {
    std::string name;
    double low = 0;
    double high = 0;
};

/// How the monitor reads a status block: the simulated board's built-in
/// layout (c6::StatusBlock).
class BlockReader {
public:
    /// The bytes a read asks for.
    std::uint16_t Length() const;
    /// The columns of a channel's row, in order.
    const std::vector<std::string> &Columns() const;
    /// The fields the chart plots for each channel.
    const std::vector<PlottedField> &Plotted() const;
    /// A channel's read: its status and the bytes that arrived.
    ChannelRow Read(std::uint32_t status, std::span<const std::uint8_t> bytes) const;
};

} // namespace monitor
