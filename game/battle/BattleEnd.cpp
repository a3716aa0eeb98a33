// The battle's end: settling what is still queued, the result, the
// death-penalty question, the ending pause and the clean-up that gives the
// world its characters back. Also where the battle meets the world: its
// message consumers.
#include "basic/audio/AudioManager.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/battle/Battle.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgAudienceCmd.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/DlgUserCmd.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Wire.h"

using vexel::math::vec3;

namespace {

// The bytes read here are the winning side at 2, the battle type at 3 to 6 and the death-penalty
// flag at 7.
constexpr uint32_t kEndBytes = 8;
// What findPetItem gives when the bag holds no fitting item; any other value is the item's slot.
constexpr uint8_t kNoItem = 255;
constexpr int32_t kWon = 1;
constexpr int32_t kLost = 2;
constexpr int32_t kWinAction = 18;

// The message box calls one of these two with the number given to it, here the bag slot that
// BattleEnd found.
void sendWithItem(intptr_t slot) { theBattle().sendDeathPenaltyChoice(true, static_cast<uint8_t>(slot)); }
void sendWithoutItem(intptr_t) { theBattle().sendDeathPenaltyChoice(false, 0); }

void hideHint() { CBattleHint::Hide(); }

}  // namespace

// Four bytes: the request number, whether the item is used, and the item's slot.
void CBattle::sendDeathPenaltyChoice(bool withItem, uint8_t at) {
    uint8_t request[4];
    vexel::netio::putLE16(request, kDeathPenaltyChoice);
    request[2] = withItem ? 1 : 0;
    // Without the item the slot means nothing; 0 keeps the request defined.
    request[3] = withItem ? at : 0;
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

// Ends the battle, with or without a server message. A null or too short message still settles the
// effects and closes the windows, but no result is shown. With finishNow everything is cleared at
// once; otherwise the battle enters its ending stage and the countdown starts.
void CBattle::BattleEnd(const uint8_t* message, uint32_t length, int32_t finishNow) {
    if (message != nullptr && length < kEndBytes) {
        game::records::refusedShort("CBattle::BattleEnd", length, kEndBytes);
        message = nullptr;
    }
    // Stages never played still bring their effects, so that what the
    // battle shows last matches the server.
    for (int32_t i = 0; i < kSlots; ++i) {
        std::deque<BattleStage>& stages = m_slots[i].stages;
        // Lists played earlier were emptied by applyEffects and are skipped. Action 0 lets each
        // loss choose its own reaction.
        for (size_t k = 0; k < stages.size(); ++k)
            if (!stages[k].effects1.empty()) applyEffects(i, stages[k].effects1, 0, 0);
    }
    for (BattleCharState& state : m_slots) {
        if (state.bStateWindowCreated) {
            state.ShowStateWindow(false, true, true, true);
            // The own player's and pet's records get their maxima from
            // before the battle back.
            state.SetMaxHP(0, false);
            state.SetMaxMP(0, false);
        }
    }
    hideHint();
    for (uint32_t colour = 0; colour < kLineColours; ++colour) delCommandLine(colour);
    // Stays 0 when no message came or the viewer has no slot of its own, and then nothing counts
    // as won further down.
    int32_t result = 0;
    if (message != nullptr && m_cUser >= 0) {
        const bool attackersWon = message[2] == 1;
        // Byte 2 is 1 when the attackers won; any other value counts as a win of the defenders.
        // With 1, an own slot of 17 has lost and one of 3 has won; with 0 it is the other way
        // round.
        result = (attackersWon && m_bDefender) || (!attackersWon && !m_bDefender) ? kLost : kWon;
        if (CClientCharBase* user = getChar(m_cUser))
            g_EffectRes.AddEffect(result == kLost ? "battlelose" : "battlewin", vec3(0.0f, 0.0f, 0.0f), 1.0f,
                                  user->GetTransform(), nullptr);
        // The four kinds of fight between players show a plain hint, while every other kind hands
        // its outcome to the result window.
        const uint32_t type = vexel::netio::getLE32(message + 3);
        if (type == BATTLETYPE_PVP || type == BATTLETYPE_DUEL || type == BATTLETYPE_DUELVERBAL ||
            type == BATTLETYPE_PVPVERBAL)
            game::ShowHint(result == kWon ? "BATTLERESULT_WIN" : "BATTLERESULT_LOSE");
        else
            DlgBattleResult::getInstance()->setResult(result);
        // The server waits for a choice. Without a suitable item there is nothing to ask, so the
        // refusal is sent straight away; otherwise the answer to the message box sends it.
        if (message[7] != 0) {
            m_bPenaltyWait = 1;
            const uint8_t item = CDlgItem::GetInstance()->findPetItem();
            if (item == kNoItem)
                sendDeathPenaltyChoice(false, 0);
            else
                vexel::engine::CMsgBox::MsgBox(g_StringRes.GetString("BATTLE_FAILED_DEADITEM"), "", 2, &sendWithItem, item,
                                &sendWithoutItem, 0, true, 10000);
        }
        // Texts held back during the battle appear only now, after the outcome has been announced.
        for (const std::string& text : m_pendingTexts) game::ShowText(text.c_str(), 0, 0xffffffffu);
        m_pendingTexts.clear();
        DlgBattleResult::getInstance()->onBattleEnd();
    }
    if (finishNow) {
        finishBattle();
    } else {
        // The characters and the scene stay in place during this pause; clear has not run yet.
        setStage(BATTLESTAGE_ENDING);
        m_fCountdown = kEndingPause;
        // A repeated end does not start a second effect while the first is still held.
        if (m_nEndEffect < 0) {
            const int32_t effect =
                g_EffectRes.AddEffect("battleend0", vec3(0.0f, 0.0f, 0.0f), 1.0f, m_pEffectGroup.get(), nullptr);
            m_nEndEffect = effect > 0 ? effect : -1;  // 0: not in the table
        }
        const BattleCharState* user = slot(m_cUser);
        // The victory camera and pose need a living character of one's own, so a winner who died
        // sees neither.
        if (result == kWon && user != nullptr && user->lpChar != nullptr && !user->_bDead) {
            theView().PlayCameraPath(kWinPath, user->lpChar->GetTransform(), vec3(0.0f, 0.0f, 0.0f), true, 500,
                                     false, 0);
            user->lpChar->setAction(kWinAction, true);
        }
    }
    // The script hears of the end last. With finishNow the battle has already been cleared by
    // then.
    vexel::kernel::guardedLuaCall("CBattle:BattleEnd", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "Battle", "BattleEnd", true)) return;
        game::callScriptForResult(L, 0);
    });
}

