/*
 * Turns received bytes into instrument commands: LineEnds finds where a line stops, LineParser
 * walks the commands in it, and ReadNumeric converts the text of a numeric parameter when asked.
 * Each command goes through a CommandReader, which takes the header, looks it up in the static
 * tables and then takes the parameters that row calls for. The reader works on references to
 * LineParser's position and header path, so one command leaves both ready for the next. Errors
 * inside travel as a thrown Stopped, which LineParser catches, hands out as an item and ends the
 * line with.
 */
#include "Parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace dacbench::scpi {
namespace {

using Kind = Parameter::Kind;

// ---- The command set ------------------------------------------------------------
// A header pattern: elements joined by ':', a long form whose capitals are
// the short form, [ ] around an element that may be left out, # after one
// that takes a numeric suffix (the channel).

struct ParameterRow {
    // Shown in error texts and handed out by ParameterNames as a bare pointer, so it must live as
    // long as the program, as a literal does.
    const char *name;
    Kind kind;
    /// Taken in any form, for the session to refuse all but `kind` in its
    /// own words (a setup's name unquoted is a file name error).
    bool anyForm = false;
};

// Parameters are matched to these rows by position alone and none may be left out, so the order is
// part of the command's syntax. Loading and outputting a ramp share the list.
constexpr ParameterRow kRampParameters[] = {{"bias", Kind::Number},
                                            {"amplitude", Kind::Number},
                                            {"up", Kind::Number},
                                            {"hold", Kind::Number},
                                            {"down", Kind::Number}};
constexpr ParameterRow kTickParameters[] = {{"hz", Kind::Number}};
// `data` is declared a string, but TakeParameters accepts block data for it as well.
constexpr ParameterRow kRawWriteParameters[] = {{"request", Kind::Number},
                                                {"value", Kind::Number},
                                                {"index", Kind::Number},
                                                {"data", Kind::String}};
constexpr ParameterRow kRawReadParameters[] = {{"request", Kind::Number},
                                               {"value", Kind::Number},
                                               {"index", Kind::Number},
                                               {"length", Kind::Number}};

constexpr ParameterRow kMaskParameters[] = {{"mask", Kind::Number}};
constexpr ParameterRow kSlotParameters[] = {{"slot", Kind::Number}};
// With anyForm set, MMEM:STOR:STAT setup1 gets through the parser as a Number parameter whose text
// is "setup1".
constexpr ParameterRow kNameParameters[] = {{"name", Kind::String, true}};

// A command: its header pattern, whether it is the query of that header, and
// the parameters it takes.
struct CommandRow {
    // Written without '?': the query of a header is a row of its own with the same pattern, told
    // apart by `query`.
    std::string_view pattern;
    bool query;
    CommandId id;
    std::span<const ParameterRow> parameters = {};
};

// What every instrument answers: the IEEE 488.2 common commands and the
// commands SCPI requires.
constexpr CommandRow kRequiredCommands[] = {
    {"*IDN", true, CommandId::Identify},
    {"*RST", false, CommandId::Reset},
    {"*CLS", false, CommandId::ClearStatus},
    {"*ESE", false, CommandId::EventStatusEnable, kMaskParameters},
    {"*ESE", true, CommandId::EventStatusEnableQuery},
    {"*ESR", true, CommandId::EventStatusRegister},
    {"*SRE", false, CommandId::ServiceRequestEnable, kMaskParameters},
    {"*SRE", true, CommandId::ServiceRequestEnableQuery},
    {"*STB", true, CommandId::StatusByte},
    {"*OPC", false, CommandId::OperationComplete},
    {"*OPC", true, CommandId::OperationCompleteQuery},
    {"*WAI", false, CommandId::Wait},
    {"*TST", true, CommandId::SelfTest},
    {"*SAV", false, CommandId::SaveSetup, kSlotParameters},
    {"*RCL", false, CommandId::RecallSetup, kSlotParameters},
    {"SYSTem:VERSion", true, CommandId::Version},
    {"SYSTem:ERRor[:NEXT]", true, CommandId::NextError},
    {"SYSTem:ERRor:ALL", true, CommandId::AllErrors},
    {"SYSTem:ERRor:COUNt", true, CommandId::ErrorCount},
    {"STATus:OPERation[:EVENt]", true, CommandId::OperationEvent},
    {"STATus:OPERation:CONDition", true, CommandId::OperationCondition},
    {"STATus:OPERation:ENABle", false, CommandId::OperationEnable, kMaskParameters},
    {"STATus:OPERation:ENABle", true, CommandId::OperationEnableQuery},
    {"STATus:QUEStionable[:EVENt]", true, CommandId::QuestionableEvent},
    {"STATus:QUEStionable:CONDition", true, CommandId::QuestionableCondition},
    {"STATus:QUEStionable:ENABle", false, CommandId::QuestionableEnable, kMaskParameters},
    {"STATus:QUEStionable:ENABle", true, CommandId::QuestionableEnableQuery},
    {"STATus:PRESet", false, CommandId::StatusPreset},
};

// The board's own. STATe comes before STATus: their short form, STAT, is
// STATe's (STATus only spelled out).
constexpr CommandRow kDeviceCommands[] = {
    {"DAC#:STATe", true, CommandId::State},
    {"DAC#:STATus", true, CommandId::Status},
    {"DAC#:PHASe", true, CommandId::Phase},
    {"DAC#:LEVel", true, CommandId::Level},
    {"DAC#:TICKs", true, CommandId::Ticks},
    {"DAC#:RAMP[:LOAD]", false, CommandId::LoadRamp, kRampParameters},
    {"DAC#:RAMP[:LOAD]", true, CommandId::RampQuery},
    {"DAC#:RAMP:OUTPut", false, CommandId::OutputRamp, kRampParameters},
    {"DAC#:STARt", false, CommandId::Start},
    {"DAC#:STOP", false, CommandId::Stop},
    {"TICK[:FREQuency]", false, CommandId::Tick, kTickParameters},
    {"TICK[:FREQuency]", true, CommandId::TickQuery},
    {"TICK:DIVisor", true, CommandId::Divisor},
    {"RAW:WRITe", false, CommandId::RawWrite, kRawWriteParameters},
    {"RAW:READ", true, CommandId::RawRead, kRawReadParameters},
    {"MMEMory:STORe:STATe", false, CommandId::StoreState, kNameParameters},
    {"MMEMory:LOAD:STATe", false, CommandId::LoadState, kNameParameters},
    {"MMEMory:CATalog", true, CommandId::Catalog},
};

// Both, the required first.
const std::vector<CommandRow> &Commands()
{
    // Built at first use and constant from then on. Row order is search order, and Patterns()
    // relies on the same indexes.
    static const std::vector<CommandRow> commands = [] {
        std::vector<CommandRow> all(std::begin(kRequiredCommands), std::end(kRequiredCommands));
        all.insert(all.end(), std::begin(kDeviceCommands), std::end(kDeviceCommands));
        return all;
    }();
    return commands;
}

// One element of a header pattern; the views point into the tables' string literals.
struct PatternElement {
    std::string_view longForm;
    std::string_view shortForm;
    bool optional = false;
    bool suffix = false;
};

std::vector<PatternElement> PatternElements(std::string_view pattern)
{
    std::vector<PatternElement> elements;
    while (!pattern.empty()) {
        PatternElement e;
        if (pattern.front() == '[') {
            e.optional = true;
            // Two characters go at once, so an optional element must be written with its colon
            // inside the bracket, as in "SYSTem:ERRor[:NEXT]".
            pattern.remove_prefix(2); // "[:"
        }
        const std::size_t end = pattern.find_first_of(":[]#");
        e.longForm = pattern.substr(0, end);
        // The short form stops at the first small letter: "SYSTem" gives "SYST". "NEXT" and "*IDN"
        // have no small letter, so their two forms are equal.
        const auto capitals = std::find_if(e.longForm.begin(), e.longForm.end(),
                                           [](char c) { return c >= 'a' && c <= 'z'; });
        e.shortForm = e.longForm.substr(0, static_cast<std::size_t>(capitals - e.longForm.begin()));
        pattern.remove_prefix(e.longForm.size());
        if (!pattern.empty() && pattern.front() == '#') {
            e.suffix = true;
            pattern.remove_prefix(1);
        }
        if (!pattern.empty() && pattern.front() == ']')
            pattern.remove_prefix(1);
        if (!pattern.empty() && pattern.front() == ':')
            pattern.remove_prefix(1);
        elements.push_back(e);
    }
    return elements;
}

const std::vector<std::vector<PatternElement>> &Patterns()
{
    // Element i describes row i of Commands(); Find walks both lists with one index.
    static const auto patterns = [] {
        std::vector<std::vector<PatternElement>> all;
        for (const CommandRow &row : Commands())
            all.push_back(PatternElements(row.pattern));
        return all;
    }();
    return patterns;
}

// ---- Headers --------------------------------------------------------------------

bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// ASCII only, whatever the locale, and defined for negative char values, which std::isalpha is
// not.
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// One element of a header as written: "DAC12" is DAC with the suffix 12.
struct Element {
    std::string_view mnemonic;
    std::optional<std::string_view> suffix;
};

Element SplitSuffix(std::string_view text)
{
    // Stops at the first character, so the mnemonic is never empty. The suffix stays text:
    // "DAC007" gives "007", with no check of its range here.
    std::size_t digits = text.size();
    while (digits > 1 && Digit(text[digits - 1]))
        --digits;
    if (digits == text.size())
        return {text, std::nullopt};
    return {text.substr(0, digits), text.substr(digits)};
}

struct Header {
    bool common = false;   // *IDN?
    bool absolute = false; // a leading ':'
    bool query = false;
    std::vector<std::string_view> elements; // as written, suffixes included
};

// A header's text, or none when it is not one: a '*' and letters, or elements
// of a letter then letters, digits or '_', joined by ':'; either may end in '?'.
std::optional<Header> ReadHeader(std::string_view text)
{
    Header h;
    if (!text.empty() && text.back() == '?') {
        h.query = true;
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '*') {
        h.common = true;
        if (text.size() < 2 || !std::all_of(text.begin() + 1, text.end(), Letter))
            return std::nullopt;
        // The '*' stays in the element, because the patterns of the common commands carry it too.
        h.elements.push_back(text);
        return h;
    }
    if (!text.empty() && text.front() == ':') {
        h.absolute = true;
        text.remove_prefix(1);
    }
    for (;;) {
        // With no ':' left, find gives npos and the element is all the remaining text. "DAC1:"
        // comes round once more with nothing left and is refused as an empty element, as are ":"
        // and "?" alone.
        const std::string_view element = text.substr(0, text.find(':'));
        if (element.empty() || !Letter(element.front()) ||
            !std::all_of(element.begin(), element.end(),
                         [](char c) { return Letter(c) || Digit(c) || c == '_'; }))
            return std::nullopt;
        h.elements.push_back(element);
        if (element.size() == text.size())
            return h;
        text.remove_prefix(element.size() + 1);
    }
}

bool Matches(const PatternElement &p, const Element &e)
{
    // A number where the pattern has no '#' is a mismatch: "TICK1" finds nothing. The reverse is
    // allowed: "DAC" matches DAC# and leaves the suffix unset.
    if (e.suffix && !p.suffix)
        return false;
    return SameLetters(e.mnemonic, p.longForm) || SameLetters(e.mnemonic, p.shortForm);
}

// Whether the elements match the pattern's from here on; the suffix of the
// element that takes one is kept.
bool Matches(std::span<const PatternElement> pattern, std::span<const Element> elements,
             std::optional<std::string_view> &suffix)
{
    if (pattern.empty())
        return elements.empty();
    // Leaving the optional element out is tried first. For "SYST:ERR?" that succeeds; for
    // "SYST:ERR:NEXT?" it leaves NEXT over, so the match goes on below with the element present.
    if (pattern.front().optional && Matches(pattern.subspan(1), elements, suffix))
        return true;
    if (elements.empty() || !Matches(pattern.front(), elements.front()))
        return false;
    if (!Matches(pattern.subspan(1), elements.subspan(1), suffix))
        return false;
    // Set on the way back, once the rest has matched, so a failed attempt leaves the caller's
    // suffix untouched.
    if (pattern.front().suffix)
        suffix = elements.front().suffix;
    return true;
}

// `row` is null when nothing fits; otherwise it points into the static list of Commands().
// `otherForm` matters only while `row` is null.
struct Found {
    const CommandRow *row = nullptr;
    std::optional<std::string_view> suffix;
    bool otherForm = false; // the header names a command, but not as a query (or only as one)
};

Found Find(std::span<const std::string_view> written, bool query)
{
    std::vector<Element> elements;
    for (std::string_view text : written)
        elements.push_back(SplitSuffix(text));
    Found found;
    const std::vector<CommandRow> &commands = Commands();
    // The first fitting row wins, which is how DAC1:STAT? goes to STATe. A row of the wrong form
    // does not end the search, since its twin may follow: "*ESE?" passes the *ESE command and then
    // finds the query.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::optional<std::string_view> suffix;
        if (!Matches(Patterns()[i], elements, suffix))
            continue;
        if (commands[i].query != query) {
            found.otherForm = true;
            continue;
        }
        found.row = &commands[i];
        found.suffix = suffix;
        return found;
    }
    return found;
}

