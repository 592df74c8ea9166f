/*
 * Turns one line of SCPI text into requests to the board and one line of answers, while keeping a
 * client's error queue, event bits and status registers. Execute parses the line item by item and
 * hands each command to Run, which reads its parameters through Arguments and reaches the board
 * through Send or Make. Failures travel as a thrown Failed or StoreFailure back to Execute, which
 * queues the error and abandons the rest of the line. Send also keeps the questionable register
 * current, whereas the operation register changes only when SampleOperation reads the channels.
 */
#include "Session.h"

#include "BoardStatus.h"
#include "C6Requests.h"
#include "Input.h"
#include "Operations.h"
#include "SetupBoard.h"
#include "StatusBlock.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace dacbench::scpi {
namespace {

// SCPI bounds an error's description to 255 characters.
constexpr std::size_t kMaxDescription = 255;

// The description as it may be shown and kept: outside text escaped for a
// terminal, and cut, on a character's boundary, to what SCPI allows.
std::string Shown(std::string_view description)
{
    // Escaping comes before the length test because it can lengthen the text, and the limit
    // applies to what is finally shown.
    std::string shown = frontend::Printable(description);
    if (shown.size() > kMaxDescription) {
        // Leaves room for the three dots: 300 plain characters become the first 252 and "...", 255
        // in all.
        std::size_t cut = kMaxDescription - 3;
        // Looks at the first byte to be dropped. If it continues a UTF-8 character, that character
        // began earlier, so the cut moves back until the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown.resize(cut);
        shown += "...";
    }
    return shown;
}

// A command that failed: its error, for the queue.
struct Failed {
    // Thrown from parameter reading and from command handlers, and caught in Execute, so it must
    // not escape past a call made outside Execute.
    Error error;
};

// Turns a refusal by the core into the exception Execute understands. Callers pass an empty name
// where the core's message already names the field, so that it is not named twice.
[[noreturn]] void Refuse(ErrorClass errorClass, std::string_view name, const frontend::Refusal &why)
{
    throw Failed{MakeError(errorClass, frontend::Placed(name, why.message()))};
}

// Only a refusal for range becomes a range error; whatever else the core refuses counts as a wrong
// data type.
ErrorClass ClassOf(const frontend::Refusal &why)
{
    return why.kind() == frontend::RefusalKind::OutOfRange ? ErrorClass::DataOutOfRange
                                                           : ErrorClass::DataType;
}

// What a number parameter takes: MINimum, MAXimum and DEFault stand for
// `min`, `max` and `def`.
struct Limits {
    // Held wider than the result, but Number narrows them to 32 bits unchecked, so each limit
    // given must fit a std::int32_t.
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t def = 0;
};

// The tick's units, and what each multiplies.
struct Unit {
    std::string_view name;
    double hertz;
};
// The factors bring a value to hertz, the unit TickDivisor hands to the core. In SCPI, MHZ is
// megahertz, although M elsewhere means milli.
constexpr Unit kTickUnits[] = {{"HZ", 1}, {"KHZ", 1e3}, {"MHZ", 1e6}};

// The rate the board powers up with: the tick's DEFault.
constexpr std::int64_t kDefaultTickHz = 10'000;

// A command's parameters read by SCPI's rules for numbers (NR1, NR2, NR3,
// #H/#Q/#B, MIN/MAX/DEF, rounded to the nearest integer) and the core's for
// the rest, checked by the core; a refusal names the parameter where the
// core's message does not.
class Arguments {
public:
    // Keeps a reference to the command, so the command must outlive this object; Run builds one on
    // its stack for each call.
    explicit Arguments(const Command &command)
        : command_(command), names_(ParameterNames(command.id))
    {
    }