// Peace is set before clearing, so clear does not set the stage again, and the game is told only
// when the battle no longer holds any of its characters.
bool CBattle::finishBattle() {
    setStage(BATTLESTAGE_PEACE);
    clear();
    if (CGame* game = theView().peekGame()) game->OnBattleEnd();
    return true;
}

// Takes the battle out of the view and returns it to its idle state. The group nodes are only
// detached here; releaseNodes lets go of them. The order matters in the middle: highlights are
// removed through the slots, so that has to come before releaseCombatants empties them.
void CBattle::clear() {
    MyView& view = theView();
    view.PlayCameraPath(nullptr, nullptr, vec3(0.0f, 0.0f, 0.0f), false, 0, false, 0);
    if (view.getSceneGroup() != nullptr && m_pSceneRoot) view.getSceneGroup()->removeChild(m_pSceneRoot.get());
    if (view.getLayer2() != nullptr && m_pCharGroup) view.getLayer2()->removeChild(m_pCharGroup.get());
    if (view.getLayer4() != nullptr && m_pEffectGroup) view.getLayer4()->removeChild(m_pEffectGroup.get());
    // The world's own scene may have stood inside the battle's root.
    if (m_pSceneRoot && m_strSceneFile.empty()) m_pSceneRoot->removeAllChildren();
    hideHint();
    for (uint32_t colour = 0; colour < kLineColours; ++colour) delCommandLine(colour);
    CDlgUserCmd::Hide();
    if (CDlgAudienceCmd::IsShown()) CDlgAudienceCmd::GetInstance()->Show(false, false);
    {
        vexel::engine::DefaultHilightCallback* hilight = vexel::engine::getHilightCallback();
        for (uint8_t at : m_highlighted)
            if (CClientCharBase* c = getChar(at)) c->removeRenderCallback(hilight);
        m_highlighted.clear();
    }
    releaseCombatants();
    if (m_nEndEffect >= 0) {
        g_EffectRes.removeEffect(m_nEndEffect);
        m_nEndEffect = -1;
    }
    m_startCoords.clear();
    m_bStartCoords = false;
    m_pendingTexts.clear();
    // Nothing of this battle's rounds plays in the next one.
    m_listA.clear();
    m_listB.clear();
    m_endRecords.clear();
    // The next battle acknowledges its own sequence numbers only.
    m_nLastSequence = 0;
    m_bPlaybackPending = 0;
    m_delayedHints.clear();
    // No own player, pet or hovered slot; -1 is the mark for none that addCombatant and BattleEnd
    // test.
    m_cUser = m_cPet = m_cHover = -1;
    m_nInputTurn = -1;
    m_nCmdKind = kCmdNone;
    m_wCmdId = m_wCmdExtra = 0;
    m_dwCmdFlags = 0;
    m_bPenaltyWait = 0;
    if (m_nStage != BATTLESTAGE_PEACE) setStage(BATTLESTAGE_PEACE);
    // Another battle may have become the current one meanwhile, and it must not be unset.
    if (current() == this) setCurrent(nullptr);
}

