// The world's keyboard: typing starts a chat line, the function keys fire
// the action bar, Alt with a letter opens the dialogs, Ctrl held turns
// clicks into PK requests, and in a battle Alt with a letter gives battle
// commands, on the key's release.
#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/display/GUIManager.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/SmallHud.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/runtime/Log.h"

using game::world::callScript;
using game::world::ScriptCall;

namespace {

// Engine key codes.
constexpr int32_t kKeyEscape = 6, kKeySpace = 7;
constexpr int32_t kKey0 = 22, kKey1 = 23, kKey5 = 27;
constexpr int32_t kKeyA = 44;
constexpr int32_t kKeyNumpad0 = 71, kKeyNumpad9 = 80, kKeyNumpadMinus = 84, kKeyNumpadPlus = 85;
constexpr int32_t kKeyF1 = 97, kKeyF8 = 104, kKeyF10 = 106;
constexpr int32_t kKeyRightCtrl = 117, kKeyCtrl = 118;
constexpr int32_t kKeyZ = 69;

// Relies on the letter codes running on without gaps from kKeyA, and on a capital letter as input:
// letter('Q') is 44 + 16 = 60 and letter('Z') is 44 + 25 = 69, the value of kKeyZ. Being
// constexpr, it can serve as a case label in OnKeyDown.
constexpr int32_t letter(char c) { return kKeyA + (c - 'A'); }

void toolbar(CDlgMainToolbar::Button button) { CDlgMainToolbar::playButtonSound(button); }

bool editHasFocus() {
    // A missing GUI manager gives false, and so does a GUI without a focused widget, because
    // dynamic_cast of a null pointer yields null.
    vexel::engine::GUIManager* gui = vexel::engine::GUIManager::peekInstance();
    return gui != nullptr && dynamic_cast<vexel::engine::GUI_edit*>(gui->getFocusWidget()) != nullptr;
}

}  // namespace

namespace game::world {

// The scripts' chat globals the keys call: false when the script answered
// 2 (the key is then done), true otherwise; a missing function is logged.
bool p2pChatKey(const char* name, const char* caller) {
    bool stop = false;
    const ScriptCall result = callScript(name, nullptr, name, {}, [&](lua_State* L) {
        // lua_isnumber also accepts a string that converts to a number, so a script returning "2"
        // stops the key too. With nil or a boolean, stop stays false and the key goes on.
        stop = lua_isnumber(L, -1) && lua_tonumber(L, -1) == 2.0;
    });
    if (result == ScriptCall::Missing)
        vexel::kernel::logError("[%s]: %s is not function! \r\n", caller, name);
    return !stop;
}

}  // namespace game::world

