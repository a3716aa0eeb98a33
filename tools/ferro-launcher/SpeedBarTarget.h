#pragma once
// A skill of the speed bar used on another player, as a player at the
// window does: its function key chooses the skill, and a click on the
// player aims it there. The step waits for the test server's mark.
#include <functional>

#include "tools/ferro-launcher/SelectRoad.h"
#include "tools/launcher/Launcher.h"

namespace launcher {

// F3 chooses the heal in the main bar's third slot; clickPlayer (a click on
// Bo; false when he is not under the cursor) aims it at him. True once the
// server had the use on him ("bo-healed"). Prints how far it came.
bool healBoFromSpeedBar(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickPlayer);

}  // namespace launcher
