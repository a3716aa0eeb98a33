// The world's side of a battle: the battle-start reply, the delayed switch
// into the battle scene, the leave-battle reply, the battle's own records
// forwarded while it runs, other players' fight state, and the world taking
// the screen back afterwards. The world's dialogs are hidden while a battle
// is announced and runs, and exactly those come back after it.
#include <cstring>

#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/world/LevelEnvironment.h"
#include "game/world/RecordFields.h"
#include "game/world/TeamSlots.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/dialogs/progression/pets/DlgPetRows.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "netio/Wire.h"
#include "vfs/ResLoader.h"

using game::GameTables;
using game::records::readMpid;
using game::records::refusedShort;
using vexel::kernel::rvMPID;
using vexel::math::vec3;

namespace {

// Server records lead the world through a battle in three steps. OnA2CBattleInfo keeps a copy of
// the announcing record and sets the delayed action kBattleStart; StartBattleScene hands that copy
// to the battle and takes the world's scene down; OnBattleEnd puts scene, camera, name plates and
// dialogs back and then does what was held over. In between, the fight's records go to
// CBattle::current(). OnA2CLeaveBattle reads m_nPendingAction to tell a battle that is merely
// announced from one whose scene was started.
constexpr uint32_t kBattleInfoHead = 10;   // id, 4 bytes, the user's cell at 6 and 8
constexpr uint32_t kStartFightBytes = 4;   // id, turn value, current value; a fifth byte is optional
constexpr uint32_t kStartFightLong = 5;
constexpr uint32_t kFightStateBytes = 11;  // id, player, fighting
constexpr int32_t kFightTag = 0;
constexpr int32_t kBattleCursor = 1;
constexpr int32_t kResumeSearch = 800;

// IsCreated is asked before GetInstance, so a page that does not exist yet is passed over.
void refreshSkillPages() {
    if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->refreshPage();
    if (CDlgPetSkill::IsCreated()) CDlgPetSkill::GetInstance()->refreshAll();
}

void refreshSpeedBar() {
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
}

void refreshEquip() {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshAll(false);
}

// The chat bar and the chat log keep their shown state across a battle:
// taken before the hidden-dialog set changes, put back after it.
template <class Dialog>
void showAsBefore(bool shown) {
    if (shown)
        Dialog::GetInstance()->Show(true, false);
    else
        Dialog::Hide();
}

// The members' initialisers read the dialogs at the moment a ChatState is constructed, so the
// place of its declaration matters: moved below SetDialogsHidden, it would record the state after
// the change and restore() would put back the wrong one.
struct ChatState {
    bool chat = CDlgChat::IsShow();
    bool log = CDlgChatLog::IsShow();
    void restore() const {
        showAsBefore<CDlgChat>(chat);
        showAsBefore<CDlgChatLog>(log);
    }
};

// State and tag change together, so the two cannot disagree about whether the character fights.
void fightState(CClientCharBase* character, bool fighting) {
    character->setState(fighting ? CGame::kStateBattle : CGame::kStateIdle);
    character->setTag(kFightTag, fighting);
}

}  // namespace

// --- the battle-start reply and the delayed battle scene -----------------------------

