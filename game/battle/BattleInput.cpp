// The battle's command input: the start of an input round, choosing and
// sending the user's and the pet's commands, the hover over the combatants
// with its highlight and cursor, the left click that picks a target and
// checks it, the camera's orbit and zoom, the marks of commands that are in
// and the script rounds that take no command.
#include <cmath>
#include <cstddef>

#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgUserCmd.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::math::vec3;

namespace {

// The command request as it goes on the wire (262 the user's, 269 the
// pet's); written field by field, little-endian.
#pragma pack(push, 1)
struct BattleCommandRequest {
    uint16_t id;
    int8_t target;
    uint8_t kind;
    uint16_t command;
    uint16_t extra;
};
#pragma pack(pop)
// The request is 2 + 1 + 1 + 2 + 2 bytes. The struct only lends its offsets to sendRequest, which
// fills a plain byte buffer, so these checks keep the layout and the buffer size in step.
static_assert(sizeof(BattleCommandRequest) == CBattle::kCommandBytes);
static_assert(offsetof(BattleCommandRequest, target) == 2 && offsetof(BattleCommandRequest, kind) == 3 &&
              offsetof(BattleCommandRequest, command) == 4 && offsetof(BattleCommandRequest, extra) == 6);

// Both events carry whose round it is: 1 for the user and 2 for the pet, one more than the
// matching m_nInputTurn.
constexpr uint32_t kEventRoundBegin = 35;
constexpr uint32_t kEventRoundEnd = 36;
constexpr float kDefaultSeconds = 30.0f;
constexpr int32_t kEscapeId = 7;
constexpr int32_t kProtectId = 4;
// The kFunc values are matched against the func arrays of item and skill records; a function's
// arguments are the valueX and valueY at the same index.
constexpr uint16_t kFuncRevive = 23;
constexpr uint16_t kFuncDispel = 22;
constexpr uint16_t kFuncSkillInside = 25;
constexpr uint16_t kFuncTame = 30;
constexpr uint16_t kFuncEscape = 25;
constexpr int32_t kEscapeValue = 7;
constexpr int32_t kItemFunctions = 8;
constexpr int32_t kSkillFunctions = 3;
// Tag set on a character when its command is reported in and cleared for all slots by
// onRoundReportInput.
constexpr int32_t kCommandOverTag = 7;
constexpr uint32_t kCommandOverBytes = 3;
// Mouse operations of the scripts start above the game's own.
constexpr int32_t kMouseOpCount = 22;
constexpr int32_t kScriptMouseOps = 23;
constexpr int32_t kMouseOn = 0, kMouseClick = 1;
constexpr int32_t kContextBattleCursor = 13;
constexpr int32_t kContextPlayer = 10, kContextPet = 11, kContextMonster = 12;
constexpr int32_t kPhaseBattle = 2;
constexpr int32_t kRightButton = 4;
// Radians, so a drag of 50 pixels to the right turns the camera by -0.5.
constexpr float kTurnPerPixel = -0.01f;
constexpr float kZoomPerNotch = 0.2f;

void postEvent(uint32_t type, int32_t a) { vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(type, a, 0); }

void refreshSkillPages() {
    if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->refreshPage();
    if (CDlgPetSkill::IsCreated()) CDlgPetSkill::GetInstance()->refreshAll();
}

// The turn is 0 for the user and 1 for the pet; -1 is passed while a target is being picked or
// once a command has gone out.
void barTurn(int32_t turn) { CDlgUserCmd::GetInstance()->SetCmdObject(turn); }

// A dialog of the world's shortcuts hidden when it is shown (never made
// for it).
void hideShortcut(game::WorldShortcut which) {
    if (game::shortcutShown(which)) game::showShortcut(which, false);
}

void hideSkillsAndItems() {
    hideShortcut(game::kShortcutSkills);
    CDlgPetSkill::Hide();
    hideShortcut(game::kShortcutInventory);
}

void hidePromptAndMenu() {
    vexel::engine::CDlgPrompt::HidePrompt();
    if (vexel::engine::CDlgPopMenu::IsCreated()) vexel::engine::CDlgPopMenu::GetInstance()->Show(false);
}

// Without a world the result is 0, which lies below kScriptMouseOps, so the callers then take the
// path without a script operation.
int32_t mouseOperation() {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->getMouseOperation() : 0;
}

// Takes an inventory slot, not an item id. An empty slot and a record with id 0 both give null,
// which checkCommand and the click read as an item without functions to check.
const tarrow::ItemInfoClient* itemInfoAt(int32_t inventorySlot) {
    const tarrow::Item* record = CDlgItem::GetInstance()->getItem(inventorySlot);
    if (record == nullptr || record->_nID == 0u) return nullptr;
    return g_ItemDB->getItemInfo(record->_nID);
}

// A skill's base record; null for a skill the table does not hold.
const SkillInfoClient* skillRecord(uint16_t id, uint8_t level) {
    // The table is asked first because GetSkillBaseInfo returns a reference and so has no way to
    // report a missing record.
    CDlgSkill* skills = CDlgSkill::GetInstance();
    if (!skills->tables().hasSkillRecord(id, level)) return nullptr;
    return &skills->GetSkillBaseInfo(id, level);
}

// The base record of the learned skill at an index of the skill list, its
// id and level given back; null for an empty entry or a skill without one.
const SkillInfoClient* learnedSkillRecord(int32_t index, uint16_t& id, uint8_t& level) {
    const ActionBarInfo* entry = CDlgSkill::GetInstance()->getSkill(index);
    if (entry == nullptr || entry->_wSkillId == 0) return nullptr;
    id = entry->_wSkillId;
    level = entry->_cSkillLvl;
    return skillRecord(id, level);
}

// A target of -1 means no target and travels as the byte 0xFF; a slot number travels unchanged.
// Writing through putLE16 keeps the byte order independent of the machine.
void sendRequest(uint16_t id, int32_t target, int32_t kind, uint16_t command, uint16_t extra) {
    uint8_t bytes[CBattle::kCommandBytes];
    vexel::netio::putLE16(bytes + offsetof(BattleCommandRequest, id), id);
    bytes[offsetof(BattleCommandRequest, target)] = static_cast<uint8_t>(static_cast<int8_t>(target));
    bytes[offsetof(BattleCommandRequest, kind)] = static_cast<uint8_t>(kind);
    vexel::netio::putLE16(bytes + offsetof(BattleCommandRequest, command), command);
    vexel::netio::putLE16(bytes + offsetof(BattleCommandRequest, extra), extra);
    CClientNetIO_M::GetInstance().Send(bytes, sizeof bytes);
}

// Gives the untyped pointer its type back so that luabind can push it as a BattleCharState. The
// click handler passes this function along with the hovered slot.
void pushState(lua_State* L, void* state) { luabind::detail::push_value(L, static_cast<BattleCharState*>(state)); }

}  // namespace

