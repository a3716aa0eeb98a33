#include "tools/ferro-launcher/TownRequests.h"

#include <chrono>
#include <cstdio>

#include "tools/ferro-launcher/Controls.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

bool acceptDuel(Launcher& host, const ServerMarkWait& waitForMark) {
    if (!waitForMark("duel-asked", std::chrono::seconds(60))) {
        std::printf("duel not asked\n");
        return false;
    }
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    const auto accept = awaitControl(probe, [](const auto& all) { return newestBoxOk(all); });
    std::printf("duel question %s\n", accept ? "shown" : "not shown");
    if (accept) {
        describeControl("duel's accept", *accept);
        clickOn(host, probe, *accept);
    }
    probe.detach();
    const bool answered = accept && waitForMark("duel-answered", std::chrono::seconds(30));
    std::printf("duel %s\n", answered ? "accepted" : "not accepted");
    return answered;
}

}  // namespace launcher
