// Combatants joining and leaving: the combatant records, placement,
// reinforcements and spectators, players quitting, the fade of removed
// characters and the world characters lent to the battle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/app/RenderCallbackWhite.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using vexel::kernel::logError;
using vexel::kernel::rvMPID;
using vexel::math::vec3;

namespace {

// Script event numbers for a world player joining and leaving the battle. Both are posted with the
// two halves of the player's id, the key first and the index second.
constexpr uint32_t kEnterBattlefield = 20;
constexpr uint32_t kLeaveBattlefield = 21;
constexpr int32_t kLieDown = 8;
constexpr uint32_t kPetNameBytes = 21;
// Byte 2 of the reinforcement message is the record count, so the records themselves begin at byte
// 3.
constexpr uint32_t kSuccorHead = 3;
// Two leading bytes and an 8-byte id. OnFightQuit is handed its data without the leading two and
// so asks for 8.
constexpr uint32_t kIdMessageBytes = 10;

// A character's transparency: the alpha of its model's colour.
void setTransparency(CClientCharBase* character, float alpha) {
    // A character without a transform has nothing to fade and is passed over.
    if (vexel::engine::Ntransform* root = character->GetTransform()) root->setNodeAlpha(alpha);
}

void postBattlefieldEvent(uint32_t type, const rvMPID& id) {
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(type, static_cast<int32_t>(id.Key),
                                                                 static_cast<int32_t>(id.Index));
}

// Null when the view has no game; the callers here test for that before using it.
CGame* world() { return theView().peekGame(); }

std::string mobName(uint32_t mobId) {
    const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(mobId).base;
    return game::records::readText(reinterpret_cast<const uint8_t*>(mob.Name), sizeof mob.Name);
}

}  // namespace

// The title comes from the script function BattleMob.getTitleStr. A missing function or a result
// that is no string gives an empty title, so the monster then carries just its table name.
std::string CBattle::getMobTitle(int32_t which) {
    return vexel::kernel::guardedLuaCall("CBattle::getMobTitle", std::string(), [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "BattleMob", "getTitleStr", true)) return std::string();
        lua_pushnumber(L, which);
        game::callScriptForResult(L, 1);
        size_t size = 0;
        // The type is tested first because lua_tolstring would also accept a number and turn it
        // into a string on the stack.
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &size) : nullptr;
        return text != nullptr ? std::string(text, size) : std::string();
    });
}