    // The limits serve MIN, MAX, DEF and the error text; they are not enforced on a typed value.
    // 300 for an 8-bit field comes back as 300, and the caller must check it, as FieldAt, Ramp,
    // TickDivisor and Slot do.
    std::int32_t Number(std::size_t i, const Limits &limits, std::span<const Unit> units = {}) const
    {
        // The index is not checked, here or in names_, so the command must arrive with at least
        // the parameters its case in Run reads.
        const std::string &text = command_.parameters[i].text;
        const std::optional<Numeric> numeric = ReadNumeric(text);
        if (!numeric) {
            try {
                return frontend::ReadNumber(text); // the core's own forms: $1F4, 0x64
            } catch (const frontend::Refusal &why) {
                // Refuse never returns, so below this point `numeric` holds a value.
                Refuse(ClassOf(why), names_[i], why);
            }
        }
        switch (numeric->kind) {
        case Numeric::Kind::Minimum:
            return static_cast<std::int32_t>(limits.min);
        case Numeric::Kind::Maximum:
            return static_cast<std::int32_t>(limits.max);
        case Numeric::Kind::Default:
            return static_cast<std::int32_t>(limits.def);
        case Numeric::Kind::Value:
            break;
        }
        double value = numeric->value;
        if (!numeric->unit.empty()) {
            const auto unit = std::find_if(units.begin(), units.end(), [&](const Unit &u) {
                return SameLetters(u.name, numeric->unit);
            });
            // Tested before the search result, since an empty table also finds nothing and would
            // otherwise be reported as a wrong unit with an empty list of known ones.
            if (units.empty())
                Fail(ErrorClass::SuffixNotAllowed,
                     frontend::Placed(names_[i], "no unit goes here ('" + text + "')"));
            if (unit == units.end()) {
                std::string known;
                for (const Unit &u : units)
                    known += std::string(known.empty() ? "" : ", ") + std::string(u.name);
                Fail(ErrorClass::InvalidSuffix,
                     frontend::Placed(names_[i], "'" + std::string(numeric->unit) +
                                                     "' is not a unit it takes (" + known + ")"));
            }
            // Scaling precedes rounding: 2.5 KHZ gives 2500, while rounding first would make it
            // 3000.
            value *= unit->hertz;
        }
        // Rounded to the nearest integer, halves away from zero, as
        // instruments round.
        const double rounded = std::round(value);
        // Written as a negated comparison so that NaN fails it too. It must stand before the cast,
        // which is undefined for a double that does not fit. The bound is symmetric, so
        // -2147483648 is refused as well.
        if (!(std::fabs(rounded) <= std::numeric_limits<std::int32_t>::max()))
            Fail(ErrorClass::DataOutOfRange,
                 frontend::Placed(names_[i], text + " is out of range: it takes " +
                                                 std::to_string(limits.min) + " to " +
                                                 std::to_string(limits.max)));
        return static_cast<std::int32_t>(rounded);
    }

    /// A request field (request code, value, index, length).
    template <typename Field> Field FieldAt(std::size_t i, std::int64_t def = 0) const
    {
        // MAXimum follows the field's width: 255 for an 8-bit field, 65535 for a 16-bit one. `def`
        // is what DEFault means for this parameter.
        const std::int32_t number =
            Number(i, {.min = 0, .max = std::numeric_limits<Field>::max(), .def = def});
        try {
            // Number lets through whatever fits 32 bits, so the width of the field is enforced
            // here.
            return frontend::CheckField<Field>(number);
        } catch (const frontend::Refusal &why) {
            Refuse(ClassOf(why), names_[i], why);
        }
    }

    /// Bytes: byte text in a string, or a block's bytes as they are.
    std::vector<std::uint8_t> Bytes(std::size_t i) const
    {
        // A block is copied byte for byte, so it may hold zeros or line breaks; other kinds of
        // parameter go through the core's byte syntax.
        const Parameter &parameter = command_.parameters[i];
        if (parameter.kind == Parameter::Kind::Block)
            return {parameter.text.begin(), parameter.text.end()};
        try {
            return frontend::ReadBytes(parameter.text);
        } catch (const frontend::Refusal &why) {
            Refuse(ClassOf(why), names_[i], why);
        }
    }

    /// The channel of DAC<n>, one of the board's: 1 when the suffix is left
    /// out, as SCPI has it.
    std::uint16_t Channel() const
    {
        // The suffix is the channel's own number, counted from 0: DAC0 is channel 0, while plain
        // DAC is channel 1.
        if (!command_.suffix)
            return 1;
        // Digits only (the parser's); leading zeros aside, 19 or more are far
        // past the last channel.
        const std::string_view digits = *command_.suffix;
        // Keeps at least one digit: for "00" the search finds nothing, and the minimum selects the
        // last 0. "007" becomes "7". A suffix that is present must have at least one digit, or
        // size() - 1 wraps.
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
        const std::string_view significant = digits.substr(first);
        // Eighteen digits always fit 64 bits, so std::stoll cannot overflow. A longer number is
        // replaced by the largest value, which the check below then refuses.
        const std::int64_t channel = significant.size() > 18
                                         ? std::numeric_limits<std::int64_t>::max()
                                         : std::stoll(std::string(significant));
        if (channel >= c6::kChannelCount) {
            // For a number too long to convert, `channel` holds only the substitute, so the
            // message quotes the digits the client sent.
            const std::string text =
                significant.size() > 18
                    ? std::string(significant) + " is out of range: it takes " +
                          frontend::RangeText(c6::kChannelCount - 1)
                    : frontend::OutOfRangeText({}, channel, "it", c6::kChannelCount - 1);
            Fail(ErrorClass::SuffixOutOfRange, "channel: " + text);
        }
        return static_cast<std::uint16_t>(channel);
    }

