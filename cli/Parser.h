// Reading a command line, or a line of a script or the prompt, against the
// commands' declarations (Command.h), and the help and completions they
// give. The one place that reads argument text into words and values.
//
// A line is split into words as a shell splits them, without expansions:
// blanks separate words; '...' keeps everything inside as it is; "..."
// too, except that \" and \\ stand for " and \; outside quotes, \ keeps the
// next character as it is; # at the start of a word begins a comment. A
// quote that is not closed, or a \ at the end of the line, is refused. Time
// and memory grow with the line's length and nothing else.
//
// Words of a command are read as getopt_long reads them: an option is
// "--name", "--name=VALUE" or "--name VALUE" (or its short name, -v), in any
// place after the command; "--" makes every later word an argument; a word
// that starts with "-" and a digit ("-5") is an argument. "-h" or "--help"
// asks for help. An unknown command or option is refused with the closest
// one named.
#pragma once

#include "Command.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::cli {

/// What a command line, or a line, takes.
struct Grammar {
    /// The program's name for help's usage line ("dacctl"); empty for a
    /// line of a script or the prompt.
    std::string program;
    /// Options taken along with any command, before or after it (the command
    /// line's --json); -h and --help are always taken.
    std::span<const Option> options = {};
    /// Its commands, in the order help lists them.
    std::vector<std::span<const Command>> commands = {};
};

/// The process's command line (without the program's name). Throws
/// InputError.
Parsed ParseArguments(const Grammar &grammar, std::span<const std::string> arguments);

/// A line of a script or the prompt; a blank line or a comment chooses no
/// command. Throws InputError.
Parsed ParseLine(const Grammar &grammar, std::string_view line);

/// The grammar's help (with `description` above and `footer` below), or with
/// a command chosen the command's (its usage, arguments and options).
std::string Help(const Grammar &grammar, const Parsed &parsed, std::string_view description = {},
                 std::string_view footer = {});

/// The words that could complete the last word of `line` (the text before
/// the cursor; empty after a blank): command names, then a command's own and
/// the grammar's options. None for a value.
std::vector<std::string> Completions(const Grammar &grammar, std::string_view line);

/// A bash completion for the grammar's program (for bash-completion, which
/// loads it as the file named after the program): its commands and
/// subcommands, each one's options, and the files or groups that values
/// take (Values), from the same declarations that parse the line.
std::string BashCompletion(const Grammar &grammar);

} // namespace dacbench::cli