int32_t CGame::OnA2CBattleInfo(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CBattleInfo", length, kBattleInfoHead)) return -1;
    // Without a user the record is accepted and dropped: nothing is stored and no battle start is
    // left pending.
    if (m_pUser == nullptr) return 0;
    m_pUser->setState(kStateBattle);
    // The battle reads the whole record when its scene starts.
    m_pBattleInfo = std::make_unique<uint8_t[]>(length);
    // The copy is needed because the scene starts after this call has returned. A further
    // announcement replaces the buffer, and with it the length stored below.
    std::memcpy(m_pBattleInfo.get(), message, length);
    m_nBattleInfoLength = length;
    // The cell is signed: the bytes FF FF give -1, not 65535. Bytes 6 to 9 are covered by the
    // ten-byte minimum tested above.
    const int32_t column = static_cast<int16_t>(vexel::netio::getLE16(message + 6));
    const int32_t row = static_cast<int16_t>(vexel::netio::getLE16(message + 8));
    // On the cell's centre with its target there too: a position alone
    // would leave the old target, and the user would walk back to where the
    // reply found her (and report that walk) while the scene is awaited.
    auto placeUser = [&] { m_pUser->setGrid(column, row); };
    // In a team, each member the world can find stops walking, but the record's cell is applied to
    // the user only when she leads. Without a team she is stopped and placed, and her open NPC
    // talk is checked as well.
    if (CClientTeam* team = m_pUser->GetTeam()) {
        for (int32_t i = 0; i < game::teams::kSlots; ++i) {
            rvMPID id;
            if (!game::teams::member(team, i, id)) continue;
            if (CClientCharBase* member = FindPlayer(id)) member->stopMove();
        }
        if (m_pUser->isTeamLeader()) placeUser();
    } else {
        m_pUser->stopMove();
        placeUser();
        // Asked after placeUser, so that the range test sees the user on her new cell. A default
        // id means no contact, and an NPC the world no longer finds counts as out of range.
        const rvMPID contact = m_pUser->getContactNPC();
        if (contact != rvMPID() && CDlgNPC::IsShow() &&
            (FindNPC(contact) == nullptr || !m_pUser->isInContactRange(contact))) {
            m_pUser->closeNPCContact();
            CDlgNPC::hideKeepingContactIfCreated();
        }
    }
    // A negative number means no start effect is held. The test keeps a repeated announcement from
    // adding a second effect, whose number would overwrite the first and leave that one without a
    // way to be removed.
    if (m_nBattleStartEffect < 0)
        m_nBattleStartEffect = g_EffectRes.AddEffect("battlestart0", vec3(0.0f, 0.0f, 0.0f), 1.0f,
                                                     m_pUser->GetTransform(), nullptr);
    // This also marks the battle as announced but not started, which is what OnA2CLeaveBattle
    // tests to call it off.
    SetPendingAction(kBattleStart, kBattleStartDelay);
    HideDialogsForBattle();
    refreshSpeedBar();
    CDlgMainToolbar::refreshForBattle();
    refreshEquip();
    game::pets::refreshAroundBattle();
    return 0;
}

// Turns the announcement into a running battle. A battle still running is ended first, then the
// world's groups, target marker and cursor highlight go, and the camera is saved before the battle
// can change it. OnBattleEnd relies on that saved camera.
void CGame::StartBattleScene() {
    if (CBattle::current() != nullptr) CBattle::endRunning();
    if (commandRepeat().flag != 0) CDlgRepeatTimes::GetInstance()->Show(true);
    detachGroups();
    if (m_bTargetMarker && m_pTargetMarker && m_pWorldRoot) m_pWorldRoot->removeChild(m_pTargetMarker.get());
    m_bTargetMarker = 0;
    // The character under the cursor goes back to its plain look first.
    if (m_pMouseOnChar != nullptr) {
        m_pMouseOnChar->removeRenderCallback(vexel::engine::getHilightCallback());
        m_pMouseOnChar->updateHeadText();
    }
    m_pMouseOnChar = nullptr;
    // The battle starts its own camera path; the world's camera comes back
    // after it.
    m_Camera = view_.getCamera();
    theBattle().setStage(kBattlePhaseStart);
    // The battle's models load at once, before its first frame.
    const bool wasAsync = vexel::kernel::l3Kernel_SetAsyncLoading(false);
    // The battle gets a plain pointer; m_pBattleInfo goes on owning the bytes, and they are not
    // released here.
    theBattle().BattleStart(m_pBattleInfo.get(), m_nBattleInfoLength);
    // The earlier setting is put back rather than a fixed true, so loading that was already
    // synchronous stays so.
    vexel::kernel::l3Kernel_SetAsyncLoading(wasAsync);
    setPlayerNamePlates(false);
    setNPCNamePlates(false);
    setUserNamePlate(false);
    // A quest task left from before is dropped here, so OnBattleEnd reports only one that was set
    // after this point.
    m_bPendingTask = 0;
    m_wPendingTaskID = m_wPendingTaskStep = 0;
    m_bPendingTaskFlag = 0;
    g_EffectRes.AddEffect("battlestart1", vec3(0.0f, 0.0f, 0.0f), 1.0f, nullptr, nullptr);
    // The announcement's effect ends as the scene begins. Back at -1, the number lets the next
    // announcement add the effect again.
    if (m_nBattleStartEffect >= 0) {
        g_EffectRes.removeEffect(m_nBattleStartEffect);
        m_nBattleStartEffect = -1;
    }
}

