#include "Dacctl.h"

#include "Commands.h"
#include "Parser.h"
#include "Transcript.h"

#if defined(_WIN32)
#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <filesystem>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <iostream>
#include <memory>

namespace dacctl {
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
                    ".pcap (Wireshark), .csv or .jsonl"},
    {.name = "--version", .description = "the version", .immediate = true},
};

Action MakeRun(const Parsed &p)
{
    return {.local = [file = std::string(p.Text("FILE").value_or("")),
                      keepGoing = p.Has("--keep-going")](Session &session) {
        return session.RunFile(file, keepGoing);
    }};
}

// The command line's only command of its own: a script's lines.
const Command kCommandLineCommands[] = {
    {.name = "run",
     .summary = "one command a line from FILE (or standard input), plus wait MS; stops at the "
                "first failing line",
     .arguments = {{.name = "FILE",
                    .description = "the script; none or - : standard input",
                    .required = false}},
     .options = {{.name = "--keep-going", .description = "go on after a failing line"}},
     .make = MakeRun},
};

} // namespace

int Main(const Program &program, std::vector<std::string> args, std::istream &input,
         Streams streams, const PromptOpener &prompt)
{
    const Grammar grammar = {
        .program = program.name,
        .options = kGlobalOptions,
        .commands = {RequestCommands(), program.commands, kCommandLineCommands}};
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
    session.settings() = {.json = parsed.Has("--json"), .verbose = parsed.Has("--verbose")};
    // The transcript is open before anything is sent, and takes every request
    // of the command, the script or the prompt.
    std::unique_ptr<transcript::Transcript> trace;
    if (const auto path = parsed.Text("--trace")) {
        try {
            trace = transcript::Open(std::string(*path));
        } catch (const transcript::Error &e) {
            return session.Checked(session.Refuse("--trace: " + std::string(e.what())), true);
        }
    }
    int status = kSuccess;
    if (parsed.command() != nullptr)
        status = session.Perform(parsed);
    else if (prompt)
        status = prompt(session);
    else
        status = session.Refuse("no command given, and standard input is not a terminal for the "
                                "prompt (" +
                                program.name + " --help lists the commands)");
    if (trace) {
        try {
            trace->Close();
        } catch (const transcript::Error &e) {
            session.Say(e.what());
            status = std::max(status, kOutputFailure);
        }
    }
    return session.Checked(status, true);
}

#if defined(_WIN32)
namespace {

// The arguments as typed, in UTF-8: argv holds them in the ANSI code page,
// which cannot hold every character.
std::vector<std::string> Arguments()
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const std::u8string arg = std::filesystem::path(wide[i]).u8string();
        args.emplace_back(arg.begin(), arg.end());
    }
    LocalFree(wide);
    return args;
}

} // namespace

int ProcessMain(const Program &program, int, char **)
{
    // Everything is written in UTF-8 (the system's texts too): the console
    // is told so, and puts it back as it was at the end.
    const UINT outputPage = GetConsoleOutputCP();
    const UINT inputPage = GetConsoleCP();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    const bool terminal = _isatty(_fileno(stdin)) != 0;
    const int status = Main(program, Arguments(), std::cin, {std::cout, std::cerr},
                            terminal ? Prompt : PromptOpener{});
    if (outputPage != 0)
        SetConsoleOutputCP(outputPage);
    if (inputPage != 0)
        SetConsoleCP(inputPage);
    return status;
}
#else
int ProcessMain(const Program &program, int argc, char **argv)
{
    const bool terminal = isatty(STDIN_FILENO) == 1;
    return Main(program, std::vector<std::string>(argv + 1, argv + argc), std::cin,
                {std::cout, std::cerr}, terminal ? Prompt : PromptOpener{});
}
#endif

} // namespace dacctl
