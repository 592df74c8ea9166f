// What the board monitor shows of each channel's status read, worked out in
// plain C++: a row of texts under the monitor's columns, the values its
// strip chart plots, and what the block says of the whole board. A read that
// failed gives its status text; a block that does not decode gives its bytes
// and the reason, never a guess. The window's BoardMonitor only shows it.
#pragma once

#include "LayoutFile.h"
#include "StatusLayout.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dacbench::sketch::monitor {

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

/// How the monitor reads a status block: through the status layout in
/// force. The simulated board's built-in layout keeps the monitor's own
/// columns (output as a code and a share of full scale, the ramp record on
/// one cell, the tick divisor for the whole board); a layout file's values
/// are a column each, its "plot" values plotted. With no layout (its file
/// did not read) every block is shown as bytes, with the reason.
class BlockReader {
public:
    /// Reads in the built-in layout.
    BlockReader();
    /// Reads in `layout`; null: in none, every block shown as its bytes
    /// with `noLayout` as the reason.
    BlockReader(std::shared_ptr<const frontend::StatusLayout> layout, std::string noLayout);

    /// The layout in force; null when there is none.
    const frontend::StatusLayout *Layout() const { return layout_.get(); }
    /// The bytes a read asks for.
    std::uint16_t Length() const;
    /// The columns of a channel's row, in order.
    const std::vector<std::string> &Columns() const { return columns_; }
    /// The fields the chart plots for each channel.
    const std::vector<PlottedField> &Plotted() const { return plotted_; }
    /// A channel's read: its status and the bytes that arrived.
    ChannelRow Read(std::uint32_t status, std::span<const std::uint8_t> bytes) const;

private:
    std::shared_ptr<const frontend::StatusLayout> layout_;
    std::string noLayout_;
    std::vector<std::string> columns_;
    std::vector<PlottedField> plotted_;
    std::vector<std::size_t> plottedValues_; // each plotted field's index in the layout's values
};

/// The reader of the layout in force, chosen as every front end chooses it
/// (frontend::ChooseLayout), and what the monitor says of it.
struct ReaderChoice {
    BlockReader reader;
    /// Which layout a file gave: "status layout "my firmware", from
    /// my.json (--layout)"; "" for the built-in one.
    std::string note;
    /// Why the chosen file gave none ("--layout: my.json: fields[2].type:
    /// ..."), "" when it did; the reader then shows every block as bytes.
    std::string problem;
};
ReaderChoice ChooseReader(const frontend::LayoutChoices &choices);

} // namespace dacbench::sketch::monitor
