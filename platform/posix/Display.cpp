// Desktop size and the emulated display modes.
#include <algorithm>
#include <mutex>
#include <tuple>

#include "platform/Display.h"
#include "platform/posix/WindowInternal.h"

namespace platform {

namespace {

// Guards the four variables below. Each public function here takes it and then calls initialise(),
// except desktopWorkArea, which locks only through desktopMode().
std::mutex g_displayMutex;
bool g_initialised = false;
DisplayMode g_desktop;          // the desktop's own mode
DisplayMode g_current;          // the mode in force
std::vector<DisplayMode> g_modes;

// Seven sizes by two depths by two rates make 28 entries, plus the desktop's own. A 1920x1080x32
// desktop at 60 Hz is then listed twice until sortModes runs.
std::vector<DisplayMode> builtinModes(const DisplayMode& desktop) {
    static const uint32_t sizes[][2] = {{640, 480},   {800, 600},   {1024, 768}, {1280, 720},
                                        {1280, 1024}, {1600, 900},  {1920, 1080}};
    std::vector<DisplayMode> modes;
    for (auto& size : sizes) {
        for (uint32_t bits : {16u, 32u}) {
            for (uint32_t rate : {60u, 75u}) modes.push_back(DisplayMode{size[0], size[1], bits, rate});
        }
    }
    modes.push_back(desktop);
    return modes;
}

// std::unique drops only neighbours that are equal, so the sort has to come first and both steps
// must compare the same key.
void sortModes(std::vector<DisplayMode>& modes) {
    auto key = [](const DisplayMode& m) { return std::tie(m.width, m.height, m.bitsPerPixel, m.refreshRate); };
    std::sort(modes.begin(), modes.end(), [&](const DisplayMode& a, const DisplayMode& b) { return key(a) < key(b); });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [&](const DisplayMode& a, const DisplayMode& b) { return key(a) == key(b); }),
                modes.end());
}

// Caller holds g_displayMutex.
void initialise() {
    if (g_initialised) return;
    g_initialised = true;
    // Stays in force when there is no native window layer, or when it reports failure or a zero
    // width or height.
    g_desktop = DisplayMode{1920, 1080, 32, 60};
    if (detail::NativeWindows* n = detail::nativeWindows()) {
        uint32_t w = 0, h = 0, depth = 0;
        if (n->screenSize(w, h, depth) && w && h) {
            // A 24-bit X visual is the 32-bit desktop of the original.
            g_desktop = DisplayMode{w, h, depth >= 24 ? 32u : depth, 60};
        }
    }
    g_current = g_desktop;
    g_modes = builtinModes(g_desktop);
    sortModes(g_modes);
}

}  // namespace

DisplayMode desktopMode() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    initialise();
    // Hands back the mode in force, so a successful changeDisplayMode shows here until
    // restoreDisplayMode.
    return g_current;
}

Rect desktopWorkArea() {
    // Do not take g_displayMutex here: desktopMode() locks it, and a std::mutex cannot be locked
    // twice by one thread.
    DisplayMode mode = desktopMode();
    return Rect{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)};
}

std::vector<DisplayMode> enumDisplayModes() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    initialise();
    return g_modes;
}

int32_t changeDisplayMode(const DisplayMode& mode, uint32_t /*flags*/) {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    initialise();
    // A refresh rate of 0 accepts the first match, which is the lowest rate because the list is
    // sorted. With the built-in list, 800x600x32 at rate 0 picks 60 Hz, not 75. If nothing
    // matches, the mode in force stays as it was.
    for (const DisplayMode& m : g_modes) {
        if (m.width == mode.width && m.height == mode.height && m.bitsPerPixel == mode.bitsPerPixel &&
            (mode.refreshRate == 0 || m.refreshRate == mode.refreshRate)) {
            g_current = m;
            return DISP_CHANGE_SUCCESSFUL;
        }
    }
    return DISP_CHANGE_BADMODE;
}

void restoreDisplayMode() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    initialise();
    g_current = g_desktop;
}

void setDisplayForTesting(const DisplayMode& desktop, const std::vector<DisplayMode>& modes) {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    // Runs first so that g_initialised is set; otherwise the next call would initialise and
    // overwrite the values given here.
    initialise();
    g_desktop = desktop;
    g_current = desktop;
    g_modes = modes.empty() ? builtinModes(desktop) : modes;
    sortModes(g_modes);
}

}  // namespace platform
