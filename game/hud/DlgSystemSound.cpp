// The sound page ("systemSoundConfig.xml"): music and sound effects switched
// on and off and their volumes.
#include "basic/audio/AudioManager.h"
#include "basic/media/BGMusic.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/config/Config.h"
#include "game/app/MyView.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgSystemPages.h"
#include "game/hud/SystemPageControls.h"

#include <algorithm>

using namespace vexel::engine;

namespace {

// Positions run from 0 to 10. This is also the highest index tableVolume uses, so kMusicVolumes
// must have an entry for each of the eleven positions.
constexpr int32_t kSliderMax = 10;
constexpr int32_t kDefaultMusicPosition = 6;
constexpr int32_t kDefaultSoundPosition = 3;
// The refresh's volume of a saved position: (position - 10) x 300.
constexpr int32_t kRefreshStep = 300;

const char* const kButtonNames[CDlgSystem_SoundConfig::kButtonCount] = {
    "soundconfig.button.default", "soundconfig.button.back", "soundconfig.button.save"};

using system_page::control;
using system_page::from;
using system_page::tick;

// Positions read from the settings file are stored without a range check, so the table lookup and
// the gain calculation both go through this clamp.
int32_t clampPosition(int32_t position) { return std::clamp(position, 0, kSliderMax); }

// The page works on two copies of four values: pending follows each click and slider move at once,
// while saved changes when the page is saved or the settings file is read. Closing without saving
// copies saved back over pending.
std::array<int32_t, SoundSettings::kCount>& pending() { return soundSettings().pending; }
const std::array<int32_t, SoundSettings::kCount>& saved() { return soundSettings().saved; }

// The application object follows the pending switches: it starts music
// only while music is on and keeps a short frame sleep while either is on.
void syncView() {
    MyView& view = theView();
    view.musicOn = pending()[CDlgSystem_SoundConfig::kMusicOn] != 0;
    view.soundEffectsOn = pending()[CDlgSystem_SoundConfig::kSoundOn] != 0;
}

void setMusicVolume(int32_t hundredthsDb) { BGMusic::getInstance()->setVolume(hundredthsDb); }
void setMusicSilent(bool silent) { BGMusic::getInstance()->setSilent(silent); }
void setGain(float gain) { audManager::getInstance()->setGain(gain); }
// One step is a tenth of full gain: position 3 gives 0.3, and a stray 12 is clamped to 10 and
// gives 1.0.
float gainOf(int32_t position) { return float(clampPosition(position)) * 0.1f; }
int32_t tableVolume(int32_t position) { return CDlgSystem_SoundConfig::kMusicVolumes[size_t(clampPosition(position))]; }

void setSlider(GUI_scrollbar* slider, int32_t position, bool enabled) {
    if (slider == nullptr) return;
    slider->setEnable(enabled);
    slider->setPosition(position, false, false);
}

void enableSlider(GUI_scrollbar* slider, bool enabled) {
    if (slider != nullptr) slider->setEnable(enabled);
}

// Music switched on: the player un-silenced and the level's list restarted.
void startMusic() {
    setMusicSilent(false);
    theView().PlayMusic(nullptr);
}

}  // namespace

bool CDlgSystem_SoundConfig::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "systemSoundConfig.xml").c_str(), show, modal,
                            false);
}

void CDlgSystem_SoundConfig::onInitDlg() {
    m_pMusicBox = control<GUI_checkbox>(*this, "soundconfig.checkbox.muis");
    m_pSoundBox = control<GUI_checkbox>(*this, "soundconfig.checkbox.sound");
    m_pMusicSlider = control<GUI_scrollbar>(*this, "soundconfig.scrollbar.music");
    m_pSoundSlider = control<GUI_scrollbar>(*this, "soundconfig.scrollbar.sound");
    // A control missing from the layout leaves its pointer null, so the range is set only on
    // sliders that were found. The range has to agree with clampPosition.
    for (GUI_scrollbar* slider : {m_pMusicSlider, m_pSoundSlider}) {
        if (slider == nullptr) continue;
        slider->setMin(0);
        slider->setMax(kSliderMax);
    }
    for (int32_t i = 0; i < kButtonCount; ++i) m_buttons[size_t(i)] = control<GUI_button>(*this, kButtonNames[i]);
}

