// The world's requests to leave it, the hiding of its dialogs, the shortcuts
// that toggle them, and the binding of the world's server records to their
// message slots.
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSystem.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgRoleBase.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/server/KernelApi.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/MsgQueue.h"

namespace {

// Pending actions that wait on the server rather than on a timer.
constexpr float kWaitForServer = 999999.0f;
// Goes into a single byte of the message's brace list, so it must stay a constant of at most 255
// to compile there.
constexpr uint32_t kBackToSelectValue = 2;

// Asks for the state first, so a dialog that is already hidden gets no hide call at all.
void hideShortcut(game::WorldShortcut shortcut) {
    if (game::shortcutShown(shortcut)) game::showShortcut(shortcut, false);
}

// Shown, and brought to the top, or hidden.
template <class Dialog>
void showOnTop(Dialog* dialog, bool show) {
    dialog->Show(show, true);
    if (show) dialog->BringToTop();
}

// One shown page is enough. The role shortcut therefore counts as shown whichever page is up,
// which is why hiding it has to cover all pages.
bool anyRolePageShown() {
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind)
        if (CDlgRoleBase::pageShown(kind)) return true;
    return false;
}

}  // namespace

namespace game {

bool shortcutShown(WorldShortcut shortcut) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a shortcut is added. The count enumerator and values outside the enum end at the
    // false below.
    switch (shortcut) {
        case kShortcutSkills: return CDlgSkill::IsShow();
        case kShortcutFriends: return CDlgSoce_Friend::IsShow();
        case kShortcutInventory: return CDlgItem::IsShow();
        case kShortcutRole: return anyRolePageShown();
        case kShortcutPet: return CDlgPet::IsShow();
        case kShortcutQuests: return CQuestManage::IsShow();
        case kShortcutProfessions: return CDlgProfession::IsShow();
        case kShortcutSystem: return CDlgSystem::IsShow();
        case kShortcutWorldMap: return CDlgMap::isShownInWorld();
        case kShortcutGuild: return CDlgGuild::IsShow();
        case kShortcutTeamPortrait: return CDlgTeamPortrait::IsShown();
        case kWorldShortcutCount: break;
    }
    return false;
}

// Sets the state outright and does not look at the current one; toggle and hideShortcut pair it
// with shortcutShown for that. A new shortcut needs a case in both switches, or it would read as
// hidden and ignore requests to show.
void showShortcut(WorldShortcut shortcut, bool show) {
    switch (shortcut) {
        case kShortcutSkills:
            // Skills, pet and professions open as pages of the role dialog, yet each hides through
            // its own dialog class, so the two directions take different routes.
            if (show)
                CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageSkill);
            else
                CDlgSkill::Hide();
            break;
        case kShortcutFriends: showOnTop(CDlgSoce_Friend::GetInstance(), show); break;
        case kShortcutInventory: {
            CDlgItem* inventory = CDlgItem::GetInstance();
            inventory->Show(show);
            if (show) inventory->BringToTop();
            break;
        }
        case kShortcutRole:
            // Opening picks the equip page, while hiding closes whichever page is up, in line with
            // anyRolePageShown.
            if (show)
                CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageEquip);
            else
                CDlgRoleBase::hideAllPages();
            break;
        case kShortcutPet:
            if (show)
                CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPagePet);
            else
                CDlgPet::Hide();
            break;
        case kShortcutQuests:
            if (show) {
                CQuestManage::GetInstance()->Show(true);
                CQuestManage::GetInstance()->BringToTop();
            } else {
                CQuestManage::Hide();
            }
            break;
        case kShortcutProfessions:
            if (show)
                CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageProfession);
            else
                CDlgProfession::Hide();
            break;
        case kShortcutSystem: CDlgSystem::showOnTop(show); break;
        case kShortcutWorldMap: CDlgMap::GetInstance()->Show(show, true); break;
        case kShortcutGuild: showOnTop(CDlgGuild::GetInstance(), show); break;
        case kShortcutTeamPortrait:
            // Showing the team portrait goes through refresh, with no separate show call.
            if (show)
                CDlgTeamPortrait::GetInstance()->refresh();
            else
                CDlgTeamPortrait::HideInstance();
            break;
        case kWorldShortcutCount: break;
    }
}

}  // namespace game

