#pragma once
// The display and sound pages of the system menu. Both keep the saved values
// of "config.xml" (displaySettings(), soundSettings()) apart from what their
// controls show: moving a control takes effect at once, "save" makes the
// controls the saved values and writes the file, and hiding the page any
// other way puts the saved values back into effect. Main thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::glrender {
class IRenderWindow;
}
namespace vexel::engine {
class GUI_button;
class GUI_checkbox;
class GUI_scrollbar;
}  // namespace vexel::engine

// The live effects of the display values, each from a slider position 0..10.
namespace display_effects {
float modelDetailFactor(int32_t position);      // 0.5 .. 2.0
float animationDetailFactor(int32_t position);  // 0.75 .. 3.75
int32_t cacheLimit(int32_t position);           // 0 .. 128
uint32_t frameSleep(int32_t position);          // 20 .. 0 ms
void applyModel(int32_t position);
void applyAction(int32_t position);
void applyCache(int32_t position);
void applyCpu(int32_t position);
void applyBloom(bool on);
void applyAutoCamera(bool on);
}  // namespace display_effects

class CDlgSystem_DisplayConfig : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSystem_DisplayConfig)

public:
    struct DisplayMode {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bits = 0;
        bool operator==(const DisplayMode&) const = default;
    };
    enum Slider : int32_t { kModel, kAction, kResource, kCpu, kSliderCount };
    static constexpr int32_t kCameraBoxes = 4;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    // Hiding without a save just before reverts to the saved values.
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    // The list of screen modes, built once from the display's modes.
    void buildModeList();
    const std::vector<DisplayMode>& modes() const { return m_modes; }
    // The mode nearest the current one (only those smaller than the
    // desktop while the window box is ticked); applied when asked.
    int32_t pickNearestMode(bool apply);
    // The first listed mode of that size made current (width 0: the
    // current mode); an unlisted size shows "RESOLUTION_INVALIDE".
    void applyMode(int32_t width, int32_t height, bool windowed);
    void selectMode(int32_t index);
    void previewMode(int32_t index);
    // The pop-up menu of the listed modes under the resolution text.
    void openModeMenu();

    // After "config.xml" gave the display values: the switches, the screen
    // mode of "launcher_config.xml" and the four sliders applied.
    void readConfig();
    void refresh();
    // The system menu's button: hidden when shown, else refreshed, shown
    // and brought to the front.
    static void toggle();
    void revert();
    void save();
    void setDefaults();

    const DisplayMode& currentMode() const { return m_current; }
    const DisplayMode& chosenMode() const { return m_chosen; }
    const DisplayMode& desktop() const { return m_desktop; }
    int32_t selectedIndex() const { return m_selected; }
    int32_t previewedIndex() const { return m_previewed; }
    bool pendingWindowed() const { return m_pendingWindowed; }
    vexel::engine::GUI_scrollbar* slider(int32_t which) const { return m_sliders[size_t(which)]; }
    vexel::engine::GUI_checkbox* cameraBox(int32_t index) const { return m_cameraBoxes[size_t(index)]; }
    vexel::engine::GUI_checkbox* windowBox() const { return m_pWindowBox; }
    vexel::engine::GUI_checkbox* bloomBox() const { return m_pBloomBox; }
    vexel::engine::GUI_checkbox* autoCameraBox() const { return m_pAutoCameraBox; }
    vexel::engine::Widget* resolutionText() const { return m_pResolution; }
    vexel::engine::GUI_button* button(int32_t which) const { return m_buttons[size_t(which)]; }
    enum ButtonId : int32_t { kDefault, kBack, kSave, kButtonCount };

    // Tests: the window whose mode changes (null: the application's).
    static void setRenderWindowForTesting(vexel::glrender::IRenderWindow* window);

private:
    static void onMenuChoice(int32_t id);
    void showResolution(const DisplayMode& mode);
    void tickCameraBox(int32_t index);
    void tickCurrentCameraMode();
    int32_t sliderPosition(int32_t which) const;
    void setSlider(int32_t which, int32_t position);

    std::vector<DisplayMode> m_modes;
    DisplayMode m_current;
    DisplayMode m_chosen;
    DisplayMode m_desktop;
    int32_t m_selected = 0;
    int32_t m_previewed = 0;
    bool m_pendingWindowed = true;
    bool m_saved = false;

    vexel::engine::Widget* m_pResolution = nullptr;
    vexel::engine::GUI_checkbox* m_pWindowBox = nullptr;
    std::array<vexel::engine::GUI_scrollbar*, kSliderCount> m_sliders{};
    std::array<vexel::engine::GUI_checkbox*, kCameraBoxes> m_cameraBoxes{};
    vexel::engine::GUI_checkbox* m_pBloomBox = nullptr;
    vexel::engine::GUI_checkbox* m_pAutoCameraBox = nullptr;
    std::array<vexel::engine::GUI_button*, kButtonCount> m_buttons{};
};

class CDlgSystem_SoundConfig : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSystem_SoundConfig)

public:
    // The music volume of a slider position, hundredths of a decibel.
    static constexpr std::array<int32_t, 11> kMusicVolumes{-4000, -3000, -2000, -1500, -1000, -750,
                                                           -600,  -450,  -200,  0,     -1};
    enum Value : int32_t { kMusicOn, kSoundOn, kMusicPosition, kSoundPosition };

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    // The pending switches (the frame loop and the music start read them).
    static bool isMusicOn();
    static bool isSoundOn();

    void refresh();
    // As the display page's.
    static void toggle();
    void revert();
    void save();
    void setDefaults();
    void toggleMusic();
    void toggleSound();
    void moveMusicSlider(int32_t position);
    void moveSoundSlider(int32_t position);

    vexel::engine::GUI_checkbox* musicBox() const { return m_pMusicBox; }
    vexel::engine::GUI_checkbox* soundBox() const { return m_pSoundBox; }
    vexel::engine::GUI_scrollbar* musicSlider() const { return m_pMusicSlider; }
    vexel::engine::GUI_scrollbar* soundSlider() const { return m_pSoundSlider; }
    enum ButtonId : int32_t { kDefault, kBack, kSave, kButtonCount };
    vexel::engine::GUI_button* button(int32_t which) const { return m_buttons[size_t(which)]; }

private:
    vexel::engine::GUI_checkbox* m_pMusicBox = nullptr;
    vexel::engine::GUI_checkbox* m_pSoundBox = nullptr;
    vexel::engine::GUI_scrollbar* m_pMusicSlider = nullptr;
    vexel::engine::GUI_scrollbar* m_pSoundSlider = nullptr;
    std::array<vexel::engine::GUI_button*, kButtonCount> m_buttons{};
    bool m_saved = false;
};

