#include "Parser.h"

#include "Grammar.h"
#include "Words.h"

#include <algorithm>

namespace dacctl {

using namespace grammar;
using namespace words;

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
    const bool blankAfter = !line.empty() && ClassOf(line.back()) == kBlank;
    if (!before.empty() && !blankAfter) {
        typing = before.back();
        before.pop_back();
    }
    const Command *command = nullptr;
    bool valueDue = false;
    for (const std::string &text : before) {
        if (valueDue) {
            valueDue = false;
        } else if (IsOptionWord(text)) {
            const std::string_view name = std::string_view(text).substr(0, text.find('='));
            for (const Option *option : OptionsOf(grammar, command))
                if (Names(*option, name))
                    valueDue = option->placeholder != nullptr && name.size() == text.size();
        } else if (command == nullptr || !command->subcommands.empty()) {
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
    std::erase_if(names, [&typing](const std::string &name) { return !name.starts_with(typing); });
    return names;
}

} // namespace dacctl
