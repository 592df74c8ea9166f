// The status line the window's tests expect for a failing status: the C
// library's words on Linux, written out; on Windows the system's own words
// for the code, which differ between Windows' versions, its languages and
// wine, so that there the test takes them from the system as the window does
// (dacbench::frontend::StatusLine; frontend_test and windows_test check its rules).
#pragma once

#include "System.h"
#include "Text.h"

#include <QString>

#include <cstdint>

inline QString StatusLineOf(std::uint32_t status, const char *linuxLine)
{
    if constexpr (dacbench::platform::kWindows)
        return QString::fromStdString(dacbench::frontend::StatusLine(status));
    else
        return QString::fromUtf8(linuxLine);
}
