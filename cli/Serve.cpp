/*
 * Declares the `serve` command and runs it. Work is split in two: MakeServe reads and checks the
 * options while the command is being made, so a bad value is refused before anything listens, and
 * the action it returns adds what only the session knows, then blocks in scpi::Serve until serving
 * ends. Afterwards the result becomes an exit status, or the signal that stopped the server is
 * raised again to end the whole program.
 */
#include "Serve.h"

#include "BoardInspector.h"
#include "Dacctl.h"
#include "Server.h"
#include "Session.h"

#include "Runtime.h"
#include "Transcript.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace dacbench::cli {
namespace {

// The serial number of the board the program uses, as its inspector lists
// it: asked at each *IDN?, so that a board plugged in meanwhile is named.
std::string ChosenSerial(const Inspector &inspector)
{
    for (const ListedBoard &board : inspector.List().boards)
        if (board.chosen)
            return board.serial;
    // Reached when no listed board is chosen, and the serial is then empty.
    return {};
}

int ExitStatus(int served)
{
    switch (served) {
    case scpi::kServedAndStopped:
        return kSuccess;
    case scpi::kCannotListen:
        return kBoardFailure;
    // Any other result counts as bad input. kCannotWrite would land here too, so the caller deals
    // with it first.
    default:
        return kBadInput;
    }
}

// The kind is a template argument because make is called with the Parsed alone and has no other
// way to learn it.
template <BoardKind kind> Action MakeServe(const Parsed &p)
{
    scpi::ServeOptions options;
    if (const auto listen = p.Text("--listen")) {
        try {
            // Called only for its check: the text itself is passed on. The exception is changed to
            // InputError because that is the one Session::Make catches and reports as a refusal.
            scpi::ParseListenAddress(*listen);
        } catch (const std::invalid_argument &e) {
            throw InputError(p.Where("--listen"), e.what());
        }
        options.listen = std::string(*listen);
    }
    const std::int32_t clients =
        p.ReadNumber("--max-clients", static_cast<std::int32_t>(scpi::kDefaultMaxClients));
    // Checked while still signed: cast to std::size_t first, -1 would become a huge limit.
    if (clients < 1)
        throw InputError(p.Where("--max-clients"), "at least 1 client must be let in");
    options.maxClients = static_cast<std::size_t>(clients);
    // Without the option idleTimeout keeps its default, so the fallback 0 is never used.
    if (p.Text("--idle-timeout")) {
        const std::int32_t seconds = p.ReadNumber("--idle-timeout", 0);
        if (seconds < 1)
            throw InputError(p.Where("--idle-timeout"), "a client may be silent 1 second at least");
        options.idleTimeout = std::chrono::seconds(seconds);
    }
    options.advertise = p.Has("--advertise");

    // options is captured by value since the action runs after this function has returned, and the
    // lambda is mutable because it fills in the rest of them.
    return {.local = [options](Session &session) mutable {
        const Program &program = session.program();
        options.verbose = session.settings().verbose;
        options.layout = session.layout().layout; // the one every command reads status in
        options.name = program.name + " serve";
        // Set only when the session's errors go to std::cerr, as WriteStandardError would bypass
        // any other stream.
        if (&session.err() == &std::cerr)
            options.log = [](std::string_view text) { platform::WriteStandardError(text); };
        options.identity = {
            .board = kind == BoardKind::Simulated ? "simulated" : "usb",
            .serial = [&inspector = program.inspector] { return ChosenSerial(inspector); },
            .version = program.version,
        };
        if (const transcript::Transcript *trace = session.trace())
            options.traceFailure = [trace]() -> std::optional<std::string> {
                if (const auto &failure = trace->Failure())
                    return failure->what();
                return std::nullopt;
            };
        int stoppedBy = 0;
        int served = 0;
        {
            // The inner braces end the life of kept as soon as Serve returns, before a signal is
            // raised below.
            const platform::KeptStopHandlers kept;
            served = scpi::Serve(options, session.out(), session.err(), &stoppedBy);
        }
        if (served == scpi::kCannotWrite) // said with its reason, as every output failure is
            return session.Checked(kOutputFailure);
        const int status = ExitStatus(served);
        // A signal that ends a serve inside `run` or the prompt ends them too,
        // as it would have during any other line; only the prompt's own
        // Ctrl-C goes back to it.
        if (stoppedBy != 0 && session.InLines() && !(stoppedBy == SIGINT && session.AtPrompt())) {
            // Flushed by hand because a signal's default action ends the process without writing
            // out buffered output. SIGTERM at the prompt takes this path; SIGINT there skips it
            // and returns the status, so the prompt goes on.
            session.out().flush();
            session.err().flush();
            // With the default action back in place, the raise ends the process instead of calling
            // a handler.
            std::signal(stoppedBy, SIG_DFL);
            std::raise(stoppedBy);
        }
        return status;
    }};
}

} // namespace

Command ServeCommand(BoardKind kind)
{
    // Static because summary points into this string, which must outlive the returned Command. The
    // text does not depend on kind, so both kinds can share it.
    static const std::string kSummary =
        std::string("serve the board as a SCPI instrument over TCP until ") +
        platform::StopWords() + " (-v logs each connection and command)";
    // --advertise has no placeholder, which makes the parser refuse a value for it. With json
    // false, Session::Make refuses the command under --json.
    return {
        .name = "serve",
        .summary = kSummary.c_str(),
        .options = {{.name = "--listen",
                     .placeholder = "HOST:PORT",
                     .description = std::string("where to listen (default ") +
                                    scpi::kDefaultListen +
                                    ", this machine alone: SCPI has no authentication); "
                                    "[::1]:5025 for IPv6, port 0 a free port"},
                    {.name = "--max-clients",
                     .placeholder = "N",
                     .description = "clients connected at once (default " +
                                    std::to_string(scpi::kDefaultMaxClients) +
                                    "); one more is told why and closed"},
                    {.name = "--idle-timeout",
                     .placeholder = "SECONDS",
                     .description = "close a client silent this long (default: never)"},
                    {.name = "--advertise",
                     .description = "announce it on the network as a _scpi-raw._tcp service, "
                                    "through the Avahi daemon"}},
        .make = kind == BoardKind::Simulated ? MakeServe<BoardKind::Simulated>
                                             : MakeServe<BoardKind::Usb>,
        .json = false,
    };
}

} // namespace dacbench::cli
