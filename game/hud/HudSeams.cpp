// The per-frame steps the world runs for the player menu and the
// frame-rate display, and the scripts' classes of the toolbar and the
// backdrop, filled when the library loads.
#include "library/luabind/luabind.h"

#include "game/app/GameSeams.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/HudSeams.h"
#include "game/hud/SmallHud.h"

bool installHudSeams() {
    game::GameSeams& seams = game::gameSeams();
    seams.worldDialogSteps[game::kStepDlgPlayerPopMenu] = [](float) {
        if (DlgPlayerPopMenu::IsCreated()) DlgPlayerPopMenu::GetInstance()->UpdateButtons();
    };
    seams.worldDialogSteps[game::kStepFpsHitIfShown] = [](float dt) {
        if (CFpsHit::IsShow()) CFpsHit::GetInstance()->SetFps(dt);
    };
    // The scripts' classes of the toolbar and the backdrop (no members of
    // their own).
    seams.luaDialogClasses[game::kLuaDlgMainToolbar] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgMainToolbar>("CDlgMainToolbar")];
    };
    seams.luaDialogClasses[game::kLuaDlgBackground] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgBackground>("CDlgBackground")];
    };
    return true;
}