// --- the world's share --------------------------------------------------------------

void CBattle::StartTurn(int32_t first, int32_t second) {
    // Both values are narrowed to bytes, then take the same path as a start announced by the
    // server.
    OnA2CStartFight(static_cast<uint8_t>(first), static_cast<uint8_t>(second));
}

void CBattle::OnMouseMove(int32_t, int32_t, int32_t dx, int32_t, int32_t buttons) { OnMouseMove(dx, buttons); }
void CBattle::OnMouseLBClick(int32_t, int32_t) { OnMouseLBClick(); }
// A right click drops the command being aimed and goes back to the default one.
void CBattle::OnMouseRBClick(int32_t, int32_t) { selectDefaultCommand(); }

// --- the input round -----------------------------------------------------------------

void CBattle::OnA2CStartFight(uint8_t raidedSide, uint8_t seconds) {
    m_bHintsAllowed = 0;
    // A zero duration falls back to 30 seconds, so the countdown does not start at nothing.
    m_fCountdown = seconds != 0 ? static_cast<float>(seconds) : kDefaultSeconds;
    // Side 1 is matched with the non-defender and side 2 with the defender. A value of 0 therefore
    // raids nobody, and a defender who gets 1 still plays the round.
    const bool raided = (raidedSide == 1 && m_bDefender == 0) || (raidedSide == 2 && m_bDefender != 0);
    if (raided) {
        game::ShowHint("BATTLE_RAIDED");
        setStage(BATTLESTAGE_WAITING);
        // A raided side gets no input turn at all: the method returns before the round event is
        // posted and before the command bar is touched.
        m_nInputTurn = -1;
        updateMouseCursor(-1);
        return;
    }
    // The user goes first when able to act, and sendCommand later hands the turn to the pet. When
    // only the pet can act, the round starts directly at turn 1.
    if (canUserAct() || canPetAct()) {
        const bool user = canUserAct();
        m_nInputTurn = user ? 0 : 1;
        // The turn has to be set before this call, because checkCommand passes m_nInputTurn on to
        // the command bar.
        checkCommand(kCmdBasic, 1, 0, kDefaultFlags);
        setStage(BATTLESTAGE_INPUTCOMMAND);
        updateMouseCursor(-1);
        postEvent(kEventRoundBegin, user ? 1 : 2);
    } else {
        setStage(BATTLESTAGE_WAITING);
        m_nInputTurn = -1;
        updateMouseCursor(-1);
    }
    refreshSkillPages();
    if (m_nInputTurn != -1) {
        // Done here as well because checkCommand leaves the bar alone when the default command was
        // already the chosen one.
        barTurn(m_nInputTurn);
        hideSkillsAndItems();
        hidePromptAndMenu();
    }
}

