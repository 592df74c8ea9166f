// What a grammar (Parser.h) takes, found by name, and how help and messages
// show it: the lookups that parsing, help and completion share. For the
// parser's own files only.
#pragma once

#include "Parser.h"

#include <string>
#include <string_view>
#include <vector>

namespace dacbench::cli::grammar {

/// -h and --help, which every grammar takes.
extern const Option kHelp;

/// "a, b and c", or with `last` "or": "a, b or c"
std::string Listed(const std::vector<std::string_view> &names, const char *last = " and ");
/// "unknown command 'x' (did you mean y?); the commands are ...".
std::string Unknown(const char *what, std::string_view word,
                    const std::vector<std::string_view> &names);

/// The commands a word may name after `parent` (none: the grammar's own).
std::vector<const Command *> CommandsOf(const Grammar &grammar, const Command *parent);
/// The options a word may name where `command` is chosen (none: before any).
std::vector<const Option *> OptionsOf(const Grammar &grammar, const Command *command);
const Command *FindCommand(const std::vector<const Command *> &commands, std::string_view name);
std::vector<std::string_view> NamesOf(const std::vector<const Command *> &commands);
std::vector<std::string_view> NamesOf(const std::vector<const Option *> &options);

/// Whether `name` is the option's name or its short name.
bool Names(const Option &option, std::string_view name);
/// "--name", "-v": an option; "-", "-5", "-$FF": an argument.
bool IsOptionWord(std::string_view text);
/// "raw in" from "raw" and "in"; the name alone after an empty path.
std::string Place(std::string_view path, std::string_view name);

/// "--length N"
std::string OptionUsage(const Option &option);
/// "CHANNEL [--length N]"
std::string Usage(const Command &command);

} // namespace dacbench::cli::grammar