// The tests run from top to bottom and a branch that returns uses up the key, so their order
// matters. Those above the CBattle::current() test also work during a battle; the letters in the
// switch need Alt held and no battle.
void CGame::OnKeyDown(int32_t key) {
    if (m_pUser == nullptr) return;
    const bool alt = view_.isAltHeld();
    const bool ctrl = view_.isCtrlHeld();
    // One press undoes one thing: a pending mouse operation first, then the chat input's focus,
    // then the top dialog. If there was nothing to close, it toggles the system dialog, unless
    // that toolbar button is already pressed.
    if (key == kKeyEscape) {
        if (m_nMouseOperation != kMouseOpNone) {
            SetMouseOperation(kMouseOpNone, true);
        } else if (CDlgChat::inputHasFocus()) {
            CDlgChat::GetInstance()->closeFaceOrBlur();
        } else if (!vexel::engine::CDlgMgr::getInstance()->closeTopDialog() &&
                   !CDlgMainToolbar::GetInstance()->systemPressed()) {
            toolbar(CDlgMainToolbar::kSystem);
            toggleSystemDialog();
        }
    }
    // F1 gives slot 0 and F8 gives 104 - 97 = 7. The test stands before the modifier checks, so
    // the slots fire with Ctrl or Alt held as well.
    if (key >= kKeyF1 && key <= kKeyF8) {
        speedBarUseSlot(key - kKeyF1);
        return;
    }
    if (key == kKeyCtrl || key == kKeyRightCtrl) SetMouseOperation(kMouseOpPK, false);
    // Codes 7 to 69 take in the digits and letters, so without a modifier those keys end here and
    // the shortcuts on them further down need Ctrl or Alt. The numpad codes start at 71 and pass
    // on to their own branches.
    if (!ctrl && !alt && ((key >= kKeySpace && key <= kKeyZ) || key == 0)) {
        CDlgChat::GetInstance()->focusInput();
        return;
    }
    if (key == kKeyNumpadMinus || key == kKeyNumpadPlus) {
        if (CDlgSamllMap::IsCreated()) {
            if (key == kKeyNumpadMinus)
                CDlgSamllMap::GetInstance()->ZoomOut();
            else
                CDlgSamllMap::GetInstance()->ZoomIn();
        }
        return;
    }
    if (key >= kKeyNumpad0 && key <= kKeyNumpad9) {
        // While an edit box has the focus the digit belongs to its text, so no quick phrase may be
        // sent.
        if (editHasFocus()) return;
        const char* phrase = CDlgSystem_ChatConfig::quickPhrase(key - kKeyNumpad0);
        const int32_t channel = CDlgChat::currentChannel();
        if (phrase != nullptr && *phrase != '\0') SendChat(channel, phrase, nullptr, false);
        return;
    }
    if (alt && key == letter('Q')) {
        toolbar(CDlgMainToolbar::kQuest);
        toggleQuestDialog();
        return;
    }
    if (alt && key == letter('F')) {
        // The script may use up the key by answering 2; the friend dialog and its button sound are
        // then skipped.
        if (!game::world::p2pChatKey("P2PchatShowNewMsg", "CGame::OnKeyDown")) return;
        toolbar(CDlgMainToolbar::kFriend);
        toggleFriendDialog();
        return;
    }
    if (alt && key >= kKey1 && key <= kKey5) {
        // Pages are counted from 1, unlike the slots above: Alt+1 gives 23 - 22 = 1 and Alt+5
        // gives 5.
        speedBarSelectPage(key - kKey0);
        return;
    }
    if (alt && key == letter('M')) {
        toggleWorldMap();
        return;
    }
    // Stands before the switch, so with Ctrl and Alt both held R toggles this and does not reach
    // the chat reply.
    if (ctrl && key == letter('R')) {
        CFpsHit::toggle();
        return;
    }
    if (CBattle::current() != nullptr || !alt) return;
    switch (key) {
        case letter('H'): CDlgHelp::toggle(); break;
        case letter('B'):
            toolbar(CDlgMainToolbar::kItem);
            OpenItemDlg();
            break;
        case letter('T'):
            toolbar(CDlgMainToolbar::kTrade);
            onTradeButton();
            break;
        case letter('Y'):
            toolbar(CDlgMainToolbar::kTeam);
            OnTeamButton();
            break;
        case letter('G'):
            toolbar(CDlgMainToolbar::kGuild);
            OnDlgMainToolbarBtnGuild();
            break;
        case letter('O'):
            toolbar(CDlgMainToolbar::kSystem);
            toggleSystemDialog();
            break;
        case letter('L'):
            if (CDlgMainToolbar* bar = CDlgMainToolbar::GetInstance(); bar->afterSystemShown()) {
                toolbar(CDlgMainToolbar::kBook);
                bar->runButton(CDlgMainToolbar::kBook);
            }
            break;
        case letter('I'):
        case letter('C'): toggleRoleDialog(); break;
        case letter('S'):
            if (game::world::p2pChatKey("P2PchatDoSend", "CGame::OnKeyDown")) toggleSkillDialog();
            break;
        case letter('E'): toggleProfessionDialog(); break;
        case letter('P'): OpenPetDlg(); break;
        case letter('W'): if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->toggleSetKey(); break;
        case letter('K'): SetMouseOperation(kMouseOpPK, false); break;
        case letter('J'): SetMouseOperation(kMouseOpDuel, false); break;
        case letter('A'):
            // Slot 0 is a valid choice; a negative slot means there is no item to give, and the
            // operation is not started.
            if (CDlgItem::GetInstance()->getSelectedSlot() >= 0) SetMouseOperation(kMouseOpGive, true);
            break;
        case letter('N'): {
            CDlgFace* faces = CDlgFace::GetInstance();
            faces->Show(!faces->IsShow());
            break;
        }
        case letter('R'): CDlgChatLog::GetInstance()->replyLast(); break;
        default: break;
    }
}

// Alt is read at the moment of release, so for the letter commands it must still be down when the
// letter goes up. Ctrl is handled before the battle test, so letting it go ends the PK operation
// even if a battle began while it was held.
void CGame::OnKeyUp(int32_t key) {
    const bool alt = view_.isAltHeld();
    if (key == kKeyCtrl || key == kKeyRightCtrl) {
        SetMouseOperation(kMouseOpNone, true);
        return;
    }
    if (alt && key == kKeyZ) {
        if (vexel::engine::GUIManager* gui = vexel::engine::GUIManager::peekInstance()) gui->setShow(!gui->isShown());
        return;
    }
    // A battle takes the remaining releases, F10 included, so the branches below run in the open
    // world alone.
    if (CBattle* battle = CBattle::current()) {
        battle->OnKeyUp(key, alt);
        return;
    }
    if (alt && key == letter('L')) {
        // With this operation set, a left click on a player goes to joinFight in
        // OnMouseLBClickChar.
        SetMouseOperation(kMouseOpBattleAudience, true);
        return;
    }
    if (alt && key == letter('X')) {
        setShowOtherPlayers(!m_bShowOtherPlayers);
        // The refresh comes after the flag has changed, and a dialog that has not been created is
        // left alone.
        if (CDlgSystem_GameConfig::IsCreated()) CDlgSystem_GameConfig::GetInstance()->refresh();
        return;
    }
    if (key == kKeyF10) setShowOtherPets(!m_bShowOtherPets);
}