    /// The ramp record of the five parameters; the core names a field out of
    /// its width itself.
    c6::RampRecord Ramp() const
    {
        using Field = c6::RampRecord::Field;
        // Supplies what MIN, MAX and DEF mean for one field. A typed value beyond the field's
        // width passes here and is left to CheckRamp.
        const auto field = [&](std::size_t i, Field f, std::int64_t def) {
            return Number(i, {.min = 0, .max = c6::RampRecord::MaxOf(f), .def = def});
        };
        // Parameter order is bias, amplitude, up, hold, down, the same order in which ReadBack
        // answers the ramp query. Braced initialisers run left to right, so the first bad
        // parameter is the one reported.
        const frontend::RampFields fields{
            .bias = field(0, Field::Bias, c6::kDefaultRamp.Bias),
            .amplitude = field(1, Field::Amplitude, c6::kDefaultRamp.Amplitude),
            .up = field(2, Field::RampDuration, c6::kDefaultRamp.RampDuration),
            .hold = field(3, Field::HoldDuration, c6::kDefaultRamp.HoldDuration),
            .down = field(4, Field::OuttroDuration, c6::kDefaultRamp.OuttroDuration)};
        try {
            return frontend::CheckRamp(fields);
        } catch (const frontend::Refusal &why) {
            Refuse(ClassOf(why), {}, why);
        }
    }

    /// The tick divisor for the rate (in Hz, kHz or MHz); the core names the
    /// rate itself.
    std::uint16_t TickDivisor() const
    {
        // Only this parameter accepts units. The result is whole hertz, so a fraction is rounded
        // away before the core derives the divisor.
        const std::int32_t hz =
            Number(0, {.min = c6::kMinTickRateHz, .max = c6::kMaxTickRateHz, .def = kDefaultTickHz},
                   kTickUnits);
        try {
            return frontend::CheckTickRate(hz);
        } catch (const frontend::Refusal &why) {
            Refuse(ClassOf(why), {}, why);
        }
    }

    /// *SAV and *RCL's slot, 0 to kLastSlot.
    int Slot() const
    {
        const std::int32_t slot = Number(0, {.min = 0, .max = kLastSlot, .def = 0});
        // Number does not hold a typed value to its limits, so without this test -1 or kLastSlot +
        // 1 would reach SlotName.
        if (slot < 0 || slot > kLastSlot)
            Fail(ErrorClass::DataOutOfRange,
                 frontend::Placed(names_[0], frontend::OutOfRangeText({}, slot, "it", kLastSlot)));
        return slot;
    }

    /// A kept setup's name: a quoted string of a name's characters (never a
    /// path).
    std::string SetupName(std::size_t i) const
    {
        const Parameter &parameter = command_.parameters[i];
        // The kind is tested first so that an unquoted word gets a message showing the quoted
        // form, and not a complaint about its characters.
        if (parameter.kind != Parameter::Kind::String)
            Fail(ErrorClass::FileNameError,
                 frontend::Placed(names_[i], "a quoted name goes here (\"bench-1\")"));
        if (const std::optional<std::string> fault = SetupNameFault(parameter.text))
            Fail(ErrorClass::FileNameError, frontend::Placed(names_[i], *fault));
        return parameter.text;
    }

private:
    // For errors found here and not by the core: the detail is used as given, so callers add the
    // parameter's name with Placed.
    [[noreturn]] static void Fail(ErrorClass errorClass, const std::string &detail)
    {
        throw Failed{MakeError(errorClass, detail)};
    }

    const Command &command_;
    std::span<const char *const> names_;
};

// A field of *IDN?'s answer: shown safe, without the separators of the answer.
std::string IdentityField(std::string_view text)
{
    std::string field;
    // A comma separates the four fields and a semicolon separates the answers on a line, so either
    // one inside a field would shift what the client parses. "a,b" is sent as a\x2Cb.
    for (char c : frontend::Printable(text)) {
        if (c == ',')
            field += "\\x2C";
        else if (c == ';')
            field += "\\x3B";
        else
            field += c;
    }
    return field;
}

// A rate as NR3, in the shortest digits that read back as it: 1E+04,
// 3.0007501875468865E+03.
std::string Nr3(double value)
{
    // The shortest scientific form of a double takes at most 24 characters, so 32 are enough; if
    // the conversion did fail, the result would be empty. Unlike stream output, to_chars ignores
    // the locale.
    std::array<char, 32> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    std::string nr3(text.data(), error == std::errc() ? end : text.data());
    std::replace(nr3.begin(), nr3.end(), 'e', 'E');
    return nr3;
}

// A phase as DAC<n>:PHASe? answers it, by its name in the layout (or, for a
// layout that gives it as a plain number, by the board's numbering).
std::optional<std::string_view> PhaseWord(const frontend::Reading &reading)
{
    // The order matters: a numeric phase is used as an index, so 2 answers HOLD. Entries must stay
    // in the board's numbering.
    static constexpr struct {
        std::string_view name, word;
    } kPhases[] = {{"stopped", "STOP"}, {"up", "UP"}, {"hold", "HOLD"}, {"down", "DOWN"}};
    // Both ends are tested before indexing. A number outside the table gives nothing, which
    // ReadBack reports as corrupt data.
    if (const auto *number = std::get_if<std::int64_t>(&reading))
        return *number >= 0 && *number < static_cast<std::int64_t>(std::size(kPhases))
                   ? std::optional(kPhases[*number].word)
                   : std::nullopt;
    if (const auto *name = std::get_if<std::string_view>(&reading))
        for (const auto &phase : kPhases)
            if (SameLetters(*name, phase.name))
                return phase.word;
    return std::nullopt;
}

// The value each read-back query answers with.
const char *ValueName(CommandId id)
{
    // The name is looked up in the status layout. The default serves the tick and divisor queries,
    // which both start from the divisor; the ramp query needs several values and never comes here.
    switch (id) {
    case CommandId::State:
        return "running";
    case CommandId::Phase:
        return "phase";
    case CommandId::Level:
        return "output";
    case CommandId::Ticks:
        return "ticks";
    default:
        return frontend::kDivisorValueName;
    }
}

} // namespace