// Answers from the pending copy, so a switch flipped on the open page counts before it is saved.
bool CDlgSystem_SoundConfig::isMusicOn() { return soundSettings().pending[kMusicOn] != 0; }
bool CDlgSystem_SoundConfig::isSoundOn() { return soundSettings().pending[kSoundOn] != 0; }

// Hiding a visible page that was not saved undoes its changes. The test has to come before the
// base call, while IsShow() still tells whether the page was open. Clearing m_saved on each hide
// makes the next visit need its own save.
void CDlgSystem_SoundConfig::Show(bool show, bool playSound) {
    if (!show && IsShow() && !m_saved) revert();
    if (!show) m_saved = false;
    CDlgBase::Show(show, playSound);
}

// Flips the pending switch and applies it to the player immediately. The saved copy is left alone
// so that revert can still tell what to go back to.
void CDlgSystem_SoundConfig::toggleMusic() {
    auto& values = pending();
    if (values[kMusicOn] != 0) {
        values[kMusicOn] = 0;
        syncView();
        setMusicSilent(true);
        enableSlider(m_pMusicSlider, false);
    } else {
        values[kMusicOn] = 1;
        // The view must know that music is on before startMusic asks it to play, otherwise the
        // request would meet the old switch.
        syncView();
        startMusic();
        setSlider(m_pMusicSlider, values[kMusicPosition], true);
    }
    tick(m_pMusicBox, values[kMusicOn] != 0);
}

// Sound effects are switched off by a gain of 0. The pending position is kept, so switching them
// on again brings back the former volume and slider place.
void CDlgSystem_SoundConfig::toggleSound() {
    auto& values = pending();
    if (values[kSoundOn] != 0) {
        values[kSoundOn] = 0;
        setGain(0.0f);
        enableSlider(m_pSoundSlider, false);
    } else {
        values[kSoundOn] = 1;
        setGain(gainOf(values[kSoundPosition]));
        setSlider(m_pSoundSlider, values[kSoundPosition], true);
    }
    syncView();
    tick(m_pSoundBox, values[kSoundOn] != 0);
}

void CDlgSystem_SoundConfig::moveMusicSlider(int32_t position) {
    pending()[kMusicPosition] = clampPosition(position);
    setMusicVolume(tableVolume(position));
}

void CDlgSystem_SoundConfig::moveSoundSlider(int32_t position) {
    pending()[kSoundPosition] = clampPosition(position);
    // Since gain 0 is what keeps the effects off, a move while they are off is only recorded;
    // toggleSound applies it later.
    if (pending()[kSoundOn] != 0) setGain(gainOf(position));
}

// Closes the page if it is open. Otherwise refresh runs before Show, so the page appears with its
// sliders at the saved positions.
void CDlgSystem_SoundConfig::toggle() {
    if (IsShow()) {
        Hide();
        return;
    }
    CDlgSystem_SoundConfig* page = GetInstance();
    page->refresh();
    page->Show(true);
    page->BringToTop();
}

// Applies the saved settings to the audio and the sliders. It serves both the opening of the page
// and the reading of the settings file, which fills both copies before calling it.
void CDlgSystem_SoundConfig::refresh() {
    const auto& values = saved();
    const int32_t music = clampPosition(values[kMusicPosition]);
    if (values[kMusicOn] != 0) {
        // Position 10 gives 0 and each step below it takes off 300: the default 6 gives (6 - 10) x
        // 300 = -1200, and 0 gives -3000.
        setMusicVolume((music - kSliderMax) * kRefreshStep);
    } else {
        setMusicSilent(true);
    }
    setSlider(m_pMusicSlider, music, values[kMusicOn] != 0);
    const int32_t sound = clampPosition(values[kSoundPosition]);
    setGain(values[kSoundOn] != 0 ? gainOf(sound) : 0.0f);
    setSlider(m_pSoundSlider, sound, values[kSoundOn] != 0);
    tick(m_pMusicBox, pending()[kMusicOn] != 0);
    tick(m_pSoundBox, pending()[kSoundOn] != 0);
    syncView();
}

