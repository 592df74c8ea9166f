// The instrument server's command language, as lab instruments speak it over a
// socket: a line holds commands joined by ';', each a header (`DAC0:RAMP:OUTP`,
// `*IDN?`) and its parameters, separated by commas. Headers are matched without
// regard to case, in their long form or their short one (the capitals). A
// header without a leading ':' after another command in the same line is
// looked for below that command's node first (`DAC0:RAMP 1,2,3,4,5;OUTP ...`
// is DAC0:RAMP:OUTP), then from the root.
//
// This part knows the syntax and the command set only. What a parameter's text
// means (a number, a channel, byte text) is read by the front-end core in
// Session.cpp, so the server has no rule of its own about it. No board, no
// sockets, nothing of ours linked: the fuzzer builds it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dacbench::scpi {

/// The longest line read, without its line break; a longer one is dropped
/// unread with TooMuchData.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

/// The error classes, numbered as SCPI-99 numbers them. A request the board
/// refuses is an error too, numbered by its status (a positive number).
enum class ErrorClass : int {
    Syntax = -102,              ///< not commands and parameters: an open string, a stray character
    DataType = -104,            ///< a string where a number goes, text that is no number, ...
    ParameterNotAllowed = -108, ///< more parameters than the command takes
    MissingParameter = -109,    ///< fewer
    UndefinedHeader = -113,     ///< no such command, or no query of that name
    SuffixOutOfRange = -114,    ///< a channel suffix outside the board's channels
    InvalidSuffix = -131,       ///< a unit the parameter does not take
    SuffixNotAllowed = -138,    ///< a unit on a parameter that takes none
    InvalidBlockData = -161,    ///< block data whose header or length does not hold
    DataOutOfRange = -222,      ///< a number outside its field, or outside what the board takes
    /// A status block a read-back query cannot read: it does not fit the
    /// layout in force, or the layout has no value the query needs.
    DataCorrupt = -230,
    TooMuchData = -223, ///< a line over kMaxLineBytes, dropped unread
    /// A kept setup that cannot be read (its file does not read, or holds a
    /// fault) or written (no folder for it, the disk refused it).
    MassStorage = -250,
    FileNameNotFound = -256, ///< no setup kept under that name (or in that slot)
    /// Not a setup's name: not quoted, or not 1 to 64 letters, digits, '-' and '_'.
    FileNameError = -257,
    SystemError = -310,    ///< every connection is in use, or the transcript stopped
    SelfTestFailed = -330, ///< *TST? found a channel whose status cannot be read
    QueueOverflow = -350,  ///< more errors than the error queue holds
};

/// One entry of the error queue: its number, and its description: the class's
/// standard words, then ';' and what went wrong when there is more to say
/// ("Data out of range;The ramp down 300 is out of range: the record takes 0
/// to 255"). A board's refusal has the failure's text alone.
struct Error {
    std::int64_t code = 0;
    std::string description;

    friend bool operator==(const Error &, const Error &) = default;
};

/// An error of a class, with what went wrong (none: the class's words alone).
Error MakeError(ErrorClass errorClass, std::string_view detail = {});

/// The commands the instrument knows. The first group is what every
/// instrument answers (the IEEE 488.2 common commands and SCPI's required
/// ones), the second the board's own.
enum class CommandId : std::uint8_t {
    Identify,                  ///< *IDN?
    Reset,                     ///< *RST: stop every channel
    ClearStatus,               ///< *CLS: the error queue and the event registers
    EventStatusEnable,         ///< *ESE mask
    EventStatusEnableQuery,    ///< *ESE?
    EventStatusRegister,       ///< *ESR?: read and clear
    ServiceRequestEnable,      ///< *SRE mask
    ServiceRequestEnableQuery, ///< *SRE?
    StatusByte,                ///< *STB?
    OperationComplete,         ///< *OPC
    OperationCompleteQuery,    ///< *OPC?
    Wait,                      ///< *WAI
    SelfTest,                  ///< *TST?
    Version,                   ///< SYSTem:VERSion?
    NextError,                 ///< SYSTem:ERRor[:NEXT]?
    AllErrors,                 ///< SYSTem:ERRor:ALL?
    ErrorCount,                ///< SYSTem:ERRor:COUNt?
    OperationEvent,            ///< STATus:OPERation[:EVENt]?: read and clear
    OperationCondition,        ///< STATus:OPERation:CONDition?
    OperationEnable,           ///< STATus:OPERation:ENABle mask
    OperationEnableQuery,      ///< STATus:OPERation:ENABle?
    QuestionableEvent,         ///< STATus:QUEStionable[:EVENt]?: read and clear
    QuestionableCondition,     ///< STATus:QUEStionable:CONDition?
    QuestionableEnable,        ///< STATus:QUEStionable:ENABle mask
    QuestionableEnableQuery,   ///< STATus:QUEStionable:ENABle?
    StatusPreset,              ///< STATus:PRESet
    SaveSetup,                 ///< *SAV n: the board's setup kept in slot n (0 to 9)
    RecallSetup,               ///< *RCL n: slot n's setup put on the board
    StoreState,                ///< MMEMory:STORe:STATe "NAME": the board's setup kept as NAME
    LoadState,                 ///< MMEMory:LOAD:STATe "NAME": NAME's setup put on the board
    Catalog,                   ///< MMEMory:CATalog?: the setups kept