// A full queue loses the new error and its newest entry too, which is replaced by the overflow
// error; the older ones stay. Further errors change nothing until Pop makes room.
void ErrorQueue::Push(Error error)
{
    error.description = Shown(error.description);
    if (errors_.size() < kCapacity) {
        errors_.push_back(std::move(error));
        return;
    }
    const Error overflow = MakeError(ErrorClass::QueueOverflow);
    if (errors_.back() != overflow)
        errors_.back() = overflow;
}

Error ErrorQueue::Pop()
{
    // An empty queue still gives an error object with code 0, so the error queries have an answer
    // to send.
    if (errors_.empty())
        return {0, "No error"};
    Error oldest = std::move(errors_.front());
    errors_.pop_front();
    return oldest;
}

// Gives the code, a comma and the quoted description: code 5 with the text say "hi" becomes 5,"say
// ""hi""". Shown is applied here as well because Execute formats errors for the log before they
// reach the queue.
std::string FormatError(const Error &error)
{
    std::string text = std::to_string(error.code) + ",\"";
    // Quotes are doubled after the cut, so the limit counts the characters of the description and
    // not the added quotes.
    for (char c : Shown(error.description)) {
        text += c;
        if (c == '"')
            text += '"'; // a quote inside a string is doubled
    }
    return text + '"';
}

// Maps an error code to its bit in the event status register by its hundred: -100 to -199 command,
// -200 to -299 execution, -300 to -399 device, -400 to -499 query. The wide parameter keeps a
// 32-bit board status with its top bit set positive. Zero and codes below -499 set no bit.
std::uint8_t EventBit(std::int64_t code)
{
    if (code > 0)
        return event::kDeviceError; // the board's status
    if (code <= -100 && code > -200)
        return event::kCommandError;
    if (code <= -200 && code > -300)
        return event::kExecutionError;
    if (code <= -300 && code > -400)
        return event::kDeviceError;
    if (code <= -400 && code > -500)
        return event::kQueryError;
    return 0;
}

// Only a bit going from 0 to 1 is latched as an event. From condition 1 to condition 3, bit 1 is
// latched; going back to 1 latches nothing and leaves the earlier event in place until it is read
// or cleared.
void RegisterGroup::SetCondition(std::uint16_t condition)
{
    condition &= kBits;
    event_ |= condition & static_cast<std::uint16_t>(~condition_);
    condition_ = condition;
}

// Changes the given bits and carries the others over, so setting a bit that is already set raises
// no new event.
void RegisterGroup::SetConditionBits(std::uint16_t bits, bool on)
{
    SetCondition(on ? condition_ | bits : condition_ & static_cast<std::uint16_t>(~bits));
}

// Reading consumes the events. A condition that is still set does not latch again until it has
// dropped and risen.
std::uint16_t RegisterGroup::TakeEvent()
{
    const std::uint16_t event = event_;
    event_ = 0;
    return event;
}

