// The display page ("systemDisplayConfig.xml"): screen mode, detail sliders,
// camera mode, bloom and the auto camera.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/animation/Character.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgSystemPages.h"
#include "game/hud/SystemPageControls.h"
#include "game/dialogs/items/DlgEquip.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/server/Resource.h"
#include "platform/Display.h"

using namespace vexel::engine;

namespace {

// The top slider position, used for the slider range and for clamping. The effect formulas below
// divide by a literal 10, so a change here alone would push their results beyond the documented
// ranges.
constexpr int32_t kSliderMax = 10;
constexpr int32_t kDepthBits = 24;
constexpr int32_t kStencilBits = 8;
constexpr uint32_t kWindowedReset = 2;
constexpr uint32_t kFullScreenReset = 1;

// The order must follow the Slider enum. The same index picks the control in m_sliders, the saved
// value in the positions arrays and the effect function in ProcessMsg.
const char* const kSliderNames[CDlgSystem_DisplayConfig::kSliderCount] = {
    "disconfig.scrollbar.model", "disconfig.scrollbar.action", "disconfig.scrollbar.resource",
    "disconfig.scrollbar.cpu"};
// The order must follow ButtonId, since button() and the array handed to system_page::endButtons
// are indexed by it.
const char* const kButtonNames[CDlgSystem_DisplayConfig::kButtonCount] = {
    "disconfig.button.default", "disconfig.button.back", "disconfig.button.save"};

using system_page::control;
using system_page::from;
using system_page::tick;
using system_page::ticked;

int32_t clampSlider(int32_t position) { return std::clamp(position, 0, kSliderMax); }

// The player's camera mode as the equipment dialog keeps it (0 without it).
int32_t playerCameraMode() {
    // The result is used directly as a camera box index, so 0 means the first box.
    tarrow::PlayerData* player = CDlgEquip::ownPlayerData();
    return player != nullptr ? player->displayMode : 0;
}

vexel::glrender::IRenderWindow* g_windowForTesting = nullptr;

// The test window wins over the application's. The result may be null, which selectMode checks
// for.
vexel::glrender::IRenderWindow* renderWindow() {
    return g_windowForTesting != nullptr ? g_windowForTesting : theView().getWindow();
}

// Narrow ranges around 16:10 (1.6), 16:9 (1.778) and 4:3 (1.333), because integer sizes seldom hit
// a ratio exactly: 1366x768 gives 1.7786 and passes, 1280x1024 gives 1.25 and fails.
bool inAspectWindow(float aspect) {
    return (aspect > 1.59f && aspect <= 1.61f) || (aspect > 1.76f && aspect <= 1.78f) ||
           (aspect > 1.32f && aspect < 1.34f);
}

}  // namespace

// --- the live effects --------------------------------------------------------------

namespace display_effects {

// Linear in the position: 0 gives 0.5, the middle position 5 gives 1.25 and 10 gives 2.0.
float modelDetailFactor(int32_t position) { return float(position) * 1.5f / 10.0f + 0.5f; }
float animationDetailFactor(int32_t position) { return float(position) * 3.0f / 10.0f + 0.75f; }
// Multiplying before the integer division keeps the precision: position 9 gives 1152 / 10 = 115,
// while 128 / 10 first would give 108.
int32_t cacheLimit(int32_t position) { return position * 128 / 10; }
// A higher position sleeps less: 0 gives 20, 9 gives 20 - 18 = 2 and 10 gives 0. The position must
// not exceed 10, as the difference would turn negative and wrap to a huge unsigned sleep.
uint32_t frameSleep(int32_t position) { return uint32_t(20 - position * 20 / 10); }

void applyModel(int32_t position) { Character::modelDetailFactor = modelDetailFactor(position); }
void applyAction(int32_t position) { Character::animationDetailFactor = animationDetailFactor(position); }
void applyCache(int32_t position) { vexel::kernel::l3Resource_setCacheLimit(cacheLimit(position)); }
void applyCpu(int32_t position) { theView().frameSleep = frameSleep(position); }

// The switch lives in two places, the view's flag and the camera's own state. Both are set here so
// that they stay in step.
void applyBloom(bool on) {
    theView().bloom = on;
    theView().getCamera().enableBloom(on);
}

void applyAutoCamera(bool on) { theView().autoCamera = on; }

}  // namespace display_effects

// --- the page ------------------------------------------------------------------------

bool CDlgSystem_DisplayConfig::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "systemDisplayConfig.xml").c_str(), show, modal,
                            false);
}

