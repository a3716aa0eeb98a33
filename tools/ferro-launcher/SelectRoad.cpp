#include "tools/ferro-launcher/SelectRoad.h"

#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Input.h"
#include "platform/Window.h"
#include "tools/ferro-launcher/Controls.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

namespace {

// The deletion dialog's confirmation, "删除" in code page 936: the bytes a
// player's input method commits, lead byte first.
constexpr const char kDeleteConfirmation[] = "\xC9\xBE\xB3\xFD";

// The named control once it is shown, enabled and steady (Controls.h).
std::optional<WidgetAnswer> awaitNamed(const WorldProbe& probe, const std::string& name) {
    auto found = awaitControl(probe, [&](const auto& all) { return named(all, name); });
    if (!found) std::printf("%s did not come\n", name.c_str());
    return found;
}

}  // namespace

bool createAndDeleteRole(Launcher& host, const ServerMarkWait& waitForMark, const std::string& name) {
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    // A click on the control's centre, once it is there; the cursor comes
    // first, as a player's hand brings it.
    auto click = [&](const std::string& control) {
        const auto widget = awaitNamed(probe, control);
        if (!widget) return false;
        const uint32_t at = pointParam(widget->centreX(), widget->centreY());
        host.post(platform::WM_MOUSEMOVE, 0, at);
        host.post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
        host.post(platform::WM_LBUTTONUP, 0, at);
        // The click is taken before the next control is looked for.
        waitFrames(probe, 2);
        return true;
    };
    auto type = [&](const char* text) {
        for (const char* c = text; *c != '\0'; ++c) host.post(platform::WM_CHAR, static_cast<uint8_t>(*c), 0);
    };
    bool created = click("select_roleshow.button.createrole") && click("select_newchar.edit.name");
    if (created) {
        type(name.c_str());
        created = click("select_newchar.checkbox.department0") && click("select_newchar.button.ok") &&
                  waitForMark("role-created", std::chrono::seconds(30));
    }
    std::printf("role %s\n", created ? "created" : "not created");
    // The new role is the selected one once it is made.
    bool deleted = created && click("select_roleshow.button.deleterole") && click("select_delchar_confirm.edit");
    if (deleted) {
        type(kDeleteConfirmation);
        deleted = click("select_delchar_confirm.ok") && waitForMark("role-deleted", std::chrono::seconds(30));
    }
    std::printf("role %s\n", deleted ? "deleted" : "not deleted");
    // The deletion selects the first row again, for Enter to take into the
    // world.
    probe.detach();
    return deleted;
}

}  // namespace launcher
