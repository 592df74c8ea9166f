// The prompt: libedit's readline interface for line editing and the history
// of this session.
#include "Dacctl.h"

#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace dacctl {

int Prompt(Session &session)
{
    rl_readline_name = "dacctl"; // its settings in ~/.editrc
    using_history();
    for (;;) {
        std::cout.flush();
        const std::unique_ptr<char, decltype(&std::free)> read(readline("dacctl> "), &std::free);
        if (!read) {
            std::cout << '\n'; // Ctrl-D: the shell's prompt on a line of its own
            return kSuccess;
        }
        const std::string line = read.get();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        add_history(line.c_str());
        const std::string word = line.substr(first, line.find_first_of(" \t#", first) - first);
        if (word == "quit" || word == "exit")
            return kSuccess;
        if (word == "help") {
            std::cout << session.LineHelp() << "quit, exit or Ctrl-D: leave the prompt\n";
            continue;
        }
        session.Line(line);
    }
}

} // namespace dacctl
