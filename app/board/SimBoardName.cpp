/*
 * Answers with fixed names and an empty layout setting, consulting no settings.
 */
#include "BoardName.h"

namespace dacbench::app {

std::string BoardKind() { return "a simulated board"; }

std::string BoardName() { return "simulated board"; }

frontend::BoardLayoutSetting BoardLayout() { return {}; }

} // namespace dacbench::app
