// An opt-in log of the decisions a user cannot see, for finding out why a
// board does not answer: with DACBENCH_DEBUG=1 in the environment, each
// part says on standard error what it decided (which settings were read,
// which boards were seen, which was chosen and why, each libusb error by
// name; the simulated board's file mapped, mapped again, a wait for its
// lock). Off, a line costs one test of a flag: its words are never made.
#pragma once

#include "Runtime.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace dacbench::platform {

/// Whether DACBENCH_DEBUG is "1": read once, at the first ask. A build
/// defining DACBENCH_WITHOUT_DEBUG_LOG has no log at all (the benchmark's
/// peer, to show what the log costs while it is off).
inline bool Debugging()
{
#if defined(DACBENCH_WITHOUT_DEBUG_LOG)
    return false;
#else
    static const bool on = [] {
        const auto value = Environment("DACBENCH_DEBUG");
        return value && *value == "1";
    }();
    return on;
#endif
}

/// "dacbench: LINE" and a line break on standard error, in one write so
/// that lines of several threads or programs do not mix.
inline void DebugLine(std::string_view line)
{
    std::string whole = "dacbench: ";
    whole.append(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

/// The line `words()` makes, when debugging; otherwise nothing is made.
template <typename Words> void Debug(Words &&words)
{
    if (Debugging()) [[unlikely]]
        DebugLine(words());
}

} // namespace dacbench::platform
