#pragma once
// The game's own window: shown when the launcher runs on a display, and
// awaited on a screen before the launcher takes its picture.
#include <chrono>
#include <cstdint>

#include "tools/launcher/Launcher.h"

namespace launcher {

// The client makes its render window hidden and tells the launcher which
// it is; on a display the launcher shows it, so that the game can be seen
// and played (the player closes that window to leave). False when the
// client named no render window.
bool showGameWindow(Launcher& host);

// Until the client shows the screen (its screen state, WorldProbe.h) and
// has drawn a few frames of it; false when it did not within the limit.
// The test server marks what it sent, not what the client has handled:
// a picture of a screen waits for this.
bool awaitScreen(Launcher& host, int32_t screen, std::chrono::seconds limit);
constexpr int32_t kSelectScreen = 3;
constexpr int32_t kWorldScreen = 4;

}  // namespace launcher
