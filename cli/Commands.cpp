#include "Commands.h"

#include "BoardCommands.h"
#include "ByteText.h"
#include "Text.h"

#include <CLI/CLI.hpp>

#include <thread>

namespace dacctl {
namespace {

// ---- Reading argument text --------------------------------------------------

// The text given for an argument or option, if it was given. Several values
// (BYTES...) are joined by blanks into one byte text.
std::optional<std::string> Given(const CLI::App &command, const std::string &name)
{
    const CLI::Option *option = command.get_option(name);
    if (option->count() == 0)
        return std::nullopt;
    std::string text;
    for (const std::string &piece : option->results())
        text += (text.empty() ? "" : " ") + piece;
    return text;
}

// `command NAME` or `command --name`, as messages name an argument.
std::string Where(const CLI::App &command, const std::string &name)
{
    const CLI::App *parent = command.get_parent();
    const bool nested = parent != nullptr && parent->get_parent() != nullptr;
    return (nested ? parent->get_name() + " " : "") + command.get_name() + " " + name;
}

std::int32_t Integer(const std::string &text, const std::string &where)
{
    try {
        return bytetext::TextToInteger(text);
    } catch (const bytetext::ConversionError &e) {
        throw InputError(where, e.message());
    }
}

// A whole number that must fit a request field of type Field.
template <typename Field>
Field FieldValue(const CLI::App &command, const std::string &name, Field fallback = 0)
{
    const std::optional<std::string> text = Given(command, name);
    if (!text)
        return fallback;
    const std::string where = Where(command, name);
    const std::int32_t value = Integer(*text, where);
    try {
        return c6::CheckedField<Field>(value);
    } catch (const std::out_of_range &e) {
        throw InputError(where, e.what());
    }
}

std::vector<std::uint8_t> Bytes(const CLI::App &command, const std::string &name)
{
    try {
        return bytetext::ParseHexBytes(Given(command, name).value_or(""));
    } catch (const bytetext::ConversionError &e) {
        throw InputError(Where(command, name), e.message());
    }
}

// A failure of a shared rule (the tick's range, a ramp field's width) as bad
// input, named by where its text came from.
template <typename Make> auto Refused(const std::string &where, Make make)
{
    try {
        return make();
    } catch (const std::logic_error &e) { // out_of_range, domain_error
        throw InputError(where, e.what());
    }
}

// ---- Channel commands -------------------------------------------------------

void AddChannel(CLI::App &command)
{
    command.add_option("CHANNEL")->description("the DAC channel, 0 to 2")->required();
}

// An action on the channel in the command's CHANNEL argument; the caller
// gives it its request.
Action OnChannel(const CLI::App &command)
{
    const auto channel = FieldValue<std::uint16_t>(command, "CHANNEL");
    return {.command = command.get_name(),
            .label = command.get_name() + " on channel " + std::to_string(channel),
            .channel = channel};
}

void DefineStatus(CLI::App &command)
{
    AddChannel(command);
    command.add_option("--length")->description("bytes to ask for, 0 to 65535 (default 22)");
}

Action MakeStatus(const CLI::App &command)
{
    Action action = OnChannel(command);
    action.request = c6::Request::StatusRead(
        *action.channel, FieldValue<std::uint16_t>(command, "--length", c6::kStatusBlockSize));
    return action;
}

void DefineWrite(CLI::App &command)
{
    AddChannel(command);
    command.add_option("BYTES")
        ->description("byte text, e.g. 88 13 60 EA; none: no data stage")
        ->expected(0, CLI::detail::expected_max_vector_size)
        ->allow_extra_args();
}

Action MakeWrite(const CLI::App &command)
{
    Action action = OnChannel(command);
    action.request = c6::Request::VendorWrite(c6::kRequestCode, c6::value::kRawWrite,
                                              *action.channel, Bytes(command, "BYTES"));
    return action;
}

void DefineStart(CLI::App &command) { AddChannel(command); }

Action MakeStart(const CLI::App &command)
{
    Action action = OnChannel(command);
    action.request = c6::Request::StartDac(*action.channel);
    return action;
}

Action MakeStop(const CLI::App &command)
{
    Action action = OnChannel(command);
    action.request = c6::Request::StopDac(*action.channel);
    return action;
}

// ---- ramp -------------------------------------------------------------------

// The record's fields as options, with the window's labels and defaults.
struct RampField {
    const char *option;
    const char *label;
    std::int32_t fallback;
};
constexpr RampField kRampFields[] = {
    {"--bias", "bias: the level the ramp starts from and returns to, 0 to 65535",
     c6::kDefaultRamp.Bias},
    {"--amplitude", "amplitude: the rise above the bias, 0 to 65535", c6::kDefaultRamp.Amplitude},
    {"--up", "ramp up: ticks to rise, 0 to 65535", c6::kDefaultRamp.RampDuration},
    {"--hold", "hold duration: ticks at the top, 0 to 65535", c6::kDefaultRamp.HoldDuration},
    {"--down", "ramp down: ticks to fall, 0 to 255", c6::kDefaultRamp.OuttroDuration},
};

void DefineRamp(CLI::App &command)
{
    AddChannel(command);
    CLI::Option *load = command.add_flag("--load")->description("store the ramp");
    CLI::Option *output =
        command.add_flag("--output")->description("store the ramp and start the channel");
    load->excludes(output);
    CLI::Option *bytes =
        command.add_option("--bytes")->description("send this byte text instead of a record");
    for (const RampField &field : kRampFields) {
        command.add_option(field.option)
            ->description(std::string(field.label) + " (default " + std::to_string(field.fallback) +
                          ")")
            ->excludes(bytes);
    }
}

Action MakeRamp(const CLI::App &command)
{
    const bool load = command.get_option("--load")->count() > 0;
    if (!load && command.get_option("--output")->count() == 0)
        throw InputError("ramp", "give --load or --output");
    const c6::RampAction what = load ? c6::RampAction::Load : c6::RampAction::Output;

    Action action = OnChannel(command);
    if (Given(command, "--bytes")) {
        action.request = c6::Request::Ramp(what, *action.channel, Bytes(command, "--bytes"));
        return action;
    }
    std::int32_t values[std::size(kRampFields)];
    for (std::size_t i = 0; i < std::size(kRampFields); ++i) {
        const RampField &field = kRampFields[i];
        const std::optional<std::string> text = Given(command, field.option);
        values[i] = text ? Integer(*text, Where(command, field.option)) : field.fallback;
    }
    const auto record = Refused("ramp", [&] {
        return c6::RampRecord::FromCheckedFields(values[0], values[1], values[2], values[3],
                                                 values[4]);
    });
    const auto bytes = record.Encode();
    action.request = c6::Request::Ramp(what, *action.channel, bytes);
    action.shown = front::ByteLine(bytes);
    return action;
}

// ---- tick -------------------------------------------------------------------

void DefineTick(CLI::App &command)
{
    command.add_option("HZ")->description("the tick rate, 62 to 4000000 Hz")->required();
}

Action MakeTick(const CLI::App &command)
{
    const std::string where = Where(command, "HZ");
    const std::int32_t rate = Integer(*Given(command, "HZ"), where);
    const std::uint16_t divisor = Refused(where, [&] { return c6::TickDivisor(rate); });
    return {.command = "tick",
            .label = "tick",
            .request = c6::Request::SetGlobalTick(divisor),
            .shown =
                "divisor " + std::to_string(divisor) + " (" + c6::TickRateText(divisor) + " Hz)",
            .details = {{"divisor", divisor}, {"rate_hz", c6::TickRateHz(divisor)}}};
}

// ---- raw --------------------------------------------------------------------

void AddSetupFields(CLI::App &command)
{
    command.add_option("--request")
        ->description("bRequest, 0 to 255 (the board's: 0xC6)")
        ->required();
    command.add_option("--value")->description("wValue, 0 to 65535")->required();
    command.add_option("--index")->description("wIndex, 0 to 65535")->required();
}

void DefineRaw(CLI::App &command)
{
    command.require_subcommand(1);
    CLI::App *in =
        command.add_subcommand("in", "a vendor read (board to host); prints the bytes read");
    AddSetupFields(*in);
    in->add_option("--length")->description("bytes to ask for, 0 to 65535 (default 0)");
    CLI::App *out = command.add_subcommand("out", "a vendor write (host to board)");
    AddSetupFields(*out);
    out->add_option("BYTES")
        ->description("byte text for the data stage; none: no data stage")
        ->expected(0, CLI::detail::expected_max_vector_size)
        ->allow_extra_args();
}

Action MakeRaw(const CLI::App &command)
{
    const CLI::App &sub = *command.get_subcommands().front();
    const auto request = FieldValue<std::uint8_t>(sub, "--request");
    const auto value = FieldValue<std::uint16_t>(sub, "--value");
    const auto index = FieldValue<std::uint16_t>(sub, "--index");
    const bool in = sub.get_name() == "in";
    return {.command = "raw",
            .label = "raw " + sub.get_name() + " on index " + std::to_string(index),
            .request = in ? c6::Request::VendorRead(request, value, index,
                                                    FieldValue<std::uint16_t>(sub, "--length"))
                          : c6::Request::VendorWrite(request, value, index, Bytes(sub, "BYTES"))};
}

// ---- wait (script lines and the prompt) -------------------------------------

void DefineWait(CLI::App &command)
{
    command.add_option("MS")->description("milliseconds to wait")->required();
}

Action MakeWait(const CLI::App &command)
{
    const std::string where = Where(command, "MS");
    const std::int32_t ms = Integer(*Given(command, "MS"), where);
    if (ms < 0)
        throw InputError(where, std::to_string(ms) + " is out of range: it takes 0 or more");
    const auto wait = [ms](std::ostream &, std::ostream &, bool) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    };
    return {.command = "wait", .label = "wait", .local = wait};
}

const Command kRequestCommands[] = {
    {"status", "read a channel's status block; prints its bytes", DefineStatus, MakeStatus},
    {"write", "send byte text to a channel (value 0)", DefineWrite, MakeWrite},
    {"ramp", "load (--load) or load and start (--output) a ramp; prints the record", DefineRamp,
     MakeRamp},
    {"start", "start a channel", DefineStart, MakeStart},
    {"stop", "stop a channel", DefineStart, MakeStop},
    {"tick", "set the global tick; prints the divisor and the rate it gives", DefineTick, MakeTick},
    {"raw", "any vendor request: raw in / raw out", DefineRaw, MakeRaw},
    {"list", "the attached boards with the configured USB IDs, and the one in use", DefineList,
     MakeList},
    {"doctor", "check, step by step, why the board might not answer; exit 0 when all pass",
     DefineDoctor, MakeDoctor},
    {"udev-rule", "print a udev rule that lets you open the board without root", DefineUdevRule,
     MakeUdevRule},
};

const Command kLineCommands[] = {
    {"wait", "wait MS milliseconds", DefineWait, MakeWait},
};

} // namespace

std::span<const Command> RequestCommands() { return kRequestCommands; }

std::span<const Command> LineCommands() { return kLineCommands; }

void AddCommands(CLI::App &app, std::span<const Command> commands)
{
    for (const Command &command : commands)
        command.define(*app.add_subcommand(command.name, command.summary));
}

std::optional<Action> ParsedAction(const CLI::App &app, std::span<const Command> commands)
{
    for (const Command &command : commands) {
        const CLI::App *sub = app.get_subcommand(command.name);
        if (sub->parsed())
            return command.make(*sub);
    }
    return std::nullopt;
}

} // namespace dacctl
