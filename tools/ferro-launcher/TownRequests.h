#pragma once
// The user and other players in the town, as a player at the window deals
// with them: a duel request's question box accepted with a click on its
// first button; an item's link put into the chat line and a name in the
// chat log clicked, each with Shift held; an item given to another player
// through the inventory (a click on its cell, the give button, a click on
// the player, OK). Each step waits for the test server's marks.
#include <functional>

#include "tools/ferro-launcher/SelectRoad.h"
#include "tools/launcher/Launcher.h"

namespace launcher {

// Bo's duel request ("duel-asked"), accepted in its box; true once the
// server had the answer ("duel-answered"). Prints how far it came.
bool acceptDuel(Launcher& host, const ServerMarkWait& waitForMark);

// Once the server filled the bag ("bag-filled"): the toolbar's item button
// opens the inventory, a click on the first cell with Shift held puts the
// item's link into the chat line and Enter sends it ("item-linked"); the
// inventory stays open for the give. Then a click with Shift held
// on Bo's newest name in the chat log asks for his details ("name-asked").
// True once the server had both. Prints how far it came.
bool linkItemAndAskForBo(Launcher& host, const ServerMarkWait& waitForMark);

// Once the server filled the bag ("bag-filled"): the toolbar's item button
// opens the inventory (unless it is open), a click selects the first cell,
// the give button chooses the give, the toolbar's button closes the
// inventory again,
// clickPlayer (a click on the other player; false when he is not under the
// cursor) picks the receiver, and the give dialog's OK gives the whole
// stack; shown is told when the inventory and the give dialog show. True
// once the server had the gift ("item-given"). Prints how far it came.
bool giveFirstItem(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickPlayer,
                   const std::function<void(const char*)>& shown);

}  // namespace launcher