// --- choosing and sending ------------------------------------------------------------

bool CBattle::checkCommand(int32_t kind, int32_t id, int32_t extra, int32_t flags) {
    // In both player-versus-player types an escape is refused in its three forms: basic command 7,
    // an item whose function 25 has valueX 7, and a learned skill whose record id is 7. The id
    // means something different for each kind: a command number, an inventory slot or an index
    // into the skill list. A refusal returns before the current choice is changed.
    if (m_nBattleType == BATTLETYPE_PVP || m_nBattleType == BATTLETYPE_PVPVERBAL) {
        bool escape = kind == kCmdBasic && id == kEscapeId;
        if (kind == kCmdItem) {
            if (const tarrow::ItemInfoClient* info = itemInfoAt(id)) {
                for (int32_t i = 0; i < kItemFunctions; ++i)
                    if (info->func[i] == kFuncEscape && info->valueX[i] == kEscapeValue) escape = true;
            }
        } else if (kind == kCmdSkill) {
            uint16_t skill = 0;
            uint8_t level = 0;
            const SkillInfoClient* record = learnedSkillRecord(id, skill, level);
            if (record != nullptr && record->_wID == kEscapeId) escape = true;
        }
        if (escape) {
            game::ShowHint("PK_CAN_NOT_ESCAPE");
            return false;
        }
    }
    hideSkillsAndItems();
    // The arguments are narrowed to 16 bits as the stored fields are, otherwise a value that does
    // not fit would look new on every call. Flags are not compared: choosing the same command
    // again keeps the old flags and changes neither bar nor cursor.
    if (kind != m_nCmdKind || static_cast<uint16_t>(id) != m_wCmdId || static_cast<uint16_t>(extra) != m_wCmdExtra) {
        // Items, skills and the protect command wait for a click on a combatant, so the bar gets
        // -1 meanwhile; other basic commands leave it with the one whose turn it is.
        const bool picksTarget = kind == kCmdItem || kind == kCmdSkill || (kind == kCmdBasic && id == kProtectId);
        barTurn(picksTarget ? -1 : m_nInputTurn);
        m_nCmdKind = kind;
        m_wCmdId = static_cast<uint16_t>(id);
        m_wCmdExtra = static_cast<uint16_t>(extra);
        m_dwCmdFlags = static_cast<uint32_t>(flags);
        updateMouseCursor(-1);
        // Flag 0x40 marks a command that needs no target and is sent at once with -1. sendCommand
        // then calls back here with kCmdNone and flags 0, which takes neither branch, so the
        // recursion ends there.
        if (m_dwCmdFlags & 0x40u)
            sendCommand(-1);
        else if (m_dwCmdFlags != 0)
            hidePromptAndMenu();
    }
    return true;
}

