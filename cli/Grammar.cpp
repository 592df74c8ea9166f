/*
 * Answers questions about a grammar's tables: which commands and options may be named at a given
 * point, whether a word names one, and how usage lines and messages show them. CommandsOf and
 * OptionsOf gather pointers to the entries, which FindCommand searches and NamesOf turns into
 * names. Unknown builds the message for a word that matched nothing, with a suggestion found by
 * edit distance. The pointers and views returned are good only while the grammar's entries live.
 */
#include "Grammar.h"

#include <algorithm>
#include <numeric>

namespace dacbench::cli::grammar {
namespace {

// The least number of single-character insertions, deletions and replacements that turn a into b,
// kept in one row of the usual table: after step i, row[j] is the distance from the first i
// characters of a to the first j of b.
std::size_t Distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous step's value, which the next column needs as its
            // diagonal, so it is saved before being overwritten.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name closest to `word`, if one is close enough to be what was meant:
// two edits at most, or `word` the start of it, letters in either case
// ("STATUS" is status).
std::string Closest(std::string_view typed, const std::vector<std::string_view> &names)
{
    std::string lowered(typed);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    const std::string_view word = lowered;
    std::string_view best;
    // One more than the two edits allowed. With the strict < below, the first of equally close
    // names wins.
    std::size_t bestDistance = 3;
    for (const std::string_view name : names) {
        // A start of two letters or more counts as one edit: st is four edits from status, too far
        // by Distance alone. A single letter goes by Distance.
        const std::size_t distance =
            word.size() >= 2 && name.starts_with(word) ? 1 : Distance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return std::string(best);
}

} // namespace

const Option kHelp = {.name = "--help",
                      .description = "this help; after a command, the command's",
                      .shortName = "-h"};

// "a, b and c", or with `last` "or": "a, b or c"
std::string Listed(const std::vector<std::string_view> &names, const char *last)
{
    std::string text;
    // The first name is tested for before the last, so that a list of one gets no separator.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + std::string(names[i]);
    return text;
}

// what must be a noun whose plural takes an s, as the message adds one before the list.
std::string Unknown(const char *what, std::string_view word,
                    const std::vector<std::string_view> &names)
{
    std::string message = std::string("unknown ") + what + " '" + std::string(word) + "'";
    if (const std::string closest = Closest(word, names); !closest.empty())
        message += " (did you mean " + closest + "?)";
    return message + "; the " + what + "s are " + Listed(names);
}

std::vector<const Command *> CommandsOf(const Grammar &grammar, const Command *parent)
{
    std::vector<const Command *> commands;
    if (parent != nullptr) {
        for (const Command &command : parent->subcommands)
            commands.push_back(&command);
        return commands;
    }
    for (const std::span<const Command> set : grammar.commands)
        for (const Command &command : set)
            commands.push_back(&command);
    return commands;
}

// The options a word may name where `command` is chosen (none: before any).
std::vector<const Option *> OptionsOf(const Grammar &grammar, const Command *command)
{
    std::vector<const Option *> options;
    // Only the chosen command's own options are added: a subcommand does not take on those of its
    // parent.
    if (command != nullptr)
        for (const Option &option : command->options)
            options.push_back(&option);
    for (const Option &option : grammar.options)
        options.push_back(&option);
    options.push_back(&kHelp);
    return options;
}

bool Names(const Option &option, std::string_view name)
{
    // Comparing a string_view with a null pointer is undefined, so a missing short name is tested
    // for first.
    return name == option.name || (option.shortName != nullptr && name == option.shortName);
}

// "--name", "-v": an option; "-", "-5", "-$FF": an argument.
bool IsOptionWord(std::string_view text)
{
    if (text.size() < 2 || text[0] != '-')
        return false;
    const auto second = static_cast<unsigned char>(text[1]);
    return second == '-' || (second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z');
}

std::string Place(std::string_view path, std::string_view name)
{
    return path.empty() ? std::string(name) : std::string(path) + " " + std::string(name);
}

std::string OptionUsage(const Option &option)
{
    return option.placeholder ? std::string(option.name) + " " + option.placeholder
                              : std::string(option.name);
}

// "CHANNEL [--length N]"
std::string Usage(const Command &command)
{
    std::string usage;
    const auto add = [&usage](const std::string &part) {
        usage += (usage.empty() ? "" : " ") + part;
    };
    if (!command.subcommands.empty()) {
        std::vector<std::string_view> names;
        for (const Command &sub : command.subcommands)
            names.push_back(sub.name);
        std::string choice;
        for (const std::string_view name : names)
            choice += (choice.empty() ? "" : "|") + std::string(name);
        add(choice + " ...");
    }
    for (const Argument &argument : command.arguments) {
        const std::string name = std::string(argument.name) + (argument.many ? "..." : "");
        // run's FILE, which is not required, shows as [FILE]; the dots of an argument that repeats
        // stay inside the brackets.
        add(argument.required ? name : "[" + name + "]");
    }
    for (const Option &option : command.options)
        add(option.required ? OptionUsage(option) : "[" + OptionUsage(option) + "]");
    return usage;
}

// The match is exact, case included; null means that no command has the name.
const Command *FindCommand(const std::vector<const Command *> &commands, std::string_view name)
{
    for (const Command *command : commands)
        if (name == command->name)
            return command;
    return nullptr;
}

std::vector<std::string_view> NamesOf(const std::vector<const Command *> &commands)
{
    std::vector<std::string_view> names;
    for (const Command *command : commands)
        names.push_back(command->name);
    return names;
}

std::vector<std::string_view> NamesOf(const std::vector<const Option *> &options)
{
    std::vector<std::string_view> names;
    for (const Option *option : options)
        names.push_back(option->name);
    return names;
}

} // namespace dacbench::cli::grammar
