#pragma once
// The user's own gathering on the road, as a player meets it: a click on
// the iron vein beside the road starts a gathering and its wait bar shows;
// Escape at the window cancels it (the client tells the server it
// stopped); a second click gathers until the bar is full (the client asks
// for the next round) and the server stops it. Each step waits for the
// test server's mark; whether the wait bar shows comes from the client's
// controls (WorldProbe::widgets).
#include <functional>
#include <string>

#include "tools/ferro-launcher/SelectRoad.h"
#include "tools/launcher/Launcher.h"

namespace launcher {

// The iron vein's number in the NPC catalogue.
constexpr int32_t kIronVein = 3031;

// clickVein clicks the iron vein (true once the click went out); shootAs
// takes the picture of that name while the first gathering's bar shows.
// Empty when every step came; otherwise what went wrong. Prints how far it
// came.
std::string playGathering(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickVein,
                          const std::function<bool(const char*)>& shootAs);

}  // namespace launcher
