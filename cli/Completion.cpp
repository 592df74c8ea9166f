/*
 * Works out what may come next on a command line, in two ways from one grammar. Completions
 * follows the words typed so far down to the command they choose, and returns the names that fit
 * the unfinished word. BashCompletion writes a bash script that does a like walk in the shell: the
 * command tree is flattened to paths such as "raw in", and the script rebuilds the path from the
 * words before the cursor and branches on it. Both must know which options take a value, or that
 * value would be read as a command or an argument.
 */
#include "Parser.h"

#include "Grammar.h"
#include "Words.h"

#include <algorithm>

namespace dacbench::cli {

using namespace grammar;
using namespace words;

// An empty result means there is nothing to offer: a value is due, a quote is open, an earlier
// word is no known command, or no name fits.
std::vector<std::string> Completions(const Grammar &grammar, std::string_view line)
{
    // The words before the one being typed choose the command and say
    // whether a value is due.
    LineWords words(line);
    std::vector<std::string> before;
    std::string typing;
    try {
        Word word;
        while (words.Next(word))
            before.emplace_back(word.text);
    } catch (const InputError &) {
        return {}; // inside quotes: a value
    }
    // Without a blank at the end the last word is still being typed: "raw i" leaves raw before the
    // cursor and i to complete, while "raw " completes an empty word after raw.
    const bool blankAfter = !line.empty() && ClassOf(line.back()) == kBlank;
    if (!before.empty() && !blankAfter) {
        typing = before.back();
        before.pop_back();
    }
    const Command *command = nullptr;
    bool valueDue = false;
    for (const std::string &text : before) {
        // A value is passed over whatever it looks like, so that --trace status does not choose
        // the command status.
        if (valueDue) {
            valueDue = false;
        } else if (IsOptionWord(text)) {
            // With "=" the value is in the same word: --trace=a.csv gives the name --trace,
            // shorter than the word, so the next word is not its value. The lookup covers the
            // command chosen so far, so a command's own options count only after its name.
            const std::string_view name = std::string_view(text).substr(0, text.find('='));
            for (const Option *option : OptionsOf(grammar, command))
                if (Names(*option, name))
                    valueDue = option->placeholder != nullptr && name.size() == text.size();
        } else if (command == nullptr || !command->subcommands.empty()) {
            // Reached only while a command or subcommand can still be chosen; words after a
            // command without subcommands are its arguments and are passed over.
            command = FindCommand(CommandsOf(grammar, command), text);
            if (command == nullptr)
                return {};
        }
    }
    std::vector<std::string> names;
    if (valueDue)
        return names;
    if (typing.starts_with("-")) {
        for (const Option *option : OptionsOf(grammar, command))
            names.emplace_back(option->name);
    } else if (command == nullptr || !command->subcommands.empty()) {
        for (const Command *candidate : CommandsOf(grammar, command))
            names.emplace_back(candidate->name);
    }
    // An empty word is the start of every name, so after a blank the whole list stays.
    std::erase_if(names, [&typing](const std::string &name) { return !name.starts_with(typing); });
    return names;
}

namespace {

// Every command a line can choose, with its path ("raw in"), depth first.
void Walk(const Grammar &grammar, const Command *parent, const std::string &path,
          std::vector<std::pair<std::string, const Command *>> &out)
{
    // A command without subcommands gives an empty list, which ends the recursion. The pointers
    // lead into the grammar, so it must outlive what is collected in out.
    for (const Command *command : CommandsOf(grammar, parent)) {
        const std::string place = Place(path, command->name);
        out.emplace_back(place, command);
        Walk(grammar, command, place, out);
    }
}

// A word list for compgen -W: the names, and the short names, in order.
std::string WordList(const std::vector<const Option *> &options)
{
    std::string list;
    for (const Option *option : options) {
        list += (list.empty() ? "" : " ") + std::string(option->name);
        if (option->shortName != nullptr)
            list += " " + std::string(option->shortName);
    }
    return list;
}

// The bash that completes a value of this kind, then returns; none for a
// value the user types.
std::string Offer(const Values &values)
{
    switch (values.kind) {
    case Values::Files:
        if (std::string_view(values.endings).empty())
            return "_filedir; return";
        if (std::string_view(values.endings).find('|') == std::string_view::npos)
            return "_filedir " + std::string(values.endings) + "; return";
        // Several endings need an extended glob, quoted so that bash does not read | as a pipe:
        // pcap|csv|jsonl becomes _filedir '@(pcap|csv|jsonl)'.
        return "_filedir '@(" + std::string(values.endings) + ")'; return";
    case Values::Groups:
        return "COMPREPLY=($(compgen -g -- \"$cur\")); return";
    case Values::Typed:
        break;
    }
    // BashCompletion compares offers with this exact text to tell typed values from those it can
    // complete.
    return "return";
}

// "status:--length": a pattern of `case "$path:$word"`, quoted for bash.
std::string Pattern(std::string_view path, std::string_view word)
{
    // The quotes keep a path with a blank in it, such as raw in, within one pattern.
    return "\"" + std::string(path) + ":" + std::string(word) + "\"";
}

} // namespace

std::string BashCompletion(const Grammar &grammar)
{
    // dacctl-sim gives the function _dacctl_sim.
    std::string function = "_" + grammar.program;
    std::replace(function.begin(), function.end(), '-', '_');
    std::vector<std::pair<std::string, const Command *>> commands;
    Walk(grammar, nullptr, "", commands);

    // The options that take a value, as patterns of `case "$path:$word"`,
    // grouped by what completes their value (in the order first met).
    std::vector<std::pair<std::string, std::string>> offers; // offer, its patterns
    std::string valueOptions;
    const auto addValueOption = [&](std::string_view path, const Option &option) {
        if (option.placeholder == nullptr)
            return;
        for (const char *name : {option.name, option.shortName}) {
            if (name == nullptr)
                continue;
            // A global option may stand before or after any command, so its path is an unquoted *,
            // which bash takes as a wildcard: *:--trace matches both :--trace and status:--trace.
            const std::string pattern =
                path.empty() ? "*:" + std::string(name) : Pattern(path, name);
            valueOptions += (valueOptions.empty() ? "" : " | ") + pattern;
            const std::string offer = Offer(option.values);
            auto same = std::find_if(offers.begin(), offers.end(),
                                     [&](const auto &entry) { return entry.first == offer; });
            if (same == offers.end())
                offers.emplace_back(offer, pattern);
            else
                same->second += " | " + pattern;
        }
    };
    for (const Option &option : grammar.options)
        addValueOption("", option);
    std::string subcommandPatterns;
    for (const auto &[path, command] : commands) {
        for (const Option &option : command->options)
            addValueOption(path, option);
        for (const Command &subcommand : command->subcommands)
            subcommandPatterns +=
                (subcommandPatterns.empty() ? "" : " | ") + Pattern(path, subcommand.name);
    }

    std::string script = "# bash completion for " + grammar.program +
                         ", made from its commands by\n"
                         "# `" +
                         grammar.program +
                         " completion bash`: the commands, their options, and the files or\n"
                         "# groups their values take.\n" +
                         function +
                         "()\n"
                         "{\n"
                         "    local cur prev words cword\n"
                         "    _init_completion || return\n"
                         "\n"
                         "    # The command chosen (\"raw in\"), and how many of its arguments\n"
                         "    # come before the cursor.\n"
                         "    local path=\"\" argument=0 i\n"
                         "    for ((i = 1; i < cword; i++)); do\n"
                         "        case \"$path:${words[i]}\" in\n";
    // This arm must come before *:-*, which would match the option but leave its value to be taken
    // for a command or an argument. In --trace a.csv status, the extra i++ steps over a.csv.
    // Without such options the arm is left out, since an empty pattern is a bash syntax error.
    if (!valueOptions.empty())
        script += "            " + valueOptions + ") ((i++)) ;; # and its value\n";
    script += "            *:-*) ;;\n"
              "            :*) path=${words[i]} ;;\n";
    // For raw in, the path is raw when in is met: "raw:in" matches and the path grows to raw in,
    // the same text Walk made.
    if (!subcommandPatterns.empty())
        script += "            " + subcommandPatterns + ") path+=\" ${words[i]}\" ;;\n";
    script += "            *) ((argument++)) ;;\n"
              "        esac\n"
              "    done\n"
              "\n"
              "    # An option's value; the user types those not named here.\n"
              "    case \"$path:$prev\" in\n";
    for (const auto &[offer, patterns] : offers)
        if (offer != "return")
            script += "        " + patterns + ") " + offer + " ;;\n";
    // Bash runs the first arm that matches, so the plain returns go last and cannot hide an arm
    // that offers something.
    for (const auto &[offer, patterns] : offers)
        if (offer == "return")
            script += "        " + patterns + ") " + offer + " ;;\n";
    script += "    esac\n"
              "\n"
              "    local global=\"" +
              WordList(OptionsOf(grammar, nullptr)) +
              "\"\n"
              "    case $path in\n"
              "        \"\")\n"
              "            COMPREPLY=($(compgen -W \"";
    for (const Command *command : CommandsOf(grammar, nullptr))
        script += std::string(command->name) + " ";
    script += "$global\" -- \"$cur\"))\n"
              "            ;;\n";
    for (const auto &[path, command] : commands) {
        script += "        \"" + path + "\")\n";
        if (!command->subcommands.empty()) {
            std::string names;
            for (const Command &subcommand : command->subcommands)
                names += (names.empty() ? "" : " ") + std::string(subcommand.name);
            script += "            COMPREPLY=($(compgen -W \"" + names +
                      "\" -- \"$cur\"))\n"
                      "            ;;\n";
            continue;
        }
        // An argument that is a file or a group is offered where it is due;
        // otherwise, the command's options.
        std::string arguments;
        for (std::size_t a = 0; a < command->arguments.size(); ++a) {
            const Argument &argument = command->arguments[a];
            if (argument.values.kind == Values::Typed)
                continue;
            // The script's $argument counts from 0, as a does here. A last argument that repeats
            // gets *, which also matches the positions after its own; run's FILE gets the arm 0)
            // _filedir; return.
            const bool last = a + 1 == command->arguments.size();
            arguments += "                    " +
                         (argument.many && last ? std::string("*") : std::to_string(a)) + ") " +
                         Offer(argument.values) + " ;;\n";
        }
        // A matched arm returns from the function; a position without an arm goes on to the
        // options below.
        if (!arguments.empty())
            script += "            if [[ $cur != -* ]]; then\n"
                      "                case $argument in\n" +
                      arguments +
                      "                esac\n"
                      "            fi\n";
        std::vector<const Option *> own;
        for (const Option &option : command->options)
            own.push_back(&option);
        const std::string words = WordList(own);
        script += "            COMPREPLY=($(compgen -W \"" + words + (words.empty() ? "" : " ") +
                  "$global\" -- \"$cur\"))\n"
                  "            ;;\n";
    }
    script += "    esac\n"
              "} &&\n"
              "    complete -F " +
              function + " " + grammar.program + "\n";
    return script;
}

} // namespace dacbench::cli
