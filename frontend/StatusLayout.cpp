/*
 * Describes the bytes of a status block as named values, decodes blocks by that description and
 * words the result for display. The constructor checks a layout and flattens its fields and bits
 * into one list of values, whose indexes and names the decoding side then uses. Decode takes over
 * the raw bytes and records a reason when they do not fit; the accessors of DecodedStatus read
 * numbers from those bytes on demand. The built-in layout goes through the same constructor, but
 * can also be turned into a c6::StatusBlock through fixed value indexes. The text functions at the
 * end choose between the fixed built-in columns and one column per value.
 */
#include "StatusLayout.h"

#include "LittleEndian.h"
#include "Text.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <map>

namespace dacbench::frontend {
namespace {

// The longest name a layout, field, bit or named value may have.
constexpr std::size_t kLongestName = 64;

// What one status read can ask for.
constexpr std::size_t kLargestBlock = std::numeric_limits<std::uint16_t>::max();

// Adds the quotes and nothing else, so the text should already have passed CheckName or Printable.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string FieldPlace(std::size_t field) { return "fields[" + std::to_string(field) + "]"; }

void CheckName(const std::string &name, const std::string &place)
{
    // The order matters for the messages: once the name is known to be printable, the length
    // message can quote it as it is. The length is counted in bytes, so a name with multi-byte
    // characters reaches the limit with fewer than 64 of them.
    if (name.empty())
        throw LayoutError(place + ": the name is empty");
    if (Printable(name) != name)
        throw LayoutError(place + ": the name " + Quoted(Printable(name)) +
                          " holds a control character or bytes that are not UTF-8");
    if (name.size() > kLongestName)
        throw LayoutError(place + ": the name " + Quoted(name) + " is longer than " +
                          std::to_string(kLongestName) + " bytes");
}

struct Range {
    // Both ends are included. Signed 64 bits hold the largest u32le and the smallest i16le alike,
    // so one type serves for all fields.
    std::int64_t lowest;
    std::int64_t highest;
};

// RangeOf, FieldNumber and FieldTypeSize each treat a type they do not list as a single unsigned
// byte, so a new FieldType needs a case in all three.
Range RangeOf(FieldType type)
{
    switch (type) {
    case FieldType::U16le:
        return {0, std::numeric_limits<std::uint16_t>::max()};
    case FieldType::U32le:
        return {0, std::numeric_limits<std::uint32_t>::max()};
    case FieldType::I16le:
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case FieldType::U8:
    case FieldType::Bits:
        break;
    }
    return {0, std::numeric_limits<std::uint8_t>::max()};
}

// A field's integer in a block that is long enough for it.
std::int64_t FieldNumber(const StatusField &field, const std::uint8_t *block)
{
    const std::uint8_t *at = block + field.offset;
    switch (field.type) {
    case FieldType::U16le:
        return le::GetU16(at);
    case FieldType::U32le:
        return le::GetU32(at);
    case FieldType::I16le:
        // The cast brings back the sign: bytes FF FF are read as 65535 and become -1.
        return static_cast<std::int16_t>(le::GetU16(at));
    case FieldType::U8:
    case FieldType::Bits:
        break;
    }
    return *at;
}

// The name of a field's value, or null when the field does not name it.
const std::string *ChoiceName(const StatusField &field, std::int64_t number)
{
    // A binary search, which relies on the constructor having sorted the choices by number. The
    // returned pointer leads into the field, so it is good for as long as the layout's fields are.
    const auto found = std::lower_bound(field.choices.begin(), field.choices.end(), number,
                                        [](const std::pair<std::int64_t, std::string> &choice,
                                           std::int64_t n) { return choice.first < n; });
    return found != field.choices.end() && found->first == number ? &found->second : nullptr;
}

// The built-in layout's values, in the order its fields give them.
enum BuiltInValue : std::size_t {
    // These are indexes into the layout's values, not its fields. The flags field gives two
    // values, so phase is field 2 but value 3. The constructor sorts bits by number, so kRunning
    // may come before kLoaded only while the running flag is the lower bit. A change to
    // BuiltInFields must be matched here, or Block() reads the wrong values.
    kChannel,
    kRunning,
    kLoaded,
    kPhase,
    kOutput,
    kDivisor,
    kTicks,
    kRampBias,
    kRampAmplitude,
    kRampUp,
    kRampHold,
    kRampDown,
    kRefusals,
};

std::vector<StatusField> BuiltInFields()
{
    using Block = c6::StatusBlock;
    using Record = c6::RampRecord;
    // Decode refuses a block whose phase is not in this list, so a new phase has to be added here
    // before blocks that hold it can be read.
    std::vector<std::pair<std::int64_t, std::string>> phases;
    for (const c6::Phase phase :
         {c6::Phase::Stopped, c6::Phase::Up, c6::Phase::Hold, c6::Phase::Down})
        phases.emplace_back(static_cast<std::int64_t>(phase), c6::PhaseName(phase));
    // Turns a one-bit mask into a bit number: 0x04 becomes 2. An empty mask would become 8, which
    // the constructor rejects.
    const auto bit = [](std::uint8_t flag) {
        return static_cast<unsigned>(std::countr_zero(flag));
    };
    // The record's own offsets count from its first byte, so the place of the ramp in the block is
    // added.
    const auto ramp = [](std::size_t at) { return Block::kRamp + at; };
    // The order sets the value indexes of BuiltInValue. The names matter as well: ramp, divisor
    // and run state are also looked up by name, as for any other layout.
    return {
        {.name = "channel", .offset = Block::kChannel},
        {.offset = Block::kFlags,
         .type = FieldType::Bits,
         .bits = {{"running", bit(Block::kFlagRunning)}, {"loaded", bit(Block::kFlagLoaded)}}},
        {.name = "phase", .offset = Block::kPhase, .choices = std::move(phases)},
        {.name = "output", .offset = Block::kOutput, .type = FieldType::U16le, .plot = true},
        {.name = "divisor", .offset = Block::kDivisor, .type = FieldType::U16le},
        {.name = "ticks", .offset = Block::kTicks, .type = FieldType::U32le},
        {.name = "ramp_bias", .offset = ramp(Record::kBias), .type = FieldType::U16le},
        {.name = "ramp_amplitude", .offset = ramp(Record::kAmplitude), .type = FieldType::U16le},
        {.name = "ramp_up", .offset = ramp(Record::kRampDuration), .type = FieldType::U16le},
        {.name = "ramp_hold", .offset = ramp(Record::kHoldDuration), .type = FieldType::U16le},
        {.name = "ramp_down", .offset = ramp(Record::kOuttroDuration)},
        {.name = "refusals", .offset = Block::kRefusals},
    };
}

} // namespace

// The names appear in error messages and in LayoutText; "?" is reached only by a number that is
// none of the enumerators.
const char *FieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::U8:
        return "u8";
    case FieldType::U16le:
        return "u16le";
    case FieldType::U32le:
        return "u32le";
    case FieldType::I16le:
        return "i16le";
    case FieldType::Bits:
        return "bits";
    }
    return "?";
}