    State,      ///< DAC<n>:STATe?: 0 or 1, whether the channel runs
    Status,     ///< DAC<n>:STATus?: the status block's bytes
    Phase,      ///< DAC<n>:PHASe?: STOP, UP, HOLD or DOWN
    Level,      ///< DAC<n>:LEVel?: the output code
    Ticks,      ///< DAC<n>:TICKs?: ticks since the channel started
    RampQuery,  ///< DAC<n>:RAMP[:LOAD]?: bias,amplitude,up,hold,down
    LoadRamp,   ///< DAC<n>:RAMP[:LOAD] bias,amplitude,up,hold,down
    OutputRamp, ///< DAC<n>:RAMP:OUTPut bias,amplitude,up,hold,down
    Start,      ///< DAC<n>:STARt
    Stop,       ///< DAC<n>:STOP
    Tick,       ///< TICK[:FREQuency] hz
    TickQuery,  ///< TICK[:FREQuency]?: the rate the board's divisor gives, in Hz
    Divisor,    ///< TICK:DIVisor?: the board's tick divisor
    RawWrite,   ///< RAW:WRITe request,value,index,"byte text"
    RawRead,    ///< RAW:READ? request,value,index,length
};

/// One parameter as the line gives it.
struct Parameter {
    enum class Kind : std::uint8_t {
        Number, ///< unquoted: a number's text (ReadNumeric, or the core's reading)
        String, ///< quoted with " or '
        Block,  ///< definite-length block data, #<n><length><bytes>: any bytes
    };
    Kind kind = Kind::Number;
    /// A number's text, blanks around it removed; a string's characters
    /// without its quotes, a doubled quote as one; a block's bytes.
    std::string text;

    friend bool operator==(const Parameter &, const Parameter &) = default;
};

/// A command of the set, its header matched and its parameters counted.
struct Command {
    CommandId id = CommandId::Identify;
    /// The digits of DAC<n> as given; none when the header has no suffix
    /// (SCPI then means 1).
    std::optional<std::string_view> suffix;
    /// As many as the command takes, each of the kind it takes.
    std::vector<Parameter> parameters;
};

/// Whether two mnemonics are the same letters, without regard to case.
bool SameLetters(std::string_view a, std::string_view b);

/// A number as SCPI writes it: decimal (NR1 `1000`, NR2 `2.5`, NR3 `3E3`,
/// optionally followed by a unit, `3 kHz`), or `#H`, `#Q`, `#B` (hexadecimal,
/// octal, binary), or one of MINimum, MAXimum and DEFault.
struct Numeric {
    enum class Kind : std::uint8_t { Value, Minimum, Maximum, Default };
    Kind kind = Kind::Value;
    double value = 0;
    std::string_view unit; ///< the unit as written ("kHz"); empty when none

    friend bool operator==(const Numeric &, const Numeric &) = default;
};

/// A number parameter's text read as SCPI writes numbers; none when it is
/// not such a number (the core's own forms, `$1F4`, `0x64`, are read by the
/// core).
std::optional<Numeric> ReadNumeric(std::string_view text);

/// Where the lines of a stream end, as the server cuts what it reads: at a
/// line feed, except one inside definite-length block data, which may hold
/// any byte (a block longer than kMaxLineBytes is not taken as one: its line
/// is dropped as too long anyway).
class LineEnds {
public:
    /// Where the first line end in `bytes` is, carrying on from the bytes
    /// given before; npos when the line goes on past them. After a line end
    /// the next call starts a new line.
    std::size_t Find(std::string_view bytes);

private:
    enum class State : std::uint8_t { Text, Quoted, Hash, Length, Data };
    State state_ = State::Text;
    char quote_ = 0;
    std::size_t digits_ = 0;    // Length: digits of the length still to come
    std::size_t remaining_ = 0; // Length: the length so far; Data: bytes still to come
};

/// The names of a command's parameters, as messages name them: "bias",
/// "amplitude", "up", "hold", "down" for a ramp, "hz" for the tick, "request",
/// "value", "index", "data", "length" for the raw requests, "mask" for a
/// register's enable, "slot" for *SAV and *RCL, "name" for a kept setup's.
std::span<const char *const> ParameterNames(CommandId id);

/// The commands of one line, one at a time, in order.
class LineParser {
public:
    /// `line` without its line break; it must outlive the parser.
    explicit LineParser(std::string_view line);

    struct Item {
        std::string_view text;             ///< the command as written, for logs
        std::variant<Command, Error> what; ///< the command, or why it is not one
    };

    /// The next command, or why the line cannot go on; none at the end of the
    /// line, and none after an error.
    std::optional<Item> Next();

private:
    std::string_view line_;
    std::size_t at_ = 0;
    bool failed_ = false;
    std::vector<std::string_view> path_; ///< the node of the last command, as written
};

} // namespace dacbench::scpi
