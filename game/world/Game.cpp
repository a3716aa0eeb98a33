/*
 * Runs the world screen: it builds and tears down the scene groups, advances one frame at a time
 * and keeps the state of the mouse buttons and of one delayed action. Show enters and leaves the
 * world, and ClearWorld brings it back to an empty state both times, keeping the user object.
 * Update feeds the frame time to the timers, the characters and the fades, then lets a waiting
 * action or a running battle take the rest of the frame. The free functions at the top reach the
 * current CGame through g_world and answer with null, false or 0 while there is none.
 */
#include "game/characters/ClientTeam.h"
#include "game/world/Game.h"
#include "engine/scene/render/RenderCallbacks.h"

#include <cstdlib>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/CGameHint.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgSystem.h"
#include "game/screens/ScreenBoxes.h"
#include "engine/gui/display/GUIManager.h"
#include "game/data/FormulaManager.h"
#include "game/world/CharParams.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/LevelEnvironment.h"
#include "game/battle/DlgBattleBonuds.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/DlgUserCmd.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgEndure.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/server/KernelApi.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/NetTCP.h"

using namespace vexel::engine;
using vexel::math::vec3;

namespace {

// Set at the end of the constructor and cleared by the destructor. It does not own the world.
CGame* g_world = nullptr;

// Reads an interval from the core configuration. A missing entry gives kDefaultChatInterval
// (5000), while a stored 0 is kept as 0 and does not fall back to the default.
uint32_t chatInterval(const char* name) {
    int32_t value = 0;
    if (!vexel::kernel::l3Kernel_GetCoreConfig().queryIntegerVar(name, value)) return CGame::kDefaultChatInterval;
    return static_cast<uint32_t>(value);
}


// Accepts null on both sides, so detachGroups can run before the roots were made or when a view
// layer is absent.
void detach(Group* group, Node* node) {
    if (group && node) group->removeChild(node);
}

}  // namespace

CClientCharUser* worldUser() { return g_world ? g_world->GetUser() : nullptr; }


CClientCharBase* worldFindPlayer(const vexel::kernel::rvMPID& id) {
    return g_world != nullptr ? g_world->FindPlayer(id) : nullptr;
}

// out is written only on success; on false the caller's value is unchanged.
bool worldOwnCharacterId(vexel::kernel::rvMPID& out) {
    const CClientCharUser* user = worldUser();
    if (user == nullptr) return false;
    out = user->MPID();
    return true;
}

// The characters stand on the current map's level grid.
float worldGroundHeight(float x, float z) {
    float y = 0.0f;
    if (!g_world || !g_world->getLevel().getHeight(x, z, y)) return 0.0f;
    return y;
}

namespace {
// Index 0 is the first flag and index 1 the second. They belong to the process and not to a CGame,
// so ClearWorld leaves them as they are.
uint8_t g_modifierFlags[2] = {0, 0};
}  // namespace

// Only the lowest bit of which counts, which keeps the index inside the two-element array: 0 and 2
// both read the first flag, 1 and 3 the second.
bool gameModifierFlag(int32_t which) { return g_modifierFlags[which & 1] != 0; }

void setGameModifierFlag(int32_t which, bool on) { g_modifierFlags[which & 1] = on ? 1 : 0; }

bool itemLinkFlag() { return gameModifierFlag(0); }

bool worldSendChat(int32_t channel, const char* text, const char* target, bool confirmed) {
    return g_world != nullptr && g_world->SendChat(channel, text, target, confirmed);
}

// The local player is compared by id first, so the effect reaches it even when it is not in the
// players' table. Only another id leads to the table lookup.
void playCharEffect(const vexel::kernel::rvMPID& id, int32_t effect, int32_t number) {
    CClientCharBase* user = worldUser();
    CClientCharBase* character = user != nullptr && user->MPID() == id ? user : worldFindPlayer(id);
    if (character != nullptr) character->playMagicEffect(effect, number, false);
}

// The static local outlives each CGame, so a new world goes on from the time already summed.
// ClearWorld does not reset it either.
float& CGame::keepAliveAccumulator() {
    static float accumulated = 0.0f;
    return accumulated;
}