void CGame::requestBackToSelect() {
    // One pending action at a time: while any is waiting, a repeated request neither replaces it
    // nor sends the message again.
    if (m_nPendingAction != kNoAction) return;
    // Recorded before the message goes out, so the wait is already in place when the server's
    // answer is handled.
    SetPendingAction(kReturnToSelect, kWaitForServer);
    hideShortcut(game::kShortcutSystem);
    hideShortcut(game::kShortcutTeamPortrait);
    // Two bytes of message id, low byte first, then the value 2 followed by three zero bytes,
    // which reads as a four-byte little-endian 2. An id of 0x0123 would start the message with
    // 0x23, 0x01.
    uint8_t message[6] = {kMsgBackToSelect & 0xff, kMsgBackToSelect >> 8, kBackToSelectValue, 0, 0, 0};
    CClientNetIO_M::GetInstance().Send(message, sizeof message);
}

// Unlike requestBackToSelect, this does not test for a pending action, so quitting can be asked
// for while another request is still waiting. No message is sent from here; the view's Quit
// carries the request on.
void CGame::requestQuit() {
    SetPendingAction(kQuit, kWaitForServer);
    hideShortcut(game::kShortcutSystem);
    view_.Quit();
}

// A shown dialog hides; a hidden one opens (on its role page when it is one).
void CGame::toggle(game::WorldShortcut shortcut, int32_t rolePage, bool resetTab) {
    // The hide branch comes first and returns, so rolePage and resetTab matter only when the
    // dialog is being opened.
    if (game::shortcutShown(shortcut)) {
        game::showShortcut(shortcut, false);
        return;
    }
    // Page 0 is a real page, so a negative number is what stands for "not a role page" and sends
    // the opening through showShortcut.
    if (rolePage < 0) {
        game::showShortcut(shortcut, true);
    } else {
        // The positions are reset before the page is shown, so that it opens with them already
        // reset.
        if (resetTab) CDlgRoleBase::resetAllPagePositions();
        CDlgRoleBase::ShowRolePage(rolePage);
    }
}

// The second argument is a role page number: 1 here, 0 for role, 3 for pet and 2 for professions.
// They are plain numbers, so reordering the pages of CDlgRoleBase means changing them too. This is
// the one role page opened without resetting the page positions.
void CGame::toggleSkillDialog() { toggle(game::kShortcutSkills, 1, false); }
// With -1 there is no role page, and resetTab has no effect on that path.
void CGame::toggleFriendDialog() { toggle(game::kShortcutFriends, -1, false); }
void CGame::OpenItemDlg() { toggle(game::kShortcutInventory, -1, false); }
void CGame::toggleRoleDialog() { toggle(game::kShortcutRole, 0, true); }
void CGame::OpenPetDlg() { toggle(game::kShortcutPet, 3, true); }
void CGame::toggleQuestDialog() { toggle(game::kShortcutQuests, -1, false); }
void CGame::toggleProfessionDialog() { toggle(game::kShortcutProfessions, 2, true); }
void CGame::toggleSystemDialog() { toggle(game::kShortcutSystem, -1, false); }
void CGame::toggleWorldMap() { toggle(game::kShortcutWorldMap, -1, false); }

void CGame::toolbarAction(int32_t action) {
    // Accepts 0 up to kButtonCount - 1. Any other number is dropped before the toolbar instance is
    // fetched.
    if (action >= 0 && action < CDlgMainToolbar::kButtonCount) CDlgMainToolbar::GetInstance()->runButton(action);
}