void CBattle::sendCommand(int32_t target) {
    // Outside the command stage nothing is sent, which also covers answer and vote rounds,
    // although those set the input turn to 0.
    if (m_nStage != BATTLESTAGE_INPUTCOMMAND) return;
    // Copied before the reset to kCmdNone below, so the request and the command dialog get the
    // same values.
    const int32_t kind = m_nCmdKind;
    const uint16_t id = m_wCmdId, extra = m_wCmdExtra;
    if (m_nInputTurn == 0) {
        sendRequest(kUserCommand, target, kind, id, extra);
        CDlgUserCmd::GetInstance()->onUserCommand(kind, id, extra, target);
        // The turn moves on before the skill pages are refreshed and the events posted, so whoever
        // reads it then already finds the pet's. If the pet cannot act, the whole input is over
        // and the turn becomes -1.
        if (canPetAct()) {
            m_nInputTurn = 1;
            refreshSkillPages();
            postEvent(kEventRoundEnd, 1);
            postEvent(kEventRoundBegin, 2);
        } else {
            m_nInputTurn = -1;
        }
    } else if (m_nInputTurn == 1) {
        sendRequest(kPetCommand, target, kind, id, extra);
        CDlgUserCmd::GetInstance()->onPetCommand(kind, id, extra, target);
        postEvent(kEventRoundEnd, 2);
        m_nInputTurn = -1;
    }
    // Clears the choice so that the default command below counts as new. If the user had just sent
    // basic command 1, choosing it again for the pet would otherwise compare equal and be skipped.
    checkCommand(kCmdNone, 0, 0, 0);
    barTurn(-1);
    hideSkillsAndItems();
    hidePromptAndMenu();
    // The turn is -1 once the last command is out; then the stage goes to waiting and the hint
    // disappears. Otherwise the pet starts with the default command in the same stage and under
    // the same countdown.
    if (m_nInputTurn == -1) {
        setStage(BATTLESTAGE_WAITING);
        CBattleHint::Hide();
    } else {
        checkCommand(kCmdBasic, 1, 0, kDefaultFlags);
        barTurn(1);
    }
    updateMouseCursor(-1);
}

void CBattle::selectDefaultCommand() {
    if (m_nStage != BATTLESTAGE_INPUTCOMMAND) return;
    CDlgUserCmd::GetInstance()->setReady();
    checkCommand(kCmdBasic, 1, 0, kDefaultFlags);
}

void CBattle::inputTimedOut() {
    // Sending the user's default may move the turn to 1, in which case the next test sends the
    // pet's default too. If it moves to -1, that test is skipped; if the user had already sent,
    // only the pet's goes out.
    if (m_nInputTurn == 0) {
        checkCommand(kCmdBasic, 1, 0, kDefaultFlags);
        sendCommand(-1);
    }
    if (m_nInputTurn == 1) {
        checkCommand(kCmdBasic, 1, 0, kDefaultFlags);
        sendCommand(-1);
    }
    // Set here as well, because sendCommand changes the stage only when it was in the command
    // stage.
    setStage(BATTLESTAGE_WAITING);
    CBattleHint::Hide();
}

// --- target checks -------------------------------------------------------------------

namespace {

// The side, kind and not-oneself rules of a target: 1 valid, 0 refused
// (with its hint when hints is set), -1 oneself (silently refused).
int32_t targetRule(const CBattle& battle, int32_t slot, uint32_t flags, int32_t turn, bool hints,
                   int32_t& targetKind) {
    // A slot without a state is refused without a hint, even when hints are on.
    const BattleCharState* state = battle.slot(slot);
    if (state == nullptr) return 0;
    auto refuse = [&](const char* key) {
        if (hints) game::ShowHint(key);
        return 0;
    };
    // Flags 0x10 and 0x20 allow allies and enemies, and 0x02, 0x04 and 0x08 allow players, pets
    // and the remaining types. With 0x12 an allied player passes, an allied pet gets TARGET_NO_PET
    // and an enemy player gets TARGET_NO_ENEMY. The side is tested first, so its hint wins when
    // both rules fail.
    if (CBattle::isAlly(battle.getUserIndex(), slot)) {
        if (!(flags & 0x10u)) return refuse("TARGET_NO_ALLY");
    } else if (!(flags & 0x20u)) {
        return refuse("TARGET_NO_ENEMY");
    }
    // targetKind is written only once the type is allowed: 0 for the user's own character, 1 for
    // another player, 5 for a pet and 6 for the rest. The click passes it on to the skill and item
    // condition tests.
    switch (state->nType) {
        case BATTLECHAR_PLAYER:
            if (!(flags & 0x02u)) return refuse("TARGET_NO_PLAYER");
            targetKind = slot == battle.getUserIndex() ? 0 : 1;
            break;
        case BATTLECHAR_PET:
            if (!(flags & 0x04u)) return refuse("TARGET_NO_PET");
            targetKind = 5;
            break;
        default:
            if (!(flags & 0x08u)) return refuse("TARGET_NO_MONSTER");
            targetKind = 6;
            break;
    }
    // Flag 0x80 bars whoever is giving the command from aiming at itself. The pet may still aim at
    // the user and the user at the pet, since the test depends on the turn.
    if ((flags & 0x80u) &&
        ((turn == 0 && slot == battle.getUserIndex()) || (turn == 1 && slot == battle.getPetIndex())))
        return -1;
    return 1;
}

}  // namespace