// Reads one record into its slot, makes or borrows the character and returns the slot, or -1. The
// cursor moves only once the record's length is known: a short record or an unknown kind leaves it
// where it was, while a bad slot number still steps past the record. OnA2CAddSuccor relies on that
// difference to choose between skipping one record and giving up.
int32_t CBattle::addCombatant(const uint8_t*& cursor, const uint8_t* end, bool succour) {
    using vexel::netio::getLE16;
    using vexel::netio::getLE32;
    const size_t left = static_cast<size_t>(end - cursor);
    // The kind in byte 9 is read only after 28 bytes are known to be there. With 40 bytes left a
    // monster or player fits, but a pet, which needs 52, is refused.
    if (left < kRecordBytes || (cursor[9] == BATTLECHAR_PET && left < kPetRecordBytes)) {
        logError("[CBattle::addCombatant] a combatant record does not fit the %zu bytes left.\r\n", left);
        return -1;
    }
    const uint8_t* record = cursor;
    const uint8_t kind = record[9];
    if (kind > BATTLECHAR_PET) {
        // No length is known for other kinds: nothing after it can be read.
        logError("[CBattle::addCombatant] combatant kind %u is unknown.\r\n", kind);
        return -1;
    }
    cursor += kind == BATTLECHAR_PET ? kPetRecordBytes : kRecordBytes;
    const int32_t at = record[0];
    if (at >= kSlots) {
        logError("[CBattle::addCombatant] slot %d is out of range.\r\n", at);
        return -1;
    }
    // A second record for a slot replaces the first combatant entirely.
    if (m_slots[at].occupied() || m_slots[at].lpChar != nullptr) removeCombatant(at);
    BattleCharState& state = m_slots[at];
    // The former character has been moved to the removed list by now, so resetting the slot does
    // not lose it.
    state.reset();
    const rvMPID id = game::records::readMpid(record + 1);
    state.nType = kind;
    state.id = id;
    // Numbers are little-endian: level at 10, HP at 12, MP at 16, and the two maxima at 20 and 24,
    // which ends the common 28 bytes.
    state._nLevel = getLE16(record + 10);
    state._nHPCur = static_cast<int32_t>(getLE32(record + 12));
    state._nMPCur = static_cast<int32_t>(getLE32(record + 16));
    // The old maxima keep the values from the start of the battle; SetMaxHP and SetMaxMP go back
    // to them when given 0.
    state._nHPMax = state._nOldHPMax = static_cast<int32_t>(getLE32(record + 20));
    state._nMPMax = state._nOldMPMax = static_cast<int32_t>(getLE32(record + 24));

    if (kind == BATTLECHAR_MOB) {
        auto* monster = new CClientCharMonster(1);
        state.lpChar = monster;
        monster->setParentGroup(m_pCharGroup.get());
        monster->setMPID(id);
        monster->setLevel(state._nLevel);
        // For a monster the key half of the id is its number in the mob table; the pet branch uses
        // it the same way.
        const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(id.Key).base;
        monster->setName(getMobTitle(at) + mobName(id.Key));
        monster->setMonsterKind(mob.Type);
        monster->loadLook(static_cast<int32_t>(static_cast<uint32_t>(mob.lookId)), true);
    } else if (kind == BATTLECHAR_PLAYER) {
        CGame* game = world();
        // A player the world already knows is borrowed, not copied. The battle must give this
        // character back and never drop it.
        CClientCharBase* player = game != nullptr ? game->FindPlayer(id) : nullptr;
        if (player != nullptr) {
            state.lpChar = player;
            // Position, facing and move mode are noted before placeCombatant moves the character,
            // as restoreWorldChar needs the values from the world.
            m_saved.push_back({static_cast<uint8_t>(at), player, player->getPosition(), player->getFaceDir(),
                               player->getMoveMode()});
            player->setParentGroup(m_pCharGroup.get());
            player->setSceneKind(1);
            player->MountPetRide(false);
            player->setShow(true, true);
            if (succour) game::ShowHintM("BATTLE_ADD_SUCCOR", player->getName().c_str());
            postBattlefieldEvent(kEnterBattlefield, id);
        } else {
            auto* stranger = new CClientCharPlayer(1);
            state.lpChar = stranger;
            stranger->setMPID(id);
            stranger->setSex(1);
            stranger->setParentGroup(m_pCharGroup.get());
            stranger->loadLook(0, true);
            stranger->setLevel(state._nLevel);
        }
        // The own player is recognised by id. Slots above 14 are the defending side, so slot 17
        // sets m_bDefender to 1 and slot 3 sets it to 0; BattleEnd needs this to tell a win from a
        // loss.
        if (game != nullptr && game->GetUser() != nullptr && game->GetUser()->MPID() == id) {
            m_cUser = static_cast<int8_t>(at);
            m_bDefender = at > 14 ? 1 : 0;
            state.bOwn = 1;
            CDlgPortraitUser::GetInstance()->battleValues(false, state._nHPCur, state._nHPMax, state._nMPCur,
                                                          state._nMPMax);
        }
    } else {
        auto* pet = new CClientCharPet(1);
        state.lpChar = pet;
        pet->setParentGroup(m_pCharGroup.get());
        pet->setMPID(id);
        pet->setLevel(state._nLevel);
        // The pet's extra 24 bytes: the owner's slot at 28, quality at 29 and 30, and a name of 21
        // bytes from 31 to 51.
        pet->setQuality(getLE16(record + 29));
        const std::string named = game::records::readText(record + 31, kPetNameBytes);
        pet->setName(named.empty() ? mobName(id.Key) : named);
        pet->loadLook(static_cast<int32_t>(static_cast<uint32_t>(g_MobDB.getMobInfo(id.Key).base.lookId)), true);
        // The pet counts as the own one only if m_cUser is already set, so the own player's record
        // has to be read before its pet's.
        if (m_cUser >= 0 && record[28] == static_cast<uint8_t>(m_cUser)) {
            m_cPet = static_cast<int8_t>(at);
            state.bOwn = 1;
            CDlgPortraitUser::GetInstance()->battleValues(true, state._nHPCur, state._nHPMax, state._nMPCur,
                                                          state._nMPMax);
        }
    }
    return at;
}