// Has two cases. While the start is still pending, it undoes what OnA2CBattleInfo did: the action,
// the user's state, the hidden dialogs and the effect. Otherwise the record goes to the current
// battle, if there is one, and the battle flags are cleared either way.
int32_t CGame::OnA2CLeaveBattle(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (m_nPendingAction == kBattleStart) {
        // Announced only: the scene never starts.
        SetPendingAction(kNoAction, 0.0f);
        refreshSkillPages();
        refreshSpeedBar();
        CDlgMainToolbar::refreshForBattle();
        if (m_pUser != nullptr) m_pUser->setState(kStateIdle);
        RestoreDialogsAfterBattle();
        if (m_nBattleStartEffect >= 0) {
            g_EffectRes.removeEffect(m_nBattleStartEffect);
            m_nBattleStartEffect = -1;
        }
        return 0;
    }
    if (CBattle* battle = CBattle::current()) battle->BattleEnd(message, length, 0);
    m_bBattlePending = 0;
    // The battle's gains have all come: what follows is shown at once.
    m_bBattleAnnounced = 0;
    return 0;
}

// True between two records: OnA2CPlayerFightState sets the flag when the user's own fight is over,
// and OnA2CLeaveBattle clears it. With no view or no world the answer is false.
bool CGame::battleGainsPending() {
    MyView* view = peekTheView();
    CGame* world = view != nullptr ? view->peekGame() : nullptr;
    return world != nullptr && world->m_bBattleAnnounced != 0;
}

// --- the world's dialogs around a battle ---------------------------------------------

void CGame::HideDialogsForBattle() {
    SetMouseOperation(0, true);
    // Cleared first, so that a mark from an earlier battle cannot reopen the mall; only a mall
    // open at this moment sets it again.
    m_bReopenItemMall = 0;
    if (CItemMall::IsShow()) {
        CInputBox::Hide();
        CItemMall::Hide();
        m_bReopenItemMall = 1;
    }
    ChatBleb::getInstance().clear();
    resetMouseOpUI();
    const ChatState chat;
    // The dialogs a battle keeps on screen are shown after this call. Shown before it, they would
    // be hidden with the rest.
    SetDialogsHidden(true);
    chat.restore();
    CDlgPortraitUser::GetInstance()->Show(true, false);
    CDlgExpProgress::GetInstance()->Show(true, false);
    CDlgBackground::GetInstance()->Show(true, false);
    CDlgMainToolbar::GetInstance()->Show(true, false);
    DlgBuffer::getInstance()->Show(true);
    CDlgSpeedBar::GetInstance()->Show(true);
    g_IconRes.SetCursor(kBattleCursor);
}

// Serves both ways out: a battle called off before its scene and one that has ended. The chat
// state is read afresh here, so a chat bar closed during the battle stays closed instead of
// returning to its state from before.
void CGame::RestoreDialogsAfterBattle() {
    const ChatState chat;
    SetDialogsHidden(false);
    chat.restore();
    DlgBattleResult::Hide();
    resetMouseOpCursor();
}

// --- the world takes the screen back ----------------------------------------------------