void CGame::OnDlgMainToolbarBtnGuild() {
    // A guild id of 0 means the user has no guild, so neither the dialog nor the script is
    // touched.
    if (CDlgGuild::userGuildId() == 0) return;
    toggle(game::kShortcutGuild, -1, false);
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    // The dialog has been toggled by now, so without a Lua state only the script call is skipped.
    if (lua == nullptr || lua->state() == nullptr) return;
    // Runs whether the toggle opened or closed the dialog. A script failure is logged and leaves
    // the dialog as toggled.
    if (!lua->DoString("Joinguild_recruitbutton.closeFlash()"))
        vexel::kernel::logError("[LUA]error occurred when call %s. bug: %s !\r\n", "CGame::OnDlgMainToolbarBtnGuild",
                                "Joinguild_recruitbutton.closeFlash");
}

void CGame::setPortraitHP(int32_t hp, int32_t max) {
    // Both numbers must be above zero to be passed on: (120, 500) reaches the portrait, while
    // (120, 0) leaves it as it was.
    if (hp > 0 && max > 0)
        CDlgPortraitUser::GetInstance()->SetHP(hp, max);
}

void CGame::setPortraitMP(int32_t mp, int32_t max) {
    // Same rule as for HP.
    if (mp > 0 && max > 0)
        CDlgPortraitUser::GetInstance()->SetMP(mp, max);
}

void CGame::SetDialogsHidden(bool hidden) {
    // Lets only real changes through. A second hide in a row would otherwise hand hideAll the list
    // that still holds the dialogs to bring back.
    if (hidden == (m_bDialogsHidden != 0)) return;
    m_bDialogsHidden = hidden ? 1 : 0;
    // The list links the two directions: hideAll is given it to fill, and restoreAll reads it on
    // the way back, so nothing else should alter it in between.
    if (hidden)
        vexel::engine::CDlgSingleton::hideAll(&m_vHiddenDialogs);
    else
        vexel::engine::CDlgSingleton::restoreAll(m_vHiddenDialogs);
}

CClientTeam* CGame::getTeamOrRequest() {
    // Callers must expect null, which means the team has been asked for and is not there yet. They
    // have to call again later, and each call made without a team sends another request.
    if (CClientTeam* own = CClientTeam::userTeam()) return own;
    // The message is the id alone, low byte first, with no body.
    const uint8_t message[2] = {kMsgAskTeam & 0xff, kMsgAskTeam >> 8};
    CClientNetIO_M::GetInstance().Send(message, sizeof message);
    return nullptr;
}

// --- the world's message slots -------------------------------------------------

void* game::records::worldOwner() { return theView().GetGame(); }

using game::records::worldCall;
using game::records::worldOwner;