// Puts audio, view and pending values back to the saved settings. The sliders are not moved here;
// toggle has refresh place them before it shows the page again.
void CDlgSystem_SoundConfig::revert() {
    auto& values = pending();
    const auto& kept = saved();
    if (kept[kMusicOn] == 0) {
        // Music is restarted only when it is saved as on but was switched off on the page. If it
        // was on all along, the list plays on without a jump to its start.
        setMusicSilent(true);
    } else if (values[kMusicOn] == 0) {
        // This one switch is restored ahead of the rest because syncView reads the pending copy,
        // and the view must see music on before startMusic.
        values[kMusicOn] = 1;
        syncView();
        startMusic();
    }
    if (kept[kSoundOn] == 0) {
        setGain(0.0f);
    } else if (values[kSoundOn] == 0) {
        setGain(gainOf(kept[kSoundPosition]));
    }
    setMusicVolume(tableVolume(kept[kMusicPosition]));
    if (kept[kSoundOn] != 0) setGain(gainOf(kept[kSoundPosition]));
    // The full copy comes after the comparisons above, which need to know what the user had
    // changed.
    values = kept;
    syncView();
    tick(m_pMusicBox, values[kMusicOn] != 0);
    tick(m_pSoundBox, values[kSoundOn] != 0);
}

// Takes the values from the controls themselves, with the pending value standing in for a control
// the layout lacks.
void CDlgSystem_SoundConfig::save() {
    auto& values = soundSettings().saved;
    values[kMusicOn] = m_pMusicBox != nullptr ? int32_t(m_pMusicBox->isChecked()) : pending()[kMusicOn];
    values[kSoundOn] = m_pSoundBox != nullptr ? int32_t(m_pSoundBox->isChecked()) : pending()[kSoundOn];
    values[kMusicPosition] = m_pMusicSlider != nullptr ? clampPosition(m_pMusicSlider->getPosition())
                                                       : pending()[kMusicPosition];
    values[kSoundPosition] = m_pSoundSlider != nullptr ? clampPosition(m_pSoundSlider->getPosition())
                                                       : pending()[kSoundPosition];
    // Writing must come before the copy back to pending, because it can change the saved values: a
    // slider left at 0 is stored as 1, and pending then becomes 1 as well.
    CDlgSystem::writeConfigXML();
    // The file raises a silent position to 1; the pending values follow.
    pending() = values;
    syncView();
}

// Changes only the pending copy, so the defaults last only if the page is then saved; hiding it
// unsaved goes through revert.
void CDlgSystem_SoundConfig::setDefaults() {
    auto& values = pending();
    // The order is music switch, effects switch, music position, effects position. Position 3
    // gives the effects a gain of 0.3 below.
    values = {1, 1, kDefaultMusicPosition, kDefaultSoundPosition};
    syncView();
    tick(m_pMusicBox, true);
    startMusic();
    setSlider(m_pMusicSlider, kDefaultMusicPosition, true);
    tick(m_pSoundBox, true);
    setGain(gainOf(kDefaultSoundPosition));
    setSlider(m_pSoundSlider, kDefaultSoundPosition, true);
}

int32_t CDlgSystem_SoundConfig::ProcessMsg(const GuiQueuedEvent& event) {
    // Scroll events are settled entirely in this block, so one from another control never reaches
    // the click handling.
    if (event.Type == GUIEVENT_SCROLL) {
        if (from(event, m_pMusicSlider)) {
            moveMusicSlider(m_pMusicSlider->getPosition());
            return kDlgHandled;
        }
        if (from(event, m_pSoundSlider)) {
            moveSoundSlider(m_pSoundSlider->getPosition());
            return kDlgHandled;
        }
        return kDlgNotHandled;
    }
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (from(event, m_pMusicBox)) {
        toggleMusic();
        return kDlgHandled;
    }
    if (from(event, m_pSoundBox)) {
        toggleSound();
        return kDlgHandled;
    }
    // Clicks on neither checkbox go to the handler for the default, back and save buttons. It is
    // passed m_saved, the flag Show tests when the page is hidden.
    return system_page::endButtons(*this, event, m_buttons, m_saved);
}
