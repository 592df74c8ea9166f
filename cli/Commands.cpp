/*
 * Declares the commands as three tables of rows and defines most of the functions that turn parsed
 * values into an Action. A row's make function reads and checks its values at once, so bad input
 * throws before anything is sent or waited for. What it returns holds either a request to be made
 * or, for the commands that send none of their own, a local function that runs later with the
 * Session. Such a function must therefore carry copies of its values, because Parsed may view text
 * that is gone by then.
 */
#include "Commands.h"

#include "BoardCommands.h"
#include "Runtime.h"
#include "Session.h"
#include "SetupCommands.h"
#include "StatusCommands.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace dacbench::cli {
namespace {

// ---- channel commands -----------------------------------------------------------

const Argument kChannel = {.name = "CHANNEL",
                           .description =
                               "the DAC channel, " + frontend::RangeText(c6::kChannelCount - 1)};

// "<what>, 0 to <the largest a request field of type Field holds>".
template <typename Field> std::string FieldHelp(const std::string &what)
{
    // The limit comes from the same type that ReadField is given, so help and reading agree: a
    // std::uint8_t field is described up to 255, a std::uint16_t field up to 65535.
    return what + ", " + frontend::RangeText(std::numeric_limits<Field>::max());
}

// The number is read by the width of the request field and is not compared here with
// kChannelCount, which the help text names. A channel such as 7 can thus reach the board and fail
// there.
std::uint16_t Channel(const Parsed &parsed) { return parsed.ReadField<std::uint16_t>("CHANNEL"); }

// A request made with no data, given its data stage: a whole transfer's
// bytes are moved in, not copied.
c6::Request WithData(c6::Request request, std::vector<std::uint8_t> data)
{
    request.data = std::move(data);
    return request;
}

// Without --length the request starts out with kStatusBlockSize and layoutLength is true, which
// marks that size as a default that the layout in force may replace. With --length 4 it asks for 4
// bytes and layoutLength is false, so the user's number stands.
Action MakeStatus(const Parsed &p)
{
    const std::uint16_t channel = Channel(p);
    return {.request = c6::Request::StatusRead(
                channel, p.ReadField<std::uint16_t>("--length", c6::kStatusBlockSize)),
            .status = StatusShown{.decode = p.Has("--decode"), .layoutLength = !p.Has("--length")}};
}

Action MakeWrite(const Parsed &p)
{
    // Read in a statement of its own because the order in which a call's arguments are evaluated
    // is not fixed. When both the channel and the byte text are bad, the message names the
    // channel.
    const std::uint16_t channel = Channel(p);
    return {.request = WithData(c6::Request::Write(channel, {}), p.ReadBytes("BYTES"))};
}

// Start and stop leave shown and details empty: the request itself is all these commands have to
// say.
Action MakeStart(const Parsed &p) { return {.request = c6::Request::StartDac(Channel(p))}; }

Action MakeStop(const Parsed &p) { return {.request = c6::Request::StopDac(Channel(p))}; }

// ---- ramp -----------------------------------------------------------------------

// The record's fields as options, with the window's labels and the record's
// ranges; their defaults are the core's.
struct RampField {
    const char *option;
    // Picks the label and the largest value that the option's help shows.
    c6::RampRecord::Field field;
    const char *what;
    // Points at the member of RampFields that the option sets, so one loop can write the help and
    // another can read the values, with no code per field. A new field needs a row here and its
    // member in the core.
    std::int32_t frontend::RampFields::*value;
};
constexpr RampField kRampFields[] = {
    {"--bias", c6::RampRecord::Field::Bias, "the level the ramp starts from and returns to",
     &frontend::RampFields::bias},
    {"--amplitude", c6::RampRecord::Field::Amplitude, "the rise above the bias",
     &frontend::RampFields::amplitude},
    {"--up", c6::RampRecord::Field::RampDuration, "ticks to rise", &frontend::RampFields::up},
    {"--hold", c6::RampRecord::Field::HoldDuration, "ticks at the top",
     &frontend::RampFields::hold},
    {"--down", c6::RampRecord::Field::OuttroDuration, "ticks to fall", &frontend::RampFields::down},
};

std::vector<Option> RampOptions()
{
    // Neither --load nor --output is marked required, since either will do; MakeRamp refuses a
    // line that has neither. The clash between the two is declared here on --load.
    std::vector<Option> options = {
        {.name = "--load", .description = "store the ramp", .excludes = {"--output"}},
        {.name = "--output", .description = "store the ramp and start the channel"},
        {.name = "--bytes",
         .placeholder = "TEXT",
         .description = "send this byte text instead of a record"},
    };
    // The default in the help text is taken from a fresh RampFields, the same source MakeRamp
    // starts from, so the two cannot drift apart.
    for (const RampField &f : kRampFields)
        options.push_back(
            {.name = f.option,
             .placeholder = "N",
             .description = std::string(frontend::RampFieldLabel(f.field)) + ": " + f.what + ", " +
                            frontend::RangeText(c6::RampRecord::MaxOf(f.field)) + " (default " +
                            std::to_string(frontend::RampFields{}.*f.value) + ")",
             .excludes = {"--bytes"}});
    return options;
}

Action MakeRamp(const Parsed &p)
{
    const bool load = p.Has("--load");
    // Past this check a line without --load is known to have --output, which the choice below
    // relies on. Were both present, --load would win.
    if (!load && !p.Has("--output"))
        throw InputError("ramp", "give --load or --output");
    const c6::RampAction what = load ? c6::RampAction::Load : c6::RampAction::Output;
    const std::uint16_t channel = Channel(p);
    // Byte text goes out as typed: it skips CheckRamp, so a record of odd length or with odd
    // values can be sent on purpose. Nothing is set in shown, as no record was built.
    if (p.Has("--bytes"))
        return {.request = WithData(c6::Request::Ramp(what, channel, {}), p.ReadBytes("--bytes"))};

    frontend::RampFields fields;
    // The fallback is the field's present value, so an option that was not given keeps the core's
    // default. With --up 50 alone, up becomes 50 and the other four stay as they were.
    for (const RampField &f : kRampFields)
        fields.*f.value = p.ReadNumber(f.option, fields.*f.value);
    // The loop above checks just that each text is a number; the ramp's own rules are applied here
    // to the whole set. A refusal is therefore placed at "ramp" and not at a single option. The
    // encoded bytes serve both the request and the printed line, so what is shown is what was
    // sent.
    const auto bytes = Refused("ramp", [&] { return frontend::CheckRamp(fields); }).Encode();
    return {.request = c6::Request::Ramp(what, channel, bytes), .shown = frontend::ByteLine(bytes)};
}

// ---- tick -----------------------------------------------------------------------

Action MakeTick(const Parsed &p)
{
    const std::int32_t rate = p.ReadNumber("HZ");
    // The board is given a whole divisor, not a rate, so the rate printed and put in the JSON
    // record is worked back from the divisor. It can differ a little from the HZ typed.
    const std::uint16_t divisor =
        Refused(p.Where("HZ"), [&] { return frontend::CheckTickRate(rate); });
    return {.request = c6::Request::SetGlobalTick(divisor),
            .shown = "divisor " + std::to_string(divisor) + " (" + frontend::TickRateText(divisor) +
                     " Hz)",
            .details = {{"divisor", std::int64_t{divisor}}, {"rate_hz", c6::TickRateHz(divisor)}}};
}

// ---- raw ------------------------------------------------------------------------

std::vector<Option> SetupOptions(std::vector<Option> more)
{
    // The three setup fields that raw in and raw out share. They are required because a raw
    // request has no sensible default for them; the caller's own options follow, so raw in ends up
    // with four and raw out with three.
    std::vector<Option> options = {
        {.name = "--request",
         .placeholder = "N",
         .description = FieldHelp<std::uint8_t>("bRequest") + " (the board's: 0xC6)",
         .required = true},
        {.name = "--value",
         .placeholder = "N",
         .description = FieldHelp<std::uint16_t>("wValue"),
         .required = true},
        {.name = "--index",
         .placeholder = "N",
         .description = FieldHelp<std::uint16_t>("wIndex"),
         .required = true},
    };
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

Action MakeRawIn(const Parsed &p)
{
    // The default length goes through the same std::uint16_t field as a typed one, so
    // kMaxTransferBytes has to fit in it.
    return {.request = c6::Request::VendorRead(
                p.ReadField<std::uint8_t>("--request"), p.ReadField<std::uint16_t>("--value"),
                p.ReadField<std::uint16_t>("--index"),
                p.ReadField<std::uint16_t>("--length", c6::kMaxTransferBytes))};
}

Action MakeRawOut(const Parsed &p)
{
    return {.request = WithData(c6::Request::VendorWrite(p.ReadField<std::uint8_t>("--request"),
                                                         p.ReadField<std::uint16_t>("--value"),
                                                         p.ReadField<std::uint16_t>("--index"), {}),
                                p.ReadBytes("BYTES"))};
}

// ---- wait (script lines and the prompt) ---------------------------------------------

Action MakeWait(const Parsed &p)
{
    const std::int32_t ms = p.ReadNumber("MS");
    // Checked while the line is parsed, so a bad MS is refused before any waiting starts. The
    // lambda below keeps the result by value because it runs later.
    const std::uint32_t pause = Refused(p.Where("MS"), [&] { return frontend::CheckPause(ms); });
    // Until the time is up, or the prompt's Ctrl-C ends it early.
    const auto wait = [pause](Session &session) {
        // Success is returned even when the pause was cut short: an interrupted wait does not
        // count as a failed command.
        platform::Pause(std::chrono::milliseconds(pause), [&] { return session.Interrupted(); });
        return kSuccess;
    };
    return {.local = wait};
}

// ---- the prompt's own -----------------------------------------------------------

Action MakeHelp(const Parsed &p)
{
    // Copied into a string because the Action may run after the parsed text is gone. Several words
    // arrive joined by blanks, so "help raw in" asks for "raw in"; with no word the string is
    // empty.
    const std::string command(p.Text("COMMAND").value_or(""));
    return {.local = [command](Session &session) { return session.ShowHelp(command); }};
}

Action MakeQuit(const Parsed &)
{
    return {.local = [](Session &session) {
        session.End();
        return kSuccess;
    }};
}

// on or off, for json and verbose.
bool Switch(const Parsed &p)
{
    // Dereferenced without a check, so a command that uses Switch must declare a required argument
    // with exactly this name, as kSwitch does. Without one there would be no text to read.
    const std::string_view text = *p.Text("on|off");
    if (text != "on" && text != "off")
        throw InputError(p.Where("on|off"), "'" + std::string(text) + "' is neither on nor off");
    return text == "on";
}

const Argument kSwitch = {.name = "on|off", .description = "on or off"};

Action MakeJson(const Parsed &p)
{
    // The capture calls Switch while the Action is being made, so a wrong word throws then and not
    // in the running session. The setting stays in force for the lines that follow.
    return {.local = [on = Switch(p)](Session &session) {
        session.settings().json = on;
        return kSuccess;
    }};
}

Action MakeVerbose(const Parsed &p)
{
    return {.local = [on = Switch(p)](Session &session) {
        session.settings().verbose = on;
        return kSuccess;
    }};
}

// These rows are built at program start, in the order the objects are defined in this file. They
// copy kChannel, so it must stay above them. An argument with many set takes the values that are
// left and so has to come last, as BYTES does after CHANNEL. A row with subcommands, such as raw,
// has no make: the subcommand's is used.
const Command kRequestCommands[] = {
    {.name = "status",
     .summary = "read a channel's status block; prints its bytes, or with --decode its fields",
     .arguments = {kChannel},
     .options = {{.name = "--length",
                  .placeholder = "N",
                  .description = FieldHelp<std::uint16_t>("bytes to ask for") +
                                 " (default: the status layout's size, " +
                                 std::to_string(c6::kStatusBlockSize) +
                                 " for the built-in layout)"},
                 {.name = "--decode",
                  .description = "print the block's fields by name, as the status layout in "
                                 "force reads them (dacctl layout show)"}},
     .make = MakeStatus},
    {.name = "write",
     .summary = "send byte text to a channel (value 0)",
     .arguments = {kChannel,
                   {.name = "BYTES",
                    .description = "byte text, e.g. 88 13 60 EA; none: no data stage",
                    .required = false,
                    .many = true}},
     .make = MakeWrite},
    {.name = "ramp",
     .summary = "load (--load) or load and start (--output) a ramp; prints the record",
     .arguments = {kChannel},
     .options = RampOptions(),
     .make = MakeRamp},
    {.name = "start", .summary = "start a channel", .arguments = {kChannel}, .make = MakeStart},
    {.name = "stop", .summary = "stop a channel", .arguments = {kChannel}, .make = MakeStop},
    {.name = "tick",
     .summary = "set the global tick; prints the divisor and the rate it gives",
     .arguments = {{.name = "HZ",
                    .description = "the tick rate, " + std::to_string(c6::kMinTickRateHz) + " to " +
                                   std::to_string(c6::kMaxTickRateHz) + " Hz"}},
     .make = MakeTick},
    {.name = "raw",
     .summary = "any vendor request: raw in / raw out",
     .subcommands = {{.name = "in",
                      .summary = "a vendor read (board to host); prints the bytes read",
                      .options = SetupOptions(
                          {{.name = "--length",
                            .placeholder = "N",
                            .description = FieldHelp<std::uint16_t>("bytes to ask for") +
                                           " (default " + std::to_string(c6::kMaxTransferBytes) +
                                           ": all the board answers)"}}),
                      .make = MakeRawIn},
                     {.name = "out",
                      .summary = "a vendor write (host to board)",
                      .arguments = {{.name = "BYTES",
                                     .description =
                                         "byte text for the data stage; none: no data stage",
                                     .required = false,
                                     .many = true}},
                      .options = SetupOptions({}),
                      .make = MakeRawOut}}},
    {.name = "watch",
     .summary = "the channels' status blocks, decoded, sampled until Ctrl-C: a table redrawn in "
                "place on a terminal, else one line a channel a sample",
     .arguments = {{.name = "CHANNEL",
                    .description = "the channels to watch (default: 0 1 2)",
                    .required = false,
                    .many = true}},
     .options = {{.name = "--interval",
                  .placeholder = "SECONDS",
                  .description = "time between samples, 0.001 to 3600 (default 0.1)"},
                 {.name = "--count",
                  .placeholder = "N",
                  .description = "stop after N samples (default: until Ctrl-C)"}},
     .make = MakeWatch},
    {.name = "layout",
     .summary = "the status layout that status blocks are decoded in: layout show",
     .subcommands = {{.name = "show",
                      .summary = "the status layout in force, where it came from, and its "
                                 "fields",
                      .make = MakeLayoutShow}}},
    SetupCommand(),
    {.name = "list",
     .summary = "the attached boards with the configured USB IDs, and the one in use",
     .make = MakeList},
    {.name = "doctor",
     .summary = "check, step by step, why the board might not answer; exit 0 when all pass",
     .make = MakeDoctor},
    {.name = "udev-rule",
     .summary = "print a udev rule that lets you open the board without root",
     .options = {{.name = "--group",
                  .placeholder = "NAME",
                  .description = "let the members of this group open the board (for use "
                                 "without a seat: ssh, no logind) instead of the user at the "
                                 "seat",
                  .values = {.kind = Values::Groups}}},
     .make = MakeUdevRule,
     .json = false},
};

const Command kLineCommands[] = {
    {.name = "wait",
     .summary = "wait MS milliseconds",
     .arguments = {{.name = "MS", .description = "milliseconds to wait"}},
     .make = MakeWait},
};

// The json flag stays true for json, verbose and quit, which keeps them usable in JSON mode;
// otherwise "json off" would be refused and there would be no way back to text. Help prints text
// only, so it is marked false.
const Command kPromptCommands[] = {
    {.name = "help",
     .summary = "the commands, or a command's help",
     .arguments = {{.name = "COMMAND",
                    .description = "the command to describe",
                    .required = false,
                    .many = true}},
     .make = MakeHelp,
     .json = false},
    {.name = "json",
     .summary = "JSON Lines on or off, as --json",
     .arguments = {kSwitch},
     .make = MakeJson},
    {.name = "verbose",
     .summary = "the trace of each request on or off, as --verbose",
     .arguments = {kSwitch},
     .make = MakeVerbose},
    {.name = "quit", .summary = "leave the prompt (so do exit and Ctrl-D)", .make = MakeQuit},
    {.name = "exit", .summary = "leave the prompt", .make = MakeQuit},
};

} // namespace

// The span views the static table and takes its length from the array, so a new row needs no
// change here. Call this after static initialization: another file's initializer might run before
// the rows are built. The same holds for the two functions below.
std::span<const Command> RequestCommands() { return kRequestCommands; }

std::span<const Command> LineCommands() { return kLineCommands; }

std::span<const Command> PromptCommands() { return kPromptCommands; }

} // namespace dacbench::cli