// g_world is assigned last, so the free world functions do not see this object until its level
// environment exists. Constructing another CGame moves the pointer to the new one.
CGame::CGame(MyView& view) : view_(view) {
    ClearPendingAction();
    m_dwPublicChannelInterval = chatInterval("PUBLIC_CHANNEL_INTERVAL");
    m_dwCurMapChannelInterval = chatInterval("CUR_MAP_CHANNEL_INTERVAL");
    m_pLevelEnv = std::make_unique<LevelEnvironment>(view);
    g_world = this;
}

// The order matters: ClearWorld keeps the user object, so the user is deleted separately
// afterwards, and the groups leave the view's layers before the members holding them are released.
// g_world stays valid through all of this for code that still asks for the world.
CGame::~CGame() {
    if (CBattle* battle = CBattle::current()) battle->Clear();
    ClearWorld(true);
    delete m_pUser;
    m_pUser = nullptr;
    detachGroups();
    m_pLevelEnv.reset();
    // A CGame made later may have taken the pointer over, and its registration must survive this
    // destructor.
    if (g_world == this) g_world = nullptr;
}

// The character groups hang under the view's layer 2 and the overlay under layer 4. detachGroups
// must use the same layers, or the groups would stay in the view after the world is left.
void CGame::attachGroups() {
    Group* world = view_.getLayer2();
    if (world) {
        for (Group* group : {m_pNPCRoot.get(), m_pPlayerRoot.get(), m_pPetRoot.get()})
            if (group) world->addChild(group);
    }
    if (view_.getLayer4() && m_pOverlayRoot) view_.getLayer4()->addChild(m_pOverlayRoot.get());
}

void CGame::detachGroups() {
    Group* world = view_.getLayer2();
    detach(world, m_pPlayerRoot.get());
    detach(world, m_pNPCRoot.get());
    detach(world, m_pPetRoot.get());
    detach(view_.getLayer4(), m_pOverlayRoot.get());
}

// A group that could not be made stays null and the result is still true; attachGroups and
// detachGroups skip null groups.
bool CGame::CreateSceneRoots() {
    if (!m_pWorldRoot) {
        m_pWorldRoot = createAs<Ntransform>("Ntransform");
        // The level's solid scene nodes put their geometry here: the ground
        // the cursor walks to is a pick into this space.
        if (m_pWorldRoot) m_pWorldRoot->createODESpace();
    }
    if (!m_pNPCRoot) m_pNPCRoot = createAs<Group>("Group");
    if (!m_pPlayerRoot) m_pPlayerRoot = createAs<Group>("Group");
    if (!m_pPetRoot) m_pPetRoot = createAs<Group>("Group");
    m_pOverlayRoot = createAs<Group>("Group");
    return true;
}

// Entering attaches the groups, hides all dialogs, resets the world and only then shows the HUD,
// so the hiding and the reset cannot undo what is shown. Leaving resets first and then detaches.
// Leaving does not change screenState(), and a later enter returns at once while it still reads
// kScreenWorld.
void CGame::Show(bool enter) {
    if (enter) {
        if (screenState() == kScreenWorld) return;
        screenState() = kScreenWorld;
        loadCharParams();
        if (!m_pWorldRoot) CreateSceneRoots();
        SetCameraPreset(-1);
        attachGroups();
        // Effects go under the overlay group while the world is shown. Leaving points the manager
        // back at layer 4 itself, because the overlay is detached by then.
        if (m_pOverlayRoot) SEMgr::getInstance()->setRoot(m_pOverlayRoot.get());
        CDlgMgr::getInstance()->hideAll();
        ClearWorld(true);
        ClientHome::GetInstance().clearHomeInfo();
        CDlgSamllMap::GetInstance()->Show(true, false);
        CDlgExpProgress::GetInstance()->Show(true, false);
        CDlgPortraitUser::GetInstance()->Show(true, false);
        CDlgChat::GetInstance()->Show(true);
        CDlgChatLog::GetInstance()->Show(true);
        CDlgMainToolbar::GetInstance()->Show(true, false);
        CDlgBackground::GetInstance()->Show(true, false);
        DlgBuffer::getInstance()->Show(true);
        CDlgSpeedBar::GetInstance()->Show(true);
        return;
    }
    // The bars are hidden before the reset, which would otherwise save
    // their emptied layout.
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::GetInstance()->hide();
    ClearWorld(true);
    if (CDlgEndure::IsCreated()) CDlgEndure::Hide();
    if (DlgBuffer::IsCreated()) DlgBuffer::getInstance()->Show(false, false);
    detachGroups();
    SEMgr::getInstance()->setRoot(view_.getLayer4());
    view_.PlayCameraPath(nullptr, nullptr, vec3(0.0f, 0.0f, 0.0f), false, 0, false, 0);
    CGameHint::getInstance().Clear();
    ClientHome::GetInstance().clearHomeInfo();
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventLeftWorld, 0, 0);
}

