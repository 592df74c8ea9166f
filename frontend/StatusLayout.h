// A board's status block described field by field, and read by that
// description. The block is the board's own: its firmware decides what each
// byte means, so the tools decode it only through a layout (the simulated
// board's is built in, c6::StatusBlock's; a layout file describes any other,
// LayoutFile.h). A block that does not fit its layout (its length, its layout
// byte, a value an enum does not name) is not decoded: the front ends show
// its bytes with the reason, and never guess. Every front end (dacctl's
// status and watch, the window's monitor, the server's read-back, setups'
// capture, Python) decodes through this one decoder. No Qt.
#pragma once

#include "C6Requests.h"
#include "StatusBlock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dacbench::frontend {

/// How a field's bytes read: a little-endian integer, or a byte of named bits.
enum class FieldType : std::uint8_t { U8, U16le, U32le, I16le, Bits };

/// "u8", "u16le", "u32le", "i16le", "bits": the type as a layout file names it.
const char *FieldTypeName(FieldType type);

/// The bytes a field of this type takes: 1, 2 or 4.
std::size_t FieldTypeSize(FieldType type);

/// One field of a status block.
struct StatusField {
    std::string name; ///< empty for a bits field: its bits carry the names
    std::size_t offset = 0;
    FieldType type = FieldType::U8;
    /// An integer field's named values (an enum), in increasing order of
    /// value; none: any value is a number.
    std::vector<std::pair<std::int64_t, std::string>> choices = {};
    /// A bits field's bits: each one's name and number (0 to 7).
    std::vector<std::pair<std::string, unsigned>> bits = {};
    bool plot = false; ///< the board monitor plots it (each bit, for a bits field)

    friend bool operator==(const StatusField &, const StatusField &) = default;
};

/// A byte that must hold one value in every block of a layout: a firmware's
/// mark of the layout it answers in.
struct LayoutByte {
    std::size_t offset = 0;
    std::uint8_t value = 0;
    friend bool operator==(const LayoutByte &, const LayoutByte &) = default;
};

/// A named value of a block: an integer field, or one bit of a bits field.
struct StatusValue {
    enum class Kind : std::uint8_t {
        Number, ///< an integer field
        Choice, ///< an integer field with named values: the value's name
        Flag,   ///< one bit of a bits field
    };
    std::string name;
    Kind kind = Kind::Number;
    std::size_t field = 0; ///< its field, an index of StatusLayout::fields()
    unsigned bit = 0;      ///< a flag's bit
    bool plot = false;
};

/// A layout's fault: what is wrong, after the place it is wrong at, in a
/// layout file's terms ("fields[2].offset: ...", "size: ..."). The reader
/// of a file puts the file's path in front.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DecodedStatus;

/// A status block's layout: its name, its size, the byte that marks it (if
/// any), and its fields. Checked whole when made; immutable after.
class StatusLayout {
public:
    /// Throws LayoutError for a layout that cannot be read by: an empty or
    /// unprintable name (its own, a field's, a bit's or a value's), a size
    /// of 0 or above 65,535 (what one status read can ask for), a field or
    /// the layout byte beyond the size, a bits field with a name, a bit
    /// above 7, named values on a bits field or outside their field's
    /// range, no fields, or two values of one name.
    StatusLayout(std::string name, std::size_t size, std::optional<LayoutByte> layoutByte,
                 std::vector<StatusField> fields);

    /// The simulated board's layout, made from c6::StatusBlock's constants:
    /// named "simulated board", 22 bytes, layout byte 3 = 1, and the values
    /// channel, running, loaded, phase (stopped, up, hold, down), output,
    /// divisor, ticks, ramp_bias, ramp_amplitude, ramp_up, ramp_hold,
    /// ramp_down and refusals.
    static const StatusLayout &BuiltIn();
    bool IsBuiltIn() const { return builtIn_; }

    const std::string &name() const { return name_; }
    std::size_t size() const { return size_; }
    const std::optional<LayoutByte> &layoutByte() const { return layoutByte_; }
    const std::vector<StatusField> &fields() const { return fields_; }
    /// Every named value, in the order of the fields (a bits field's bits in
    /// the order given).
    const std::vector<StatusValue> &values() const { return values_; }
    /// The index in values() of the value of that name, or nothing.
    std::optional<std::size_t> Find(std::string_view name) const;

    /// The block in `bytes` (what a status read returned), read in this
    /// layout; the result keeps the bytes. Cheap: it checks the length, the
    /// layout byte and the named values, and reads each value when asked.
    DecodedStatus Decode(std::vector<std::uint8_t> bytes) const;
    DecodedStatus Decode(std::span<const std::uint8_t> bytes) const;

    friend bool operator==(const StatusLayout &a, const StatusLayout &b)
    {
        return a.name_ == b.name_ && a.size_ == b.size_ && a.layoutByte_ == b.layoutByte_ &&
               a.fields_ == b.fields_;
    }

private:
    struct BuiltInTag {};
    explicit StatusLayout(BuiltInTag);

