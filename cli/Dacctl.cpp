#include "Dacctl.h"

#include "Commands.h"
#include "Parser.h"
#include "Transcript.h"

#include "Runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

namespace dacbench::cli {
namespace {

constexpr const char *kDescription =
    "Requests to the three-channel DAC ramp board, from a shell, a script or a prompt.\n"
    "With no command and a terminal on standard input, opens a prompt (dacctl> ) that\n"
    "takes the lines of `run`.";

constexpr const char *kFooter =
    "Numbers are decimal, or hexadecimal after $, 0x or x. Byte text is hexadecimal\n"
    "bytes separated by blanks or commas (88 13 60 EA).\n"
    "Exit status: 0 success; 1 the board answered a status other than 0; 2 bad input\n"
    "or usage (nothing was sent); 3 the output could not be written. See dacctl(1).\n";

// The command line's own options, taken before or after the command.
const Option kGlobalOptions[] = {
    {.name = "--json",
     .description = "one JSON object a request on standard output (JSON Lines; keys in dacctl(1))"},
    {.name = "--verbose",
     .description = "show each request's setup packet, data, status and time on standard error",
     .shortName = "-v"},
    {.name = "--trace",
     .placeholder = "FILE",
     .description = "record every request to FILE as well, in the format its extension names: "
                    ".pcap (Wireshark), .csv or .jsonl",
     .values = {.kind = Values::Files, .endings = "pcap|csv|jsonl"}},
    {.name = "--layout",
     .placeholder = "FILE",
     .description = "decode status blocks in the status layout of FILE (JSON) rather than the one "
                    "DACBENCH_STATUS_LAYOUT, board.conf or the built-in layout gives",
     .values = {.kind = Values::Files, .endings = "json"}},
    {.name = "--version", .description = "the version", .immediate = true},
};

// The script is opened here, while the command line is read: a script that
// cannot be opened is refused before a trace file is made.
Action MakeRun(const Parsed &p)
{
    const std::string file(p.Text("FILE").value_or(""));
    std::shared_ptr<std::ifstream> script;
    if (!file.empty() && file != "-") {
        script = std::make_shared<std::ifstream>(file, std::ios::binary);
        if (!*script)
            throw InputError(p.Where("FILE"), "cannot open " + file + ": " + std::strerror(errno));
    }
    return {.local = [script, file, keepGoing = p.Has("--keep-going")](Session &session) {
        return session.RunFile(script.get(), file, keepGoing);
    }};
}

Grammar CommandLineGrammar(const Program &program);

Action MakeBashCompletion(const Parsed &)
{
    return {.local = [](Session &session) {
        session.out() << BashCompletion(CommandLineGrammar(session.program()));
        return kSuccess;
    }};
}

// The command line's own commands: a script's lines, and the shell's
// completion of the command line.
const Command kCommandLineCommands[] = {
    {.name = "run",
     .summary = "one command a line from FILE (or standard input), plus wait MS; stops at the "
                "first failing line",
     .arguments = {{.name = "FILE",
                    .description = "the script; none or - : standard input",
                    .required = false,
                    .values = {.kind = Values::Files}}},
     .options = {{.name = "--keep-going", .description = "go on after a failing line"}},
     .make = MakeRun},
    {.name = "completion",
     .summary = "print the shell's completion of this command line: completion bash",
     .subcommands = {{.name = "bash",
                      .summary = "bash's, for bash-completion: save it as a file named after "
                                 "the program in ~/.local/share/bash-completion/completions",
                      .make = MakeBashCompletion,
                      .json = false}},
     .json = false},
};

Grammar CommandLineGrammar(const Program &program)
{
    return {.program = program.name,
            .options = kGlobalOptions,
            .commands = {RequestCommands(), program.commands, kCommandLineCommands}};
}

} // namespace

int Main(const Program &program, std::vector<std::string> args, std::istream &input,
         Streams streams, const PromptOpener &prompt)
{
    const Grammar grammar = CommandLineGrammar(program);
    Session session(program, input, streams, {});
    Parsed parsed;
    try {
        parsed = ParseArguments(grammar, args);
    } catch (const InputError &e) {
        return session.Checked(session.Refuse(e.message()), true);
    }
    if (parsed.Has("--version")) {
        streams.out << program.name << " " << program.version << '\n';
        return session.Checked(kSuccess, true);
    }
    if (parsed.helpAsked()) {
        const std::string footer = program.boardNote + "\n\n" + kFooter;
        streams.out << Help(grammar, parsed, kDescription, parsed.command() ? "" : footer);
        return session.Checked(kSuccess, true);
    }
    session.settings() = {.json = parsed.Has("--json"),
                          .verbose = parsed.Has("--verbose"),
                          .terminal = streams.terminal,
                          .columns = streams.columns};
    // The status layout is read before anything is sent: a malformed one
    // stops the command here.
    try {
        const std::optional<std::string_view> option = parsed.Text("--layout");
        session.SetLayout(frontend::ChooseLayout(
            frontend::LayoutChoices::Of(option ? std::optional<std::string>(*option) : std::nullopt,
                                        program.inspector.BoardLayout())));
    } catch (const frontend::LayoutError &e) {
        return session.Checked(session.Refuse(e.what()), true);
    }
    // The command's values are read (and a script opened) first: input that
    // is refused leaves a file at the trace's path as it was.
    Action action;
    if (parsed.command() != nullptr)
        if (const int made = session.Make(parsed, action); made != kSuccess)
            return session.Checked(made, true);
    // The transcript is open before anything is sent, and takes every request
    // of the command, the script or the prompt.
    std::unique_ptr<transcript::Transcript> trace;
    if (const auto path = parsed.Text("--trace")) {
        try {
            trace = transcript::Open(std::string(*path));
        } catch (const transcript::Error &e) {
            return session.Checked(session.Refuse("--trace: " + std::string(e.what())), true);
        }
        session.SetTrace(trace.get());
    }
    int status = kSuccess;
    if (parsed.command() != nullptr)
        status = session.Perform(action);
    else if (prompt)
        status = prompt(session);
    else
        status = session.Refuse("no command given, and standard input is not a terminal for the "
                                "prompt: to run the lines it holds, use " +
                                program.name + " run - (or " + program.name + " run FILE); " +
                                program.name + " --help lists the commands");
    if (trace) {
        try {
            trace->Close();
        } catch (const transcript::Error &e) {
            if (!session.TraceFailureSaid())
                session.Say(e.what());
            status = std::max(status, kOutputFailure);
        }
    }
    return session.Checked(status, true);
}

int ProcessMain(const Program &program, int argc, char **argv)
{
    // Everything is written in UTF-8 (the system's texts too), and the
    // arguments are read as UTF-8.
    const platform::Utf8Console console;
    // Output to a pipe whose reader has gone (dacctl ... | head -1) is an
    // output failure like any other: exit 3, not death by SIGPIPE.
    platform::IgnoreBrokenPipes();
    return Main(program, platform::Arguments(argc, argv), std::cin,
                {std::cout, std::cerr, platform::OutputIsAnsiTerminal(), platform::TerminalColumns},
                platform::InputIsTerminal() ? Prompt : PromptOpener{});
}

} // namespace dacbench::cli