// --- hover, highlight and cursor -----------------------------------------------------

void CBattle::updateMouseCursor(int32_t which) {
    // A negative slot means the slot is found from the view's pick ray; a caller that passes a
    // slot skips the search.
    if (which < 0) {
        which = -1;
        const PickRay& ray = theView().getPickRay();
        float nearest = 0.0f;
        for (int32_t i = 0; i < kSlots; ++i) {
            const BattleCharState& state = m_slots[i];
            if (!state.occupied() || state.lpChar == nullptr || state.lpChar->getModelNode() == nullptr) continue;
            float distance = 0.0f;
            if (!state.lpChar->hitTest(ray.origin, ray.direction, ray.length, distance)) continue;
            // The first hit is taken whatever its distance, since nearest starts at 0. Hits at
            // distance 9 in slot 2 and 6 in slot 5 give slot 5; at equal distances the lower slot
            // stays.
            if (which < 0 || distance < nearest) {
                which = i;
                nearest = distance;
            }
        }
    }
    const int32_t operation = mouseOperation();
    // Highlights and the script's hover call are handled only when the hovered slot changes. The
    // cursor further down is worked out on every call, because it also depends on the command, the
    // turn and the stage.
    if (which != m_cHover) {
        m_cHover = static_cast<int8_t>(which);
        logInfo("------m_cCurrMouseOn = %d \r\n", which);
        vexel::engine::DefaultHilightCallback* hilight = vexel::engine::getHilightCallback();
        // The set holds slot numbers rather than pointers, so characters are looked up again and
        // one that has left its slot meanwhile is skipped. The old highlights come off before the
        // set is refilled.
        for (uint8_t at : m_highlighted) {
            if (CClientCharBase* c = getChar(at)) {
                c->removeRenderCallback(hilight);
                c->updateHeadText(true);
            }
        }
        m_highlighted.clear();
        if (CClientCharBase* hovered = getChar(which)) {
            LuaControlMouseOperation(theView().peekGame(), kMouseOn, kContextBattleCursor, operation,
                                                  hovered);
            // With a skill chosen, a script turns the hovered slot and the skill's range into the
            // list of slots that would be hit; without a record the range is 0. If the script
            // function is absent or returns no table, nothing is highlighted, not even the hovered
            // slot.
            if (m_nCmdKind == kCmdSkill) {
                uint16_t skill = 0;
                uint8_t level = 0;
                const SkillInfoClient* record = learnedSkillRecord(m_wCmdId, skill, level);
                const uint8_t range = record != nullptr ? record->range : 0;
                vexel::kernel::guardedLuaCall("CBattle::updateMouseCursor", [&](lua_State* L) {
                    if (!game::pushScriptFunction(L, "Battle", "getSkillRangeTarget", false)) return;
                    lua_pushnumber(L, which);
                    lua_pushnumber(L, range);
                    game::callScriptForResult(L, 2);
                    if (lua_type(L, -1) != LUA_TTABLE) return;
                    const int count = static_cast<int>(lua_objlen(L, -1));
                    // Lua counts the list from 1 while the slots in it count from 0. Entries that
                    // are not numbers or lie outside the slots are dropped before the cast to a
                    // byte, which would otherwise wrap -1 to 255.
                    for (int i = 1; i <= count; ++i) {
                        lua_rawgeti(L, -1, i);
                        if (lua_type(L, -1) == LUA_TNUMBER) {
                            const int32_t at = static_cast<int32_t>(lua_tonumber(L, -1));
                            if (at >= 0 && at < kSlots) m_highlighted.insert(static_cast<uint8_t>(at));
                        }
                        // Takes the entry off again so that the table is back at index -1 for the
                        // next round of the loop.
                        lua_pop(L, 1);
                    }
                });
            } else {
                m_highlighted.insert(static_cast<uint8_t>(which));
            }
            for (uint8_t at : m_highlighted) {
                if (CClientCharBase* c = getChar(at)) {
                    c->addRenderCallback(hilight);
                    c->updateHeadText(true);
                }
            }
        }
    }
    // The cursor is settled in steps: a script operation may name one, and the command's cursor is
    // considered only while it is still the default. A scripted result of 0 means no choice and
    // falls through to the command.
    int32_t cursor = kCursorDefault;
    if (operation >= kScriptMouseOps) {
        const int32_t scripted = vexel::kernel::guardedLuaCall("CBattle::updateMouseCursor", 0, [&](lua_State* L) {
            lua_getglobal(L, "GetCursorType");
            if (lua_type(L, -1) != LUA_TFUNCTION) return 0;
            lua_pushnumber(L, operation);
            game::callScriptForResult(L, 1);
            return lua_type(L, -1) == LUA_TNUMBER ? static_cast<int32_t>(lua_tonumber(L, -1)) : 0;
        });
        if (scripted != 0) cursor = scripted;
    }
    if (m_nStage == BATTLESTAGE_INPUTCOMMAND && m_dwCmdFlags != 0 && cursor == kCursorDefault) {
        if (m_nCmdKind == kCmdItem)
            cursor = kCursorWaitItem;
        else if (m_nCmdKind == kCmdSkill || (m_nCmdKind == kCmdBasic && m_wCmdId == kProtectId))
            cursor = kCursorWaitSkill;
        else if (m_nCmdKind == kCmdBasic)
            cursor = kCursorWaitBasic;
        const BattleCharState* hovered = slot(m_cHover);
        if (cursor != kCursorDefault && hovered != nullptr && hovered->occupied()) {
            int32_t targetKind = 0;
            // Runs on mouse moves, so hints stay off. Only a result of 1 gives the valid cursor;
            // aiming at oneself under flag 0x80 gives -1 and counts as refused here. A chosen item
            // over an allowed target goes from kCursorWaitItem to kCursorValidItem.
            if (targetRule(*this, m_cHover, m_dwCmdFlags, m_nInputTurn, false, targetKind) == 1)
                cursor = cursor == kCursorWaitItem ? kCursorValidItem
                         : cursor == kCursorWaitSkill ? kCursorValidSkill
                                                      : kCursorValidBasic;
            else if (operation < kMouseOpCount)
                cursor = kCursorInvalid;
        }
    }
    g_IconRes.SetCursor(cursor);
}