// Puts a slot's character on its battle position with its window open. The slot has to be filled
// by addCombatant first; an empty one only gets its playback reset.
void CBattle::placeCombatant(int32_t which) {
    BattleCharState* state = slot(which);
    if (state == nullptr) return;
    if (state->occupied() && state->lpChar != nullptr) {
        CClientCharBase* character = state->lpChar;
        // The owner stands five slots lower; slots 0..4 have none.
        if (state->nType == BATTLECHAR_PET) character->setOwner(getChar(which - kPetOffset));
        character->updateHeadText(true);
        // The world's level grid is taken off for the battle; restoreWorldChar sets it again.
        character->setLevelGrid(nullptr);
        character->setWorldPos(getBattleCharInitPos(which));
        character->stopMove();
        // The two sides face each other along x: slots above 14 look towards +x, the others
        // towards -x.
        character->setFaceDirXZ(which > 14 ? 1.0f : -1.0f, 0.0f);
        state->ShowStateWindow(true, true, true, true);
        // Someone who arrives without HP: a player stays and lies down, while a monster or pet is
        // removed at once.
        if (state->_nHPCur < 1) {
            if (state->nType == BATTLECHAR_PLAYER)
                character->setAction(kLieDown, true);
            else
                removeCombatant(which);
        }
    }
    state->resetPlayback();
}

// Tells the server the last sequence number seen, in three bytes: the request number, low byte
// first, then the sequence.
void CBattle::sendSequenceAck() {
    uint8_t request[3];
    vexel::netio::putLE16(request, kSequenceAck);
    request[2] = m_nLastSequence;
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

int32_t CBattle::OnA2CAddSuccor(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CBattle::OnA2CAddSuccor", length, kSuccorHead)) return -1;
    const uint8_t* cursor = message + kSuccorHead;
    const uint8_t* end = message + length;
    for (uint32_t i = 0; i < message[2]; ++i) {
        // An unmoved cursor after a failure means the record's length is unknown and the rest
        // cannot be read. A moved one means only this record was bad, and the next is tried.
        const uint8_t* before = cursor;
        const int32_t at = addCombatant(cursor, end, true);
        if (at >= 0)
            placeCombatant(at);
        else if (cursor == before)
            break;
    }
    // Acknowledged even when some records were refused; only a message too short for its head
    // returns without an answer.
    sendSequenceAck();
    return 0;
}

int32_t CBattle::OnA2CAudience(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CBattle::OnA2CAudience", length, kIdMessageBytes)) return -1;
    CGame* game = world();
    if (CClientCharBase* watcher = game != nullptr ? game->FindPlayer(game::records::readMpid(message + 2)) : nullptr)
        game::ShowHintM("BATTLE_ADD_AUDIENCE", watcher->getName().c_str());
    sendSequenceAck();
    return 0;
}

void CBattle::OnFightQuit(const uint8_t* data, uint32_t length) {
    if (game::records::refusedShort("CBattle::OnA2CFightQuit", length, kIdMessageBytes - 2)) return;
    // The player stays in the world, so the saved entry is kept and the end of the fade hands the
    // character back.
    removeFighter(game::records::readMpid(data), false);
}

// Empties the slot but does not free the character: it passes to m_removed, where
// updateRemovedChars fades it and then returns or drops it.
void CBattle::removeCombatant(int32_t which) {
    BattleCharState* state = slot(which);
    if (state == nullptr || !state->occupied() || state->lpChar == nullptr) {
        if (state != nullptr && !state->occupied() && state->lpChar != nullptr) {
            // A character left behind without an id still goes.
            m_removed.push_back({static_cast<uint8_t>(which), state->nType, state->lpChar, 0.0f});
            state->lpChar = nullptr;
        }
        return;
    }
    CClientCharBase* character = state->lpChar;
    state->clearBuffs();
    state->ShowStateWindow(false, true, true, true);
    for (uint32_t colour = 0; colour < kLineColours; ++colour)
        if (m_lines[colour].from == which) delCommandLine(colour);
    m_removed.push_back({static_cast<uint8_t>(which), state->nType, character, 0.0f});
    const vec3& at = character->getPosition();
    // A character still close to the origin gets no star effect.
    if (std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]) > kStarDistance)
        g_EffectRes.AddEffect("star", vec3(at[0], at[1] + 1.0f, at[2]), 1.0f, nullptr, nullptr);
    state->id = rvMPID();
    state->lpChar = nullptr;
    // The slot's type outlives the clearing of its id and character, so it can still be tested
    // here.
    if (which == m_cPet && state->nType == BATTLECHAR_PET && getChar(which - kPetOffset) != nullptr) {
        CDlgPet::GetInstance()->battlePetGone();
        m_cPet = -1;
    }
}

