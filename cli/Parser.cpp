/*
 * Turns words into a Parsed: the chosen command, its path for messages, and the values of its
 * options and arguments. ParseArguments and ParseLine differ only in where the words come from;
 * both hand them to Parse, which reads them in one pass, keeping the command chosen so far and the
 * index of its next argument. What can be judged only once all words are read is left to Check. A
 * request for help or an immediate option returns before that, so it works on an otherwise
 * incomplete line.
 */
#include "Parser.h"

#include "Grammar.h"
#include "Words.h"

#include <algorithm>

namespace dacbench::cli {
namespace {

using namespace grammar;
using namespace words;

// Checks what a whole parse chose: no command left to name, nothing left
// over, nothing required missing, nothing given with what it excludes.
void Check(const Parsed &parsed, const std::vector<std::string> &extras)
{
    // The command must not be null: Parse returns before calling this when none was chosen.
    const Command &command = *parsed.command();
    const std::string &path = parsed.path();
    // Parse goes down a level at each command word, so a command that still has subcommands here
    // was given none of them.
    if (!command.subcommands.empty()) {
        std::vector<std::string_view> names;
        for (const Command &sub : command.subcommands)
            names.push_back(sub.name);
        throw InputError(path, "one of its commands must follow: " + Listed(names, " or "));
    }
    if (!extras.empty()) {
        std::string words;
        for (const std::string &extra : extras)
            words += (words.empty() ? "'" : " '") + extra + "'";
        throw InputError(path, "not expected: " + words + "; it takes " + Usage(command));
    }
    for (const Argument &argument : command.arguments)
        if (argument.required && !parsed.Has(argument.name))
            throw InputError(path, std::string(argument.name) + " is required");
    for (const Option &option : command.options) {
        if (option.required && !parsed.Has(option.name))
            throw InputError(path, std::string(option.name) + " is required");
        // It is enough that one of two options lists the other: the pair is refused when the loop
        // reaches the one that does.
        for (const std::string_view excluded : option.excludes)
            if (parsed.Has(option.name) && parsed.Has(excluded))
                throw InputError(path,
                                 std::string(option.name) + " excludes " + std::string(excluded));
    }
}

Parsed Parse(const Grammar &grammar, Words &words)
{
    Parsed parsed;
    const Command *command = nullptr;
    std::string path;
    bool onlyArguments = false;
    std::size_t next = 0; // the command's next argument
    Joined many;          // its many-valued argument's values
    std::vector<std::string> extras;
    Word word;
    std::string_view rest;
    for (;;) {
        // A many-valued argument's words, taken at once where they can be:
        // a whole transfer's byte text is read as fast as its bytes are.
        if (!onlyArguments && command != nullptr && next < command->arguments.size() &&
            command->arguments[next].many && words.RestAsIs(rest)) {
            // These words skip the option test below, and the break goes on to the same storing
            // and checking as the end of the words.
            many.AddRest(rest);
            break;
        }
        if (!words.Next(word))
            break;
        const std::string_view text = word.text;
        if (!onlyArguments && text == "--") {
            onlyArguments = true;
            continue;
        }
        if (!onlyArguments && IsOptionWord(text)) {
            // Only a "--" word is split at "=": "--name=5" gives the name "--name", while "-n=5"
            // is looked up whole.
            const std::size_t equals = text.starts_with("--") ? text.find('=') : text.npos;
            const std::string_view name = text.substr(0, equals);
            const std::vector<const Option *> options = OptionsOf(grammar, command);
            const auto found = std::find_if(options.begin(), options.end(),
                                            [name](const Option *o) { return Names(*o, name); });
            if (found == options.end())
                throw InputError(path, Unknown("option", name, NamesOf(options)));
            const Option &option = **found;
            if (&option == &kHelp) {
                // The command and path chosen so far go into the result, so that Help can describe
                // that command; words after this one are not read.
                parsed.Choose(command, path);
                parsed.AskHelp();
                return parsed;
            }
            const std::string where = Place(path, option.name);
            std::string_view value;
            if (option.placeholder == nullptr) {
                if (equals != text.npos)
                    throw InputError(where, "takes no value");
            } else if (equals != text.npos) {
                // An "=" with nothing after it gives an empty value, not a missing one. Without
                // "=", the next word is taken whatever it looks like, even "--".
                value = text.substr(equals + 1);
            } else if (words.Next(word)) {
                value = word.text;
            } else {
                throw InputError(where,
                                 std::string("its value ") + option.placeholder + " is missing");
            }
            if (parsed.Has(option.name))
                throw InputError(where, "is given twice");
            // When the value was a word of its own, Next has refilled word, so stable speaks of
            // the value here and no longer of the option's name.
            if (word.stable)
                parsed.Set(option.name, value);
            else
                parsed.Keep(option.name, std::string(value));
            if (option.immediate) {
                parsed.Choose(command, path);
                return parsed;
            }
            continue;
        }
        // "--" has no effect here: a word after it still names a command while one is expected.
        if (command == nullptr || !command->subcommands.empty()) {
            const std::vector<const Command *> commands = CommandsOf(grammar, command);
            const Command *chosen = FindCommand(commands, text);
            if (chosen == nullptr)
                throw InputError(path, Unknown("command", text, NamesOf(commands)));
            command = chosen;
            path = Place(path, chosen->name);
            continue;
        }
        if (next < command->arguments.size()) {
            const Argument &argument = command->arguments[next];
            if (argument.many) {
                // next stays where it is, so every later argument word joins this one, and next
                // still names it when the values are stored after the loop.
                many.Add(word);
            } else {
                if (word.stable)
                    parsed.Set(argument.name, text);
                else
                    parsed.Keep(argument.name, std::string(text));
                ++next;
            }
        } else {
            // Collected rather than refused at once, so that Check can name all of them and a
            // later --help is still answered.
            extras.emplace_back(text);
        }
    }
    parsed.Choose(command, path);
    if (command == nullptr)
        return parsed;
    // Has to come before Check, which would otherwise report a required many-valued argument as
    // missing. With no values nothing is stored, so that report is then right.
    if (!many.Empty())
        many.StoreIn(parsed, command->arguments[next].name);
    Check(parsed, extras);
    return parsed;
}

} // namespace

Parsed ParseArguments(const Grammar &grammar, std::span<const std::string> arguments)
{
    ArgumentWords words(arguments);
    return Parse(grammar, words);
}

Parsed ParseLine(const Grammar &grammar, std::string_view line)
{
    LineWords words(line);
    return Parse(grammar, words);
}

} // namespace dacbench::cli
