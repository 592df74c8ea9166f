// The one simulated board that the library's two calls talk to.
#pragma once

#include "SimBoard.h"

namespace sim {

/// The board behind GenericVendorWrite/GenericVendorRead of this library.
/// Tests that link the library's objects directly may replace it
/// (TheBoard() = SimBoard(fakeClock)) to drive time by hand.
SimBoard &TheBoard();

} // namespace sim
