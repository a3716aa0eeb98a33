// The team dialogs in the game seams: the world's refreshes of the team
// window and the portraits, the team name, the attribute changes of
// members (759), the key toggle, the per-frame portrait step, the world
// reset and the portraits' shortcut. Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/hud/DlgMainToolbar.h"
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
    auto find = gameSeams().findPlayer;
    if (find == nullptr) {
        reportEmptySeam("findPlayer");
        return nullptr;
    }
    return dynamic_cast<CClientCharPlayer*>(find(DlgPlayerPopMenu::GetInstance()->target()));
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

void installTeamSeams() {
    // The team records the dialogs show.
    teams::installClientTeamSeams();
    GameSeams& seams = gameSeams();
    seams.refreshTeamDialog = [] {
        if (CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->refresh();
    };
    seams.refreshTeamPortraits = [] { CDlgTeamPortrait::GetInstance()->refresh(); };
    seams.teamDialogName = [](const char* name) {
        if (CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->showTeamName(name);
    };
    seams.teamPortraitAttr = [](const uint8_t* message, uint32_t length) {
        CDlgTeamPortrait::GetInstance()->onAttrChanged(message, length);
    };
    seams.toggleTeamDialog = [] {
        CDlgTeam* dialog = CDlgTeam::GetInstance();
        dialog->Show(!dialog->IsShow(), true);
    };
    seams.worldDialogSteps[kStepDlgTeamIfShown] = [](float) {
        if (CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->updatePortraits();
        if (CDlgTeamPortrait::IsCreated()) CDlgTeamPortrait::GetInstance()->updatePortraits();
    };
}

}  // namespace game::team

namespace {
const bool g_installed = (game::team::installTeamSeams(), true);
}