// Sums frame times and sends one keep-alive each time the sum passes about 30 seconds. The sum
// restarts at 0, so any excess is dropped and the real spacing is slightly longer than the limit.
void CGame::keepAlive(float dt) {
    float& accumulated = keepAliveAccumulator();
    accumulated += dt;
    if (!(accumulated > kKeepAliveSeconds)) return;
    // Reset before the connection test: when the test fails, this turn is skipped and the next try
    // comes a full interval later, not on the next frame.
    accumulated = 0.0f;
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // Only on the game connection of the last login reply: during a
    // reconnection the current connection has no session yet.
    if (!(client.currentConnection() == client.keyConnection)) return;
    // The record is 14 bytes: the message id in bytes 0 and 1, low byte first (82 gives 82, 0),
    // the server key in bytes 2 to 5, also low byte first, and zeros in the rest.
    uint8_t message[14] = {};
    message[0] = kMsgKeepAlive & 0xff;
    message[1] = kMsgKeepAlive >> 8;
    for (int i = 0; i < 4; ++i) message[2 + i] = static_cast<uint8_t>(client.serverKey >> (8 * i));
    client.Send(message, sizeof message);
    if (NetInfo* connection = client.GetConnection()) connection->_nSendKey = client.serverKey;
}

// Turns held buttons into hold and drag flags. The left button sets m_bLButtonHold after 0.25 s
// and m_bLButtonLongHold after 3 s, and both stay set until other code clears them, such as the
// next press or ClearWorld.
void CGame::updateMouseTimers(float dt) {
    if (m_dwInputFlags & kLeftButtonHeld) {
        m_fLButtonTime += dt;
        if (m_fLButtonTime > kHoldSeconds) m_bLButtonHold = 1;
        if (m_fLButtonTime > kLongHoldSeconds) m_bLButtonLongHold = 1;
    }
    // Once the drag has begun this block is skipped, so the mouse is captured once per drag.
    if ((m_dwInputFlags & kRightButtonHeld) && !m_bRButtonDrag) {
        m_fRButtonTime += dt;
        // The distance is the sum of both axes from the press point, not a straight line. A move
        // of 6 and 5 gives 11 and starts the drag; 5 and 5 gives 10, which is not above
        // kDragPixels.
        const int32_t moved = std::abs(m_nMouseX - m_nRButtonX) + std::abs(m_nMouseY - m_nRButtonY);
        if (m_fRButtonTime > kHoldSeconds || moved > kDragPixels) {
            if (auto* window = view_.getWindow()) window->CaptureMouse();
            m_bRButtonDrag = 1;
        }
    }
}

