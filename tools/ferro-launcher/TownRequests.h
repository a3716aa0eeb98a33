#pragma once
// Requests of other players in the town, answered as a player at the window
// answers them: a duel request's question box accepted with a click on its
// first button. Each step waits for the test server's mark that the request
// went out, and for the one that its answer came.
#include "tools/ferro-launcher/SelectRoad.h"
#include "tools/launcher/Launcher.h"

namespace launcher {

// Bo's duel request ("duel-asked"), accepted in its box; true once the
// server had the answer ("duel-answered"). Prints how far it came.
bool acceptDuel(Launcher& host, const ServerMarkWait& waitForMark);

}  // namespace launcher
