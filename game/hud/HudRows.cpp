// The HUD's rows in the game's run-time tables: the per-frame steps of the
// player menu and the frame-rate display, and the scripts' classes of the
// toolbar and the backdrop. Installed while the library loads.
#include "library/luabind/luabind.h"

#include "game/app/GameTables.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/HudRows.h"
#include "game/hud/SmallHud.h"

bool installHudRows() {
    game::GameTables& tables = game::gameTables();
    tables.worldDialogSteps[game::kStepDlgPlayerPopMenu] = [](float) {
        if (DlgPlayerPopMenu::IsCreated()) DlgPlayerPopMenu::GetInstance()->UpdateButtons();
    };
    tables.worldDialogSteps[game::kStepFpsHitIfShown] = [](float dt) {
        if (CFpsHit::IsShow()) CFpsHit::GetInstance()->SetFps(dt);
    };
    // The scripts' classes of the toolbar and the backdrop (no members of
    // their own).
    tables.luaDialogClasses[game::kLuaDlgMainToolbar] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgMainToolbar>("CDlgMainToolbar")];
    };
    tables.luaDialogClasses[game::kLuaDlgBackground] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgBackground>("CDlgBackground")];
    };
    return true;
}
