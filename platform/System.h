// Which system this build is for, as a constant that ordinary code can test
// with `if constexpr`: the one preprocessor test of the system outside the
// platform files and the C interface's export macro. Where a difference is
// more than a word or a number, a function of platform/ carries it instead.
#pragma once

namespace dacbench::platform {

#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

} // namespace dacbench::platform