// Answers of one line are joined by semicolons and ended by one line break: two queries answering
// 0 and 1 give "0;1". A line without answers returns an empty string, so nothing is owed to the
// client.
std::string Session::Execute(std::string_view line, const CommandLog &log)
{
    std::string answers;
    // Cleared for each line because StatusByte reads it to tell whether an earlier query of this
    // same line has already produced an answer.
    answered_ = false;
    LineParser parser(line);
    while (const std::optional<LineParser::Item> item = parser.Next()) {
        std::optional<std::string> answer;
        std::optional<Error> error;
        if (const auto *command = std::get_if<Command>(&item->what)) {
            try {
                answer = Run(*command);
            } catch (const Failed &failed) {
                error = failed.error;
            } catch (const StoreFailure &failed) {
                error = failed.error;
            }
        } else {
            error = std::get<Error>(item->what);
        }
        // The log call comes first because the error is moved into the queue. Then the rest of the
        // line is skipped, but the answers gathered so far are still returned.
        if (error) {
            if (log)
                log(item->text, FormatError(*error));
            Push(std::move(*error));
            break;
        }
        if (log)
            log(item->text, answer ? *answer : "ok");
        // Tests for the presence of an answer, not its length: an empty answer still takes its
        // place between the semicolons and earns the line break.
        if (answer) {
            if (answered_)
                answers += ';';
            answers += *answer;
            answered_ = true;
        }
    }
    if (answered_)
        answers += '\n';
    return answers;
}

// Records a line that was too long to keep. None of its commands run; the client learns of it only
// through its error queue and event bits.
void Session::Dropped(std::size_t bytes)
{
    Push(MakeError(ErrorClass::TooMuchData,
                   "a line of " + std::to_string(bytes) + " bytes, over the " +
                       std::to_string(kMaxLineBytes) + " a line may hold, was dropped"));
}

// Sets the event bits along with the queue entry, so errors should be added through here and not
// directly to errors_.
void Session::Push(Error error)
{
    eventStatus_ |= EventBit(error.code);
    // The count must be read before the push, since afterwards a queue that just became full looks
    // like one that overflowed. On overflow both bits are set, that of the lost error and that of
    // the overflow.
    if (errors_.Count() >= ErrorQueue::kCapacity)
        eventStatus_ |= EventBit(static_cast<int>(ErrorClass::QueueOverflow));
    errors_.Push(std::move(error));
}

// Returns the board's status instead of throwing, for callers that go on after a failure. The
// questionable conditions follow the latest request: a stall marks the channel as refused, any
// other failure marks the board as not answering, and a success clears both marks.
std::uint32_t Session::Send(const c6::Request &request, std::vector<std::uint8_t> *received)
{
    const std::uint32_t status = c6::Send(request, received);
    const std::optional<std::uint16_t> channel = frontend::ChannelOf(request);
    // A raw request can name a channel the board does not have; shifting by that number would
    // disturb unrelated bits. Requests without a channel leave the refused bits as they were.
    if (channel && *channel < c6::kChannelCount)
        questionable_.SetConditionBits(static_cast<std::uint16_t>(kQuestionableRefused << *channel),
                                       status == c6::status::kStall);
    questionable_.SetConditionBits(kQuestionableNoAnswer,
                                   status != 0 && status != c6::status::kStall);
    return status;
}

// Send for callers that need success: a nonzero status is thrown with the status itself as the
// positive error code.
void Session::Make(const c6::Request &request, std::vector<std::uint8_t> *received)
{
    const std::uint32_t status = Send(request, received);
    if (status != 0)
        throw Failed{Error{status, frontend::FailureText(request, status)}};
}

// Costs one board read per channel. Failures are queued and not thrown, so the query that asked
// still gets its answer.
void Session::SampleOperation()
{
    // Starts from the last known condition, so a channel that cannot be read keeps its old bit and
    // raises no false event.
    std::uint16_t condition = operation_.Condition();
    for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
        const auto bit = static_cast<std::uint16_t>(kOperationRunning << channel);
        std::vector<std::uint8_t> received;
        const c6::Request request = frontend::StatusRequest(layout_, channel);
        const std::uint32_t status = Send(request, &received);
        if (status != 0) {
            Push(Error{status, frontend::FailureText(request, status)});
            continue;
        }
        // A block that does not fit the layout, or a layout without the
        // value: whether it runs is not known.
        if (const auto running = layout_.Decode(std::move(received)).Number("running"))
            condition =
                *running != 0 ? condition | bit : condition & static_cast<std::uint16_t>(~bit);
    }
    // Stored once after the loop, so all channels' changes are latched together.
    operation_.SetCondition(condition);
}

// Finds a value's position in the layout, or throws. ReadBack calls it before reading, so a layout
// without the value fails without a request to the board.
std::size_t Session::NeedValue(std::string_view name) const
{
    const std::optional<std::size_t> value = layout_.Find(name);
    if (!value)
        throw Failed{MakeError(ErrorClass::DataCorrupt, "the status layout \"" + layout_.name() +
                                                            "\" has no value " +
                                                            std::string(name))};
    return *value;
}

// Unlike SampleOperation and KeepSetup, which accept a block that decodes only in part, this
// insists on a complete decode, so its callers can read any value of the layout from the result.
frontend::DecodedStatus Session::ReadBlock(std::uint16_t channel)
{
    std::vector<std::uint8_t> received;
    Make(frontend::StatusRequest(layout_, channel), &received);
    frontend::DecodedStatus block = layout_.Decode(std::move(received));
    if (!block.Ok())
        throw Failed{MakeError(ErrorClass::DataCorrupt, "the status block of channel " +
                                                            std::to_string(channel) + " " +
                                                            frontend::NotDecodedText(block))};
    return block;
}