void CGame::OnBattleEnd() {
    refreshSkillPages();
    refreshSpeedBar();
    CDlgMainToolbar::refreshForBattle();
    refreshEquip();
    game::pets::refreshAroundBattle();
    view_.setWorldScene(m_pWorldRoot.get());
    // Each group is added only if it exists, and without the layer none is.
    if (vexel::engine::Group* world = view_.getLayer2()) {
        for (vexel::engine::Group* group : {m_pPlayerRoot.get(), m_pPetRoot.get(), m_pNPCRoot.get()})
            if (group) world->addChild(group);
    }
    if (view_.getLayer4() && m_pOverlayRoot) view_.getLayer4()->addChild(m_pOverlayRoot.get());
    // The effect manager gets the overlay root as its root again, after that root is back in its
    // layer.
    if (m_pOverlayRoot) vexel::engine::SEMgr::getInstance()->setRoot(m_pOverlayRoot.get());
    m_pLevelEnv->Apply();
    setNPCNamePlates(true);
    setPlayerNamePlates(true);
    setUserNamePlate(true);
    // getCamera gives a reference, so this assignment writes the camera saved by StartBattleScene
    // into the view itself.
    view_.getCamera() = m_Camera;
    if (m_pUser != nullptr) m_pUser->setState(kStateIdle);
    RestoreDialogsAfterBattle();
    if (commandRepeat().flag != 0)
        CDlgRepeatTimes::GetInstance()->Show(true);
    else
        CDlgRepeatTimes::Hide();
    // Set by HideDialogsForBattle when it closed the mall. The mark is cleared before the query,
    // so one battle leads to one reopening.
    if (m_bReopenItemMall) {
        m_bReopenItemMall = 0;
        CItemMall::GetInstance()->queryAccount();
    }
    // A quest task noted during the battle is reported now, and its fields are cleared so that it
    // is not reported twice.
    if (m_bPendingTask) {
        CQuestManage::GetInstance()->onTaskExecuted(m_wPendingTaskID, m_wPendingTaskStep, m_bPendingTaskFlag != 0,
                                                    false);
        m_bPendingTask = 0;
        m_wPendingTaskID = m_wPendingTaskStep = 0;
        m_bPendingTaskFlag = 0;
    }
    // Kept in a local because the member is cleared before TeleportTo, while the walk at the end
    // must still know: after a teleport the old map target is not pursued.
    const bool teleported = m_bTeleportPending != 0;
    if (teleported) {
        m_bTeleportPending = 0;
        TeleportTo(m_TeleportDest.mapId, m_TeleportDest.gridX, m_TeleportDest.gridY, m_TeleportDest.serverAddress,
                   m_TeleportDest.serverPort);
    }
    if (m_pUser != nullptr) m_pUser->addEffect("battleend1", 2);
    // The walk the battle interrupted goes on toward the world map's target.
    if (!teleported && CDlgMap::IsCreated() && CDlgMap::GetInstance()->isClickMoving()) {
        CDlgMap* map = CDlgMap::GetInstance();
        // The map's path is updated only when MoveTo returns true.
        if (MoveTo(map->m_nTargetX, map->m_nTargetZ, 0, kResumeSearch, false)) map->UpdatePath(true);
    }
}

// --- the battle's records ----------------------------------------------------------------

int32_t CGame::OnA2CPlayerStartFight(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // Tested before the length, so a short record that arrives with no battle running is ignored
    // without a log line.
    CBattle* battle = CBattle::current();
    if (battle == nullptr) return 0;
    if (refusedShort("CGame::OnA2CPlayerStartFight", length, kStartFightBytes)) return -1;
    // The round number is the battle's before its input round starts.
    battle->setCurrentValue(message[3]);
    // The optional byte counts only at a length of exactly five. A record of four bytes, or of
    // six, passes 0 instead.
    battle->StartTurn(message[2], length == kStartFightLong ? message[4] : 0);
    return 0;
}

int32_t CGame::OnA2CPlayerAttack(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The battle gets the whole record, message id included, unlike OnFightQuit below, which gets
    // it without the id.
    if (CBattle* battle = CBattle::current()) {
        battle->OnAttack(message, length);
    }
    return 0;
}

int32_t CGame::OnA2CPlayerFightQuit(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    CBattle* battle = CBattle::current();
    // No battle is a failure here, while the start-fight and attack records give 0 in that case.
    if (battle == nullptr) return -1;
    if (refusedShort("CGame::OnA2CPlayerFightQuit", length, 2)) return -1;
    // The two id bytes are cut off: a record of 6 bytes arrives as 4. The length test above keeps
    // the subtraction from wrapping round.
    battle->OnFightQuit(message + 2, length - 2);
    return 0;
}

