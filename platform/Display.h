#pragma once
// The desktop and its display modes. Headless (and under X11, where the
// screen is never switched) the modes are a fixed list and a mode switch is
// emulated: the desktop reports the new size until the mode is restored.
#include <cstdint>
#include <vector>

#include "platform/Window.h"

namespace platform {

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t refreshRate = 0;  // Hz
};

// Flags of changeDisplayMode (CDS_FULLSCREEN | CDS_SET_PRIMARY is 20).
constexpr uint32_t CDS_FULLSCREEN = 0x04, CDS_SET_PRIMARY = 0x10;
constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1, DISP_CHANGE_BADMODE = -2;

// The current mode of the desktop (after a switch, the switched mode).
DisplayMode desktopMode();
// The desktop less space reserved by the system (the whole desktop here).
Rect desktopWorkArea();
// Every mode of the display, sorted by size, depth and rate.
std::vector<DisplayMode> enumDisplayModes();
// Switches to a listed mode (exact size, depth and rate); BADMODE for an
// unlisted one.
int32_t changeDisplayMode(const DisplayMode& mode, uint32_t flags);
// Back to the desktop's own mode.
void restoreDisplayMode();

// Test hook: replaces the desktop's own mode and the mode list (an empty
// list keeps the built-in one); restores the mode.
void setDisplayForTesting(const DisplayMode& desktop, const std::vector<DisplayMode>& modes);

}  // namespace platform
