#include "tools/ferro-launcher/GameWindow.h"

#include <cstdio>

#include "platform/Window.h"

namespace launcher {

bool showGameWindow(Launcher& host) {
    const uint32_t window = host.renderWindow();
    if (window == 0 || !platform::isWindow(window)) return false;
    // Shown as the client's own thread would: the platform hands what the
    // window is told over to that thread.
    platform::showWindow(window, platform::SW_SHOW);
    std::printf("game window shown\n");
    return true;
}

}  // namespace launcher