std::optional<std::string> Session::ReadBack(CommandId id, std::uint16_t channel)
{
    if (id == CommandId::RampQuery) {
        // Run for its exception only: it names the first ramp value the layout lacks, before the
        // board is read.
        for (const char *name : frontend::kRampValueNames)
            NeedValue(name);
        // The block may decode and still give no ramp, when a value is too large for its field in
        // the record.
        const std::optional<c6::RampRecord> ramp = ReadBlock(channel).Ramp();
        if (!ramp)
            throw Failed{MakeError(ErrorClass::DataCorrupt,
                                   "the ramp of channel " + std::to_string(channel) +
                                       " does not fit a ramp record's fields")};
        return std::to_string(ramp->Bias) + "," + std::to_string(ramp->Amplitude) + "," +
               std::to_string(ramp->RampDuration) + "," + std::to_string(ramp->HoldDuration) + "," +
               std::to_string(ramp->OuttroDuration);
    }
    const std::size_t value = NeedValue(ValueName(id));
    const frontend::DecodedStatus block = ReadBlock(channel);
    switch (id) {
    case CommandId::TickQuery:
    // Both queries share the check of the divisor; one answers it as it is, the other converts it
    // to a rate in hertz.
    case CommandId::Divisor: {
        const std::optional<std::uint16_t> divisor = block.Divisor();
        if (!divisor)
            throw Failed{MakeError(ErrorClass::DataCorrupt,
                                   "the divisor " + std::to_string(block.Number(value)) +
                                       " is not one the board takes (0 to 65535)")};
        return id == CommandId::Divisor ? std::to_string(*divisor) : Nr3(c6::TickRateHz(*divisor));
    }
    case CommandId::State:
        // Any nonzero value counts as running, so the answer is 1 even if the layout's field holds
        // something larger.
        return block.Number(value) != 0 ? "1" : "0";
    case CommandId::Phase: {
        const frontend::Reading reading = block.Read(value);
        if (const std::optional<std::string_view> word = PhaseWord(reading))
            return std::string(*word);
        // The reading is either a name or a number; the message quotes whichever the block gave.
        const auto *name = std::get_if<std::string_view>(&reading);
        throw Failed{MakeError(
            ErrorClass::DataCorrupt,
            "phase " +
                (name ? "\"" + std::string(*name) + "\"" : std::to_string(block.Number(value))) +
                " is none of stopped, up, hold and down")};
    }
    default:
        return std::to_string(block.Number(value));
    }
}

std::uint8_t Session::StatusByte()
{
    // Must come before the bits are gathered: sampling can queue errors and change the
    // questionable register, and both feed the summary below.
    if (operation_.Enable() != 0)
        SampleOperation(); // the summary may change; no board read when nobody asked for it
    std::uint8_t bits = 0;
    if (errors_.Count() > 0)
        bits |= stb::kErrorQueue;
    if (questionable_.Summary())
        bits |= stb::kQuestionable;
    // Set only when a query earlier on the same line has answered; the status query's own answer
    // does not count.
    if (answered_)
        bits |= stb::kMessageAvailable;
    if ((eventStatus_ & eventEnable_) != 0)
        bits |= stb::kEventSummary;
    if (operation_.Summary())
        bits |= stb::kOperation;
    // Computed last because it summarises the bits above. With only the error queue bit enabled,
    // one queued error sets both that bit and the service request.
    if ((bits & serviceEnable_) != 0)
        bits |= stb::kServiceRequest;
    return bits;
}

std::string Session::SelfTest()
{
    // 0 when each channel's status reads; else bit n for each channel n that
    // does not, each with its error in the queue.
    unsigned failed = 0;
    // Only the request's status is judged, not whether the block decodes. If channel 1 alone
    // fails, the answer is 2; if 0 and 1 fail, it is 3. The command itself succeeds, so the rest
    // of the line still runs.
    for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
        const c6::Request request = frontend::StatusRequest(layout_, channel);
        std::vector<std::uint8_t> received;
        const std::uint32_t status = Send(request, &received);
        if (status != 0) {
            failed |= 1u << channel;
            Push(MakeError(ErrorClass::SelfTestFailed, frontend::FailureText(request, status)));
        }
    }
    return std::to_string(failed);
}