// Looks up the controls by name once and keeps the pointers for the other methods. The current and
// the chosen mode start as the desktop's, until readConfig or selectMode sets another.
void CDlgSystem_DisplayConfig::onInitDlg() {
    m_pResolution = GetDlgCtrl("disconfig.statictext.resolution");
    m_pWindowBox = control<GUI_checkbox>(*this, "disconfig.checkbox.windowtrue");
    for (int32_t i = 0; i < kSliderCount; ++i) {
        GUI_scrollbar* slider = control<GUI_scrollbar>(*this, kSliderNames[i]);
        m_sliders[size_t(i)] = slider;
        if (slider != nullptr) {
            slider->setMin(0);
            slider->setMax(kSliderMax);
        }
    }
    for (int32_t i = 0; i < kCameraBoxes; ++i) {
        char name[48];
        // The control names count from 1 and the indices from 0, so camera mode 0 belongs to
        // "camera_mode1".
        std::snprintf(name, sizeof name, "disconfig.checkbox.camera_mode%d", i + 1);
        m_cameraBoxes[size_t(i)] = control<GUI_checkbox>(*this, name);
    }
    m_pBloomBox = control<GUI_checkbox>(*this, "disconfig.checkbox.bloom");
    m_pAutoCameraBox = control<GUI_checkbox>(*this, "disconfig.checkbox.auto_camera");
    for (int32_t i = 0; i < kButtonCount; ++i) m_buttons[size_t(i)] = control<GUI_button>(*this, kButtonNames[i]);
    const platform::DisplayMode desktop = platform::desktopMode();
    m_desktop = {int32_t(desktop.width), int32_t(desktop.height), int32_t(desktop.bitsPerPixel)};
    m_current = m_chosen = m_desktop;
}

void CDlgSystem_DisplayConfig::Show(bool show, bool playSound) {
    // This has to run before CDlgBase::Show, while IsShow() still tells whether the page was
    // visible; hiding an already hidden page reverts nothing. The flag is read first and cleared
    // afterwards, so one save spares only the one hide that follows it.
    if (!show && IsShow() && !m_saved) revert();
    if (!show) m_saved = false;
    CDlgBase::Show(show, playSound);
}

// Gives 0..10 whatever the control reports, which keeps the effect formulas in range. A slider
// absent from the layout counts as 0, and save() stores that 0.
int32_t CDlgSystem_DisplayConfig::sliderPosition(int32_t which) const {
    const GUI_scrollbar* slider = m_sliders[size_t(which)];
    return slider != nullptr ? clampSlider(slider->getPosition()) : 0;
}

void CDlgSystem_DisplayConfig::setSlider(int32_t which, int32_t position) {
    if (GUI_scrollbar* slider = m_sliders[size_t(which)]) slider->setPosition(position, false, false);
}

void CDlgSystem_DisplayConfig::showResolution(const DisplayMode& mode) {
    if (m_pResolution == nullptr) return;
    char text[32];
    std::snprintf(text, sizeof text, "%d*%d", mode.width, mode.height);
    m_pResolution->setText(text);
}

// Makes the boxes behave as a radio group: the one at the index is ticked and the others cleared.
// An index outside 0..3 clears them all.
void CDlgSystem_DisplayConfig::tickCameraBox(int32_t index) {
    for (int32_t i = 0; i < kCameraBoxes; ++i) tick(m_cameraBoxes[size_t(i)], i == index);
}

void CDlgSystem_DisplayConfig::tickCurrentCameraMode() { tickCameraBox(playerCameraMode()); }

// --- modes ---

void CDlgSystem_DisplayConfig::buildModeList() {
    // A filled list is never rebuilt, because indices into it are kept in m_selected, m_previewed
    // and the saved resolutionIndex. Changing the filters or the order below changes which mode a
    // stored index means. An empty result is tried again on the next call.
    if (!m_modes.empty()) return;
    const platform::DisplayMode desktop = platform::desktopMode();
    m_desktop = {int32_t(desktop.width), int32_t(desktop.height), int32_t(desktop.bitsPerPixel)};
    for (const platform::DisplayMode& found : platform::enumDisplayModes()) {
        const DisplayMode mode{int32_t(found.width), int32_t(found.height), int32_t(found.bitsPerPixel)};
        if (mode.bits < 32) continue;
        // The desktop's own size skips the size and aspect tests, so a 1280x1024 desktop is still
        // offered. The 32 bit test above applies to it too.
        const bool desktopSize = mode.width == m_desktop.width && mode.height == m_desktop.height;
        if (!desktopSize) {
            if (mode.width < 800 || mode.height < 600) continue;
            if (!inAspectWindow(float(mode.width) / float(mode.height))) continue;
        }
        // Modes are told apart by width and height alone, so a size reported several times is
        // listed once, with the first entry's bits.
        const bool listed = std::any_of(m_modes.begin(), m_modes.end(), [&](const DisplayMode& other) {
            return other.width == mode.width && other.height == mode.height;
        });
        if (!listed) m_modes.push_back(mode);
    }
}

