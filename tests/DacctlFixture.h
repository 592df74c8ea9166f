// dacbench::cli::Main called as the executables call it, with streams of the
// test's own: what it printed and how it exited.
#pragma once

#include "Dacctl.h"

#include <sstream>
#include <string>
#include <vector>

namespace dacctltest {

struct Outcome {
    int exitStatus;
    std::string out;
    std::string err;
};

inline Outcome Run(const dacbench::cli::Program &program, std::vector<std::string> args,
                   const std::string &input = {}, const dacbench::cli::PromptOpener &prompt = {})
{
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = dacbench::cli::Main(program, std::move(args), in, {out, err}, prompt);
    return {status, out.str(), err.str()};
}

/// The lines of a text, without their line breaks.
inline std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace dacctltest