    std::string name_;
    std::size_t size_ = 0;
    std::optional<LayoutByte> layoutByte_;
    std::vector<StatusField> fields_;
    std::vector<StatusValue> values_;
    std::vector<std::size_t> choiceFields_; // the fields whose values must be named
    bool builtIn_ = false;
};

/// One value of a decoded block as the front ends show it: a number, a
/// flag, or the name of a named value.
using Reading = std::variant<std::int64_t, bool, std::string_view>;

/// A status block read in a layout: its bytes, and either the values they
/// hold or why they do not fit the layout. Refers to its layout, which must
/// outlive it.
class DecodedStatus {
public:
    const StatusLayout &layout() const { return *layout_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    /// Whether the block fits its layout; only then are its values read.
    bool Ok() const { return reason_.empty(); }
    /// Why it does not fit, "" when it does: "it is 8 bytes, not 22", "its
    /// layout byte (byte 3) is 2, not 1", "phase is 7, a value the layout
    /// does not name".
    const std::string &reason() const { return reason_; }

    /// A value's number (a flag's: 0 or 1), by its index in the layout's
    /// values(). Only for a block that is Ok().
    std::int64_t Number(std::size_t value) const;
    /// The value as shown: a number, a flag, or a named value's name.
    Reading Read(std::size_t value) const;
    /// A value's number by its name; nothing when the block is not Ok() or
    /// its layout has no value of that name.
    std::optional<std::int64_t> Number(std::string_view name) const;

    /// The block as c6::StatusBlock, when it is Ok() in the built-in layout;
    /// nothing otherwise.
    std::optional<c6::StatusBlock> Block() const;

    /// The ramp record and the tick divisor, for any layout that names the
    /// values ramp_bias, ramp_amplitude, ramp_up, ramp_hold and ramp_down, or
    /// divisor (as the built-in layout does), each within its field of the
    /// record; nothing when it does not, or the block is not Ok().
    std::optional<c6::RampRecord> Ramp() const;
    std::optional<std::uint16_t> Divisor() const;

private:
    friend class StatusLayout;
    DecodedStatus(const StatusLayout &layout, std::vector<std::uint8_t> bytes)
        : layout_(&layout), bytes_(std::move(bytes))
    {
    }

    const StatusLayout *layout_;
    std::vector<std::uint8_t> bytes_;
    std::string reason_;
};

/// The names of the values that Ramp() and Divisor() read.
inline constexpr const char *kRampValueNames[] = {"ramp_bias", "ramp_amplitude", "ramp_up",
                                                  "ramp_hold", "ramp_down"};
inline constexpr const char *kDivisorValueName = "divisor";

// ---- reading a channel's block ----------------------------------------------------------

/// A channel's status read as every front end makes it in a layout: asking
/// for the layout's size.
c6::Request StatusRequest(const StatusLayout &layout, std::uint16_t channel);

/// What one status read gave: the board's status, and when it is 0 the
/// block, decoded in the layout (which may still not fit it: block->Ok()).
struct StatusReading {
    std::uint32_t status = 0;
    std::optional<DecodedStatus> block;
};

/// Make StatusRequest(layout, channel) to the board `selector` names (the
/// attached board unless told: c6::SendTo) and decode what came.
StatusReading ReadStatus(const StatusLayout &layout, std::uint16_t channel,
                         std::uint32_t selector = c6::kBoardSelector);

// ---- how the front ends show a decoded block ---------------------------------

/// One piece of a decoded block as people read it: a column of watch's
/// table, a part of status --decode's line.
struct StatusCell {
    std::string heading; ///< "phase": the table's column
    std::string text;    ///< "up"
    bool bare = false;   ///< the line shows the text alone ("running"), not "phase up"
};

/// The block's cells. The built-in layout's: state ("running" or
/// "stopped"), phase, output, ticks, divisor ("400 (10000 Hz)"), ramp
/// ("5000 60000 500 100 50") and refusals; another layout's: one a value,
/// headed by its name, a flag "yes" or "no". Only for a block that is Ok().
std::vector<StatusCell> StatusCells(const DecodedStatus &status);

/// The headings of a layout's cells, in order.
std::vector<std::string> StatusHeadings(const StatusLayout &layout);

/// "channel 1: running, phase up, output 1234, ticks 12, divisor 400 (10000
/// Hz), ramp 5000 60000 500 100 50, refusals 0": the block's cells on one
/// line. Only for a block that is Ok().
std::string DecodedLine(std::uint16_t channel, const DecodedStatus &status);

/// Why a block is shown as bytes: "does not fit the layout "simulated
/// board": it is 8 bytes, not 22". For a block that is not Ok().
std::string NotDecodedText(const DecodedStatus &status);

/// The layout as `dacctl layout show` prints it: a line with its name,
/// size and layout byte, then one line a field (offset, type, name, named
/// values or bits, plotted).
std::string LayoutText(const StatusLayout &layout);

} // namespace dacbench::frontend
