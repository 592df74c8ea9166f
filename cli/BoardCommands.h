// dacctl's commands about the board rather than requests to it: list, doctor
// and udev-rule. What they report comes from this build's BoardInspector.h;
// rows for them are in Commands.cpp's command table.
#pragma once

#include "Commands.h"

#include <string>
#include <string_view>

namespace dacctl {

void DefineList(CLI::App &command);
Action MakeList(const CLI::App &command);

void DefineDoctor(CLI::App &command);
Action MakeDoctor(const CLI::App &command);

void DefineUdevRule(CLI::App &command);
Action MakeUdevRule(const CLI::App &command);

} // namespace dacctl