// With dropFromWorldList the world is about to let go of the character itself, so every pointer
// the battle holds to it is cleared and there is no fade. Without it the player leaves through
// removeCombatant and is given back later.
void CBattle::removeFighter(const rvMPID& id, bool dropFromWorldList) {
    if (dropFromWorldList) {
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
            if (it->character->MPID() != id) continue;
            postBattlefieldEvent(kLeaveBattlefield, id);
            // The world lets the character go itself: the removed entry
            // must not reach it any more.
            for (RemovedChar& removed : m_removed)
                if (removed.character == it->character) removed.character = nullptr;
            for (BattleCharState& state : m_slots)
                if (state.lpChar == it->character) {
                    state.lpChar = nullptr;
                    state.id = rvMPID();
                }
            // Erasing invalidates the iterator, so the loop has to end here.
            m_saved.erase(it);
            break;
        }
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        // The occupied test keeps an empty id from matching the vacant slots.
        if (m_slots[i].nType != BATTLECHAR_PLAYER || m_slots[i].id != id || !m_slots[i].occupied()) continue;
        removeCombatant(i);
        // The pet stands five slots above its owner and leaves with it.
        if (i + kPetOffset < kSlots) removeCombatant(i + kPetOffset);
    }
}

// The end iterator means the battle made the character itself or no longer has to return it.
std::vector<CBattle::SavedWorldChar>::iterator CBattle::findSaved(const CClientCharBase* character) {
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
        if (it->character == character) return it;
    return m_saved.end();
}

// Undoes what addCombatant and placeCombatant changed on a borrowed character. The saved entry is
// left in the list; the caller erases it so that nobody is restored twice.
void CBattle::restoreWorldChar(const SavedWorldChar& saved) {
    CClientCharBase* character = saved.character;
    // Neither the highlight nor a running hurt flash goes along into the
    // world; nor does the fade.
    character->removeRenderCallback(vexel::engine::getHilightCallback());
    character->removeRenderCallback(RenderCallbackWhite::getInstance());
    setTransparency(character, 1.0f);
    character->setSceneKind(0);
    character->setAction(0, true);
    character->MountPetRide(true);
    CGame* game = world();
    character->setLevelGrid(game != nullptr ? &game->getLevel() : nullptr);
    character->setMoveMode(saved.moveMode);
    character->setWorldPos(saved.position);
    character->stopMove();
    character->setFaceDir(saved.facing);
    character->setParentGroup(game != nullptr ? game->getPlayerGroup() : nullptr);
    postBattlefieldEvent(kLeaveBattlefield, character->MPID());
}

// Advances the fade of each removed character and settles those whose time is over. An entry whose
// character was cleared by removeFighter is simply taken out.
void CBattle::updateRemovedChars(float dt) {
    for (auto it = m_removed.begin(); it != m_removed.end();) {
        it->fade += dt;
        if (it->character == nullptr) {
            it = m_removed.erase(it);
            continue;
        }
        if (it->fade > kFadeSeconds) {
            auto saved = findSaved(it->character);
            if (it->kind == BATTLECHAR_PLAYER && saved != m_saved.end()) {
                restoreWorldChar(*saved);
                m_saved.erase(saved);
            } else {
                dropChar(it->character);
            }
            it = m_removed.erase(it);
            continue;
        }
        // The alpha falls by one per second: 0.25 s into the fade it is 0.75, and it is held at 0
        // after a full second.
        setTransparency(it->character, std::max(0.0f, 1.0f - it->fade));
        // No slot points to this character any more, so it is updated here.
        it->character->update(dt, 1.0f, false);
        ++it;
    }
}

// Settles the removed characters at once, without waiting for their fade. Saved players go back to
// the world and the others are dropped.
void CBattle::restoreWorldChars() {
    for (RemovedChar& removed : m_removed) {
        if (removed.character == nullptr) continue;
        auto saved = findSaved(removed.character);
        if (removed.kind == BATTLECHAR_PLAYER && saved != m_saved.end()) {
            restoreWorldChar(*saved);
            m_saved.erase(saved);
        } else {
            dropChar(removed.character);
        }
    }
    m_removed.clear();
}
