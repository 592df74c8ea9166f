/*
 * Turns the answer to a status request into one row of text cells and plotted numbers. The
 * BlockReader constructor fixes the columns and plotted values from a layout, and Read fills rows
 * to match, so the two must stay in step. ChooseReader picks the layout, and falls back to a
 * reader without one, which passes the raw bytes on, when the layout cannot be used.
 */
#include "MonitorRows.h"

#include "C6Protocol.h"
#include "LayoutFile.h"
#include "RampShape.h"
#include "StatusBlock.h"
#include "Text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

namespace dacbench::sketch::monitor {
namespace {

// Read lists its cells for the built-in block in this same order; a column added or moved here
// needs the same change there.
const std::vector<std::string> kColumns = {"state", "phase",       "output",
                                           "ticks", "ramp record", "refusals"};
const std::vector<PlottedField> kPlotted = {{.name = "output", .low = 0, .high = c6::kFullScale}};

// "1234 (1.9 %)": the code and its share of full scale.
std::string OutputText(std::uint16_t output)
{
    char text[32];
    // The %u needs an unsigned argument, while a bare uint16_t would be promoted to int. Starting
    // with 100.0 makes the division a floating-point one.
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
    // A divisor of 0 is answered here, before TickRateText is asked for a rate.
    if (divisor == 0)
        return "tick divisor 0 (no tick)";
    return "tick divisor " + std::to_string(divisor) + " (" + frontend::TickRateText(divisor) +
           " Hz)";
}

// The values a plotted field of this type can take: the chart's y axis.
PlottedField PlottedOf(const frontend::StatusLayout &layout, const frontend::StatusValue &value)
{
    // Tested before the field's type, because a flag takes only 0 or 1 whatever the type of the
    // field that holds it.
    if (value.kind == frontend::StatusValue::Kind::Flag)
        return {.name = value.name, .low = 0, .high = 1};
    switch (layout.fields()[value.field].type) {
    case frontend::FieldType::U8:
        return {.name = value.name, .low = 0, .high = 0xFF};
    case frontend::FieldType::U16le:
        return {.name = value.name, .low = 0, .high = 0xFFFF};
    case frontend::FieldType::U32le:
        return {.name = value.name, .low = 0, .high = 0xFFFFFFFF};
    case frontend::FieldType::I16le:
        return {.name = value.name, .low = -0x8000, .high = 0x7FFF};
    case frontend::FieldType::Bits:
        break;
    }
    return {.name = value.name, .low = 0, .high = 1};
}

} // namespace

BlockReader::BlockReader() : BlockReader(frontend::BuiltInLayout().layout, {}) {}

BlockReader::BlockReader(std::shared_ptr<const frontend::StatusLayout> layout, std::string noLayout)
    : layout_(std::move(layout)), noLayout_(std::move(noLayout))
{
    // Without a layout the columns and plotted fields stay empty, and Read gives noLayout_ as the
    // problem of each block that arrives.
    if (!layout_)
        return;
    if (layout_->IsBuiltIn()) {
        columns_ = kColumns;
        plotted_ = kPlotted;
        // The index is dereferenced untested, so the built-in layout must keep a value named
        // "output". It pairs with the single entry of kPlotted.
        plottedValues_ = {*layout_->Find("output")};
        return;
    }
    columns_ = frontend::StatusHeadings(*layout_);
    const std::vector<frontend::StatusValue> &values = layout_->values();
    for (std::size_t v = 0; v < values.size(); ++v)
        if (values[v].plot) {
            // The two vectors grow together: entry p of plotted_ describes the value whose index
            // is entry p of plottedValues_. With values 1 and 4 marked for plotting,
            // plottedValues_ is {1, 4} and Read puts value 4 in row.plotted[1].
            plotted_.push_back(PlottedOf(*layout_, values[v]));
            plottedValues_.push_back(v);
        }
}

std::uint16_t BlockReader::Length() const
{
    // The result has 16 bits, so a layout's size must not exceed 65535. Without a layout the C6
    // block size is used.
    return static_cast<std::uint16_t>(layout_ ? layout_->size() : c6::kStatusBlockSize);
}

ChannelRow BlockReader::Read(std::uint32_t status, std::span<const std::uint8_t> bytes) const
{
    ChannelRow row;
    // Each plotted field gets NaN first, so a row that fails or does not decode still has an entry
    // for each field, and a missing number cannot pass for a real 0.
    row.plotted.assign(plotted_.size(), std::numeric_limits<double>::quiet_NaN());
    // A status other than 0 settles the row before the bytes are looked at. Only this path sets
    // failed; a block that arrived but cannot be decoded gives a problem and its bytes instead.
    if (status != 0) {
        row.failed = true;
        row.problem = frontend::StatusLine(status);
        return row;
    }
    if (!layout_) {
        row.problem = noLayout_;
        row.bytes.assign(bytes.begin(), bytes.end());
        return row;
    }
    const frontend::DecodedStatus decoded = layout_->Decode(bytes);
    if (!decoded.Ok()) {
        row.problem = frontend::NotDecodedText(decoded);
        row.bytes.assign(bytes.begin(), bytes.end());
        return row;
    }
    for (std::size_t p = 0; p < plottedValues_.size(); ++p)
        row.plotted[p] = static_cast<double>(decoded.Number(plottedValues_[p]));
    // These six cells belong under kColumns, so Block() may hold a value only for a layout whose
    // columns the constructor took from there.
    if (const std::optional<c6::StatusBlock> block = decoded.Block()) {
        row.cells = {block->running ? "running" : "stopped",
                     c6::PhaseName(block->phase),
                     OutputText(block->output),
                     std::to_string(block->ticks),
                     RampText(*block),
                     std::to_string(block->refusals)};
        row.board = BoardText(block->divisor);
        return row;
    }
    // These cells go under the headings from StatusHeadings, so both functions must follow the
    // same order and number of values.
    for (frontend::StatusCell &cell : frontend::StatusCells(decoded))
        row.cells.push_back(std::move(cell.text));
    // A layout need not give a divisor; without one the board text is left as it was.
    if (const std::optional<std::uint16_t> divisor = decoded.Divisor())
        row.board = BoardText(*divisor);
    return row;
}

ReaderChoice ChooseReader(const frontend::LayoutChoices &choices)
{
    try {
        const frontend::ChosenLayout chosen = frontend::ChooseLayout(choices);
        ReaderChoice choice{.reader = BlockReader(chosen.layout, {})};
        // The note is written only when the layout came from a file. The reader was given a copy
        // of the shared pointer, so chosen.layout can still be asked for its name.
        if (!chosen.file.empty())
            choice.note = "status layout \"" + frontend::Printable(chosen.layout->name()) +
                          "\", from " + frontend::Printable(chosen.file) + " (" + chosen.source +
                          ")";
        return choice;
    } catch (const frontend::LayoutError &e) {
        // A LayoutError does not leave this function: the caller gets a usable reader and finds
        // the reason in problem, which the normal path leaves unset.
        return {.reader = BlockReader(nullptr, "no status layout to decode it in"),
                .note = "no status layout: " + std::string(e.what()) +
                        "; the status blocks are shown as bytes",
                .problem = e.what()};
    }
}

} // namespace dacbench::sketch::monitor
