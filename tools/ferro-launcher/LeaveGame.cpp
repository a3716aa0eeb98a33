/*
 * Drives the client's own menus to end the game or to return to character select. Both ways chain
 * the same steps: wait for a control, click it, then wait for the question box and click its first
 * button. A step that does not come skips the clicks after it. leaveGame then falls back to asking
 * the client to quit and at last to abandon, while backToSelect just reports false.
 */
#include "tools/ferro-launcher/LeaveGame.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Input.h"
#include "platform/Window.h"
#include "tools/ferro-launcher/Controls.h"
#include "tools/ferro-launcher/GameWindow.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

bool leaveGame(Launcher& host, const std::function<void(const char*)>& abandon) {
    WorldProbe probe;
    const bool attached = probe.attach(host.renderWindow());
    // Asked before the close is posted, because the close itself changes what the client shows and
    // the state decides which answer to expect.
    const auto state = attached ? probe.ask(ProbeKind::User, 0) : std::nullopt;
    host.post(platform::WM_CLOSE, 0, 0);
    std::optional<WidgetAnswer> ok;
    // No state from a client that is not marked as unanswered also counts as off the world. An
    // unanswered client without a state skips both branches and goes straight to the request to
    // quit.
    if (!WorldProbe::clientUnanswered() && (!state || !state->inWorld)) {
        // Off the world the close ends the client.
        probe.detach();
        if (host.waitEnded(kClientEndLimit)) return true;
        std::printf("the client did not end within %lld s of the window's close\n",
                    static_cast<long long>(kClientEndLimit.count()));
    } else if (state) {
        const auto exit = awaitControl(probe, [](const auto& all) { return named(all, "system.button.exit"); });
        std::printf("system menu %s\n", exit ? "opened" : "not opened");
        if (exit) {
            describeControl("exit button", *exit);
            clickOn(host, probe, *exit);
            // The box is picked by its number, not by a fixed name, so other boxes that are still
            // open do not take the click.
            ok = awaitControl(probe, [](const auto& all) { return newestBoxOk(all); });
            std::printf("exit %s\n", ok ? "asked" : "not asked");
        }
        if (ok) {
            describeControl("question's OK", *ok);
            clickOn(host, probe, *ok);
            std::printf("exit confirmed\n");
            // Written out now, as the wait below can last 120 s.
            std::fflush(stdout);
            if (host.waitEnded(kClientEndLimit)) {
                probe.detach();
                return true;
            }
            std::printf("the client did not end within %lld s of the exit's OK\n",
                        static_cast<long long>(kClientEndLimit.count()));
        }
    }
    // The client would wait for a player: it is asked to quit as its own
    // exit does, so that its run ends and the launcher can say the road
    // failed. Ending it through the host window would make the process end
    // with the client's 0 at once.
    std::printf("leaving through the system menu failed\n");
    std::fflush(stdout);
    const bool asked = probe.quitClient();
    probe.detach();
    // Still false when the client ends here: the run finished, but not by the road a player takes.
    if (asked && host.waitEnded(kClientEndLimit)) return false;
    abandon(asked ? "the client did not end when asked to quit" : "the client did not take the request to quit");
    return false;
}

bool backToSelect(Launcher& host, const std::function<bool(const std::string&, std::chrono::seconds)>& waitForMark) {
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    const auto system = awaitControl(probe, [](const auto& all) { return named(all, "maintoolbar.button.system"); });
    if (system) {
        describeControl("toolbar's system button", *system);
        clickOn(host, probe, *system);
    }
    // An empty system leaves back empty, and that leaves ok empty, so one missing control costs a
    // single wait and each later line still prints its "not".
    const auto back =
        system ? awaitControl(probe, [](const auto& all) { return named(all, "system.button.returntoselectplay"); })
               : std::nullopt;
    std::printf("system menu %s\n", back ? "opened from the toolbar" : "not opened from the toolbar");
    if (back) {
        describeControl("return button", *back);
        clickOn(host, probe, *back);
    }
    const auto ok = back ? awaitControl(probe, [](const auto& all) { return newestBoxOk(all); }) : std::nullopt;
    std::printf("return to select %s\n", ok ? "asked" : "not asked");
    if (ok) {
        describeControl("return's OK", *ok);
        clickOn(host, probe, *ok);
    }
    // The last click is out, and awaitScreen attaches a probe of its own.
    probe.detach();
    // The client's request, then the server's hand-over and role list.
    const bool asked = ok && waitForMark("back-asked", std::chrono::seconds(30));
    std::printf("return to select %s\n", asked ? "confirmed" : "not confirmed");
    // The mark says that the role list was sent; the screen must then also be drawn. After the OK
    // the three waits may take 30 + 60 + 60 = 150 s in all.
    const bool again = asked && waitForMark("select-again", std::chrono::seconds(60)) &&
                       awaitScreen(host, kSelectScreen, std::chrono::seconds(60));
    std::printf("select screen %s\n", again ? "reached again" : "not reached again");
    return again;
}

bool scenarioDone(const std::vector<std::string>& serverLines) {
    // The whole line must match, with or without its line end; a longer line that merely contains
    // the word does not count.
    for (const std::string& line : serverLines)
        if (line == "done\n" || line == "done") return true;
    return false;
}

}  // namespace launcher