// Empties all slots in three passes. Characters already fading are settled first, then borrowed
// players still in their slots go back to the world, and what is left was made by the battle and
// is dropped. The pointer of a returned player is cleared in the second pass, otherwise the third
// would drop a character the world still uses.
void CBattle::releaseCombatants() {
    restoreWorldChars();
    for (const SavedWorldChar& saved : m_saved) {
        BattleCharState& state = m_slots[saved.slot];
        state.clearBuffs();
        if (state.bStateWindowCreated) state.ShowStateWindow(false, true, true, true);
        state.id = vexel::kernel::rvMPID();
        // The slot may hold a later combatant by now; that one is left for the last pass.
        if (state.lpChar == saved.character) state.lpChar = nullptr;
        restoreWorldChar(saved);
    }
    m_saved.clear();
    for (BattleCharState& state : m_slots) {
        state.clearBuffs();
        state.id = vexel::kernel::rvMPID();
        if (state.lpChar != nullptr) {
            dropChar(state.lpChar);
            state.lpChar = nullptr;
        }
        if (state.bStateWindowCreated) state.ShowStateWindow(false, true, true, true);
    }
}

// Gives up the nodes themselves. In shutdown it follows clear, which needs them to detach them
// from the view.
void CBattle::releaseNodes() {
    releaseSound();
    m_pSceneRoot = nullptr;
    m_pCharGroup = nullptr;
    m_pEffectGroup = nullptr;
    m_strSceneFile.clear();
}

void CBattle::releaseSound() {
    if (!m_pSound) return;
    // The source is stopped and taken from the audio manager while m_pSound still holds it; the
    // reset comes last.
    if (vexel::engine::sndSource* source = m_pSound->source.get()) {
        source->stop();
        source->releaseSource();
        vexel::engine::audManager::getInstance()->removeSndSource(source);
    }
    m_pSound.reset();
}

// Goes further than clear: nodes, configurations, line nodes and talks go too, and the camera and
// line settings return to their starting values.
void CBattle::shutdown() {
    clear();
    releaseNodes();
    m_configs.clear();
    // Reset along with the table, so that the flag does not claim a configuration that has just
    // been emptied.
    m_bConfigLoaded = false;
    for (auto& node : m_lineNodes) node = nullptr;
    m_talks.clear();
    // The default camera becomes -14, -7, -14.
    for (int i = 0; i < 3; ++i) m_nDefaultCamera[i] = i == 1 ? -7 : -14;
    m_fCameraDisMax = 21.0f;
    m_fCameraDisMin = 7.5f;
    m_fLineHeightOverModel = m_fLineHeightScope = 0.0f;
}

// --- where the battle meets the world --------------------------------------------

namespace {

// The consumer table keeps this function and not the object, so the battle is looked up when a
// message arrives.
void* battleOwner() { return &theBattle(); }

// Makes a plain function out of a member function, as the table needs one. The member is a
// template argument, so each message gets its own function without any stored state.
template <int32_t (CBattle::*Operation)(const uint8_t*, uint32_t)>
int32_t consumeBattle(void* owner, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
    // Only the size bits of the length word count. A missing length becomes 0, which
    // OnA2CAddSuccor and OnA2CAudience refuse as too short.
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    return (static_cast<CBattle*>(owner)->*Operation)(message, size);
}

}  // namespace

// To be called while the character still exists, since its id is read here and its pointer is
// compared in the saved list.
void CBattle::worldCharLeft(CClientCharBase* character) {
    if (isInBattle()) removeFighter(character->MPID(), true);
}

// For a battle that is no longer the current one but still holds borrowed characters; the running
// battle is left alone.
void CBattle::releaseWorldChars() {
    if (current() != this && savedWorldCount() != 0) clear();
}

// Ends the battle at once and without a result: the null message skips the outcome and the 1 skips
// the ending pause. If the shared battle is not fighting but another one is current, that one is
// only cleared.
void CBattle::endRunning() {
    if (theBattle().isInBattle())
        theBattle().BattleEnd(nullptr, 0, 1);
    else if (CBattle* running = current())
        running->Clear();
}

namespace {

bool installBattleModel() {
    game::MsgConsumer* slots = game::gameTables().msgConsumers;
    // The index into the table is the number of the message.
    slots[979] = {&battleOwner, consumeBattle<&CBattle::OnA2CAddSuccor>};
    slots[985] = {&battleOwner, consumeBattle<&CBattle::OnA2CAudience>};
    // The command input: the marks of commands that are in.
    slots[416] = {&battleOwner, consumeBattle<&CBattle::OnA2CCommandOver>};
    return true;
}

// Exists for its initialiser, which enters the handlers during static initialisation, before main
// runs.
[[maybe_unused]] const bool g_battleModel = installBattleModel();

}  // namespace
