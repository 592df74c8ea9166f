// Running a program as a child process, for the tests and benchmarks that
// drive an executable as a user does: its arguments, what it reads on
// standard input, what it writes, and how it exits.
#pragma once

#include <string>
#include <vector>

namespace dacbench::process {

struct Result {
    int exitStatus = -1; ///< the exit status, or -1 if it did not exit normally
    std::string out;
    std::string err;
};

/// Run `argv` (argv[0] a path) with `input` on its standard input and wait
/// for it; the environment is this process's.
Result Run(const std::vector<std::string> &argv, const std::string &input = {});

} // namespace dacbench::process
