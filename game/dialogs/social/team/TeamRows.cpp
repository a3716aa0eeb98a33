// The team dialogs' row in the game's run-time tables (the per-frame
// portrait step) and the scripts' team records class, installed while the
// library loads; and the team's and the player menu's script functions,
// which join the social group (FriendRows.cpp).
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/world/Game.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "library/luabind/luabind.h"

namespace game::social {

namespace {

// A member's HP (bar 0) or MP (bar 1) shown on its team portrait, when it
// has one.
void updateTeamInfor(const vexel::kernel::rvMPID& member, int32_t bar, int32_t current, int32_t maximum) {
    if (!CDlgTeamPortrait::IsCreated()) return;
    CDlgTeamPortrait* portraits = CDlgTeamPortrait::GetInstance();
    const int32_t portrait = portraits->findMember(member);
    if (portrait != CDlgTeamPortrait::kNone) portraits->setBar(portrait, bar, current, maximum);
}

// The player on whom the player pop-up menu was opened (nil: none in view).
CClientCharPlayer* popMenuTargetPlayer() {
    if (!DlgPlayerPopMenu::IsCreated()) return nullptr;
    return dynamic_cast<CClientCharPlayer*>(worldFindPlayer(DlgPlayerPopMenu::GetInstance()->target()));
}

}  // namespace

// The team's and the player menu's functions of the social group.
void registerTeamFunctionsLua(lua_State* L) {
    if (L == nullptr) return;
    luabind::module(L)[(luabind::def("luaUpdateTeamInfor", &updateTeamInfor),
                        luabind::def("GetPopMenuTargetPlayer", &popMenuTargetPlayer))];
}
}  // namespace game::social

namespace game::team {

namespace {

void installTeamRows() {
    // The scripts' class of the team records the dialogs show.
    teams::installClientTeamLua();
    GameTables& tables = gameTables();
    tables.worldDialogSteps[kStepDlgTeamIfShown] = [](float) {
        if (CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->updatePortraits();
        if (CDlgTeamPortrait::IsCreated()) CDlgTeamPortrait::GetInstance()->updatePortraits();
    };
}

const bool g_installed = (installTeamRows(), true);

}  // namespace

}  // namespace game::team