// Reads every channel before writing, so a failed read throws while the stored setup is still
// untouched.
void Session::KeepSetup(const std::string &name)
{
    std::vector<frontend::DecodedStatus> blocks;
    for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
        std::vector<std::uint8_t> received;
        Make(frontend::StatusRequest(layout_, channel), &received);
        blocks.push_back(layout_.Decode(std::move(received)));
    }
    const frontend::Captured captured = frontend::CaptureOf(blocks);
    // The setup is written even when some values could not be read. The errors queued below then
    // tell what is missing, so an error from this command does not mean that nothing was stored.
    store_.Write(name, captured.setup);
    std::optional<Error> last;
    // Holds back one error so that the last can be thrown, which makes Execute stop the line. With
    // three unread values, two are pushed and the third is thrown, and the queue keeps their
    // order.
    for (const std::string &line : captured.UnreadOf()) {
        if (last)
            Push(std::move(*last));
        last = MakeError(ErrorClass::DataCorrupt, line + "; left out of \"" + name + "\"");
    }
    if (last)
        throw Failed{std::move(*last)};
}

// The setup is read and all its steps are built before the first request goes out. After that
// there is no rollback: if a step fails, the steps before it stay in effect.
void Session::RecallSetup(const std::string &name)
{
    const std::vector<frontend::SetupStep> steps = frontend::SetupSteps(store_.Read(name));
    frontend::Applied applied;
    for (const frontend::SetupStep &step : steps) {
        applied.status = Send(step.request, nullptr);
        if (applied.status != 0)
            throw Failed{Error{applied.status,
                               "\"" + name + "\": " + frontend::ApplyFailureText(steps, applied)}};
        // Counts successes only, so on a failure it is also the index of the failing step: after
        // two good steps it is 2, and steps[2] is the one that failed.
        ++applied.sent;
    }
}

