#include "Dacctl.h"

#include "Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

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
    "or usage (nothing was sent). See dacctl(1).\n";

} // namespace

int Main(const Program &program, std::vector<std::string> args, std::istream &input,
         Streams streams, const PromptOpener &prompt)
{
    CLI::App app(kDescription, program.name);
    app.set_version_flag("--version", program.name + " " + program.version);
    app.footer(program.boardNote + "\n\n" + kFooter);
    app.fallthrough(); // global options may follow the command
    app.require_subcommand(0, 1);

    Settings settings;
    app.add_flag("--json", settings.json,
                 "one JSON object a request on standard output (JSON Lines; keys in dacctl(1))");
    app.add_flag("-v,--verbose", settings.verbose,
                 "show each request's setup packet, data, status and time on standard error");
    AddCommands(app, RequestCommands());

    CLI::App *run = app.add_subcommand(
        "run", "one command a line from FILE (or standard input), plus wait MS; stops at the "
               "first failing line");
    std::string file;
    bool keepGoing = false;
    run->add_option("FILE", file, "the script; none or - : standard input");
    run->add_flag("--keep-going", keepGoing, "go on after a failing line");

    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::Success &e) { // --help, --version
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError &e) {
        streams.err << "dacctl: " << front::Sentence(e.what()) << '\n';
        return kBadInput;
    }

    Session session(streams, settings);
    try {
        if (const auto action = ParsedAction(app, RequestCommands()))
            return session.Perform(*action);
    } catch (const InputError &e) {
        return session.Refuse({}, e.what());
    }
    if (run->parsed()) {
        if (file.empty() || file == "-")
            return session.Run(input, keepGoing);
        std::ifstream script(file);
        if (!script)
            return session.Refuse({},
                                  "run FILE: cannot open " + file + ": " + std::strerror(errno));
        return session.Run(script, keepGoing);
    }
    if (prompt)
        return prompt(session);
    return session.Refuse({}, "no command given, and standard input is not a terminal for the "
                              "prompt (" +
                                  program.name + " --help lists the commands)");
}

} // namespace dacctl