std::size_t FieldTypeSize(FieldType type)
{
    switch (type) {
    case FieldType::U16le:
    case FieldType::I16le:
        return 2;
    case FieldType::U32le:
        return 4;
    case FieldType::U8:
    case FieldType::Bits:
        break;
    }
    return 1;
}

StatusLayout::StatusLayout(std::string name, std::size_t size, std::optional<LayoutByte> layoutByte,
                           std::vector<StatusField> fields)
    : name_(std::move(name)), size_(size), layoutByte_(layoutByte), fields_(std::move(fields))
{
    // The checks work on the members, since the parameters have been moved from. The first problem
    // found throws LayoutError, with the place in the layout at the head of the message.
    CheckName(name_, "name");
    if (size_ == 0 || size_ > kLargestBlock)
        throw LayoutError("size: " + std::to_string(size_) + " is not a block size: one status " +
                          "read takes 1 to " + std::to_string(kLargestBlock) + " bytes");
    const std::string blockSize = "the block's " + std::to_string(size_) + " bytes";
    if (layoutByte_ && layoutByte_->offset >= size_)
        throw LayoutError("layout_byte.offset: byte " + std::to_string(layoutByte_->offset) +
                          " is beyond " + blockSize);
    if (fields_.empty())
        throw LayoutError("fields: the layout names no field");

    // Fields and bits share one set of names, because Find looks a value up by name alone. A bit
    // called "phase" beside a field called "phase" is therefore refused, and the message gives
    // both places.
    std::map<std::string, std::string, std::less<>> named; // a value's name -> its place
    const auto addValue = [&](StatusValue value, const std::string &place) {
        CheckName(value.name, place);
        const auto [seen, added] = named.emplace(value.name, place);
        if (!added)
            throw LayoutError(place + ": " + Quoted(value.name) + " is also the name at " +
                              seen->second);
        // Values are added in field order, and within a bits field by bit number. That position is
        // the index Number, Read and Find work with.
        values_.push_back(std::move(value));
    };
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        StatusField &field = fields_[i];
        const std::string place = FieldPlace(i);
        const std::size_t bytes = FieldTypeSize(field.type);
        if (field.offset > size_ - bytes)
            throw LayoutError(place + ".offset: a " + FieldTypeName(field.type) + " at byte " +
                              std::to_string(field.offset) + " ends beyond " + blockSize);
        if (field.type != FieldType::Bits) {
            if (!field.bits.empty())
                throw LayoutError(place + ".bits: only a field of type bits names bits");
            const Range range = RangeOf(field.type);
            // Sorting serves twice: ChoiceName searches by halves, and equal numbers become
            // neighbours, so comparing with the previous entry finds duplicates.
            std::sort(field.choices.begin(), field.choices.end());
            for (std::size_t k = 0; k < field.choices.size(); ++k) {
                const auto &[number, choice] = field.choices[k];
                const std::string at = place + ".enum." + std::to_string(number);
                // A number the type cannot hold could never match a block, for example 256 for a
                // u8 or -1 for a u16le.
                if (number < range.lowest || number > range.highest)
                    throw LayoutError(at + ": " + std::to_string(number) + " is out of range: a " +
                                      FieldTypeName(field.type) + " holds " +
                                      std::to_string(range.lowest) + " to " +
                                      std::to_string(range.highest));
                if (k > 0 && field.choices[k - 1].first == number)
                    throw LayoutError(at + ": the value is named twice");
                CheckName(choice, at);
            }
            // Remembered so that Decode can check just the fields whose values have names.
            if (!field.choices.empty())
                choiceFields_.push_back(i);
            // A missing field name is caught in here, as addValue passes it to CheckName, which
            // refuses an empty one.
            addValue({.name = field.name,
                      .kind = field.choices.empty() ? StatusValue::Kind::Number
                                                    : StatusValue::Kind::Choice,
                      .field = i,
                      .plot = field.plot},
                     place + ".name");
            continue;
        }
        // From here on the field is of type bits. It adds one value for each bit and none for
        // itself, so its own name would lead nowhere.
        if (!field.name.empty())
            throw LayoutError(place + ".name: a field of type bits names its bits, not itself");
        if (!field.choices.empty())
            throw LayoutError(place + ".enum: a field of type bits has no named values");
        if (field.bits.empty())
            throw LayoutError(place + ".bits: names no bit");
        // Ordering by bit number puts two names for one bit side by side for the test below. Being
        // stable, it keeps their given order, so the message quotes the earlier one as the name
        // already taken.
        std::stable_sort(field.bits.begin(), field.bits.end(),
                         [](const auto &a, const auto &b) { return a.second < b.second; });
        for (std::size_t k = 0; k < field.bits.size(); ++k) {
            const auto &[bitName, bit] = field.bits[k];
            const std::string at = place + ".bits." + bitName;
            if (bit > 7)
                throw LayoutError(at + ": bit " + std::to_string(bit) +
                                  " is not one of a byte's bits, 0 to 7");
            if (k > 0 && field.bits[k - 1].second == bit)
                throw LayoutError(at + ": bit " + std::to_string(bit) + " is also named " +
                                  Quoted(field.bits[k - 1].first));
            addValue({.name = bitName,
                      .kind = StatusValue::Kind::Flag,
                      .field = i,
                      .bit = bit,
                      .plot = field.plot},
                     at);
        }
    }
}

