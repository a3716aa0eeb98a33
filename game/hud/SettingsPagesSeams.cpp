// The system menu's display and sound pages as the menu and the
// configuration file reach them.
#include "game/app/GameSeams.h"
#include "game/hud/DlgSystemPages.h"

namespace {

// Hidden when shown; else refreshed, shown and brought to the front.
template <class Page>
void togglePage() {
    if (Page::IsShow()) {
        Page::Hide();
        return;
    }
    Page* page = Page::GetInstance();
    page->refresh();
    page->Show(true);
    page->BringToTop();
}

}  // namespace

namespace game {

void installSettingsPagesSeams() {
    GameSeams& seams = gameSeams();
    seams.toggleDisplayPage = &togglePage<CDlgSystem_DisplayConfig>;
    seams.toggleSoundPage = &togglePage<CDlgSystem_SoundConfig>;
    seams.applyDisplaySettings = [] { CDlgSystem_DisplayConfig::GetInstance()->readConfig(); };
    seams.applySoundSettings = [] { CDlgSystem_SoundConfig::GetInstance()->refresh(); };
}

}  // namespace game