// Fills the table entries that lead a server record to its CGame handler. Each entry keeps the
// address of worldOwner instead of a CGame pointer, so the game is looked up when the owner is
// asked for and need not exist during binding. Nothing here can fail, so the answer is always
// true.
bool installWorldConsumers() {
    game::GameTables& tables = game::gameTables();
    // Entries are written by index with no bounds check. The highest index used is 805, so the
    // table needs at least 806 entries.
    game::MsgConsumer* slots = tables.msgConsumers;
    // worldOwner returns the game as a void pointer, so it may only be paired with members of
    // CGame. A handler of another class needs an owner function of its own.
    slots[28] = {&worldOwner, worldCall<&CGame::OnA2CPlayerLogin>};
    slots[29] = {&worldOwner, worldCall<&CGame::OnA2CPlayerError>};
    slots[31] = {&worldOwner, worldCall<&CGame::OnA2CPlayerCanAction>};
    slots[40] = {&worldOwner, worldCall<&CGame::OnA2CPlayerSelect>};
    slots[83] = {&worldOwner, worldCall<&CGame::OnA2CPlayerConnect>};
    slots[274] = {&worldOwner, worldCall<&CGame::OnA2CTeleport>};
    slots[587] = {&worldOwner, worldCall<&CGame::OnA2CCharFormulaParam>};
    slots[750] = {&worldOwner, worldCall<&CGame::OnA2CPlayerInfo>};
    slots[805] = {&worldOwner, worldCall<&CGame::OnA2CRenameResult>};
    // The characters around the user, their movement and their pets.
    slots[202] = {&worldOwner, worldCall<&CGame::OnA2CPetShowCancel>};
    // The entries are grouped by subject and not sorted by number. Search the whole function
    // before adding one, since a later assignment to the same index silently replaces the earlier
    // handler.
    slots[203] = {&worldOwner, worldCall<&CGame::OnA2CPlayerPetShow>};
    slots[205] = {&worldOwner, worldCall<&CGame::OnA2CPetRideCancel>};
    slots[206] = {&worldOwner, worldCall<&CGame::OnA2CPetRide>};
    slots[207] = {&worldOwner, worldCall<&CGame::OnA2CPetNameChange>};
    slots[211] = {&worldOwner, worldCall<&CGame::OnA2CPetMove>};
    slots[239] = {&worldOwner, worldCall<&CGame::OnA2CNPCAppear>};
    slots[240] = {&worldOwner, worldCall<&CGame::OnA2CNPCDisappear>};
    slots[260] = {&worldOwner, worldCall<&CGame::OnA2CPlayerCanMove>};
    slots[275] = {&worldOwner, worldCall<&CGame::OnA2COtherPlayerAppear>};
    slots[278] = {&worldOwner, worldCall<&CGame::OnA2COtherMove>};
    slots[279] = {&worldOwner, worldCall<&CGame::OnA2CPlayerPointFix>};
    slots[280] = {&worldOwner, worldCall<&CGame::OnA2COtherPlayerDisappear>};
    slots[288] = {&worldOwner, worldCall<&CGame::OnA2CPlayerMoveState>};
    // Requests from other players, received chat and short messages, teams.
    slots[85] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamCreate>};
    slots[87] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamRequest>};
    slots[89] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamMessage>};
    slots[90] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamAddPlayer>};
    slots[91] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamInfo>};
    slots[94] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamLeave>};
    slots[98] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamFormation>};
    slots[100] = {&worldOwner, worldCall<&CGame::OnA2CPlayerTeamName>};
    slots[173] = {&worldOwner, worldCall<&CGame::OnA2CTradePlayerRequest>};
    slots[175] = {&worldOwner, worldCall<&CGame::OnA2CTradePlayerStart>};
    slots[228] = {&worldOwner, worldCall<&CGame::OnA2CPlayerChat>};
    slots[271] = {&worldOwner, worldCall<&CGame::OnA2CDuelResult>};
    slots[272] = {&worldOwner, worldCall<&CGame::OnA2CRequestDuel>};
    slots[282] = {&worldOwner, worldCall<&CGame::OnA2CPlayerOthersHP>};
    slots[341] = {&worldOwner, worldCall<&CGame::OnA2CPlayerGive>};
    slots[344] = {&worldOwner, worldCall<&CGame::OnA2CItemGivePet>};
    slots[499] = {&worldOwner, worldCall<&CGame::onA2CMarriageConfirm>};
    slots[501] = {&worldOwner, worldCall<&CGame::onA2CMarriageOtherDisagree>};
    slots[502] = {&worldOwner, worldCall<&CGame::onA2CMarriageOtherAgree>};
    slots[517] = {&worldOwner, worldCall<&CGame::OnA2CWeddingRequest>};
    slots[520] = {&worldOwner, worldCall<&CGame::OnA2CWeddingGift>};
    slots[521] = {&worldOwner, worldCall<&CGame::OnA2CWeddingEnounce>};
    slots[523] = {&worldOwner, worldCall<&CGame::OnA2CChangeWeddingEnounce>};
    slots[538] = {&worldOwner, worldCall<&CGame::OnA2CNoSpeaking>};
    slots[592] = {&worldOwner, worldCall<&CGame::OnA2CNPCChat>};
    slots[684] = {&worldOwner, worldCall<&CGame::OnA2CMailNewMailSign>};
    slots[761] = {&worldOwner, worldCall<&CGame::onA2CSmsSetup>};
    // Bound like the others although its name starts with OnC2A where they have OnA2C; the slot
    // number decides which record reaches it.
    slots[802] = {&worldOwner, worldCall<&CGame::OnC2AVipSummonRequest>};
    return true;
}
