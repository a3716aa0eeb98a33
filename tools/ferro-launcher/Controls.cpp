/*
 * Finds the client's controls by asking the probe for a fresh list at each look, and turns a found
 * one into posted mouse and key messages. awaitControl repeats a pick, such as named or
 * newestBoxOk, until its answer holds still; clickOn then presses at the centre of that answer.
 * Both waiting loops are counted in looks, normally one client frame apart, so a slowly drawing
 * client gets more time.
 */
#include "tools/ferro-launcher/Controls.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Input.h"
#include "platform/Window.h"

namespace launcher {

std::optional<WidgetAnswer> awaitControl(const WorldProbe& probe, const ControlPick& pick) {
    std::optional<WidgetAnswer> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto all = probe.widgets();
        if (!all) return std::nullopt;
        auto found = pick(*all);
        if (found && found->visible && found->enabled && found->width > 0 && found->height > 0) {
            // Two looks in a row must agree on name and rectangle: a button seen at y 200 and then
            // at 220 is not returned yet, and 220 becomes the place to match.
            if (seen && seen->name == found->name && seen->x == found->x && seen->y == found->y &&
                seen->width == found->width && seen->height == found->height)
                return found;
            seen = found;
        } else {
            seen.reset();
        }
        // When no frame comes, a 5 ms pause keeps the loop from spinning through its 2000 looks.
        if (!waitFrames(probe, 1)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

std::optional<WidgetAnswer> named(const std::vector<WidgetAnswer>& all, const std::string& name) {
    for (const WidgetAnswer& widget : all)
        if (widget.name == name) return widget;
    return std::nullopt;
}

bool awaitShown(const WorldProbe& probe, const std::string& name, bool shown) {
    for (int i = 0; i < 300; ++i) {
        const auto all = probe.widgets();
        if (!all) return false;
        const auto control = named(*all, name);
        // A control missing from the list counts as hidden, so waiting for false succeeds when its
        // dialog is gone altogether.
        if ((control && control->visible) == shown) return true;
        if (!waitFrames(probe, 1)) return false;
    }
    return false;
}

std::optional<WidgetAnswer> newestBoxOk(const std::vector<WidgetAnswer>& all) {
    std::optional<WidgetAnswer> newest;
    int newestIndex = -1;
    for (const WidgetAnswer& widget : all) {
        int index = -1;
        // sscanf returns 1 once the number is read, whatever follows it, so msgbox.3.second passes
        // that test; comparing with the rebuilt name turns it away.
        if (std::sscanf(widget.name.c_str(), "msgbox.%d.first", &index) == 1 && index > newestIndex &&
            widget.name == "msgbox." + std::to_string(index) + ".first") {
            newestIndex = index;
            newest = widget;
        }
    }
    return newest;
}

void clickOn(Launcher& host, const WorldProbe& probe, const WidgetAnswer& control, HeldKey held) {
    const uint32_t at = pointParam(control.centreX(), control.centreY());
    const uint32_t key = held == HeldKey::Shift ? platform::VK_SHIFT : platform::VK_CONTROL;
    const uint32_t flag = held == HeldKey::Shift ? platform::MK_SHIFT : held == HeldKey::Ctrl ? platform::MK_CONTROL : 0;
    if (held != HeldKey::None) host.post(platform::WM_KEYDOWN, key, 0);
    host.post(platform::WM_MOUSEMOVE, flag, at);
    waitFrames(probe, 2);
    host.post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON | flag, at);
    waitFrames(probe, 2);
    host.post(platform::WM_LBUTTONUP, flag, at);
    if (held != HeldKey::None) {
        waitFrames(probe, 2);
        host.post(platform::WM_KEYUP, key, 0);
    }
}

void describeControl(const char* what, const WidgetAnswer& control) {
    std::printf("%s: %s at %d,%d %dx%d\n", what, control.name.c_str(), control.x, control.y, control.width,
                control.height);
}

}  // namespace launcher
