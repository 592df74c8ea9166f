/*
 * Builds the help text for a whole grammar, or for the one command a parse chose, as a string the
 * caller prints. Help turns arguments, options and commands into pairs of name and description,
 * and Rows lays out each list by itself, so the description column can differ between sections.
 * Nothing is kept between calls.
 */
#include "Parser.h"

#include "Grammar.h"

#include <algorithm>
#include <utility>

namespace dacbench::cli {
namespace {

using namespace grammar;

constexpr std::size_t kWidth = 80;
constexpr std::size_t kLeftColumn = 24;

// Rows of "  left  description", the descriptions in one column and wrapped
// at the width.
std::string Rows(const std::vector<std::pair<std::string, std::string>> &rows)
{
    std::size_t left = 0;
    // Names of up to 20 characters set the column (20 + 4 = 24); a longer one would push every
    // description to the right. With names of 6, 12 and 30 characters, left is 12 and the
    // descriptions start after 16.
    for (const auto &row : rows)
        if (row.first.size() + 4 <= kLeftColumn)
            left = std::max(left, row.first.size());
    const std::size_t indent = left + 4;
    std::string text;
    for (const auto &[name, description] : rows) {
        std::string line = "  " + name;
        // A name over left is one the loop above passed over: it gets a line of its own, and the
        // emptied line becomes the indent below it.
        if (name.size() > left) {
            text += line + "\n";
            line.clear();
        }
        line.resize(indent, ' ');
        std::size_t column = indent;
        std::size_t at = 0;
        bool first = true;
        while (at < description.size()) {
            std::size_t end = description.find(' ', at);
            if (end == std::string::npos)
                end = description.size();
            const std::size_t length = end - at;
            // A line may fill all 80 characters: at column 70 a word of 9 still fits with its
            // blank, one of 10 wraps. The first word never wraps, so an overlong one overruns the
            // width rather than leave an empty line before it.
            if (!first && column + 1 + length > kWidth) {
                text += line + "\n";
                line.assign(indent, ' ');
                column = indent;
                first = true;
            }
            if (!first) {
                line += ' ';
                ++column;
            }
            line += description.substr(at, length);
            column += length;
            first = false;
            at = end + 1;
        }
        text += line + "\n";
    }
    return text;
}

std::pair<std::string, std::string> OptionRow(const Option &option)
{
    const std::string name = option.shortName ? std::string(option.shortName) + ", " : "";
    return {name + OptionUsage(option), option.description};
}

std::string CommandRows(const std::vector<const Command *> &commands)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Command *command : commands)
        rows.emplace_back(command->name, command->summary);
    return Rows(rows);
}

} // namespace

std::string Help(const Grammar &grammar, const Parsed &parsed, std::string_view description,
                 std::string_view footer)
{
    const std::string program = grammar.program.empty() ? "" : grammar.program + " ";
    std::string text;
    if (const Command *command = parsed.command()) {
        text = "Usage: " + program + parsed.path() + " " + Usage(*command) + "\n\n" +
               command->summary + "\n";
        if (!command->subcommands.empty())
            text += "\nCommands:\n" + CommandRows(CommandsOf(grammar, command));
        if (!command->arguments.empty()) {
            std::vector<std::pair<std::string, std::string>> rows;
            for (const Argument &argument : command->arguments)
                rows.emplace_back(argument.name, argument.description);
            text += "\nArguments:\n" + Rows(rows);
        }
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Option &option : command->options)
            rows.push_back(OptionRow(option));
        // Added by hand after the declared options, so the section has a row even for a command
        // without any.
        rows.push_back(OptionRow(kHelp));
        return text + "\nOptions:\n" + Rows(rows);
    }
    if (!description.empty())
        text += std::string(description) + "\n\n";
    // An empty program, as for a prompt line, also drops "[OPTIONS]": "Usage: COMMAND
    // [ARGUMENTS...]".
    text += "Usage: " + program + (program.empty() ? "" : "[OPTIONS] ") +
            "COMMAND [ARGUMENTS...]\n\nOptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option &option : grammar.options)
        rows.push_back(OptionRow(option));
    rows.push_back(OptionRow(kHelp));
    text += Rows(rows) + "\nCommands:\n" + CommandRows(CommandsOf(grammar, nullptr));
    if (!footer.empty())
        text += "\n" + std::string(footer);
    return text;
}

} // namespace dacbench::cli
