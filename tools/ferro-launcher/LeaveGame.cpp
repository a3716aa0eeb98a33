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
#include "tools/ferro-launcher/GameWindow.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

namespace {

// The control the choice picks among the client's controls, once it is
// shown and enabled and has kept its place over a frame (a new box is laid
// out after it shows); nothing when it did not come within 2000 of the
// client's frames or the window went away.
template <class Pick>
std::optional<WidgetAnswer> awaitControl(const WorldProbe& probe, Pick pick) {
    std::optional<WidgetAnswer> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto all = probe.widgets();
        if (!all) return std::nullopt;
        auto found = pick(*all);
        if (found && found->visible && found->enabled && found->width > 0 && found->height > 0) {
            if (seen && seen->name == found->name && seen->x == found->x && seen->y == found->y &&
                seen->width == found->width && seen->height == found->height)
                return found;
            seen = found;
        } else {
            seen.reset();
        }
        if (!waitFrames(probe, 1)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

std::optional<WidgetAnswer> named(const std::vector<WidgetAnswer>& all, const std::string& name) {
    for (const WidgetAnswer& widget : all)
        if (widget.name == name) return widget;
    return std::nullopt;
}

// The OK button of the newest open message box.
std::optional<WidgetAnswer> newestBoxOk(const std::vector<WidgetAnswer>& all) {
    std::optional<WidgetAnswer> newest;
    int newestIndex = -1;
    for (const WidgetAnswer& widget : all) {
        int index = -1;
        if (std::sscanf(widget.name.c_str(), "msgbox.%d.first", &index) == 1 && index > newestIndex &&
            widget.name == "msgbox." + std::to_string(index) + ".first") {
            newestIndex = index;
            newest = widget;
        }
    }
    return newest;
}

// The cursor onto the control's centre, then a left click there, a few
// frames apart so that the control sees the cursor come before the press.
void clickOn(Launcher& host, const WorldProbe& probe, const WidgetAnswer& control) {
    const uint32_t at = pointParam(control.centreX(), control.centreY());
    host.post(platform::WM_MOUSEMOVE, 0, at);
    waitFrames(probe, 2);
    host.post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
    waitFrames(probe, 2);
    host.post(platform::WM_LBUTTONUP, 0, at);
}

void describeControl(const char* what, const WidgetAnswer& control) {
    std::printf("%s: %s at %d,%d %dx%d\n", what, control.name.c_str(), control.x, control.y, control.width,
                control.height);
}

}  // namespace

bool leaveGame(Launcher& host, const std::function<void(const char*)>& abandon) {
    WorldProbe probe;
    const bool attached = probe.attach(host.renderWindow());
    const auto state = attached ? probe.ask(ProbeKind::User, 0) : std::nullopt;
    host.post(platform::WM_CLOSE, 0, 0);
    std::optional<WidgetAnswer> ok;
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
            ok = awaitControl(probe, [](const auto& all) { return newestBoxOk(all); });
            std::printf("exit %s\n", ok ? "asked" : "not asked");
        }
        if (ok) {
            describeControl("question's OK", *ok);
            clickOn(host, probe, *ok);
            std::printf("exit confirmed\n");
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
    probe.detach();
    // The client's request, then the server's hand-over and role list.
    const bool asked = ok && waitForMark("back-asked", std::chrono::seconds(30));
    std::printf("return to select %s\n", asked ? "confirmed" : "not confirmed");
    const bool again = asked && waitForMark("select-again", std::chrono::seconds(60)) &&
                       awaitScreen(host, kSelectScreen, std::chrono::seconds(60));
    std::printf("select screen %s\n", again ? "reached again" : "not reached again");
    return again;
}

bool scenarioDone(const std::vector<std::string>& serverLines) {
    for (const std::string& line : serverLines)
        if (line == "done\n" || line == "done") return true;
    return false;
}

}  // namespace launcher