// --- the left click --------------------------------------------------------------------

void CBattle::OnMouseLBClick() {
    const int32_t operation = mouseOperation();
    BattleCharState* hovered = slot(m_cHover);
    // A script operation claims the click in whatever stage the battle is, and no command is sent.
    // The type of the hovered combatant selects the context number that the script receives.
    if (operation >= kScriptMouseOps && hovered != nullptr && hovered->occupied() &&
        hovered->nType <= BATTLECHAR_PET) {
        const int32_t context = hovered->nType == BATTLECHAR_MOB      ? kContextMonster
                                : hovered->nType == BATTLECHAR_PLAYER ? kContextPlayer
                                                                      : kContextPet;
        LuaControlMouseOperation(theView().peekGame(), kMouseClick, context, operation, hovered,
                                              &pushState);
        return;
    }
    // From here on the click aims a command, so it needs the command stage, a hovered slot and a
    // chosen command.
    if (m_nStage != BATTLESTAGE_INPUTCOMMAND || hovered == nullptr || m_nCmdKind == kCmdNone) return;
    uint16_t skill = 0;
    uint8_t level = 0;
    if (m_nCmdKind == kCmdSkill) {
        if (const SkillInfoClient* record = learnedSkillRecord(m_wCmdId, skill, level)) {
            // One failing function stops the click, and the command stays chosen so another target
            // can be tried. For revive and dispel, funcCheck shows the reason itself.
            for (int32_t i = 0; i < kSkillFunctions; ++i)
                if (!funcCheck(record->func[i], record->valueX[i], record->valueY[i])) return;
        }
    } else if (m_nCmdKind == kCmdItem) {
        if (const tarrow::ItemInfoClient* info = itemInfoAt(m_wCmdId)) {
            for (int32_t i = 0; i < kItemFunctions; ++i)
                if (!funcCheck(info->func[i], info->valueX[i], info->valueY[i])) return;
        }
    }
    int32_t targetKind = 0;
    // The same rule as for the cursor, now with hints on. Both 0 and -1 stop the click, but -1
    // does so without a message.
    if (targetRule(*this, m_cHover, m_dwCmdFlags, m_nInputTurn, true, targetKind) != 1) return;
    uint8_t kinds[3] = {};
    int32_t values[3] = {};
    const int32_t conditions = getCondition(kinds, values);
    uint8_t userKind = 0;
    getInputTurn(userKind);
    if (m_nCmdKind == kCmdSkill &&
        !CDlgSkill::GetInstance()->testConditionBySkillID(skill, level, true, kPhaseBattle, userKind,
                                                          static_cast<uint8_t>(targetKind), hovered->lpChar, 0))
        return;
    CDlgItem::UseTarget aimed;
    aimed.character = hovered->lpChar;
    for (int32_t i = 0; i < conditions; ++i) {
        CDlgItem::UseTarget aimed;
        aimed.character = hovered->lpChar;
        if (!CDlgItem::GetInstance()->testCondition(kinds[i], static_cast<uint32_t>(values[i]), true,
                                                    uint8_t(kPhaseBattle), uint8_t(userKind), uint8_t(targetKind),
                                                    &aimed, nullptr)) {
            logError("[CBattle::OnMouseLBClick]: testCondition() return false! \r\n");
            return;
        }
    }
    // Reached only when the function, target and condition checks have passed. The slot goes by
    // value, so it stays the clicked one even though sendCommand updates the hover.
    sendCommand(m_cHover);
}

