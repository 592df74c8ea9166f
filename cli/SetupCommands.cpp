/*
 * Builds the setup command and the actions behind its four subcommands. Each maker reads its
 * arguments first, and for show, apply and diff the whole setup file, then returns a closure that
 * does the work once a session runs it. Show and apply turn the file into the same list of steps,
 * which show prints and apply sends one by one through Session::Perform. Save and diff go the
 * other way: both begin with CaptureBoard, which reads the board's setup through a status layout.
 * A refusal ends as kBadInput, while a failed request, a difference or an unread part ends as
 * kBoardFailure.
 */
#include "SetupCommands.h"

#include "Dacctl.h"
#include "LayoutFile.h"
#include "Operations.h"
#include "Session.h"
#include "Setup.h"
#include "SetupBoard.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

namespace dacbench::cli {
namespace {

using Json = nlohmann::ordered_json;

// Shared by apply, show and diff. ReadFile looks the value up by this name and dereferences it
// without a check, so the name must stay the same in both places and the argument must stay
// required.
const Argument kFile = {.name = "FILE",
                        .description = "the setup file (JSON; see dacctl(1))",
                        .values = {.kind = Values::Files, .endings = "json"}};

// The setup in the file a line names, read and checked whole: a file that
// cannot be read or holds a fault is refused before anything is sent.
frontend::Setup ReadFile(const Parsed &p)
{
    try {
        return frontend::ReadSetupFile(std::string(*p.Text("FILE")));
    } catch (const frontend::SetupError &e) {
        // Rethrown as an input error under the command's path, so that a bad file is refused in
        // the same way as a mistyped argument.
        throw InputError(p.path(), e.what());
    }
}

void WriteRecord(std::ostream &out, const Json &record)
{
    // An indent of -1 keeps the record on one line, which JSON Lines needs. The replace handler
    // puts U+FFFD in place of invalid UTF-8, where dump would otherwise throw; a note or a file
    // name may hold such bytes.
    out << record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

Action MakeShow(const Parsed &p)
{
    // The file is read here, while the action is made, so a fault in it shows before the closure
    // runs. The list is shared and const: copies of the closure point to one list instead of each
    // carrying its own.
    auto steps =
        std::make_shared<const std::vector<frontend::SetupStep>>(frontend::SetupSteps(ReadFile(p)));
    return {.local = [steps](Session &session) {
        std::size_t number = 0;
        for (const frontend::SetupStep &step : *steps) {
            const c6::Request &r = step.request;
            if (!session.settings().json) {
                session.out() << step.text << '\n';
                continue;
            }
            // A request that concerns no channel gets an explicit null, so that each record has
            // the same keys.
            const std::optional<std::uint16_t> channel = frontend::ChannelOf(r);
            WriteRecord(session.out(), {{"command", "setup"},
                                        {"step", ++number},
                                        {"operation", frontend::OperationName(r.operation)},
                                        {"channel", channel ? Json(*channel) : Json(nullptr)},
                                        {"value", r.value},
                                        {"index", r.index},
                                        {"sent", frontend::ByteLine(r.data)},
                                        {"text", step.text}});
        }
        return kSuccess;
    }};
}

Action MakeApply(const Parsed &p)
{
    // Made from the file exactly as MakeShow makes its list, so what show prints is what is sent
    // here.
    auto steps =
        std::make_shared<const std::vector<frontend::SetupStep>>(frontend::SetupSteps(ReadFile(p)));
    return {.local = [steps](Session &session) {
        for (std::size_t i = 0; i < steps->size(); ++i) {
            const frontend::SetupStep &step = (*steps)[i];
            // Each step goes through the session as a request of its own, which reports it with
            // the step's text. The failure callback holds the shared list and the step's index, so
            // it stays valid on its own. That index is also the number of steps done before: if
            // the third step fails, i is 2 and the message is built with 2 sent.
            const int status = session.Perform(
                Action{.command = "setup",
                       .request = step.request,
                       .shown = step.text,
                       .failure = [steps, i](std::uint32_t failed) {
                           return "setup apply: " +
                                  frontend::ApplyFailureText(*steps, {.sent = i, .status = failed});
                       }});
            // The first step that does not succeed ends the work with its status. Later steps are
            // not sent, and the earlier ones are not undone.
            if (status != kSuccess)
                return status;
        }
        return kSuccess;
    }};
}

// The board's setup, read through the status layout in force. A layout
// that cannot be read refuses the command before anything is sent; a read
// the board fails is said as any request's failure is.
struct BoardCapture {
    // Anything but kSuccess means the reason was already said, and `captured` is then empty and
    // not to be used.
    int status = kSuccess;
    frontend::Captured captured;
};

BoardCapture CaptureBoard(Session &session, const std::string &command)
{
    frontend::ChosenLayout layout;
    try {
        // The choice comes before the first read, because the blocks can only be understood
        // through a layout.
        layout = frontend::ChooseLayout(frontend::LayoutChoices::Of(std::nullopt));
    } catch (const frontend::LayoutError &e) {
        return {.status = session.Refuse(command + ": " + e.what())};
    }
    frontend::Capture capture = frontend::CaptureSetup(*layout.layout);
    // A failed capture has to name the request that failed, since its label goes into the message.
    if (!capture.Ok())
        return {.status = session.Failed(command + ": " + frontend::Label(*capture.request),
                                         capture.status)};
    return {.captured = std::move(capture.captured)};
}

Action MakeSave(const Parsed &p)
{
    // Both values are copied into strings that the closure owns, as it runs after this function
    // has returned. Without --note the note is empty.
    const std::string file(*p.Text("FILE"));
    const std::string note(p.Text("--note").value_or(""));
    return {.local = [file, note](Session &session) {
        BoardCapture board = CaptureBoard(session, "setup save");
        if (board.status != kSuccess)
            return board.status;
        frontend::Setup &setup = board.captured.setup;
        setup.note = note;
        try {
            frontend::WriteSetupFile(file, setup);
        } catch (const frontend::SetupError &e) {
            // Nothing has been printed by now, so a failed write leaves no record on standard
            // output that claims a saved file.
            return session.Refuse("setup save: " + std::string(e.what()));
        }
        const std::vector<std::string> unread = board.captured.UnreadOf();
        if (session.settings().json) {
            // The setup's text is parsed again so that it nests in the record as an object rather
            // than as one quoted string.
            WriteRecord(session.out(), {{"command", "setup"},
                                        {"file", file},
                                        {"setup", Json::parse(frontend::SetupJson(setup))},
                                        {"unread", unread}});
        }
        for (const std::string &line : unread)
            session.Say("setup save: " + line + "; left out of " + file);
        // The file has been written even when parts are missing; the status tells a script that it
        // is incomplete.
        return unread.empty() ? kSuccess : kBoardFailure;
    }};
}

Action MakeDiff(const Parsed &p)
{
    // Read before the board is touched, and shared because the closure needs it twice: for the
    // comparison and to ask what went unread.
    auto setup = std::make_shared<const frontend::Setup>(ReadFile(p));
    return {.local = [setup](Session &session) {
        BoardCapture board = CaptureBoard(session, "setup diff");
        if (board.status != kSuccess)
            return board.status;
        const std::vector<frontend::SetupDifference> differences =
            frontend::DiffSetup(*setup, board.captured);
        for (const frontend::SetupDifference &d : differences) {
            if (!session.settings().json) {
                session.out() << d.Text() << '\n';
                continue;
            }
            WriteRecord(session.out(), {{"command", "setup"},
                                        {"channel", d.channel ? Json(*d.channel) : Json(nullptr)},
                                        {"key", d.key},
                                        {"board", d.board},
                                        {"file", d.file}});
        }
        const std::vector<std::string> unread = board.captured.UnreadOf(setup.get());
        for (const std::string &line : unread)
            session.Say("setup diff: not compared: " + line);
        // Success means that everything was compared and agreed. With no differences but one
        // unread entry the status is still 1, since a match was not shown.
        return differences.empty() && unread.empty() ? kSuccess : kBoardFailure;
    }};
}

} // namespace

// The makers look their values up by the names given here, "FILE" and "--note", so a name changed
// in this table must change there too. Save describes its own FILE because it writes the file,
// where the others read it.
Command SetupCommand()
{
    return {.name = "setup",
            .summary = "a bench setup file: setup save / apply / show / diff",
            .subcommands = {
                {.name = "save",
                 .summary = "read the board's setup (each channel's status block) into the file, "
                            "written whole; what the board does not give is said and left out",
                 .arguments = {{.name = "FILE",
                                .description = "the setup file to write",
                                .values = {.kind = Values::Files, .endings = "json"}}},
                 .options = {{.name = "--note",
                              .placeholder = "TEXT",
                              .description = "the setup's note, in the user's own words"}},
                 .make = MakeSave},
                {.name = "apply",
                 .summary = "put the file's setup on the board: the tick, each channel's ramp, "
                            "then starts and stops; prints each step",
                 .arguments = {kFile},
                 .make = MakeApply},
                {.name = "show",
                 .summary = "check the file and print what apply would send, sending nothing",
                 .arguments = {kFile},
                 .make = MakeShow},
                {.name = "diff",
                 .summary = "where the board differs from the file, a line each; exit 1 when it "
                            "does",
                 .arguments = {kFile},
                 .make = MakeDiff},
            }};
}

} // namespace dacbench::cli