// The keep-alive, timers, characters and fades come before the early returns, so they also run
// while an action waits or a battle is on. Walking by held button, the follow camera and the
// fatigue check run only when neither is the case.
void CGame::Update(uint32_t /*frameTimeMs*/, float dt) {
    game::GameTables& tables = game::gameTables();
    keepAlive(dt);
    m_pLevelEnv->Update(m_pWorldRoot.get());
    for (auto step : tables.worldDialogSteps)
        if (step) step(dt);
    CMsgBox::tickOpenBoxes(dt);
    updateMouseTimers(dt);
    CClientCharBase::updateEffectTexts(dt);
    updatePlayers(dt);
    updateNPCs(dt);
    updateFades(dt);
    updateTargetMark(dt);
    // True means an action is still counting down, and the battle step and the walking below are
    // held back. In the frame in which the action runs the result is false and the rest of the
    // frame goes on.
    if (UpdatePendingAction(dt)) return;
    if (CBattle* battle = CBattle::current()) {
        battle->Update(dt);
        return;
    }
    // Repeated each frame while a hold flag is set, so the walk's goal follows the ground under a
    // moving cursor.
    if (m_bLButtonLongHold || m_bLButtonHold) moveToChar(nullptr, 0, true);
    if (!m_bCameraFree) updateFollowCamera();
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->checkFatigue(false);
}

// There is a single slot: a new action replaces a waiting one along with its delay. A delay of 0
// runs at the next UpdatePendingAction that finds a user.
void CGame::SetPendingAction(int32_t kind, float delay) {
    m_fPendingDelay = delay;
    m_nPendingAction = kind;
    // The back-to-select wait box lives exactly as long as its action.
    if (kind == kReturnToSelect) {
        // Asking again while the box is open only restarts the delay; no second box is opened over
        // the first.
        if (!game::screens::isBoxOpen(m_nBackToSelectBox))
            m_nBackToSelectBox = game::screens::openKeyBox("BACK_TO_SELECT_WAIT", game::screens::kBoxNoButton);
    } else {
        game::screens::closeBox(m_nBackToSelectBox);
    }
}

// Releases what belongs to the waiting action, chosen by its kind, so the kind must be read before
// it is set to kNoAction. The stored battle record is dropped only when a battle start was
// waiting.
void CGame::ClearPendingAction() {
    if (m_nPendingAction == kBattleStart) {
        m_pBattleInfo.reset();
        m_nBattleInfoLength = 0;
    }
    if (m_nPendingAction == kReturnToSelect) game::screens::closeBox(m_nBackToSelectBox);
    m_nPendingAction = kNoAction;
    m_fPendingDelay = 0.0f;
}

// Counts down only while there is a user; without one the action and its delay stay as they are.
// With a delay of 1.0 and frames of 0.4 s the remainder goes 0.6, 0.2, -0.2, and the action runs
// in the third frame.
bool CGame::UpdatePendingAction(float dt) {
    if (!m_pUser || m_nPendingAction == kNoAction) return false;
    m_fPendingDelay -= dt;
    if (m_fPendingDelay > 0.0f) return true;
    switch (m_nPendingAction) {
        case kTeleport:
            // The user goes back to idle and the teleport effect is removed before TeleportTo is
            // called. The handle is zeroed so that the effect is not removed twice.
            m_pUser->setState(kStateIdle);
            if (m_nTeleportEffect != 0) g_EffectRes.removeEffect(m_nTeleportEffect);
            m_nTeleportEffect = 0;
            TeleportTo(m_TeleportDest.mapId, m_TeleportDest.gridX, m_TeleportDest.gridY, m_TeleportDest.serverAddress,
                       m_TeleportDest.serverPort);
            break;
        case kBattleStart:
            StartBattleScene();
            break;
        default:
            break;
    }
    // Runs after the action, so StartBattleScene can still use the stored battle record, which is
    // freed here. An action that was set while this one ran is cleared here as well.
    ClearPendingAction();
    return false;
}

// Takes effect at once, since the camera is updated with the new offset. Presets 0 and 1 give the
// near offset, 2 and 3 the far one; -1 is first replaced by the user's setting.
void CGame::SetCameraPreset(int32_t n) {
    if (n == -1) {
        // Without the equipment's display setting the far preset serves.
        n = userCameraSetting();
    }
    const float* preset = n > 1 ? kFarPreset : kNearPreset;
    for (int i = 0; i < 3; ++i) m_vCameraOffset[i] = preset[i];
    updateFollowCamera();
}