// One record sets the fight state of the named player's whole team, as far as the world finds its
// members; a player without a team is set alone.
int32_t CGame::OnA2CPlayerFightState(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerFightState", length, kFightStateBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return 0;
    CClientTeam* team = player->GetTeam();
    // A team member who does not lead is not stopped here, and neither is a character for whom the
    // battle's flag is 1.
    if ((team == nullptr || player->isTeamLeader()) && theBattle().worldCharFlag(player) != 1) player->stopMove();
    // The fighting byte follows the message id and the player's id: 2 + 8 = 10, hence the minimum
    // of 11 bytes.
    const bool fighting = message[10] != 0;
    if (team == nullptr) {
        fightState(player, fighting);
    } else {
        for (int32_t i = 0; i < game::teams::kSlots; ++i) {
            rvMPID id;
            if (!game::teams::member(team, i, id)) continue;
            if (CClientCharBase* member = FindPlayer(id)) fightState(member, fighting);
        }
    }
    // This needs the record to name the user herself. One that names a team-mate may set her state
    // above, yet it neither raises the flag nor resets the result box.
    if (!fighting && player == m_pUser) {
        m_bBattleAnnounced = 1;
        DlgBattleResult::getInstance()->reset();
    }
    return 0;
}

// --- the message slots ----------------------------------------------------------------------


using game::records::worldCall;
using game::records::worldOwner;

// Each slot takes a pair of functions, one that gives the world and one that handles the record.
// The function's address is stored, not the world, so the world is not needed at the time of
// installing. A second entry for the same number would replace the first.
bool installBattleConsumers() {
    game::MsgConsumer* slots = game::gameTables().msgConsumers;
    // Timed actions, gathering, crafting and professions.
    slots[220] = {&worldOwner, worldCall<&CGame::OnA2CPlayerSkillCast>};
    slots[221] = {&worldOwner, worldCall<&CGame::OnA2CPlayerSkillEffect>};
    slots[308] = {&worldOwner, worldCall<&CGame::OnA2CItemUse>};
    slots[386] = {&worldOwner, worldCall<&CGame::OnA2CPlayerApplyErrorGather>};
    slots[387] = {&worldOwner, worldCall<&CGame::OnA2CPlayerBeginGather>};
    slots[388] = {&worldOwner, worldCall<&CGame::OnA2CPlayerFaildGain>};
    slots[391] = {&worldOwner, worldCall<&CGame::OnA2CPlayerStopGather>};
    slots[393] = {&worldOwner, worldCall<&CGame::OnA2CEnchantStart>};
    slots[396] = {&worldOwner, worldCall<&CGame::OnA2CProfessionStop>};
    slots[399] = {&worldOwner, worldCall<&CGame::OnA2CMakeStart>};
    slots[403] = {&worldOwner, worldCall<&CGame::OnA2CDisenchantStart>};
    slots[404] = {&worldOwner, worldCall<&CGame::OnA2CPlayerProfessionExp>};
    slots[407] = {&worldOwner, worldCall<&CGame::OnA2CPlayerProfessionExpLimit>};
    slots[409] = {&worldOwner, worldCall<&CGame::OnA2CPlayerProfessionSubtype>};
    slots[410] = {&worldOwner, worldCall<&CGame::OnA2CPlayerProfessionAddRecipe>};
    slots[756] = {&worldOwner, worldCall<&CGame::OnA2CPlayerSkillCastEnd>};
    slots[758] = {&worldOwner, worldCall<&CGame::OnA2CItemUseEnd>};
    // Stalls.
    slots[488] = {&worldOwner, worldCall<&CGame::OnA2CStallStartError>};
    slots[489] = {&worldOwner, worldCall<&CGame::OnA2CStallStart>};
    slots[491] = {&worldOwner, worldCall<&CGame::OnA2CStallCancel>};
    slots[496] = {&worldOwner, worldCall<&CGame::OnA2CStallSaleOut>};
    // Battles.
    slots[256] = {&worldOwner, worldCall<&CGame::OnA2CBattleInfo>};
    slots[257] = {&worldOwner, worldCall<&CGame::OnA2CPlayerStartFight>};
    slots[258] = {&worldOwner, worldCall<&CGame::OnA2CPlayerAttack>};
    slots[259] = {&worldOwner, worldCall<&CGame::OnA2CLeaveBattle>};
    slots[265] = {&worldOwner, worldCall<&CGame::OnA2CPlayerFightQuit>};
    slots[266] = {&worldOwner, worldCall<&CGame::OnA2CPlayerFightState>};
    slots[270] = {&worldOwner, worldCall<&CGame::OnA2CPlayerBattleResult>};
    slots[467] = {&worldOwner, worldCall<&CGame::OnA2CVipSetCoin>};
    slots[589] = {&worldOwner, worldCall<&CGame::OnA2CPlayerGatherInfo>};
    return true;
}