// ---- Parameters -----------------------------------------------------------------

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Plural(std::size_t n, const char *word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "takes 5 parameters: bias, amplitude, up, hold, down", "takes no parameters".
std::string Takes(const CommandRow &row)
{
    if (row.parameters.empty())
        return "takes no parameters";
    std::string text = "takes " + Plural(row.parameters.size(), "parameter") + ":";
    for (const ParameterRow &p : row.parameters)
        text += std::string(&p == row.parameters.data() ? " " : ", ") + p.name;
    return text;
}

// Where a line's parsing stopped: the error that ends it.
struct Stopped {
    Error error;
};

// Reads the command that starts at `at` in `line`, moving `at` past it; `path`
// is the node of the command before it in the line, and becomes this one's.
// Each step throws Stopped when the text is not a command.
class CommandReader {
public:
    CommandReader(std::string_view line, std::size_t &at, std::vector<std::string_view> &path)
        : line_(line), at_(at), path_(path)
    {
    }

    // The header goes first, since its row decides how the parameters are checked. FindCommand
    // also sets suffix_, so it must run before the Command is built.
    Command Read()
    {
        const std::string_view headerText = TakeHeaderText();
        const CommandRow &row = FindCommand(headerText);
        Command command{.id = row.id, .suffix = suffix_};
        TakeParameters(row, headerText, command);
        return command;
    }

private:
    void SkipBlanks();
    std::string_view TakeHeaderText();
    const CommandRow &FindCommand(std::string_view headerText);
    void TakeParameters(const CommandRow &row, std::string_view headerText, Command &command);
    Parameter TakeParameter(const CommandRow &row, std::string_view headerText);
    Parameter TakeString(char quote);
    Parameter TakeBlock();
    // After a string or a block: only ',' or ';' may follow.
    void EndOfParameter(const char *what);
    Parameter TakeNumber(const CommandRow &row, std::string_view headerText);

    std::string_view line_;
    std::size_t &at_;
    std::vector<std::string_view> &path_;
    std::optional<std::string_view> suffix_;
};

void CommandReader::SkipBlanks()
{
    while (at_ < line_.size() && Blank(line_[at_]))
        ++at_;
}

std::string_view CommandReader::TakeHeaderText()
{
    // The header runs to the first blank, ';' or the line's end.
    std::size_t end = at_;
    // Commas and quotes do not end a header: "TICK,5" is taken whole and then refused by
    // ReadHeader.
    while (end < line_.size() && !Blank(line_[end]) && line_[end] != ';')
        ++end;
    const std::string_view headerText = line_.substr(at_, end - at_);
    at_ = end;
    // LineParser::Next has already skipped blanks and ruled out the line's end, so only a ';' can
    // stand here: "*CLS;;*RST" fails at its second ';', while a single ';' after the last command
    // is accepted.
    if (headerText.empty())
        throw Stopped{MakeError(ErrorClass::Syntax, "an empty command between ';'")};
    return headerText;
}

const CommandRow &CommandReader::FindCommand(std::string_view headerText)
{
    const std::optional<Header> header = ReadHeader(headerText);
    if (!header)
        throw Stopped{MakeError(ErrorClass::Syntax,
                                "'" + std::string(headerText) + "' is not a command header")};

    // Below the last command's node first, then from the root.
    Found found;
    std::vector<std::string_view> written;
    if (!header->common && !header->absolute && !path_.empty()) {
        // After "DAC1:STAT?" the path holds DAC1, so "PHAS?" is looked up as DAC1:PHAS?, channel
        // number included.
        written = path_;
        written.insert(written.end(), header->elements.begin(), header->elements.end());
        found = Find(written, header->query);
    }
    if (found.row == nullptr) {
        // A hit from the root counts whatever the first search said. When both miss, a wrong-form
        // match found below the path is kept, so that the error can tell the user about the '?'.
        const Found fromRoot = Find(header->elements, header->query);
        if (fromRoot.row != nullptr || !found.otherForm)
            found = fromRoot;
        written = header->elements;
    }
    if (found.row == nullptr) {
        std::string detail(headerText);
        if (found.otherForm)
            detail += header->query ? " (not a query)" : " (a query: add '?')";
        throw Stopped{MakeError(ErrorClass::UndefinedHeader, detail)};
    }
    // The path comes from the elements as written, so an optional one counts only if spelled out:
    // "DAC1:RAMP:LOAD" leaves DAC1:RAMP, "DAC1:RAMP" leaves DAC1. Common commands do not touch it:
    // in "DAC1:STAT?;*OPC?;PHAS?" the last query still goes to DAC1.
    if (!header->common) {
        path_ = written;
        path_.pop_back();
    }
    suffix_ = found.suffix;
    return *found.row;
}

void CommandReader::TakeParameters(const CommandRow &row, std::string_view headerText,
                                   Command &command)
{
    SkipBlanks();
    bool more = at_ < line_.size() && line_[at_] != ';';
    while (more) {
        SkipBlanks();
        // Taken before it is counted, so a malformed extra parameter is reported for its form, not
        // as one too many.
        Parameter parameter = TakeParameter(row, headerText);
        const std::size_t n = command.parameters.size();
        if (n == row.parameters.size())
            throw Stopped{MakeError(ErrorClass::ParameterNotAllowed,
                                    std::string(headerText) + " " + Takes(row))};
        // Bytes go as byte text in a string, or as they are in a block.
        const bool bytes = row.parameters[n].kind == Kind::String && parameter.kind == Kind::Block;
        if (parameter.kind != row.parameters[n].kind && !bytes && !row.parameters[n].anyForm) {
            // The tables ask for numbers and strings only. Once the kinds are known to differ, a
            // string or block stands where a number belongs, and a number where a string belongs.
            const char *why =
                parameter.kind == Kind::String  ? "a number goes here, not a quoted string"
                : parameter.kind == Kind::Block ? "a number goes here, not block data"
                                                : "a quoted string goes here (\"...\")";
            throw Stopped{
                MakeError(ErrorClass::DataType, std::string(row.parameters[n].name) + ": " + why)};
        }
        command.parameters.push_back(std::move(parameter));
        // TakeParameter leaves at_ on ',', ';' or the line's end. A ',' promises one more
        // parameter, so "TICK 5," goes round again and fails with an empty parameter.
        more = at_ < line_.size() && line_[at_] == ',';
        if (more)
            ++at_;
    }
    // There are no default values: a short list is refused whole, and the message names the full
    // set.
    if (command.parameters.size() < row.parameters.size())
        throw Stopped{
            MakeError(ErrorClass::MissingParameter, std::string(headerText) + " " + Takes(row))};
}

Parameter CommandReader::TakeParameter(const CommandRow &row, std::string_view headerText)
{
    // The line's end is treated like ';', which leads to TakeNumber and its error for an empty
    // parameter.
    const char c = at_ < line_.size() ? line_[at_] : ';';
    if (c == '"' || c == '\'')
        return TakeString(c);
    // A '#' starts a block only before a digit. "#H1F" goes on as number text, which ReadNumeric
    // can convert.
    if (c == '#' && at_ + 1 < line_.size() && Digit(line_[at_ + 1]))
        return TakeBlock();
    return TakeNumber(row, headerText);
}

void CommandReader::EndOfParameter(const char *what)
{
    SkipBlanks();
    if (at_ < line_.size() && line_[at_] != ',' && line_[at_] != ';')
        throw Stopped{MakeError(ErrorClass::Syntax,
                                std::string("text after ") + what + ", where ',' or ';' goes")};
}

Parameter CommandReader::TakeBlock()
{
    // #<n><length in n digits><length bytes>.
    const std::size_t digits = static_cast<std::size_t>(line_[at_ + 1] - '0');
    if (digits == 0)
        throw Stopped{MakeError(ErrorClass::InvalidBlockData,
                                "#0 (data up to the line's end) is not taken: give its length")};
    // At most nine digits, so the length stays below 1000000000 and the sum below cannot overflow.
    // substr stops at the line's end, which the size check then notices.
    const std::string_view length = line_.substr(at_ + 2, digits);
    if (length.size() < digits || !std::all_of(length.begin(), length.end(), Digit))
        throw Stopped{MakeError(ErrorClass::InvalidBlockData,
                                "#" + std::to_string(digits) + " is not followed by " +
                                    std::to_string(digits) + " digits of length")};
    std::size_t bytes = 0;
    for (char c : length)
        bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
    // For "#15hello" at position 0, `digits` is 1, `length` is "5", the data starts at 3 and ends
    // before 8.
    const std::size_t start = at_ + 2 + digits;
    // The length digits were all present, so `start` is at most the line's size and the
    // subtraction cannot wrap.
    if (bytes > line_.size() - start)
        throw Stopped{MakeError(ErrorClass::InvalidBlockData,
                                "a block of " + std::to_string(bytes) + " bytes holds " +
                                    std::to_string(line_.size() - start))};
    Parameter parameter{.kind = Kind::Block, .text = std::string(line_.substr(start, bytes))};
    // The data is stepped over unread, so a ',', ';' or quote among its bytes has no effect on the
    // syntax.
    at_ = start + bytes;
    EndOfParameter("a block");
    return parameter;
}

Parameter CommandReader::TakeString(char quote)
{
    Parameter parameter{.kind = Kind::String};
    // Begins after the opening quote. Commas and semicolons inside are plain text, and so is the
    // other kind of quote: 'say "hi"' needs no doubling, while 'it''s' gives it's.
    for (++at_;; ++at_) {
        if (at_ >= line_.size())
            throw Stopped{MakeError(ErrorClass::Syntax, "a string without its end")};
        if (line_[at_] == quote) {
            if (at_ + 1 < line_.size() && line_[at_ + 1] == quote) {
                parameter.text += quote; // a doubled quote stands for one
                ++at_;
                continue;
            }
            ++at_;
            break;
        }
        parameter.text += line_[at_];
    }
    EndOfParameter("a string");
    return parameter;
}

Parameter CommandReader::TakeNumber(const CommandRow &row, std::string_view headerText)
{
    // A number is any text up to ',' or ';', for the core to read.
    const std::size_t tokenEnd = line_.find_first_of(",;", at_);
    const std::string_view token = Trimmed(line_.substr(at_, tokenEnd - at_));
    // tokenEnd is npos when the number is last in the line; min then puts at_ on the line's end.
    at_ = std::min(tokenEnd, line_.size());
    // A string must open its parameter, so 5"x" is an error rather than a number with text
    // attached.
    if (token.find_first_of("\"'") != std::string_view::npos)
        throw Stopped{MakeError(ErrorClass::Syntax, "a quote inside '" + std::string(token) + "'")};
    if (token.empty())
        throw Stopped{
            MakeError(ErrorClass::MissingParameter,
                      "an empty parameter: " + std::string(headerText) + " " + Takes(row))};
    // Nothing is converted here: "abc" passes as a Number, and it is ReadNumeric that later
    // returns none for it.
    return Parameter{.kind = Kind::Number, .text = std::string(token)};
}

} // namespace