int32_t CGame::userCameraSetting() {
    // Testing IsCreated first avoids making the equipment dialog just to read a setting.
    if (!CDlgEquip::IsCreated()) return 2;
    return CDlgEquip::GetInstance()->getPlayerData()->displayMode;
}

bool CGame::loadCharParams() { return game::loadCharParamTable(FormulaManager::getInstance()); }

// Deletes the characters and teams and empties their tables. With keepUser the user object
// survives but leaves m_mapPlayers too, so m_pUser is then what still holds it.
void CGame::forgetPlayers(bool keepUser) {
    // The table of fading characters reaches into them: it empties first.
    m_mapFadeIn.clear();
    for (auto& [id, character] : m_mapPlayers)
        if (character != m_pUser || !keepUser) delete character;
    m_mapPlayers.clear();
    for (auto& [id, character] : m_mapNPCs) delete character;
    m_mapNPCs.clear();
    if (m_pUser) {
        CClientTeam::leave(m_pUser);
        // The players' table is empty by now, so leaving may not find the
        // user to unlink; every team goes below, and a kept user must not
        // point to one.
        m_pUser->setTeam(nullptr);
    }
    for (auto& [id, team] : m_mapTeams) delete team;
    m_mapTeams.clear();
    // The fading characters left their tables already: they go here.
    clearFadeOut();
}

// The world's dialogs emptied, each only when it was made (a dialog made
// later starts empty), in this order.
void CGame::resetDialogs(bool clearChat) {
    if (CDlgCompositeBox::IsCreated()) CDlgCompositeBox::GetInstance()->resetBox();
    if (CDlgGemRemove::IsCreated()) CDlgGemRemove::GetInstance()->reset();
    if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->clearAll();
    if (CDlgUserCmd::IsCreated()) {
        CDlgUserCmd::GetInstance()->resetUser();
        CDlgUserCmd::GetInstance()->resetPet();
    }
    if (CDlgMailInbox::IsCreated()) CDlgMailInbox::GetInstance()->reset();
    if (CDlgMailSend::IsCreated()) CDlgMailSend::GetInstance()->markSwitch();
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->reset();
    if (CDlgBank::IsCreated()) CDlgBank::GetInstance()->clearItems();
    if (CDlgHomeItem::IsCreated()) CDlgHomeItem::GetInstance()->releaseWaits();
    if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->clearAll();
    if (CQuestManage::IsCreated()) CQuestManage::GetInstance()->clearAll();
    if (CDlgSoce_Friend::IsCreated()) CDlgSoce_Friend::GetInstance()->clearAll();
    if (CDlgProfession::IsCreated()) CDlgProfession::GetInstance()->reset();
    if (CDlgSale::IsCreated()) CDlgSale::GetInstance()->reset();
    if (CDlgStall::IsCreated()) CDlgStall::GetInstance()->clear();
    if (CDlgTradePlayer::IsCreated()) {
        // A trade open when the world was left ends with its offers; the
        // server has forgotten it, so no cancel goes out.
        CDlgTradePlayer::GetInstance()->reset();
        if (CDlgTradePlayer::IsShow()) CDlgTradePlayer::GetInstance()->Show(false, false);
    }
    if (CDlgStallBuy::IsCreated()) CDlgStallBuy::GetInstance()->clear();
    if (CDlgGuild::IsCreated()) CDlgGuild::GetInstance()->resetGuild();
    if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->reset();
    CDlgSamllMap::clearDotsIfCreated();
    if (DlgBuffer::IsCreated()) DlgBuffer::getInstance()->reset();
    if (CDlgPortraitUser::IsCreated()) CDlgPortraitUser::GetInstance()->HidePet();
    if (CDlgLogBook::IsCreated()) CDlgLogBook::GetInstance()->reset();
    if (CDlgMobBook::IsCreated()) CDlgMobBook::GetInstance()->reset();
    if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->clearRestore();
    if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->clearRestore();
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::GetInstance()->ClearAll();
    if (DlgBattleResult::IsCreated()) DlgBattleResult::getInstance()->reset();
    if (CDlgTeamPortrait::IsCreated()) CDlgTeamPortrait::GetInstance()->clear();
    // Only the two chat dialogs depend on clearChat; the ChatBleb object below is cleared either
    // way.
    if (clearChat) {
        if (CDlgChat::IsCreated()) CDlgChat::GetInstance()->reset();
        if (CDlgChatLog::IsCreated()) CDlgChatLog::GetInstance()->reset();
    }
    ChatBleb::getInstance().clear();
    if (CDlgBattleBonuds::isVisible()) CDlgBattleBonuds::getInstance()->Show(false, true);
}