// Returns the answer of a query, or nothing for a command that has none; failure is thrown. Board
// requests are sent before it returns, so commands take effect in the order of the line.
std::optional<std::string> Session::Run(const Command &command)
{
    const Arguments arguments(command);
    switch (command.id) {
    case CommandId::Identify: {
        // The serial source is optional and is asked anew for each query. An empty result is
        // answered as 0, the standard's mark for a field that is not available.
        const std::string serial = identity_.serial ? identity_.serial() : std::string();
        return "dacbench," + IdentityField(identity_.board) + "," +
               IdentityField(serial.empty() ? "0" : serial) + "," +
               IdentityField(identity_.version);
    }
    case CommandId::Reset: {
        // Every channel is asked to stop, whatever the others answer.
        std::optional<Failed> last;
        for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
            try {
                Make(c6::Request::StopDac(channel));
            } catch (Failed &failed) {
                // The previous failure is queued only when another follows, so the errors keep
                // channel order and the last one is thrown. The enables, events and older errors
                // of this client are left alone.
                if (last)
                    Push(std::move(last->error));
                last = std::move(failed);
            }
        }
        if (last)
            throw *last;
        return std::nullopt;
    }
    case CommandId::ClearStatus:
        // Clears errors and events but not the enable masks, so the client's choice of what to be
        // told about survives.
        errors_.Clear();
        eventStatus_ = 0;
        operation_.ClearEvent();
        questionable_.ClearEvent();
        return std::nullopt;
    case CommandId::EventStatusEnable:
        // A refused parameter throws before the assignment, so the old mask stays in force.
        eventEnable_ = arguments.FieldAt<std::uint8_t>(0);
        return std::nullopt;
    case CommandId::EventStatusEnableQuery:
        return std::to_string(eventEnable_);
    case CommandId::EventStatusRegister: {
        // Copied before clearing: reading this register empties it, and a second read answers 0
        // unless something new has happened.
        const std::uint8_t bits = eventStatus_;
        eventStatus_ = 0;
        return std::to_string(bits);
    }
    case CommandId::ServiceRequestEnable:
        // Bit 6 is the request itself: it enables nothing.
        serviceEnable_ = arguments.FieldAt<std::uint8_t>(0) & ~stb::kServiceRequest;
        return std::nullopt;
    case CommandId::ServiceRequestEnableQuery:
        return std::to_string(serviceEnable_);
    case CommandId::StatusByte:
        return std::to_string(StatusByte());
    case CommandId::OperationComplete:
        // Every command is done before the next is read.
        eventStatus_ |= event::kOperationComplete;
        return std::nullopt;
    case CommandId::OperationCompleteQuery:
        // Can answer at once, since the requests of earlier commands have already returned by the
        // time this one runs.
        return "1";
    case CommandId::Wait:
        return std::nullopt;
    case CommandId::SelfTest:
        return SelfTest();
    case CommandId::Version:
        return "1999.0";
    case CommandId::NextError:
        return FormatError(errors_.Pop());
    case CommandId::AllErrors: {
        // The first Pop is unconditional, so an empty queue answers with the "No error" entry; the
        // others follow, separated by commas, until the queue is empty.
        std::string all = FormatError(errors_.Pop());
        while (errors_.Count() > 0)
            all += "," + FormatError(errors_.Pop());
        return all;
    }
    case CommandId::ErrorCount:
        return std::to_string(errors_.Count());
    case CommandId::OperationEvent:
        // Sampling first lets a channel that has started since the last read appear in this
        // answer.
        SampleOperation();
        return std::to_string(operation_.TakeEvent());
    case CommandId::OperationCondition:
        SampleOperation();
        return std::to_string(operation_.Condition());
    case CommandId::OperationEnable:
        operation_.SetEnable(arguments.FieldAt<std::uint16_t>(0));
        return std::nullopt;
    case CommandId::OperationEnableQuery:
        return std::to_string(operation_.Enable());
    case CommandId::QuestionableEvent:
        // No sampling here: this register reflects the requests already sent, so asking for it
        // does not touch the board.
        return std::to_string(questionable_.TakeEvent());
    case CommandId::QuestionableCondition:
        return std::to_string(questionable_.Condition());
    case CommandId::QuestionableEnable:
        questionable_.SetEnable(arguments.FieldAt<std::uint16_t>(0));
        return std::nullopt;
    case CommandId::QuestionableEnableQuery:
        return std::to_string(questionable_.Enable());
    case CommandId::StatusPreset:
        // Only these two enable masks are reset; events, conditions and the masks of the event
        // status and service request stay.
        operation_.SetEnable(0);
        questionable_.SetEnable(0);
        return std::nullopt;
    case CommandId::Status: {
        std::vector<std::uint8_t> received;
        // Sends the bytes undecoded, so this query works even when the block does not fit the
        // layout.
        Make(frontend::StatusRequest(layout_, arguments.Channel()), &received);
        return frontend::ByteLine(received);
    }
    case CommandId::State:
    case CommandId::Phase:
    case CommandId::Level:
    case CommandId::Ticks:
    case CommandId::RampQuery:
        return ReadBack(command.id, arguments.Channel());
    case CommandId::TickQuery:
    case CommandId::Divisor:
        // One divisor for every channel: channel 0's block tells it.
        return ReadBack(command.id, 0);
    case CommandId::LoadRamp:
    case CommandId::OutputRamp: {
        // Channel and ramp are both checked before the request is made, so a bad parameter never
        // reaches the board; a bad channel is reported ahead of a bad ramp field.
        const std::uint16_t channel = arguments.Channel();
        const c6::RampRecord::Bytes record = arguments.Ramp().Encode();
        Make(c6::Request::Ramp(command.id == CommandId::LoadRamp ? c6::RampAction::Load
                                                                 : c6::RampAction::Output,
                               channel, record));
        return std::nullopt;
    }
    case CommandId::Start:
        Make(c6::Request::StartDac(arguments.Channel()));
        return std::nullopt;
    case CommandId::Stop:
        Make(c6::Request::StopDac(arguments.Channel()));
        return std::nullopt;
    case CommandId::Tick:
        Make(c6::Request::SetGlobalTick(arguments.TickDivisor()));
        return std::nullopt;
    case CommandId::RawWrite: {
        // Separate variables fix the order in which parameters are read, and so which error is
        // reported first; the order among function arguments is not fixed by the language. DEFault
        // for the code is kRequestCode.
        const auto request = arguments.FieldAt<std::uint8_t>(0, c6::kRequestCode);
        const auto value = arguments.FieldAt<std::uint16_t>(1);
        const auto index = arguments.FieldAt<std::uint16_t>(2);
        Make(c6::Request::VendorWrite(request, value, index, arguments.Bytes(3)));
        return std::nullopt;
    }
    case CommandId::RawRead: {
        const auto request = arguments.FieldAt<std::uint8_t>(0, c6::kRequestCode);
        const auto value = arguments.FieldAt<std::uint16_t>(1);
        const auto index = arguments.FieldAt<std::uint16_t>(2);
        // DEFault asks for the length of a whole status block.
        const auto length = arguments.FieldAt<std::uint16_t>(3, c6::kStatusBlockSize);
        std::vector<std::uint8_t> received;
        Make(c6::Request::VendorRead(request, value, index, length), &received);
        return frontend::ByteLine(received);
    }
    case CommandId::SaveSetup:
        // A numbered slot becomes a name in the same store that the named setups use, so both
        // kinds share the code that saves and recalls.
        KeepSetup(SlotName(arguments.Slot()));
        return std::nullopt;
    case CommandId::RecallSetup:
        RecallSetup(SlotName(arguments.Slot()));
        return std::nullopt;
    case CommandId::StoreState:
        KeepSetup(arguments.SetupName(0));
        return std::nullopt;
    case CommandId::LoadState:
        RecallSetup(arguments.SetupName(0));
        return std::nullopt;
    case CommandId::Catalog:
        return store_.Catalog();
    }
    // Reached only by an id without a case above. The switch has no default, so compilers can warn
    // when a new command is not handled.
    return std::nullopt;
}

} // namespace dacbench::scpi