bool SameLetters(std::string_view a, std::string_view b)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // Sizes are compared first, because this form of std::equal reads as many characters from `b`
    // as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

Error MakeError(ErrorClass errorClass, std::string_view detail)
{
    static constexpr struct {
        ErrorClass errorClass;
        const char *words;
    } kWords[] = {
        {ErrorClass::Syntax, "Syntax error"},
        {ErrorClass::DataType, "Data type error"},
        {ErrorClass::ParameterNotAllowed, "Parameter not allowed"},
        {ErrorClass::MissingParameter, "Missing parameter"},
        {ErrorClass::UndefinedHeader, "Undefined header"},
        {ErrorClass::SuffixOutOfRange, "Header suffix out of range"},
        {ErrorClass::InvalidSuffix, "Invalid suffix"},
        {ErrorClass::SuffixNotAllowed, "Suffix not allowed"},
        {ErrorClass::InvalidBlockData, "Invalid block data"},
        {ErrorClass::DataOutOfRange, "Data out of range"},
        {ErrorClass::DataCorrupt, "Data corrupt or stale"},
        {ErrorClass::TooMuchData, "Too much data"},
        {ErrorClass::MassStorage, "Mass storage error"},
        {ErrorClass::FileNameNotFound, "File name not found"},
        {ErrorClass::FileNameError, "File name error"},
        {ErrorClass::SystemError, "System error"},
        {ErrorClass::SelfTestFailed, "Self-test failed"},
        {ErrorClass::QueueOverflow, "Queue overflow"},
    };
    // A class with no row here still yields an error under its own number, described just as
    // "Error".
    const auto found = std::find_if(std::begin(kWords), std::end(kWords),
                                    [&](const auto &w) { return w.errorClass == errorClass; });
    std::string description = found == std::end(kWords) ? "Error" : found->words;
    if (!detail.empty())
        description.append(";").append(detail);
    // The enumerator's value is the error number, and the detail follows a ';': "Syntax error;a
    // string without its end".
    return {static_cast<int>(errorClass), std::move(description)};
}

