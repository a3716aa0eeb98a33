#include "tools/ferro-launcher/GameWindow.h"

#include <cstdio>
#include <optional>
#include <thread>

#include "platform/Window.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

namespace {
// Frames a screen has been shown for before it counts as drawn.
constexpr uint32_t kDrawnFrames = 5;
}  // namespace

bool showGameWindow(Launcher& host) {
    const uint32_t window = host.renderWindow();
    if (window == 0 || !platform::isWindow(window)) return false;
    // Shown as the client's own thread would: the platform hands what the
    // window is told over to that thread.
    platform::showWindow(window, platform::SW_SHOW);
    std::printf("game window shown\n");
    return true;
}

bool awaitScreen(Launcher& host, int32_t screen, std::chrono::seconds limit) {
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::optional<uint32_t> firstFrame;
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < until) {
        const auto now = probe.ask(ProbeKind::User, 0);
        if (!now) break;
        if (now->screen != screen) {
            firstFrame.reset();
        } else if (!firstFrame) {
            firstFrame = now->frame;
        } else {
            shown = now->frame - *firstFrame >= kDrawnFrames;
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    probe.detach();
    return shown;
}

}  // namespace launcher