// Tells whether one function of a skill or item can work on the hovered target. Function numbers
// without a case here pass, so a new one is unrestricted until it gets its own case.
bool CBattle::funcCheck(uint16_t function, int32_t x, int32_t y, int32_t depth) {
    const BattleCharState* target = slot(m_cHover);
    switch (function) {
        case kFuncRevive:
            if (target != nullptr && target->_bDead) return true;
            game::ShowHint("REVIVE_NO_DEAD");
            return false;
        case kFuncDispel:
            // One buff with an id above 0 is enough; entries with id 0 or less count as empty.
            if (target != nullptr)
                for (const BattleCharBuff& buff : target->buffs)
                    if (buff._nBuffID > 0) return true;
            game::ShowHint("DISPEL_NO_BUFF");
            return false;
        case kFuncSkillInside: {
            // A skill may name a skill that names it again: the chain is
            // followed only so far.
            if (depth >= kFuncCheckDepth) {
                logError("[CBattle::funcCheck] skill %d names skills more than %d deep; the check fails.\r\n", x,
                         kFuncCheckDepth);
                return false;
            }
            // Here x is a skill id and y its level. The functions of that skill are checked in
            // turn, one level deeper, and the first failure fails the whole chain. A skill without
            // a record adds no restriction.
            const SkillInfoClient* record = skillRecord(static_cast<uint16_t>(x), static_cast<uint8_t>(y));
            if (record == nullptr) return true;
            for (int32_t i = 0; i < kSkillFunctions; ++i)
                if (!funcCheck(record->func[i], record->valueX[i], record->valueY[i], depth + 1)) return false;
            return true;
        }
        case kFuncTame:
            // The script is asked only about monsters; for other targets this function passes.
            if (target == nullptr || target->nType != BATTLECHAR_MOB) return true;
            return vexel::kernel::guardedLuaCall("CBattle::funcCheck", true, [&](lua_State* L) {
                if (!game::pushScriptFunction(L, "CallBack", "canTameMob", false)) return true;
                lua_pushnumber(L, static_cast<double>(target->id.Key));
                lua_pushnumber(L, x);
                lua_pushnumber(L, y);
                game::callScriptForResult(L, 3);
                // Only an explicit false from the script refuses. A nil, a number or an absent
                // function lets the click go on.
                return !(lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1));
            });
        default:
            return true;
    }
}