std::span<const char *const> ParameterNames(CommandId id)
{
    // Built once and indexed by the value of the id; an id that no row uses has an empty list. The
    // spans handed out point into this static storage, so they stay valid and callers need no
    // copy.
    static const auto names = [] {
        std::vector<std::vector<const char *>> all;
        for (const CommandRow &row : Commands()) {
            const auto at = static_cast<std::size_t>(row.id);
            all.resize(std::max(all.size(), at + 1));
            all[at].clear();
            for (const ParameterRow &p : row.parameters)
                all[at].push_back(p.name);
        }
        return all;
    }();
    const auto at = static_cast<std::size_t>(id);
    return at < names.size() ? std::span<const char *const>(names[at])
                             : std::span<const char *const>();
}

namespace {

// A digit's value in bases up to 16; 99 for any other character.
int DigitValue(char c)
{
    // The 99 for other characters is above the bases in use, so DigitsOf needs no test beyond
    // "less than base" to end a run.
    if (Digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// How many digits of `base` begin `text`.
std::size_t DigitsOf(std::string_view text, int base)
{
    std::size_t n = 0;
    while (n < text.size() && DigitValue(text[n]) < base)
        ++n;
    return n;
}

// #H1F, #Q17, #B1011: unsigned, in one base's digits.
std::optional<double> NonDecimal(std::string_view text)
{
    // Three characters are the least: '#', the base letter and one digit, so "#H" alone is not a
    // number.
    if (text.size() < 3 || text[0] != '#')
        return std::nullopt;
    // Clearing bit 0x20 makes a small ASCII letter a capital, so "#h1f" reads like "#H1F": 1 * 16
    // + 15 = 31.
    const char letter = static_cast<char>(text[1] & ~0x20);
    const int base = letter == 'H' ? 16 : letter == 'Q' ? 8 : letter == 'B' ? 2 : 0;
    const std::string_view digits = text.substr(2);
    if (base == 0 || DigitsOf(digits, base) != digits.size())
        return std::nullopt;
    // A double holds whole numbers exactly up to 2^53; longer digit strings are rounded.
    double value = 0;
    for (char c : digits)
        value = value * base + DigitValue(c);
    return value;
}

} // namespace

std::optional<Numeric> ReadNumeric(std::string_view text)
{
    static constexpr struct {
        std::string_view shortForm, longForm;
        Numeric::Kind kind;
    } kNames[] = {{"MIN", "MINIMUM", Numeric::Kind::Minimum},
                  {"MAX", "MAXIMUM", Numeric::Kind::Maximum},
                  {"DEF", "DEFAULT", Numeric::Kind::Default}};
    // Just these two spellings count, in either case. "MINI" goes on to the number rules and is
    // refused for having no digits.
    for (const auto &name : kNames)
        if (SameLetters(text, name.shortForm) || SameLetters(text, name.longForm))
            return Numeric{.kind = name.kind};
    if (const std::optional<double> value = NonDecimal(text))
        return Numeric{.value = *value};

    // [+-] digits [. digits] [E [+-] digits], at least one digit before the
    // exponent; then blanks and a unit of letters, or nothing.
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t whole = DigitsOf(text.substr(at), 10);
    at += whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = DigitsOf(text.substr(at + 1), 10);
        at += 1 + fraction;
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, while ".", "-" and empty
    // text end here.
    if (whole + fraction == 0)
        return std::nullopt;
    std::size_t end = at;
    while (end < text.size() && Blank(text[end]))
        ++end;
    // An 'e' is an exponent only when digits follow it. In "5 eV" `at` stays behind the 5 and eV
    // becomes the unit; in "5 e3 V" it moves past the 3 and the unit is V.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        while (exponent < text.size() && Blank(text[exponent]))
            ++exponent;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const std::size_t digits = DigitsOf(text.substr(exponent), 10);
        if (digits > 0)
            at = end = exponent + digits;
    }
    std::string number;
    // from_chars accepts neither blanks nor a leading '+', so "+1.5 E +3" is handed over as
    // "1.5E3".
    for (char c : text.substr(0, at))
        if (!Blank(c) && c != '+')
            number += c;
    double value = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (stop != number.data() + number.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from 0, or too large for any field.
        const bool small =
            number.find("e-") != std::string::npos || number.find("E-") != std::string::npos;
        // from_chars leaves `value` alone when out of range, so it is set here: "1e-400" gives 0,
        // "1e400" infinity and "-1e400" minus infinity.
        value = small ? 0 : number[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    while (at < text.size() && Blank(text[at]))
        ++at;
    const std::string_view unit = text.substr(at);
    // Empty text passes, so a unit is optional; which units make sense is not decided here. "5 %"
    // and "5 m V" are refused, and so is a blank after the unit, so the text should come trimmed,
    // as TakeNumber leaves it.
    if (!std::all_of(unit.begin(), unit.end(), Letter))
        return std::nullopt;
    return Numeric{.value = value, .unit = unit};
}

// Gives the index of the newline that ends the line, or npos when more bytes are needed. The state
// lives in members between calls, so a block split over two reads is still followed. Each byte
// must therefore pass through once, the next call starting after the newline found.
std::size_t LineEnds::Find(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (state_) {
        case State::Data: {
            // Skips as much of the block as this buffer holds; the loop's own ++i adds the last
            // step. In "#15ab\ncd\n" the five bytes from index 3 are skipped, newline included,
            // and the result is 8.
            const std::size_t taken = std::min(remaining_, bytes.size() - i);
            remaining_ -= taken;
            i += taken - 1;
            if (remaining_ == 0)
                state_ = State::Text;
            continue;
        }
        case State::Quoted:
            if (c == quote_)
                state_ = State::Text;
            break;
        case State::Hash:
            state_ = State::Text;
            // Only 1 to 9 announces a length. After "#H" or "#0" the state is Text again, and the
            // next newline ends the line.
            if (c >= '1' && c <= '9') {
                state_ = State::Length;
                digits_ = static_cast<std::size_t>(c - '0');
                remaining_ = 0;
                continue;
            }
            break;
        case State::Length:
            if (Digit(c)) {
                remaining_ = remaining_ * 10 + static_cast<std::size_t>(c - '0');
                // Checked at each digit, so remaining_ cannot grow far enough to overflow.
                if (remaining_ > kMaxLineBytes) {
                    state_ = State::Text; // too long to be read: not a block here
                } else if (--digits_ == 0) {
                    // An empty block, "#10", must not enter Data: with nothing remaining, `taken`
                    // would be 0 and the index would step back.
                    state_ = remaining_ > 0 ? State::Data : State::Text;
                }
                continue;
            }
            // The character that breaks off a length still goes through the checks below, as it
            // may be a newline, a quote or another '#'.
            state_ = State::Text;
            break;
        case State::Text:
            break;
        }
        if (c == '\n') {
            // Resets whatever was open, so an unfinished string or block length does not carry
            // over into the next line.
            state_ = State::Text;
            return i;
        }
        if (state_ == State::Text) {
            if (c == '"' || c == '\'') {
                state_ = State::Quoted;
                quote_ = c;
            } else if (c == '#') {
                state_ = State::Hash;
            }
        }
    }
    return std::string_view::npos;
}

LineParser::LineParser(std::string_view line) : line_(line) {}

std::optional<LineParser::Item> LineParser::Next()
{
    // Skipped before the end test, so blanks after a last ';' do not count as an empty command.
    while (at_ < line_.size() && Blank(line_[at_]))
        ++at_;
    // After an error at_ may stand in the middle of the broken command, so the rest of the line is
    // not tried.
    if (failed_ || at_ >= line_.size())
        return std::nullopt;
    const std::size_t start = at_;
    try {
        Command command = CommandReader(line_, at_, path_).Read();
        const std::string_view text = Trimmed(line_.substr(start, at_ - start));
        // A successful Read stops on ';' or at the line's end. The separator is passed here, after
        // the item's text was cut without it.
        if (at_ < line_.size())
            ++at_; // the ';'
        return Item{text, std::move(command)};
    } catch (const Stopped &stopped) {
        failed_ = true;
        // The text of a failed item runs to the line's end, since everything from the broken
        // command on is given up.
        return Item{Trimmed(line_.substr(start)), stopped.error};
    }
}

} // namespace dacbench::scpi
