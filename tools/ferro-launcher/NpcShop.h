#pragma once
// The ferryman's shop on the road, as a player meets it: a click on him
// opens his shop (the server answers the contact with his goods), the
// player says a line while it is open, and the server's reply closes it:
// first the can-move reply, then, after a second contact, the error reply
// 174. Each step waits for the test server's mark; whether the shop shows
// comes from the client's controls (WorldProbe::widgets).
#include <functional>
#include <string>

#include "tools/ferro-launcher/SelectRoad.h"
#include "tools/launcher/Launcher.h"

namespace launcher {

// contact clicks the ferryman (true once the click went out); say says a
// line through the chat bar; shown is told each time the shop shows. Empty
// when the shop opened and closed at each reply; otherwise what went wrong.
// A shop that stays open after a reply is closed with Escape, as a player
// would, so the road goes on.
std::string playShopReplies(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& contact,
                            const std::function<void(const char*)>& say,
                            const std::function<void(const char*)>& shown);

}  // namespace launcher