int32_t CBattle::getCondition(uint8_t kinds[3], int32_t values[3]) const {
    // Basic commands and skills have no item conditions, so the click handler's loop over them
    // does not run.
    if (m_nCmdKind != kCmdItem) return 0;
    const tarrow::ItemInfoClient* info = itemInfoAt(m_wCmdId);
    if (info == nullptr) {
        logError("[CBattle::getCondition]: Item(inv:%d) not find! \r\n", static_cast<int32_t>(m_wCmdId));
        return 0;
    }
    int32_t count = 0;
    // Stops at the first zero, so conditions have to be packed from the front: 5, 0, 9 gives a
    // count of 1 and the 9 is not read. Entries past the count are left as the caller set them.
    for (int32_t i = 0; i < 3 && info->condition[i] != 0; ++i, ++count) {
        kinds[i] = info->condition[i];
        values[i] = static_cast<int32_t>(static_cast<uint32_t>(info->conditionValue[i]));
    }
    return count;
}

// --- the camera ------------------------------------------------------------------------

void CBattle::OnMouseMove(int32_t dx, int32_t buttons) {
    // While the right button is held the movement turns the camera and the hover stays as it was;
    // otherwise a move only refreshes hover and cursor.
    if (!(buttons & kRightButton)) {
        updateMouseCursor(-1);
        return;
    }
    vec3& o = m_vCameraOffset;
    const float length = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    const float angle = static_cast<float>(dx) * kTurnPerPixel;
    const float c = std::cos(angle), s = std::sin(angle);
    // A rotation about the vertical axis: x and z change while the height o[1] stays the same.
    vec3 turned(o[0] * c + o[2] * s, o[1], -o[0] * s + o[2] * c);
    const float turnedLength = std::sqrt(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2]);
    // The turned offset is scaled back to its old length, so rounding does not creep into the
    // camera distance over a long drag. A zero vector is left alone, since it cannot be divided by
    // its length.
    if (turnedLength > 0.0f)
        for (int i = 0; i < 3; ++i) o[i] = turned[i] / turnedLength * length;
    theView().SetCamera(o, vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
}

void CBattle::zoomCamera(int32_t wheel) {
    vec3& o = m_vCameraOffset;
    const float length = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    // Without a length there is no direction to zoom along. Written as a negation, the test also
    // returns for a NaN length.
    if (!(length > 0.0f)) return;
    // A length of 10 and a wheel value of 5 ask for 11, which is then held between the minimum and
    // maximum distance. Scaling the three parts equally keeps the viewing direction.
    float wanted = length + static_cast<float>(wheel) * kZoomPerNotch;
    wanted = std::max(m_fCameraDisMin, std::min(wanted, m_fCameraDisMax));
    for (int i = 0; i < 3; ++i) o[i] = o[i] / length * wanted;
    theView().SetCamera(o, vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
}

// --- marks, reports and script rounds ------------------------------------------------------

int32_t CBattle::OnA2CCommandOver(const uint8_t* message, uint32_t length) {
    // The length is checked before byte 2, the slot of the combatant whose command is in, is read.
    if (game::records::refusedShort("CBattle::OnA2CCommandOver", length, kCommandOverBytes)) return -1;
    if (CClientCharBase* c = getChar(message[2])) c->setTag(kCommandOverTag, true);
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
    return 0;
}

void CBattle::onRoundReportInput() {
    // Clears the marks set by OnA2CCommandOver, so that the next round starts with none.
    for (BattleCharState& state : m_slots)
        if (state.lpChar != nullptr) state.lpChar->setTag(kCommandOverTag, false);
    // Without a slot of one's own there is no command dialog to close. The dialog hears of the
    // report before it is hidden.
    if (m_cUser >= 0) {
        CDlgUserCmd::GetInstance()->onRoundReport();
        CDlgUserCmd::Hide();
    }
    updateMouseCursor(-1);
}

void CBattle::Round_Answer_Input(int32_t milliseconds) {
    m_nInputTurn = 0;
    // Integer division drops the part of a second: 15900 milliseconds become 15.
    m_fCountdown = static_cast<float>(milliseconds / 1000);
    setStage(BATTLESTAGE_ANSWER);
    updateMouseCursor(-1);
}

void CBattle::Round_Vote_Input(int32_t milliseconds) {
    m_nInputTurn = 0;
    m_fCountdown = static_cast<float>(milliseconds / 1000);
    // Outside the command stage, clicks send no command and the cursor shows no command state
    // while the vote runs.
    setStage(BATTLESTAGE_VOTE);
    updateMouseCursor(-1);
}
