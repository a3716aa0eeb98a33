// What the world, the chat and the equipment dialog reach of the system
// menu, the toolbar and the small HUD dialogs, filled when the library
// loads.
#include "engine/gui/DlgMgr.h"
#include "game/app/GameSeams.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/HudSeams.h"
#include "game/hud/SmallHud.h"
#include "game/world/Game.h"

namespace {

template <class Dialog>
void showOnTop(bool show) {
    if (!show) {
        Dialog::Hide();
        return;
    }
    Dialog* dialog = Dialog::GetInstance();
    dialog->Show(true);
    dialog->BringToTop();
}

template <class Dialog>
void toggleOnTop() {
    showOnTop<Dialog>(!Dialog::IsShow());
}

// A battle announced or running: the toolbar's battle buttons and the
// return to character select are locked until the world resumes.
bool battleUnderWay() {
    CGame* world = theView().peekGame();
    if (world != nullptr && world->m_nPendingAction == CGame::kBattleStart) return true;
    CBattle* battle = CBattle::current();
    return battle != nullptr && battle->isInBattle();
}

void refreshForBattle() {
    const bool locked = battleUnderWay();
    if (CDlgMainToolbar::IsCreated()) {
        CDlgMainToolbar* toolbar = CDlgMainToolbar::GetInstance();
        if (locked)
            toolbar->DisableBattleButtons();
        else
            toolbar->EnableBattleButtons();
    }
    if (CDlgSystem::IsCreated()) {
        if (locked)
            CDlgSystem::lockReturnToSelect();
        else
            CDlgSystem::unlockReturnToSelect();
    }
}

}  // namespace

namespace game {

void installSystemMenuSeams() {
    GameSeams& seams = gameSeams();
    // Closing the window in the world opens the menu; its exit leaves.
    seams.openSystemMenu = [] { showOnTop<CDlgSystem>(true); };
    seams.shortcuts[kShortcutSystem] = {[] { return CDlgSystem::IsShow(); }, &showOnTop<CDlgSystem>};
    seams.toggleChatConfigPage = [] {
        if (CDlgSystem_ChatConfig::IsShow())
            CDlgSystem_ChatConfig::Hide();
        else
            showOnTop<CDlgSystem_ChatConfig>(true);
    };
    seams.quickPhrase = [](int32_t index) -> const char* {
        if (index < 0 || index >= CDlgSystem_ChatConfig::kTexts) return nullptr;
        return CDlgSystem_ChatConfig::getChatText(index);
    };
    seams.worldShowDialogs[kShowDlgBackground] = [] { CDlgBackground::GetInstance()->Show(true, false); };
}

void installToolbarSeams() {
    GameSeams& seams = gameSeams();
    seams.worldShowDialogs[kShowDlgMainToolbar] = [] { CDlgMainToolbar::GetInstance()->Show(true, false); };
    seams.worldShowDialogs[kShowDlgExpProgress] = [] { CDlgExpProgress::GetInstance()->Show(true, false); };
    seams.expBarRefresh = [] { CDlgExpProgress::GetInstance()->Refresh(); };
    seams.battleRefresh[GameSeams::kRefreshMainToolbar] = &refreshForBattle;
    seams.toolbarTeamRequestsWaiting = [](bool waiting) { CDlgMainToolbar::GetInstance()->SetTeamFlash(waiting); };
    seams.toggleHelpDialog = [] { toggleOnTop<CDlgHelp>(); };
    seams.playerPopupAt = [](int32_t x, int32_t y, const vexel::kernel::rvMPID& id) {
        DlgPlayerPopMenu::GetInstance()->ShowAt(x, y, id);
    };
    seams.hidePlayerPopMenu = [] {
        if (DlgPlayerPopMenu::IsShow()) DlgPlayerPopMenu::GetInstance()->Show(false, false);
    };
    seams.worldDialogSteps[kStepDlgPlayerPopMenu] = [](float) {
        if (DlgPlayerPopMenu::IsCreated()) DlgPlayerPopMenu::GetInstance()->UpdateButtons();
    };
}

void installSmallHudSeams() {
    GameSeams& seams = gameSeams();
    seams.toggleFpsDisplay = [] {
        CFpsHit* hint = CFpsHit::GetInstance();
        hint->Show(!CFpsHit::IsShow(), true);
    };
    seams.worldDialogSteps[kStepFpsHitIfShown] = [](float dt) {
        if (CFpsHit::IsShow()) CFpsHit::GetInstance()->SetFps(dt);
    };
    seams.showPublicChatHint = [] { CWorldSpeakHint::GetInstance()->Show(true, true); };
}

}  // namespace game

bool installHudSeams() {
    game::installSystemMenuSeams();
    game::installToolbarSeams();
    game::installSmallHudSeams();
    return true;
}
