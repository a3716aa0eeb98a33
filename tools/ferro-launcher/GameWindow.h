#pragma once
// The game's own window when the launcher runs on a display.
#include "tools/launcher/Launcher.h"

namespace launcher {

// The client makes its render window hidden and tells the launcher which
// it is; on a display the launcher shows it, so that the game can be seen
// and played (the player closes that window to leave). False when the
// client named no render window.
bool showGameWindow(Launcher& host);

}  // namespace launcher