// Called on entering, on leaving and from the destructor. The battle and the hovered character are
// dealt with before forgetPlayers, because both may refer to characters it deletes; the dialogs,
// input state and pending action follow.
void CGame::ClearWorld(bool clearChat) {
    if (CDlgChatFilter::IsCreated()) CDlgChatFilter::GetInstance()->reset();
    if (CBattle::current() != nullptr) CBattle::endRunning();
    // A battle that is not (or no longer) the running one may still hold
    // world characters: they go back before the characters are deleted.
    theBattle().releaseWorldChars();
    // The character under the cursor goes back to its plain look first.
    if (m_pMouseOnChar != nullptr) {
        // The character must still exist for its highlight to be taken off, so this comes before
        // forgetPlayers, and the pointer is nulled so that it cannot outlive the object.
        m_pMouseOnChar->removeRenderCallback(vexel::engine::getHilightCallback());
        m_pMouseOnChar->updateHeadText();
    }
    m_pMouseOnChar = nullptr;
    forgetPlayers(true);
    m_bShowOtherPlayers = m_bShowOtherPets = m_bShowNPCs = 1;
    if (GUIManager* gui = GUIManager::peekInstance())
        gui->setShow(true);
    resetDialogs(clearChat);
    updateTargetMark(0.0f);
    m_nMouseOperation = 0;
    m_dwInputFlags = 0;
    m_bLButtonHold = m_bLButtonLongHold = m_bRButtonDrag = 0;
    m_fRButtonTime = 0.0f;
    // The held flags are cleared as well, so the timer does not advance from -1; the next left
    // press starts it at 0.
    m_fLButtonTime = -1.0f;
    m_bLevelLoaded = 0;
    m_bTeleportPending = m_bBattleAnnounced = m_bMouseOpByKey = 0;
    ClearPendingAction();
    // ClearPendingAction closes this box only when the return to character select was the waiting
    // action; this call covers a box left open otherwise.
    game::screens::closeBox(m_nBackToSelectBox);
    m_nReconnectCount = 0;
    m_bCanReconnect = 1;
    m_bDialogsHidden = 0;
    m_bShowOtherPets = 1;
}

// --- input ---------------------------------------------------------------------

bool CGame::onLeftButtonDown() {
    m_dwInputFlags |= kLeftButtonHeld;
    m_fLButtonTime = 0.0f;
    m_bLButtonHold = m_bLButtonLongHold = 0;
    return CBattle::current() != nullptr;
}

// The press point is stored because updateMouseTimers measures the drag distance from it.
void CGame::onRightButtonDown(int32_t x, int32_t y) {
    m_dwInputFlags |= kRightButtonHeld;
    m_fRButtonTime = 0.0f;
    m_nRButtonX = x;
    m_nRButtonY = y;
    m_bRButtonDrag = m_bLButtonLongHold = 0;
}

// The new operation is stored before the UI and cursor resets are called, so code that reads it
// from there sees the new value. Setting the current operation again returns early and refreshes
// neither the prompt nor the cursor.
void CGame::SetMouseOperation(int32_t operation, bool resetUI) {
    if (operation == m_nMouseOperation) return;
    m_nMouseOperation = operation;
    if (resetUI) {
        if (operation != 0) {
            resetMouseOpUI();
            m_bMouseOpUIReset = 1;
        } else {
            m_bMouseOpUIReset = 0;
        }
    }
    resetMouseOpCursor();
}

