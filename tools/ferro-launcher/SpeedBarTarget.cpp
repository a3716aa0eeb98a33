#include "tools/ferro-launcher/SpeedBarTarget.h"

#include <chrono>
#include <cstdio>

#include "platform/Input.h"
#include "platform/Window.h"

#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

bool healBoFromSpeedBar(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickPlayer) {
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    // The key goes to the world, which makes the bar's skill wait for its
    // target; the click on Bo is taken after it.
    constexpr uint32_t kF3 = platform::VK_F1 + 2;
    host.post(platform::WM_KEYDOWN, kF3, 0);
    host.post(platform::WM_KEYUP, kF3, 0);
    waitFrames(probe, 2);
    probe.detach();
    if (!clickPlayer()) {
        std::printf("Bo not under the cursor for the heal\n");
        return false;
    }
    const bool healed = waitForMark("bo-healed", std::chrono::seconds(30));
    std::printf("heal on Bo %s\n", healed ? "asked" : "not asked");
    return healed;
}

}  // namespace launcher