int32_t CDlgSystem_DisplayConfig::pickNearestMode(bool apply) {
    buildModeList();
    const bool windowed = ticked(m_pWindowBox);
    // A current mode never read scores against the desktop.
    const DisplayMode base = m_current.width > 0 && m_current.height > 0 ? m_current : m_desktop;
    float best = 1000.0f;
    int32_t winner = 0;
    for (size_t i = 0; i < m_modes.size(); ++i) {
        const DisplayMode& mode = m_modes[i];
        // Both sides must be strictly smaller than the desktop's: on a 1920x1080 desktop, 1600x900
        // qualifies and 1920x1080 does not.
        if (windowed && !(mode.width < m_desktop.width && mode.height < m_desktop.height)) continue;
        // The score adds the relative differences of width and height. From 1920x1080, 1600x900
        // scores 0.167 + 0.167 = 0.333 and 1280x720 scores 0.667, so 1600x900 wins. On a tie the
        // earlier entry stays. With no candidate the winner remains 0, hence the size check before
        // applying.
        const float score = std::fabs(float(mode.width - base.width)) / float(std::max(base.width, 1)) +
                            std::fabs(float(mode.height - base.height)) / float(std::max(base.height, 1));
        if (score < best) {
            best = score;
            winner = int32_t(i);
        }
    }
    if (apply && size_t(winner) < m_modes.size())
        applyMode(m_modes[size_t(winner)].width, m_modes[size_t(winner)].height, windowed);
    return winner;
}

void CDlgSystem_DisplayConfig::applyMode(int32_t width, int32_t height, bool windowed) {
    buildModeList();
    // Width 0 stands for the current mode. The window switch is then taken from the box, and the
    // argument passed in is not used.
    if (width == 0) {
        width = m_current.width;
        height = m_current.height;
        windowed = ticked(m_pWindowBox);
    }
    for (size_t i = 0; i < m_modes.size(); ++i) {
        if (m_modes[i].width != width || m_modes[i].height != height) continue;
        // The box must be set before selectMode, which reads it to choose between a windowed and a
        // full screen reset.
        tick(m_pWindowBox, windowed);
        displaySettings().windowed = windowed;
        selectMode(int32_t(i));
        return;
    }
    // Reached when no listed mode has this size. The selection, the saved values and the window
    // are left as they were.
    game::ShowHintM("RESOLUTION_INVALIDE", width, height);
}

// Makes a listed mode the current one: the saved index, the current and chosen modes, both indices
// and the text change together, then the window is reset. An index outside the list, such as the
// saved -1, changes nothing. Without a window the values are still stored.
void CDlgSystem_DisplayConfig::selectMode(int32_t index) {
    if (index < 0 || size_t(index) >= m_modes.size()) return;
    displaySettings().resolutionIndex = index;
    m_current = m_chosen = m_modes[size_t(index)];
    m_selected = m_previewed = index;
    showResolution(m_current);
    if (vexel::glrender::IRenderWindow* window = renderWindow())
        window->Reset(m_current.width, m_current.height, m_current.bits, kDepthBits, kStencilBits,
                      ticked(m_pWindowBox) ? kWindowedReset : kFullScreenReset);
}

// Changes only the text and the remembered choice. The window and m_current keep their mode until
// save() applies m_previewed.
void CDlgSystem_DisplayConfig::previewMode(int32_t index) {
    if (index < 0 || size_t(index) >= m_modes.size()) return;
    m_previewed = index;
    m_chosen = m_modes[size_t(index)];
    showResolution(m_chosen);
}

void CDlgSystem_DisplayConfig::setRenderWindowForTesting(vexel::glrender::IRenderWindow* window) {
    g_windowForTesting = window;
}

void CDlgSystem_DisplayConfig::onMenuChoice(int32_t id) {
    // The choice arrives through a static callback, so GetInstance() is used only once the dialog
    // is known to exist. The id is the mode index given to AddMenuItem.
    if (IsCreated()) GetInstance()->previewMode(id);
}

