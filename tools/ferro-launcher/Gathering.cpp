/*
 * Plays two gatherings on one vein, the first broken off by Escape and the second left to fill its
 * bar. Where both are checked, the server's mark is awaited before the client's wait bar, since
 * the mark alone does not show that the client has handled what was sent. The first step that
 * fails ends the play with its reason.
 */
#include "tools/ferro-launcher/Gathering.h"

#include <cstdio>

#include "platform/Input.h"
#include "platform/Window.h"
#include "tools/ferro-launcher/Controls.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

namespace {

constexpr const char kWaitBar[] = "wait.bar";


}  // namespace

std::string playGathering(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickVein,
                          const std::function<bool(const char*)>& shootAs) {
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return "the world probe did not attach for the gathering";
    // Every return after the attach goes through here, so the probe is let go on failure as on
    // success.
    auto done = [&](const std::string& problem) {
        probe.detach();
        return problem;
    };
    if (!waitForMark("ore-vein-shown", std::chrono::seconds(30))) return done("the iron vein was not shown");

    // The first gathering, cancelled with Escape while its bar fills.
    const bool clicked = clickVein();
    // Without a click neither wait is entered, and clicked is kept so that the printed line can
    // tell that case apart.
    const bool started =
        clicked && waitForMark("gathering-started", std::chrono::seconds(30)) && awaitShown(probe, kWaitBar, true);
    std::printf("gathering %s\n", started ? "started" : clicked ? "not started" : "not started: vein not clicked");
    if (!started) return done("a click on the iron vein started no gathering with its wait bar");
    const bool pictured = shootAs("ferro-launcher-gathering.jpg");
    host.post(platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
    host.post(platform::WM_KEYUP, platform::VK_ESCAPE, 0);
    const bool cancelled = waitForMark("gathering-cancelled", std::chrono::seconds(30)) && awaitShown(probe, kWaitBar, false);
    std::printf("gathering %s\n", cancelled ? "cancelled with Escape" : "not cancelled with Escape");
    if (!cancelled) return done("Escape at the window did not cancel the gathering");
    // A picture that failed is reported only after the cancel, so the client is not left gathering
    // because of it.
    if (!pictured) return done("the gathering's picture was not saved");

    // The second one runs until its bar is full; the server then stops it.
    const bool again = clickVein() && waitForMark("gathering-again", std::chrono::seconds(30));
    std::printf("gathering %s\n", again ? "started again" : "not started again");
    if (!again) return done("a second click on the iron vein started no gathering");
    const bool finished = waitForMark("gathering-finished", std::chrono::seconds(30));
    // finished is kept apart from stopped, so the printed line tells a bar that filled but did not
    // go away from a gathering that never got that far.
    const bool stopped =
        finished && waitForMark("gathering-stopped", std::chrono::seconds(30)) && awaitShown(probe, kWaitBar, false);
    std::printf("gathering %s\n", stopped ? "finished" : finished ? "finished, its bar still shown" : "not finished");
    if (!stopped) return done("the second gathering did not run to its end");
    return done("");
}

}  // namespace launcher
