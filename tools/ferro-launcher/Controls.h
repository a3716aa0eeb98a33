#pragma once
// The client's controls as a player at the window finds and uses them: a
// control awaited until it is shown, enabled and keeps its place, and a
// click on its centre. Where the controls stand comes from the client's
// dialogs (WorldProbe::widgets).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/ferro-launcher/WorldProbe.h"
#include "tools/launcher/Launcher.h"

namespace launcher {

using ControlPick = std::function<std::optional<WidgetAnswer>(const std::vector<WidgetAnswer>&)>;

// The control the pick chooses among the client's controls, once it is
// shown and enabled and has kept its place over a frame (a new box is laid
// out after it shows); nothing when it did not come within 2000 of the
// client's frames or the window went away.
std::optional<WidgetAnswer> awaitControl(const WorldProbe& probe, const ControlPick& pick);

// The control of that name.
std::optional<WidgetAnswer> named(const std::vector<WidgetAnswer>& all, const std::string& name);

// Until the named control shows (or no longer does), within 300 of the
// client's frames: a server's mark says what the server sent, not what the
// client has handled yet. False when it did not, or the window went away.
bool awaitShown(const WorldProbe& probe, const std::string& name, bool shown);

// The first button (OK, yes) of the newest open message box.
std::optional<WidgetAnswer> newestBoxOk(const std::vector<WidgetAnswer>& all);

// A key held down through a click (pressed before the cursor moves, let go
// after the button).
enum class HeldKey { None, Shift, Ctrl };

// The cursor onto the control's centre, then a left click there, a few
// frames apart so that the control sees the cursor come before the press.
void clickOn(Launcher& host, const WorldProbe& probe, const WidgetAnswer& control, HeldKey held = HeldKey::None);

// "<what>: <name> at X,Y WxH"
void describeControl(const char* what, const WidgetAnswer& control);

}  // namespace launcher