void CDlgSystem_DisplayConfig::openModeMenu() {
    // An empty list is built here through pickNearestMode, which also applies the mode it finds,
    // so a first opening can reset the window.
    if (m_modes.empty()) pickNearestMode(true);
    CDlgPopMenu::Reset();
    CDlgPopMenu::SetOwner(&CDlgSystem_DisplayConfig::onMenuChoice);
    for (size_t i = 0; i < m_modes.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%d*%d", m_modes[i].width, m_modes[i].height);
        CDlgPopMenu::AddMenuItem(text, uint32_t(i), false, false, nullptr);
    }
    // The menu is placed at the lower left corner of the resolution text, so without that control
    // it is not popped up.
    if (m_pResolution == nullptr) return;
    const GuiRect box = m_pResolution->getScreenRect();
    CDlgPopMenu::Popup(box.x, box.y + box.h);
}

// --- values ---

void CDlgSystem_DisplayConfig::readConfig() {
    DisplaySettings& saved = displaySettings();
    display_effects::applyBloom(saved.bloom);
    tick(m_pBloomBox, saved.bloom);
    display_effects::applyAutoCamera(saved.autoCamera);
    tick(m_pAutoCameraBox, saved.autoCamera);
    // The list must exist before the launcher's index is looked up in it below.
    buildModeList();
    // Without the launcher's file the window box shows the saved switch.
    if (readLauncherConfig(saved)) {
        const int32_t index = saved.resolutionIndex;
        // An index of -1 or past the end of the list falls back to the desktop mode. Only the
        // values and the text change here; the window is not reset.
        m_current = index >= 0 && size_t(index) < m_modes.size() ? m_modes[size_t(index)] : m_desktop;
        m_chosen = m_current;
        showResolution(m_current);
    }
    tick(m_pWindowBox, saved.windowed);
    m_pendingWindowed = saved.windowed;
    // The positions stand in Slider order, which differs from the order of the record's fields:
    // charlod belongs to the model slider and optaction to the action slider.
    const int32_t positions[kSliderCount] = {saved.charlod, saved.optaction, saved.rescache, saved.cpu};
    display_effects::applyModel(saved.charlod);
    display_effects::applyAction(saved.optaction);
    display_effects::applyCache(saved.rescache);
    display_effects::applyCpu(saved.cpu);
    for (int32_t i = 0; i < kSliderCount; ++i) setSlider(i, positions[i]);
}

void CDlgSystem_DisplayConfig::toggle() {
    if (IsShow()) {
        Hide();
        return;
    }
    CDlgSystem_DisplayConfig* page = GetInstance();
    // Refreshing before showing makes the page open with the saved values instead of controls left
    // over from an abandoned change.
    page->refresh();
    page->Show(true);
    page->BringToTop();
}

// Sets the controls from the saved record without applying any effect, unlike readConfig.
void CDlgSystem_DisplayConfig::refresh() {
    const DisplaySettings& saved = displaySettings();
    tick(m_pBloomBox, saved.bloom);
    tick(m_pAutoCameraBox, saved.autoCamera);
    tick(m_pWindowBox, saved.windowed);
    const int32_t positions[kSliderCount] = {saved.charlod, saved.optaction, saved.rescache, saved.cpu};
    for (int32_t i = 0; i < kSliderCount; ++i) setSlider(i, positions[i]);
    m_pendingWindowed = saved.windowed;
    previewMode(m_selected);
    tickCurrentCameraMode();
}

// Puts the saved values back into effect but resets only the camera boxes among the controls; the
// others are set by the next refresh(). The screen mode needs no step here, because a preview
// never reaches the window.
void CDlgSystem_DisplayConfig::revert() {
    const DisplaySettings& saved = displaySettings();
    display_effects::applyModel(saved.charlod);
    display_effects::applyAction(saved.optaction);
    display_effects::applyCache(saved.rescache);
    display_effects::applyCpu(saved.cpu);
    display_effects::applyBloom(saved.bloom);
    display_effects::applyAutoCamera(saved.autoCamera);
    tickCurrentCameraMode();
}

