#include "Session.h"

#include "BoardStatus.h"
#include "Commands.h"
#include "Dacctl.h"
#include "Operations.h"
#include "StatusJson.h"
#include "Text.h"
#include "Transcript.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

namespace dacbench::cli {
namespace {

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// --verbose: the request as a raw USB tool shows a control transfer, then
// what came back and how long it took, from the request's record.
void WriteVerbose(std::ostream &err, const transcript::Record &r)
{
    const bool in = r.direction == c6::Direction::In;
    err << "> bmRequestType " << Hex(r.requestType, 2) << " bRequest " << Hex(r.request, 2)
        << " wValue " << Hex(r.value, 4) << " wIndex " << Hex(r.index, 4) << " wLength "
        << Hex(r.length, 4) << '\n';
    if (!in && !r.data.empty())
        err << "> data " << frontend::ByteLine(r.data) << '\n';
    if (in && !r.Failed())
        err << "< data " << frontend::ByteLine(r.data) << '\n';
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(r.durationNs) / 1e6);
    err << "< status " << r.status << ": " << r.statusText << " (" << ms << " ms)\n";
}

// The record of the one request sent while it listens.
class Heard final : public transcript::Sink {
public:
    std::optional<transcript::Record> record;

private:
    void Take(const transcript::Record &taken) noexcept override
    {
        if (record)
            return;
        try {
            record = taken;
        } catch (...) {
            // Out of memory: Perform makes the record without its time.
        }
    }
};

// ---- reading a script -------------------------------------------------------------

// The longest script line read: a write of 65,535 bytes as byte text takes
// about 197,000 characters.
constexpr std::size_t kLongestLine = 1 << 20;

// What editors on Windows put at the start of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Read { Line, End, TooLong };

// One line of `in` (its line break taken away) into `line`. A line longer
// than kLongestLine is left where it stands, its first part read: memory
// never grows with a line. Throws std::ios_base::failure when the stream
// cannot be read.
Read ReadLine(std::istream &in, std::string &line)
{
    line.clear();
    char chunk[1 << 16];
    for (bool any = false;;) {
        in.getline(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        const bool ended = !in.fail() && !in.eof(); // the line break was read
        const bool full = in.fail() && !in.eof() && got == sizeof chunk - 1;
        any = any || got > 0;
        line.append(chunk, ended ? got - 1 : got);
        if (full)
            in.clear();
        if (line.size() > kLongestLine)
            return Read::TooLong;
        if (full)
            continue;
        if (!any)
            return Read::End;
        in.clear(in.rdstate() & ~std::ios::failbit);
        return Read::Line;
    }
}

std::string ReasonOf(const std::ios_base::failure &failure)
{
    if (failure.code().category() == std::system_category() ||
        failure.code().category() == std::generic_category())
        return failure.code().message();
    return errno != 0 ? std::strerror(errno) : "the read failed";
}

} // namespace

Session::Session(const Program &program, std::istream &input, Streams streams, Settings settings)
    : program_(program), input_(input), io_(streams),
      settings_(settings), script_{.commands = {RequestCommands(), program.commands,
                                                LineCommands()}},
      prompt_{.commands = {RequestCommands(), program.commands, LineCommands(), PromptCommands()}}
{
}

int Session::Perform(const Parsed &parsed)
{
    Action action;
    const int made = Make(parsed, action);
    return made == kSuccess ? Perform(action) : made;
}

int Session::Make(const Parsed &parsed, Action &action)
{
    const Command &command = *parsed.command();
    if (settings_.json && !command.json)
        return Refuse(parsed.path() +
                      ": prints text, not JSON: leave out --json (at the prompt: json off)");
    try {
        action = command.make(parsed);
    } catch (const InputError &e) {
        return Refuse(e.message());
    }
    action.command = parsed.topName();
    return kSuccess;
}

int Session::Perform(const Action &action)
{
    if (action.local)
        return TraceChecked(action.local(*this));
    // A status read asks for the layout's size unless told otherwise.
    c6::Request sized;
    if (action.status && action.status->layoutLength) {
        sized = *action.request;
        sized.length = static_cast<std::uint16_t>(layout_.layout->size());
    }
    const c6::Request &request =
        action.status && action.status->layoutLength ? sized : *action.request;
    const bool decode = action.status && action.status->decode;

    std::vector<std::uint8_t> received;
    std::uint32_t status = 0;
    std::optional<frontend::DecodedStatus> block;
    if (settings_.verbose || settings_.json) {
        // The record the transcripts get, timed once by c6::Send.
        Heard heard;
        {
            const transcript::Listening listening(heard);
            status = c6::Send(request, &received);
        }
        const transcript::Record record =
            heard.record ? std::move(*heard.record)
                         : transcript::MakeRecord({.request = request,
                                                   .received = received,
                                                   .status = status,
                                                   .start = std::chrono::system_clock::now(),
                                                   .duration = {}});
        if (settings_.verbose)
            WriteVerbose(io_.err, record);
        if (action.status && status == 0 && (settings_.json || decode))
            block = layout_.layout->Decode(std::span<const std::uint8_t>(received));
        if (settings_.json) {
            line_.clear();
            transcript::AppendJsonLine(line_, record, transcript::Timing::Left, action.details);
            if (action.status)
                AppendFields(line_, block ? &*block : nullptr);
            io_.out << line_;
        }
    } else {
        status = c6::Send(request, &received);
        if (decode && status == 0)
            block = layout_.layout->Decode(std::span<const std::uint8_t>(received));
    }
    if (!settings_.json) {
        if (decode && block && block->Ok())
            io_.out << frontend::DecodedLine(request.index, *block) << '\n';
        else if (status == 0 && request.direction == c6::Direction::In)
            io_.out << frontend::ByteLine(received) << '\n';
        else if (status == 0 && !action.shown.empty())
            io_.out << action.shown << '\n';
    }

    // Asked for its fields, a block that does not fit the layout is a failure:
    // its bytes are shown, and why they are not decoded.
    if (decode && block && !block->Ok()) {
        Say(frontend::Label(request) + ": " + frontend::NotDecodedText(*block));
        return TraceChecked(kBoardFailure);
    }
    if (status == 0)
        return TraceChecked(kSuccess);
    io_.err << program_.name << ": " << context_
            << (action.failure ? action.failure(status) : frontend::FailureText(request, status))
            << DoctorNote(status) << '\n';
    return TraceChecked(kBoardFailure);
}

void Session::Say(std::string_view message)
{
    io_.err << program_.name << ": " << context_ << frontend::Sentence(frontend::Printable(message))
            << '\n';
}

int Session::Refuse(std::string_view message)
{
    Say(message);
    return kBadInput;
}

int Session::Failed(std::string_view what, std::uint32_t status)
{
    io_.err << program_.name << ": " << context_ << what << ": " << frontend::StatusLine(status)
            << DoctorNote(status) << '\n';
    return kBoardFailure;
}

int Session::TraceChecked(int status)
{
    if (traceFailureSaid_)
        return kOutputFailure;
    if (trace_ == nullptr || !trace_->Failure())
        return status;
    Say(trace_->Failure()->what());
    traceFailureSaid_ = true;
    return kOutputFailure;
}

std::string Session::DoctorNote(std::uint32_t status) const
{
    // An invalid argument never comes of a request dacctl makes: it is the
    // board library's refusal of its settings (a board name, a settings
    // file), which doctor explains.
    if (status != c6::status::kInvalid)
        return {};
    return "; " + program_.name + " doctor says why";
}

int Session::Checked(int status, bool flush)
{
    if (flush) {
        io_.out.flush();
        io_.err.flush();
    }
    if (outputClosed_)
        return status;
    if (outputFailed_)
        return kOutputFailure;
    if (io_.out.good() && io_.err.good())
        return status;
    const int error = errno;
    outputFailed_ = true;
    if (!io_.out.good() && io_.err.good()) {
        io_.err << program_.name
                << ": standard output: " << (error != 0 ? std::strerror(error) : "the write failed")
                << '\n';
        io_.err.flush();
    }
    return kOutputFailure;
}

int Session::Line(std::string_view line, std::string_view context)
{
    context_ = context;
    const int status = Line(script_, line);
    context_ = {};
    return status;
}

int Session::PromptLine(std::string_view line) { return Line(prompt_, line); }

int Session::Line(const Grammar &grammar, std::string_view line)
{
    errno = 0;
    Parsed parsed;
    try {
        parsed = ParseLine(grammar, line);
    } catch (const InputError &e) {
        return Refuse(e.message());
    }
    if (parsed.helpAsked()) {
        if (settings_.json)
            return Refuse("help prints text, not JSON: leave out --json (at the prompt: json off)");
        io_.out << Help(grammar, parsed);
        return kSuccess;
    }
    if (parsed.command() == nullptr)
        return kSuccess;
    ++lines_;
    try {
        const int status = Perform(parsed);
        --lines_;
        return status;
    } catch (...) {
        --lines_;
        throw;
    }
}

int Session::ShowHelp(const std::string &command)
{
    return Line(prompt_, command.empty() ? "--help" : command + " --help");
}

int Session::Run(std::istream &script, bool keepGoing)
{
    return Run(script, keepGoing, "run: cannot read standard input");
}

int Session::Run(std::istream &script, bool keepGoing, const std::string &unreadable)
{
    const std::ios::iostate exceptions = script.exceptions();
    script.exceptions(std::ios::badbit);
    int worst = kSuccess;
    std::string line;
    for (int number = 1;; ++number) {
        Read read;
        try {
            read = ReadLine(script, line);
        } catch (const std::ios_base::failure &e) {
            script.exceptions(exceptions);
            return Refuse(unreadable + ": " + ReasonOf(e));
        }
        if (read == Read::End)
            break;
        if (number == 1 && std::string_view(line).starts_with(kByteOrderMark))
            line.erase(0, kByteOrderMark.size());
        const std::string context = "line " + std::to_string(number) + ": ";
        context_ = context;
        int status = kSuccess;
        if (read == Read::TooLong) {
            status = Refuse("longer than " + std::to_string(kLongestLine) + " bytes: not read");
            if (keepGoing) // to the next line
                script.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        } else {
            status = Line(script_, line);
        }
        context_ = {};
        // Each line's output written out before the next line is sent: a
        // failed write stops the script at the line whose output it lost.
        status = Checked(status, true);
        worst = std::max(worst, status);
        if (status == kOutputFailure || (status != kSuccess && !keepGoing)) {
            script.exceptions(exceptions);
            return status;
        }
    }
    script.exceptions(exceptions);
    return worst;
}

int Session::RunFile(std::istream *script, const std::string &file, bool keepGoing)
{
    if (script == nullptr)
        return Run(input_, keepGoing);
    return Run(*script, keepGoing, "run FILE: cannot read " + file);
}

} // namespace dacbench::cli
