#include "Session.h"

#include "C6Requests.h"
#include "Input.h"
#include "Operations.h"
#include "Text.h"

#include <optional>

namespace scpi {
namespace {

// SCPI bounds an error's description to 255 characters.
constexpr std::size_t kMaxDescription = 255;

// The description as it may be shown and kept: outside text escaped for a
// terminal, and cut, on a character's boundary, to what SCPI allows.
std::string Shown(std::string_view description)
{
    std::string shown = front::Printable(description);
    if (shown.size() > kMaxDescription) {
        std::size_t cut = kMaxDescription - 3;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown.resize(cut);
        shown += "...";
    }
    return shown;
}

// A command that failed: its error, for the queue.
struct Failed {
    Error error;
};

[[noreturn]] void Refuse(ErrorClass errorClass, std::string_view name, const front::Refusal &why)
{
    std::string detail = name.empty() ? why.message() : std::string(name) + ": " + why.message();
    throw Failed{MakeError(errorClass, detail)};
}

ErrorClass ClassOf(const front::Refusal &why)
{
    return why.kind() == front::RefusalKind::OutOfRange ? ErrorClass::DataOutOfRange
                                                        : ErrorClass::DataType;
}

// A command's parameters read by the core's rules; a refusal names the
// parameter where the core's message does not.
class Arguments {
public:
    explicit Arguments(const Command &command)
        : command_(command), names_(ParameterNames(command.id))
    {
    }

    std::int32_t Number(std::size_t i) const
    {
        try {
            return front::ReadNumber(command_.parameters[i].text);
        } catch (const front::Refusal &why) {
            Refuse(ClassOf(why), names_[i], why);
        }
    }

    template <typename Field> Field FieldAt(std::size_t i) const
    {
        const std::int32_t number = Number(i);
        try {
            return front::CheckField<Field>(number);
        } catch (const front::Refusal &why) {
            Refuse(ClassOf(why), names_[i], why);
        }
    }

    std::vector<std::uint8_t> Bytes(std::size_t i) const
    {
        try {
            return front::ReadBytes(command_.parameters[i].text);
        } catch (const front::Refusal &why) {
            Refuse(ClassOf(why), names_[i], why);
        }
    }

    /// The channel of DAC<n>: 1 when the suffix is left out, as SCPI has it.
    std::uint16_t Channel() const
    {
        if (!command_.suffix)
            return 1;
        try {
            return front::ReadField<std::uint16_t>(*command_.suffix);
        } catch (const front::Refusal &why) {
            Refuse(ErrorClass::SuffixOutOfRange, "channel", why);
        }
    }

    /// The ramp record of the five parameters; the core names a field out of
    /// its width itself.
    c6::RampRecord Ramp() const
    {
        const front::RampFields fields{.bias = Number(0),
                                       .amplitude = Number(1),
                                       .up = Number(2),
                                       .hold = Number(3),
                                       .down = Number(4)};
        try {
            return front::CheckRamp(fields);
        } catch (const front::Refusal &why) {
            Refuse(ClassOf(why), {}, why);
        }
    }

    /// The tick divisor for the rate; the core names the rate itself.
    std::uint16_t TickDivisor() const
    {
        const std::int32_t hz = Number(0);
        try {
            return front::CheckTickRate(hz);
        } catch (const front::Refusal &why) {
            Refuse(ClassOf(why), {}, why);
        }
    }

private:
    const Command &command_;
    std::span<const char *const> names_;
};

// Makes the request; a status other than 0 fails the command with the status
// as its number and the core's failure text ("start on channel 5: 32: Broken
// pipe").
void Make(const c6::Request &request, std::vector<std::uint8_t> *received = nullptr)
{
    const std::uint32_t status = c6::Send(request, received);
    if (status != 0)
        throw Failed{Error{status, front::FailureText(request, status)}};
}

// A field of *IDN?'s answer: shown safe, without the separators of the answer.
std::string IdentityField(std::string_view text)
{
    std::string field;
    for (char c : front::Printable(text)) {
        if (c == ',')
            field += "\\x2C";
        else if (c == ';')
            field += "\\x3B";
        else
            field += c;
    }
    return field;
}

} // namespace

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
    if (errors_.empty())
        return {0, "No error"};
    Error oldest = std::move(errors_.front());
    errors_.pop_front();
    return oldest;
}

std::string FormatError(const Error &error)
{
    std::string text = std::to_string(error.code) + ",\"";
    for (char c : Shown(error.description)) {
        text += c;
        if (c == '"')
            text += '"'; // a quote inside a string is doubled
    }
    return text + '"';
}

std::string Session::Execute(std::string_view line, const CommandLog &log)
{
    std::string answers;
    bool answered = false;
    LineParser parser(line);
    while (const std::optional<LineParser::Item> item = parser.Next()) {
        std::optional<std::string> answer;
        std::optional<Error> error;
        if (const auto *command = std::get_if<Command>(&item->what)) {
            try {
                answer = Run(*command);
            } catch (const Failed &failed) {
                error = failed.error;
            }
        } else {
            error = std::get<Error>(item->what);
        }
        if (error) {
            if (log)
                log(item->text, FormatError(*error));
            errors_.Push(std::move(*error));
            break;
        }
        if (log)
            log(item->text, answer ? *answer : "ok");
        if (answer) {
            if (answered)
                answers += ';';
            answers += *answer;
            answered = true;
        }
    }
    if (answered)
        answers += '\n';
    return answers;
}

void Session::Dropped(std::size_t bytes)
{
    errors_.Push(MakeError(ErrorClass::TooMuchData,
                           "a line of " + std::to_string(bytes) + " bytes, over the " +
                               std::to_string(kMaxLineBytes) + " a line may hold, was dropped"));
}

std::optional<std::string> Session::Run(const Command &command)
{
    const Arguments arguments(command);
    switch (command.id) {
    case CommandId::Identify: {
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
                if (last)
                    errors_.Push(std::move(last->error));
                last = std::move(failed);
            }
        }
        if (last)
            throw *last;
        return std::nullopt;
    }
    case CommandId::ClearErrors:
        errors_.Clear();
        return std::nullopt;
    case CommandId::OperationComplete:
        return "1"; // every command is done before the next is read
    case CommandId::NextError:
        return FormatError(errors_.Pop());
    case CommandId::ErrorCount:
        return std::to_string(errors_.Count());
    case CommandId::Status: {
        std::vector<std::uint8_t> received;
        Make(c6::Request::StatusRead(arguments.Channel()), &received);
        return front::ByteLine(received);
    }
    case CommandId::LoadRamp:
    case CommandId::OutputRamp: {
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
        const auto request = arguments.FieldAt<std::uint8_t>(0);
        const auto value = arguments.FieldAt<std::uint16_t>(1);
        const auto index = arguments.FieldAt<std::uint16_t>(2);
        Make(c6::Request::VendorWrite(request, value, index, arguments.Bytes(3)));
        return std::nullopt;
    }
    case CommandId::RawRead: {
        const auto request = arguments.FieldAt<std::uint8_t>(0);
        const auto value = arguments.FieldAt<std::uint16_t>(1);
        const auto index = arguments.FieldAt<std::uint16_t>(2);
        const auto length = arguments.FieldAt<std::uint16_t>(3);
        std::vector<std::uint8_t> received;
        Make(c6::Request::VendorRead(request, value, index, length), &received);
        return front::ByteLine(received);
    }
    }
    return std::nullopt;
}

} // namespace scpi