void CDlgSystem_DisplayConfig::save() {
    // This is a reference to the shared record that the configuration file stores, so every value
    // has to be in it before writeConfigXML. That includes the window switch and mode index, which
    // applyMode sets.
    DisplaySettings& saved = displaySettings();
    saved.charlod = sliderPosition(kModel);
    saved.optaction = sliderPosition(kAction);
    saved.rescache = sliderPosition(kResource);
    saved.cpu = sliderPosition(kCpu);
    saved.bloom = ticked(m_pBloomBox);
    saved.autoCamera = ticked(m_pAutoCameraBox);
    int32_t cameraMode = 0;
    // Running downwards lets the lowest ticked box win: with boxes 1 and 3 ticked the mode becomes
    // 1. With none ticked it stays 0.
    for (int32_t i = kCameraBoxes - 1; i >= 0; --i)
        if (ticked(m_cameraBoxes[size_t(i)])) cameraMode = i;
    CDlgEquip::GetInstance()->setDisplayMode(uint8_t(cameraMode));
    if (size_t(m_previewed) < m_modes.size())
        applyMode(m_modes[size_t(m_previewed)].width, m_modes[size_t(m_previewed)].height, m_pendingWindowed);
    else
        applyMode(0, 0, m_pendingWindowed);
    CDlgSystem::writeConfigXML();
    display_effects::applyModel(saved.charlod);
    display_effects::applyAction(saved.optaction);
    display_effects::applyBloom(saved.bloom);
    display_effects::applyAutoCamera(saved.autoCamera);
}

// Changes the controls and the live effects but not the saved record, so hiding the page without
// saving can still undo it through revert().
void CDlgSystem_DisplayConfig::setDefaults() {
    m_pendingWindowed = false;
    setSlider(kModel, 5);
    setSlider(kAction, 5);
    setSlider(kResource, 0);
    // Position 9 leaves a sleep of 2 per frame. The same number is applied below, and the two have
    // to be changed together.
    setSlider(kCpu, 9);
    tick(m_pBloomBox, false);
    tick(m_pAutoCameraBox, true);
    tick(m_pWindowBox, false);
    // Stays at the first entry when the desktop's size is not in the list. The mode is only
    // previewed, so the window keeps its size until a save.
    int32_t desktopIndex = 0;
    for (size_t i = 0; i < m_modes.size(); ++i)
        if (m_modes[i].width == m_desktop.width && m_modes[i].height == m_desktop.height) {
            desktopIndex = int32_t(i);
            break;
        }
    previewMode(desktopIndex);
    display_effects::applyModel(5);
    display_effects::applyAction(5);
    display_effects::applyCache(0);
    display_effects::applyCpu(9);
    display_effects::applyBloom(false);
    display_effects::applyAutoCamera(true);
    // Ticks the third box. The player's camera mode becomes 2 only when save() reads the boxes.
    tickCameraBox(2);
}

int32_t CDlgSystem_DisplayConfig::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type == GUIEVENT_SCROLL) {
        using Apply = void (*)(int32_t);
        // One function for each slider, in Slider order, so the index of the slider that moved
        // also selects its effect.
        static const Apply effects[kSliderCount] = {&display_effects::applyModel, &display_effects::applyAction,
                                                    &display_effects::applyCache, &display_effects::applyCpu};
        for (int32_t i = 0; i < kSliderCount; ++i)
            if (from(event, m_sliders[size_t(i)])) {
                effects[i](sliderPosition(i));
                return kDlgHandled;
            }
        return kDlgNotHandled;
    }
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (from(event, m_pResolution)) {
        openModeMenu();
        return kDlgHandled;
    }
    if (from(event, m_pWindowBox)) {
        // Only the pending switch flips, and save() later passes it to applyMode. It mirrors the
        // box because refresh(), readConfig() and setDefaults() set both to the same value.
        m_pendingWindowed = !m_pendingWindowed;
        return kDlgHandled;
    }
    for (int32_t i = 0; i < kCameraBoxes; ++i)
        if (from(event, m_cameraBoxes[size_t(i)])) {
            // Clicking the box already ticked ticks it again, so a click cannot leave the group
            // without a choice.
            tickCameraBox(i);
            return kDlgHandled;
        }
    if (from(event, m_pBloomBox)) {
        display_effects::applyBloom(ticked(m_pBloomBox));
        return kDlgHandled;
    }
    if (from(event, m_pAutoCameraBox)) {
        display_effects::applyAutoCamera(ticked(m_pAutoCameraBox));
        return kDlgHandled;
    }
    // The remaining clicks go to the handler for the default, back and save buttons, along with
    // the flag that Show() checks.
    return system_page::endButtons(*this, event, m_buttons, m_saved);
}
