#include "BoardName.h"

std::string BoardKind() { return "a simulated board"; }

std::string BoardName() { return "simulated board"; }

front::BoardLayoutSetting BoardLayout() { return {}; }