// Delegates to the public constructor, so the built-in layout meets the same checks. The mark is
// set afterwards and is what Block() and StatusHeadings ask for; a layout that merely has the same
// name does not get it.
StatusLayout::StatusLayout(BuiltInTag)
    : StatusLayout("simulated board", c6::StatusBlock::kSize,
                   LayoutByte{c6::StatusBlock::kLayout, c6::StatusBlock::kLayoutVersion},
                   BuiltInFields())
{
    builtIn_ = true;
}

const StatusLayout &StatusLayout::BuiltIn()
{
    // Built on the first call and kept until the program ends, so references to it, and blocks
    // decoded with it, can be held freely.
    static const StatusLayout layout{BuiltInTag{}};
    return layout;
}

std::optional<std::size_t> StatusLayout::Find(std::string_view name) const
{
    // Names are unique within a layout, so the first match is the only one.
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (values_[i].name == name)
            return i;
    return std::nullopt;
}

DecodedStatus StatusLayout::Decode(std::span<const std::uint8_t> bytes) const
{
    return Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

DecodedStatus StatusLayout::Decode(std::vector<std::uint8_t> bytes) const
{
    // The bytes are moved in before any check, so a refused block still carries them. The result
    // also refers to this layout, which must outlive it.
    DecodedStatus status(*this, std::move(bytes));
    const std::vector<std::uint8_t> &b = status.bytes_;
    // The length comes first because the layout byte is read by its offset, which a shorter block
    // might not reach.
    if (b.size() != size_) {
        status.reason_ =
            "it is " + std::to_string(b.size()) + " bytes, not " + std::to_string(size_);
        return status;
    }
    if (layoutByte_ && b[layoutByte_->offset] != layoutByte_->value) {
        status.reason_ = "its layout byte (byte " + std::to_string(layoutByte_->offset) + ") is " +
                         std::to_string(b[layoutByte_->offset]) + ", not " +
                         std::to_string(layoutByte_->value);
        return status;
    }
    // One number without a name refuses the whole block. Read depends on this when it dereferences
    // ChoiceName for a Choice.
    for (const std::size_t i : choiceFields_) {
        const std::int64_t number = FieldNumber(fields_[i], b.data());
        if (ChoiceName(fields_[i], number) == nullptr) {
            status.reason_ = fields_[i].name + " is " + std::to_string(number) +
                             ", a value the layout does " + "not name";
            return status;
        }
    }
    return status;
}

// Neither the index nor the fit of the block is checked here, so callers must have made sure of
// both. Flags share their field's byte and are shifted out of it: in 0x05, bit 2 gives 1 and bit 1
// gives 0.
std::int64_t DecodedStatus::Number(std::size_t value) const
{
    const StatusValue &v = layout_->values()[value];
    const std::int64_t number = FieldNumber(layout_->fields()[v.field], bytes_.data());
    return v.kind == StatusValue::Kind::Flag ? (number >> v.bit) & 1 : number;
}

Reading DecodedStatus::Read(std::size_t value) const
{
    const StatusValue &v = layout_->values()[value];
    const std::int64_t number = Number(value);
    switch (v.kind) {
    case StatusValue::Kind::Flag:
        return number != 0;
    case StatusValue::Kind::Choice:
        // The view points at the name stored in the layout, not at a copy, so it must not be kept
        // longer than the layout.
        return std::string_view(*ChoiceName(layout_->fields()[v.field], number));
    case StatusValue::Kind::Number:
        break;
    }
    return number;
}

std::optional<std::int64_t> DecodedStatus::Number(std::string_view name) const
{
    // A block that does not fit and a name the layout lacks both give nothing; callers that must
    // tell them apart ask Ok() first. A Choice comes back as its number and a Flag as 0 or 1.
    if (!Ok())
        return std::nullopt;
    const std::optional<std::size_t> value = layout_->Find(name);
    if (!value)
        return std::nullopt;
    return Number(*value);
}

std::optional<c6::StatusBlock> DecodedStatus::Block() const
{
    // The fixed indexes below hold for the built-in layout alone; in another layout index 3 could
    // be any value or none.
    if (!Ok() || !layout_->IsBuiltIn())
        return std::nullopt;
    const auto u8 = [this](std::size_t v) { return static_cast<std::uint8_t>(Number(v)); };
    const auto u16 = [this](std::size_t v) { return static_cast<std::uint16_t>(Number(v)); };
    return c6::StatusBlock{
        .channel = u8(kChannel),
        .running = Number(kRunning) != 0,
        .loaded = Number(kLoaded) != 0,
        .phase = static_cast<c6::Phase>(Number(kPhase)),
        .output = u16(kOutput),
        .divisor = u16(kDivisor),
        .ticks = static_cast<std::uint32_t>(Number(kTicks)),
        .ramp = {.Bias = u16(kRampBias),
                 .Amplitude = u16(kRampAmplitude),
                 .RampDuration = u16(kRampUp),
                 .HoldDuration = u16(kRampHold),
                 .OuttroDuration = u8(kRampDown)},
        .refusals = u8(kRefusals),
    };
}

namespace {

// A value by name that fits 0 to `largest`, or nothing.
std::optional<std::int64_t> Within(const DecodedStatus &status, std::string_view name,
                                   std::int64_t largest)
{
    // A layout may use a wider or signed type than the record has. A u32le bias of 70000 gives
    // nothing here, where a plain cast to 16 bits would turn it into 4464; a negative i16le gives
    // nothing either.
    const std::optional<std::int64_t> number = status.Number(name);
    if (!number || *number < 0 || *number > largest)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<c6::RampRecord> DecodedStatus::Ramp() const
{
    constexpr std::int64_t k16 = std::numeric_limits<std::uint16_t>::max();
    constexpr std::int64_t k8 = std::numeric_limits<std::uint8_t>::max();
    // Looks the values up by name, so any layout that names all five can give a ramp, whatever
    // their types or offsets. One that is missing or out of range means no ramp at all, not a
    // partly filled one.
    const auto bias = Within(*this, kRampValueNames[0], k16);
    const auto amplitude = Within(*this, kRampValueNames[1], k16);
    const auto up = Within(*this, kRampValueNames[2], k16);
    const auto hold = Within(*this, kRampValueNames[3], k16);
    const auto down = Within(*this, kRampValueNames[4], k8);
    if (!bias || !amplitude || !up || !hold || !down)
        return std::nullopt;
    return c6::RampRecord::FromFields(
        static_cast<std::int32_t>(*bias), static_cast<std::int32_t>(*amplitude),
        static_cast<std::int32_t>(*up), static_cast<std::int32_t>(*hold),
        static_cast<std::int32_t>(*down));
}

// Zero counts as a value here; a caller that divides by the result must test for it, as
// RateOfDivisor does.
std::optional<std::uint16_t> DecodedStatus::Divisor() const
{
    const auto divisor =
        Within(*this, kDivisorValueName, std::numeric_limits<std::uint16_t>::max());
    if (!divisor)
        return std::nullopt;
    return static_cast<std::uint16_t>(*divisor);
}

// ---- how the front ends show a decoded block -----------------------------------------

namespace {

// Entry i heads texts[i] in StatusCells, so the two lists must change together: the loop there
// runs over the texts and indexes this array.
constexpr const char *kBuiltInHeadings[] = {"state",   "phase", "output",  "ticks",
                                            "divisor", "ramp",  "refusals"};

std::string DivisorText(std::uint16_t divisor)
{
    return std::to_string(divisor) + " (" + TickRateText(divisor) + " Hz)";
}

std::string RampText(const c6::RampRecord &r)
{
    return std::to_string(r.Bias) + " " + std::to_string(r.Amplitude) + " " +
           std::to_string(r.RampDuration) + " " + std::to_string(r.HoldDuration) + " " +
           std::to_string(r.OuttroDuration);
}

std::string ReadingText(const Reading &reading)
{
    if (const auto *number = std::get_if<std::int64_t>(&reading))
        return std::to_string(*number);
    if (const auto *flag = std::get_if<bool>(&reading))
        return *flag ? "yes" : "no";
    return std::string(std::get<std::string_view>(reading));
}

} // namespace

// Expects a block that fits its layout. The built-in layout gets seven composed cells, with the
// ramp's five numbers in one of them and channel and loaded left out. Other layouts get one cell
// per value, in the order StatusHeadings uses, so cells and headings line up as columns.
std::vector<StatusCell> StatusCells(const DecodedStatus &status)
{
    if (const std::optional<c6::StatusBlock> block = status.Block()) {
        const std::string texts[] = {
            block->running ? "running" : "stopped",
            c6::PhaseName(block->phase),
            std::to_string(block->output),
            std::to_string(block->ticks),
            DivisorText(block->divisor),
            RampText(block->ramp),
            std::to_string(block->refusals),
        };
        std::vector<StatusCell> cells;
        // Only the first cell is bare: "running" or "stopped" explains itself without its heading
        // in a line of text.
        for (std::size_t i = 0; i < std::size(texts); ++i)
            cells.push_back({.heading = kBuiltInHeadings[i], .text = texts[i], .bare = i == 0});
        return cells;
    }
    std::vector<StatusCell> cells;
    const std::vector<StatusValue> &values = status.layout().values();
    for (std::size_t i = 0; i < values.size(); ++i)
        cells.push_back({.heading = values[i].name, .text = ReadingText(status.Read(i))});
    return cells;
}

std::vector<std::string> StatusHeadings(const StatusLayout &layout)
{
    if (layout.IsBuiltIn())
        return {std::begin(kBuiltInHeadings), std::end(kBuiltInHeadings)};
    std::vector<std::string> headings;
    for (const StatusValue &value : layout.values())
        headings.push_back(value.name);
    return headings;
}

std::string DecodedLine(std::uint16_t channel, const DecodedStatus &status)
{
    std::string line = "channel " + std::to_string(channel) + ":";
    // The first cell follows the colon after a space and later ones after a comma, as in "channel
    // 0: running, phase ...".
    const char *separator = " ";
    for (const StatusCell &cell : StatusCells(status)) {
        line += separator;
        line += cell.bare ? cell.text : cell.heading + " " + cell.text;
        separator = ", ";
    }
    return line;
}

std::string NotDecodedText(const DecodedStatus &status)
{
    return "does not fit the layout " + Quoted(status.layout().name()) + ": " + status.reason();
}

std::string LayoutText(const StatusLayout &layout)
{
    std::string text = layout.name() + ": " + std::to_string(layout.size()) + " bytes";
    if (const auto &mark = layout.layoutByte())
        text +=
            ", layout byte " + std::to_string(mark->offset) + " = " + std::to_string(mark->value);
    text += '\n';
    for (const StatusField &field : layout.fields()) {
        std::string line = std::to_string(field.offset);
        // Pads the offset to 6 columns and the type to 13, so the names line up: "4" grows to 6,
        // "u16le" brings it to 11, and two more spaces follow. The other operand of max keeps a
        // gap of at least two spaces, and one after the type, when an offset is too long for its
        // column.
        line.resize(std::max<std::size_t>(line.size() + 2, 6), ' ');
        line += FieldTypeName(field.type);
        line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
        if (field.type == FieldType::Bits) {
            const char *separator = "";
            for (const auto &[name, bit] : field.bits) {
                line += separator + name + " (bit " + std::to_string(bit) + ")";
                separator = ", ";
            }
        } else {
            line += field.name;
            const char *separator = ": ";
            for (const auto &[number, name] : field.choices) {
                line += separator + std::to_string(number) + " " + name;
                separator = ", ";
            }
        }
        if (field.plot)
            line += "; plotted";
        text += line + '\n';
    }
    return text;
}

} // namespace dacbench::frontend
