// The world's mouse: the mouse operation and the cursor that shows it, the
// hover over characters, the camera turned by the right button, the click
// dispatch on characters and on the ground, and the three requests toward
// other players (team, trade, PK and duel) with their checks.
#include <algorithm>
#include <cmath>
#include <string>

#include <lua.hpp>

#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/scene/models/RayQuery.h"
#include "engine/gui/widgets/Widget.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemTexts.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using vexel::engine::CDlgPrompt;
using vexel::engine::QePrompt;
using vexel::kernel::logError;
using vexel::kernel::rvMPID;
using vexel::math::vec3;
using game::world::callScript;
using game::world::ScriptCall;

namespace {

// TeamRequest wants the user in exactly this state, while PKRequest uses it as a lower bound: a
// target whose state is below it counts as busy.
constexpr int32_t kStateIdle = 1;
constexpr int32_t kStateStall = 4;
constexpr int32_t kStateFighting = 6;
constexpr int32_t kTeamPlaces = 5;
// Switch bits of a player.
constexpr uint64_t kSwitchDuel = 1, kSwitchTeam = 2, kSwitchTrade = 4;
// Arrival actions of a walk toward a player.
constexpr int32_t kArriveTeam = 1, kArriveTrade = 3;
// The item use's slot for "the item chosen in the item dialog".
constexpr uint8_t kChosenItem = 127;
// Item-use kinds by target.
constexpr int32_t kUseOnUser = 0, kUseOnPlayer = 1, kUseOnNpc = 2, kUseOnPetOwner = 5;
// The action bar's flag for a use without a target.
constexpr uint8_t kUseAtOnce = 64;
// Cursors of the world.
constexpr int32_t kCursorDefault = 1, kCursorBlocked = 2, kCursorCamera = 17;
// The NPC kinds of the gathering professions, and the gate kind.
constexpr int32_t kFirstProfessionKind = 101, kLastProfessionKind = 107, kGateKind = 8;
// The profession line's colours: the user has the profession, or not.
constexpr uint32_t kHasProfession = 0x00ff00ff, kLacksProfession = 0xff0000ff;
// The right-button camera: height per pixel, its limit, turn per pixel.
constexpr float kTiltPerPixel = 0.005f, kTiltLimit = 0.95f, kTurnPerPixel = -0.005f;
// The movement the frame reports is 16-bit: a jump of this much wrapped.
constexpr int32_t kWrapLimit = 30000, kWrap = 65536;
// The highest context LuaControlMouseOperation passes to the scripts. The clicks in
// OnMouseLBClickChar use 0 for another player, 1 for the user, 2 for a pet and 3 for an NPC.
constexpr int32_t kLastContext = 13;
constexpr size_t kPromptText = 256;

// The user counts as a player here, so callers that must leave the user out test for that
// themselves, as requestTrade's caller does with isUser.
bool isPlayerKind(const CClientCharBase* c) {
    return c->GetCharType() == CHARTYPE_PLAYER || c->GetCharType() == CHARTYPE_USER;
}

CClientCharNPC* asNpc(CClientCharBase* c) {
    return c != nullptr && c->GetCharType() == CHARTYPE_NPC ? dynamic_cast<CClientCharNPC*>(c) : nullptr;
}

// The low switch bits of a player: the user's from the equipment dialog's
// copy of its record, another player's from its own field.
uint64_t switchesOf(const CGame& world, const CClientCharBase* player) {
    if (player == world.m_pUser) {
        const tarrow::PlayerData* record = CDlgEquip::ownPlayerData();
        // Without a record the result is 0, which reads as all switches off, so a duel is refused.
        // The cast to unsigned before widening keeps the upper 32 bits zero.
        return record != nullptr ? static_cast<uint32_t>(record->switchWord1) : 0;
    }
    // Guards the static_cast below, which is valid for player characters and the user but not for
    // an NPC or a pet.
    if (!isPlayerKind(player)) return 0;
    return static_cast<const CClientCharPlayer*>(player)->getSwitches();
}

// Null counts as not in battle, so a pet's owner can be passed in without a check.
bool inBattle(const CClientCharBase* c) { return c != nullptr && c->getState() == kStateFighting; }

void hidePrompt() { CDlgPrompt::HidePrompt(); }

void hidePopMenu() {
    if (vexel::engine::CDlgPopMenu::IsCreated()) vexel::engine::CDlgPopMenu::GetInstance()->Show(false);
}

// Accepts null so that OnMouseMove can call it for both the old and the new character when either
// may be missing. Adding and removing must stay paired on the same character, or it would keep the
// highlight after the cursor has left.
void highlight(CClientCharBase* c, bool hovered) {
    if (c == nullptr) return;
    // The character under the cursor is drawn with the shared highlight.
    if (hovered)
        c->addRenderCallback(vexel::engine::getHilightCallback());
    else
        c->removeRenderCallback(vexel::engine::getHilightCallback());
    c->updateHeadText();
}

// A request: message id and the target's object id, and a 32-bit value
// after it (14 bytes) when one is given.
void sendIdRecord(uint16_t id, const rvMPID& target, const int32_t* value) {
    // Little-endian layout: the id in bytes 0 to 1, Key in 2 to 5, Index in 6 to 9 and the
    // optional value in 10 to 13. That makes 2 + 4 + 4 = 10 bytes without the value and 14 with
    // it.
    uint8_t record[14] = {};
    vexel::netio::putLE16(record, id);
    vexel::netio::putLE32(record + 2, target.Key);
    vexel::netio::putLE32(record + 6, target.Index);
    if (value != nullptr) vexel::netio::putLE32(record + 10, static_cast<uint32_t>(*value));
    CClientNetIO_M::GetInstance().Send(record, value != nullptr ? 14 : 10);
}

// The scripts' refusal: CallBack.<name> answered false.
bool scriptRefuses(const char* caller, const char* name, CClientCharBase* target, const int32_t* kind) {
    // A refusal needs an explicit boolean false. A function that returns nil or a number lets the
    // request through, which is why lua_isboolean is tested first: lua_toboolean alone would read
    // nil as false.
    bool refused = false;
    callScript(
        caller, "CallBack", name,
        [&](lua_State* L) {
            game::pushScriptCharacter(L, target);
            // The returned number tells callScript how many arguments were pushed: the character
            // alone, or the character and the PK kind.
            if (kind == nullptr) return 1;
            lua_pushinteger(L, *kind);
            return 2;
        },
        [&](lua_State* L) { refused = lua_isboolean(L, -1) && lua_toboolean(L, -1) == 0; });
    return refused;
}

// The user stops where it is and the map forgets its walk.
void stopUser(CGame& world) {
    if (world.m_pUser) world.m_pUser->stopMove();
    if (CDlgMap::IsCreated()) CDlgMap::GetInstance()->SetClickMoving(false, 0, false);
}

bool professionKind(int32_t kind) { return kind >= kFirstProfessionKind && kind <= kLastProfessionKind; }

// The NPC's name, and for a gathering kind the profession it needs in the
// colour of whether the user has it, at the cursor.
void showNpcPrompt(const CClientCharNPC* npc, int32_t x, int32_t y) {
    QePrompt prompt;
    prompt.addLine(npc->getName().c_str());
    const int32_t kind = npc->getNPCType();
    if (professionKind(kind)) {
        const std::string profession = g_StringRes.GetString(resourceProfessionKey(kind));
        const std::string line =
            itemtexts::formatKey("[CGame::resetMouseOpCursor]", kPromptText, "STRING_NEED_MASUBSKILL", {profession});
        prompt.setColor(userHasResourceProfession(kind) ? kHasProfession : kLacksProfession);
        prompt.addLine(line.c_str());
    }
    // The rectangle has no width or height; it just marks the cursor position.
    prompt._Rect = vexel::engine::GuiRect{x, y, 0, 0};
    CDlgPrompt::GetInstance()->ShowPrompt(prompt, nullptr, nullptr, 0.0f);
}

// Used on both sides of the prompt: showHoverCursor shows one for these NPCs and OnMouseMove
// leaves it standing for them, while for other characters it hides it. If the two used different
// tests, a prompt could vanish on the next small movement.
bool keepsPrompt(const CClientCharBase* c) {
    if (c == nullptr || c->GetCharType() != CHARTYPE_NPC) return false;
    const int32_t kind = static_cast<const CClientCharNPC*>(c)->getNPCType();
    return isResourceNpcKind(kind) || kind == kGateKind;
}

// The scripts' Common.<name>(npc) answered true: the click is theirs.
bool scriptTakesClick(const char* caller, const char* name, CClientCharBase* npc) {
    // Stays false when the script gives no answer, so the click then goes on to the built-in
    // handling.
    bool taken = false;
    callScript(
        caller, "Common", name,
        [&](lua_State* L) {
            game::pushScriptCharacter(L, npc);
            return 1;
        },
        [&](lua_State* L) { taken = game::world::resultIsTrue(L); });
    return taken;
}

void callWithChar(const char* caller, const char* name, CClientCharBase* c) {
    callScript(caller, nullptr, name, [&](lua_State* L) {
        game::pushScriptCharacter(L, c);
        return 1;
    });
}

// The void pointer must have been made from a CClientCharBase pointer, as the character overload
// below does. Casting back from a pointer to a derived class could give a wrong address.
void pushCharacter(lua_State* L, void* target) {
    game::pushScriptCharacter(L, static_cast<CClientCharBase*>(target));
}

}  // namespace

// --- operation and cursor ------------------------------------------------------

void CGame::resetMouseOpUI() {
    hidePrompt();
    hidePopMenu();
    DlgPlayerPopMenu::hideIfShown();
}

// Picks the cursor in three steps: a fixed one for the operations in the switch, then the scripts'
// choice for operations above kMouseOpCount, and for the rest, no operation included, whatever
// lies under the mouse.
void CGame::resetMouseOpCursor() {
    int32_t cursor = 0;
    switch (m_nMouseOperation) {
        case kMouseOpJoinTeam: case kMouseOpGuildInvite: cursor = 5; break;
        case kMouseOpRequestTrade: case kMouseOpTrade: cursor = 3; break;
        case kMouseOpPK: case kMouseOpPKVerbal: cursor = 10; break;
        case kMouseOpGive: cursor = 9; break;
        case kMouseOpUseSkill: cursor = 11; break;
        case kMouseOpFix: case kMouseOpFixUseItem: cursor = 15; break;
        case kMouseOpEnchant: cursor = 16; break;
        case kMouseOpUseItem: cursor = 27; break;
        case kMouseOpDuel: case kMouseOpDuelVerbal: cursor = 28; break;
        case kMouseOpUseItemInBattle: cursor = 29; break;
        default: break;
    }
    if (cursor != 0) {
        g_IconRes.SetCursor(cursor);
        return;
    }
    if (m_nMouseOperation > kMouseOpCount) {
        const int32_t operation = m_nMouseOperation;
        callScript(
            "CGame::resetMouseOpCursor", nullptr, "GetCursorType",
            [&](lua_State* L) {
                lua_pushinteger(L, operation);
                return 1;
            },
            [&](lua_State* L) { cursor = static_cast<int32_t>(game::world::resultNumber(L)); });
        // A result of 0 means the scripts chose no cursor, and the present one stays.
        if (cursor != 0) g_IconRes.SetCursor(cursor);
        return;
    }
    showHoverCursor();
}

void CGame::showHoverCursor() {
    // An NPC under the mouse sets the cursor even while an operation without a cursor of its own
    // is pending; the ground test further down is for no operation at all.
    if (CClientCharNPC* npc = asNpc(m_pMouseOnChar)) {
        callWithChar("CGame::resetMouseOpCursor", "homeNpcPlayEffect", npc);
        setNPCHoverCursor(npc);
        if (keepsPrompt(npc)) showNpcPrompt(npc, m_nMouseX, m_nMouseY);
        return;
    }
    if (m_nMouseOperation != kMouseOpNone) return;
    const PickRay& ray = view_.getPickRay();
    const float origin[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
    // The ray query takes the whole segment as one vector, so the direction is scaled by the
    // length: direction (0, -1, 0) with length 100 becomes (0, -100, 0).
    const float along[3] = {ray.direction[0] * ray.length, ray.direction[1] * ray.length,
                            ray.direction[2] * ray.length};
    float hit[3] = {}, normal[3] = {};
    if (!m_pWorldRoot || vexel::engine::collideRayDir(m_pWorldRoot.get(), origin, along, hit, normal, nullptr, 1) < 1) {
        g_IconRes.SetCursor(kCursorDefault);
        return;
    }
    int32_t column = 0, row = 0;
    // World2Grid has to come first: it fills column and row, and when it fails the && keeps
    // isBlocked from being asked about a cell that was not found. A point off the grid therefore
    // shows the blocked cursor.
    const bool walkable = m_Level.World2Grid(hit[0], hit[2], column, row) && !m_Level.isBlocked(column, row);
    g_IconRes.SetCursor(walkable ? kCursorDefault : kCursorBlocked);
}

// --- movement and buttons ------------------------------------------------------

void CGame::turnCamera(int32_t dx, int32_t dy) {
    // Works on the offset's direction and puts the length back afterwards, so turning and tilting
    // leave the camera's distance as it was; distance is the wheel's business through zoomCamera.
    const float length = std::sqrt(m_vCameraOffset[0] * m_vCameraOffset[0] + m_vCameraOffset[1] * m_vCameraOffset[1] +
                                   m_vCameraOffset[2] * m_vCameraOffset[2]);
    // A zero offset has no direction, and the division below would fail on it.
    if (length <= 0.0f) return;
    float d[3] = {m_vCameraOffset[0] / length, m_vCameraOffset[1] / length, m_vCameraOffset[2] / length};
    // The limit applies before the vector is brought back to unit length. From (0.6, 0.8, 0), dy =
    // -100 gives 0.8 + 0.5 = 1.3, cut to 0.95; the length is then about 1.124, so the height ends
    // near 0.845. Further movement brings it closer to 0.95 without passing it.
    d[1] = std::clamp(d[1] - static_cast<float>(dy) * kTiltPerPixel, -kTiltLimit, kTiltLimit);
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& v : d) v = v / n * length;
    // A turn about the vertical axis: 100 pixels to the right give -0.5 radians. It mixes x and z
    // alone, so the height set above and the length are kept.
    const float angle = static_cast<float>(dx) * kTurnPerPixel;
    const float c = std::cos(angle), s = std::sin(angle);
    m_vCameraOffset[0] = d[0] * c + d[2] * s;
    m_vCameraOffset[1] = d[1];
    m_vCameraOffset[2] = -d[0] * s + d[2] * c;
}

// Keeps m_pMouseOnChar, the character the click handlers act on, in step with the cursor. With
// force set, the highlight and the cursor are redone even if the same character is still under the
// mouse.
void CGame::OnMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons, bool force) {
    m_nMouseX = x;
    m_nMouseY = y;
    // For example, a dx of 65534 is really 65534 - 65536 = -2, and -65535 is really 1. This stands
    // before the battle branch so that a battle gets the corrected movement too.
    if (dx > kWrapLimit) dx -= kWrap;
    if (dx < -kWrapLimit) dx += kWrap;
    if (dy > kWrapLimit) dy -= kWrap;
    if (dy < -kWrapLimit) dy += kWrap;
    if (CBattle* battle = CBattle::current()) {
        battle->OnMouseMove(x, y, dx, dy, buttons);
        return;
    }
    if (m_dwInputFlags & kRightButtonHeld) {
        // Mode 0 lets the hover run on as usual. With another mode the hover stops while the right
        // button is held, and m_pMouseOnChar keeps its last value; mode 2 also turns the camera.
        if (const int32_t mode = userCameraSetting(); mode != 0) {
            g_IconRes.SetCursor(kCursorCamera);
            hidePrompt();
            if (mode == 2) turnCamera(dx, dy);
            return;
        }
    }
    const PickRay& ray = view_.getPickRay();
    CClientCharBase* picked = pickCharacter(ray.origin, ray.direction, ray.length);
    if (picked == nullptr) {
        if (m_nMouseOperation == kMouseOpNone) {
            g_IconRes.SetCursor(kCursorDefault);
            // The counterpart of homeNpcPlayEffect, which showHoverCursor calls when an NPC comes
            // under the mouse.
            callScript("CGame:: OnMouseMove", nullptr, "homeNpcDelEffect", {});
        }
        hidePrompt();
    } else if (!keepsPrompt(picked)) {
        hidePrompt();
    }
    if (picked != m_pMouseOnChar || force) {
        // The old character must lose its highlight before m_pMouseOnChar is overwritten, since no
        // other pointer to it is kept here. On a forced call for the same character, removing
        // first also stops the callback from being added twice.
        highlight(m_pMouseOnChar, false);
        m_pMouseOnChar = picked;
        highlight(picked, true);
        resetMouseOpCursor();
    }
}

void CGame::OnMouseWheel(int32_t, int32_t, int32_t notches, int32_t, bool, bool) { zoomCamera(notches); }

void CGame::OnMouseLButtonUp(int32_t x, int32_t y) {
    // A release counts only if its press was recorded in the flags; otherwise nothing is clicked
    // and just the hold mark below is cleared.
    if (m_dwInputFlags & kLeftButtonHeld) {
        m_dwInputFlags &= ~kLeftButtonHeld;
        // A hold walked already; only a short press is a click.
        if (!m_bLButtonHold) {
            if (CBattle* battle = CBattle::current()) {
                battle->OnMouseLBClick(x, y);
            } else {
                // Outside a battle a left click first closes the pop-up menu and both face
                // windows, whatever it then hits.
                hidePopMenu();
                if (CDlgFace::IsCreated()) CDlgFace::GetInstance()->Show(false);
                if (CDlgChatFace::IsCreated()) CDlgChatFace::GetInstance()->Show(false);
                if (m_pMouseOnChar != nullptr) {
                    OnMouseLBClickChar(m_pMouseOnChar);
                } else {
                    // Walking away ends a talk with an NPC, so the contact is closed before the
                    // walk starts.
                    if (CDlgNPC::IsShow() && m_pUser) m_pUser->closeNPCContact();
                    moveToChar(nullptr, 0, true);
                }
            }
        }
    }
    m_bLButtonHold = 0;
}

void CGame::OnMouseRButtonUp(int32_t x, int32_t y) {
    if (m_dwInputFlags & kRightButtonHeld) {
        // The flag has to be cleared before the OnMouseMove call below, which would otherwise take
        // its camera branch and return before the hover is refreshed.
        m_dwInputFlags &= ~kRightButtonHeld;
        if (!m_bRButtonDrag) {
            if (CBattle* battle = CBattle::current()) {
                battle->OnMouseRBClick(x, y);
            } else {
                OnMouseRBClick(x, y);
                // Zero movement with force set: the click may have changed what the hover should
                // show, so highlight and cursor are rebuilt for the character now under the mouse.
                OnMouseMove(x, y, 0, 0, 0, true);
            }
        } else if (auto* window = view_.getWindow()) {
            window->ReleaseMouse();
        }
        // Replaces the camera cursor that OnMouseMove set while the button was held.
        if (!CBattle::current()) resetMouseOpCursor();
    }
    m_bRButtonDrag = 0;
}

// --- clicks --------------------------------------------------------------------

void CGame::OnMouseRBClick(int32_t x, int32_t y) {
    CClientCharBase* c = m_pMouseOnChar;
    if (c == nullptr) {
        // On empty ground one click closes one thing: the quest dialog if it is showing, otherwise
        // the NPC contact.
        if (CDlgQuest::IsShow()) {
            CDlgQuest::hideIfShown();
        } else if (CDlgNPC::IsShow() && m_pUser) {
            m_pUser->closeNPCContact();
        }
        return;
    }
    switch (c->GetCharType()) {
        case CHARTYPE_USER:
            if (c->isStallKeeper()) CDlgStallBuy::GetInstance()->lookSelfStallGoods();
            return;
        case CHARTYPE_PLAYER:
            // While an operation is pending, a right click on another player opens neither the
            // stall nor the menu.
            if (m_nMouseOperation != kMouseOpNone) return;
            if (c->isStallKeeper()) {
                if (m_pUser) m_pUser->openPlayerStall(c);
            } else {
                DlgPlayerPopMenu::GetInstance()->ShowAt(x, y, c->MPID());
            }
            return;
        case CHARTYPE_NPC: {
            if (m_bLButtonHold) return;
            CClientCharNPC* npc = dynamic_cast<CClientCharNPC*>(c);
            if (npc == nullptr) {
                logError("[CGame::OnMouseLBClickChar]:dynamic_cast<CClientCharNPC*>(pChar) is NULL!\r\n");
                return;
            }
            // The scripts are asked first and can take the click whole; otherwise the NPC is
            // contacted if no operation is pending and the user is able to act.
            if (scriptTakesClick("CGame::OnMouseRBClick", "OnMouseRBClickNPC", npc)) return;
            if (m_nMouseOperation == kMouseOpNone && m_pUser && m_pUser->canDoAction(npc)) NPCContact(npc);
            return;
        }
        default:
            return;
    }
}

// Sorts the click by the kind of character and then by the pending operation. The flag done means
// the operation has served its purpose and is reset at the end; while it stays false the operation
// remains, so the player can click another target.
void CGame::OnMouseLBClickChar(CClientCharBase* c) {
    if (c == nullptr) return;
    // Read once at the start, because a handler may change m_nMouseOperation itself, as PKRequest
    // does when it refuses a team member who is not the leader.
    const int32_t operation = m_nMouseOperation;
    auto walkToCursor = [&] {
        if (CDlgNPC::IsShow() && m_pUser) m_pUser->closeNPCContact();
        moveToChar(nullptr, 0, true);
    };
    auto useItem = [&](int32_t kind, CClientCharBase* target) {
        return CDlgItem::GetInstance()->sendUseItemPacket(uint8_t(kind), target, kChosenItem);
    };
    // The argument is narrowed to a byte, so the -1 passed for a player arrives as 255.
    auto useSkill = [&](CClientCharBase* target, int32_t arg) { return useSkillOnTarget(target, uint8_t(arg)); };
    bool done = false;
    if (isPlayerKind(c)) {
        const bool isUser = c->GetCharType() == CHARTYPE_USER;
        switch (operation) {
            case kMouseOpNone: walkToCursor(); break;
            case kMouseOpJoinTeam: done = TeamRequest(c); break;
            // For the user's own character the && skips the request and done stays false, so the
            // trade operation waits for another player.
            case kMouseOpRequestTrade: done = !isUser && requestTrade(c); break;
            case kMouseOpTrade: case kMouseOpGuildInvite: case kMouseOpGivePet: done = true; break;
            // PKRequest returns true when the request was sent and also when the user starts
            // walking toward the target; in both cases the operation ends here and the walk
            // carries the request on.
            case kMouseOpPK: done = PKRequest(c, kPkFight); break;
            case kMouseOpDuel: done = PKRequest(c, kPkDuel); break;
            case kMouseOpDuelVerbal: done = PKRequest(c, kPkDuelVerbal); break;
            case kMouseOpPKVerbal: done = PKRequest(c, kPkVerbal); break;
            case kMouseOpGive: openGiveDialog(c); break;
            case kMouseOpUseSkill:
                if (inBattle(c))
                    game::ShowHint("SKILL_USE_NOT_BATTLING_TARGET");
                else
                    done = useSkill(c, -1);
                break;
            case kMouseOpUseItem:
                if (!isUser && inBattle(c))
                    game::ShowHint("SKILL_USE_NOT_BATTLING_TARGET");
                else
                    done = isUser ? useItem(kUseOnUser, nullptr) : useItem(kUseOnPlayer, c);
                break;
            case kMouseOpBattleAudience: done = joinFight(c); break;
            case kMouseOpAddFriend: case kMouseOpAddTeacher: case kMouseOpTeachSkill: break;
            default:  // 12, 13, 14, 17, 19 and the scripts' operations
                // Calls with an operation not above kMouseOpCount come back at once without
                // reaching the scripts.
                LuaControlMouseOperation(this, 1, isUser ? 1 : 0, operation, c);
                break;
        }
    } else if (CClientCharNPC* npc = asNpc(c)) {
        // The return skips the reset at the end, so a click taken by the scripts leaves a pending
        // operation as it is.
        if (scriptTakesClick("CGame::OnMouseLBClickChar", "OnMouseLBClickNPC", npc)) return;
        switch (operation) {
            case kMouseOpNone:
                if (m_pUser && m_pUser->canDoAction(npc)) NPCContact(npc);
                break;
            case kMouseOpGivePet: done = true; break;
            case kMouseOpUseItem: done = useItem(kUseOnNpc, npc); break;
            default: LuaControlMouseOperation(this, 1, 3, operation, npc); break;
        }
    } else if (c->GetCharType() == CHARTYPE_PET) {
        // Whether a pet may be used on depends on its owner's battle state. A skill is aimed at
        // the pet itself, an item at the owner.
        CClientCharBase* owner = c->getOwner();
        switch (operation) {
            case kMouseOpNone: moveToChar(nullptr, 0, true); break;
            case kMouseOpUseSkill:
                if (inBattle(owner)) {
                    game::ShowHint("SKILL_USE_NOT_BATTLING_TARGET");
                } else {
                    done = useSkill(c, CDlgPet::GetInstance()->getEntryCount(1));
                }
                break;
            case kMouseOpUseItem:
                if (inBattle(owner))
                    game::ShowHint("SKILL_USE_NOT_BATTLING_TARGET");
                else
                    done = useItem(kUseOnPetOwner, owner);
                break;
            default: LuaControlMouseOperation(this, 1, 2, operation, c); break;
        }
    }
    if (done) SetMouseOperation(kMouseOpNone, true);
}

void LuaControlMouseOperation(CGame* game, int32_t click, int32_t context, int32_t operation, void* target,
                              LuaTargetPush push) {
    (void)game;
    if (operation <= CGame::kMouseOpCount) return;
    if (context > kLastContext) {
        logError("[CGame::LuaControlMouseOperation]: nMouseOperation(%d) error! \r\n", operation);
        return;
    }
    callScript("CGame::LuaControlMouseOperation", nullptr, "LuaMouseOperationEvent", [&](lua_State* L) {
        lua_pushinteger(L, click);
        lua_pushinteger(L, context);
        lua_pushinteger(L, operation);
        // The scripts get four arguments in either case; nil stands in when there is no target.
        if (target != nullptr && push != nullptr)
            push(L, target);
        else
            lua_pushnil(L);
        return 4;
    });
}

void LuaControlMouseOperation(CGame* game, int32_t click, int32_t context, int32_t operation,
                              CClientCharBase* target) {
    LuaControlMouseOperation(game, click, context, operation, target, &pushCharacter);
}

void LuaControlMouseOperation(CGame* game, int32_t click, int32_t context, int32_t operation, int32_t slot) {
    // Passes the address of this call's own parameter, which is gone once the function returns.
    // The push function must read it at once and not keep the pointer.
    LuaControlMouseOperation(game, click, context, operation, &slot,
                             [](lua_State* L, void* target) { lua_pushinteger(L, *static_cast<int32_t*>(target)); });
}

// --- requests ------------------------------------------------------------------

bool CGame::TeamRequest(CClientCharBase* player) {
    // Returns true when the click has done its work, by sending a request or starting a walk, and
    // false when it was refused, so that OnMouseLBClickChar keeps the operation.
    if (m_pUser == nullptr || player == nullptr) return false;
    if (m_pUser->getState() != kStateIdle) {
        game::ShowHint("PLAYER_NOT_IDLE");
        return false;
    }
    if (m_pUser->GetTeam() != nullptr) {
        game::ShowHint("TEAM_ALREADYINTEAM");
        return false;
    }
    if (player == m_pUser) {
        // Outside a team (checked above) this asks the server for the
        // user's own team.
        getTeamOrRequest();
        return true;
    }
    CClientTeam* team = player->GetTeam();
    rvMPID leaderId;
    // Member 0 is taken as the team's leader. A team that yields no such member is treated like no
    // team at all.
    if (team == nullptr || !team->memberAt(0, leaderId)) {
        game::ShowHint("TEAM_TARGET_NOTEAM");
        return false;
    }
    // Four members still leave a place; at five the request stops here.
    if (team->GetMemberCount() >= kTeamPlaces) {
        game::ShowHint("TEAM_FULL");
        return false;
    }
    // The clicked player may be an ordinary member, but from here on the switch, the distance and
    // the request all concern the leader, who must be found among the known players.
    CClientCharBase* leader = FindPlayer(leaderId);
    if (leader == nullptr) {
        game::ShowHint("TEAM_TARGET_NOTEAM");
        return false;
    }
    if (!(switchesOf(*this, leader) & kSwitchTeam)) {
        game::ShowHint("TEAM_SWITCH_OFF");
        return false;
    }
    if (!m_pUser->isGridNear(leader, kRequestCells)) {
        // On arrival arriveAtPlayer calls TeamRequest again with the leader, so the checks run
        // afresh and cover what changed on the way. The scripts are asked below, once the user is
        // near.
        moveToChar(leader, kArriveTeam, true);
        return true;
    }
    if (scriptRefuses("CGame::TeamRequest", "canJoinTeam", leader, nullptr)) return false;
    sendIdRecord(kMsgTeamRequest, leader->MPID(), nullptr);
    const std::string& name = leader->getName();
    game::ShowHintM("TEAM_REQUESTJOINOTHER", name, name);
    game::ShowHintM("TEAM_REQUESTJOINOTHER_SYS", name);
    stopUser(*this);
    return true;
}

bool CGame::requestTrade(CClientCharBase* player) {
    // The order protects the casts and calls: null pointers are ruled out first, then isPlayerKind
    // makes the static_cast valid. These failures share one hint.
    if (m_pUser == nullptr || m_pUser->isTrading() || !m_pUser->canTrade() || player == nullptr ||
        !isPlayerKind(player) || !static_cast<CClientCharPlayer*>(player)->canTrade()) {
        game::ShowHint("TARGET_BUSY_NOW");
        return false;
    }
    if (!m_pUser->isGridNear(player, kRequestCells)) {
        if (m_pUser->canWalk(player)) {
            moveToChar(player, kArriveTrade, false);
            return true;
        }
        game::ShowHint("TRADEPLAYER_OVERDISTANCE");
        return false;
    }
    // Tested only when the user is near, so a distant player with trade switched off is walked to
    // first and refused on arrival.
    if (!(switchesOf(*this, player) & kSwitchTrade)) {
        game::ShowHint("TRADE_SWITCH_IS_OFF");
        return false;
    }
    if (scriptRefuses("CGame::requestTrade", "canTrade", player, nullptr)) return false;
    sendIdRecord(kMsgTradeRequest, player->MPID(), nullptr);
    game::ShowHint("TRADEPLAYER_APPLY_OK");
    stopUser(*this);
    return true;
}

bool CGame::PKRequest(CClientCharBase* player, int32_t kind) {
    if (player == nullptr || m_pUser == nullptr) return false;
    if (m_pUser->GetTeam() != nullptr && !m_pUser->isTeamLeader()) {
        game::ShowHint("PK_NOT_TEAM_CAPTION");
        game::ShowHint("CAN_NOT_PK");
        // Cancels the operation itself, because the false returned below would leave it pending,
        // and no other target would help a member who does not lead the team.
        SetMouseOperation(kMouseOpNone, true);
        return false;
    }
    // A click on oneself is ignored without a hint, and the operation stays.
    if (player == m_pUser) return false;
    if (player->getState() < kStateIdle || player->getState() == kStateFighting) {
        game::ShowHint("TARGET_BUSY_NOW");
        return false;
    }
    if (m_pUser->GetTeam() != nullptr && player->GetTeam() == m_pUser->GetTeam()) {
        game::ShowHint("YOU_ARE_IN_SAME_TEAM");
        return false;
    }
    // Stalls and duel switches matter for the two duel kinds alone; kPkFight and kPkVerbal skip
    // this block. The first reason that fits decides the hint, and the user's own stall comes
    // before anything about the target.
    if (kind == kPkDuel || kind == kPkDuelVerbal) {
        const char* refusal = nullptr;
        if (m_pUser->getState() == kStateStall)
            refusal = "CAN_NOT_PK";
        else if (player->getState() == kStateStall)
            refusal = "TARGET_BUSY_NOW";
        else if (!(switchesOf(*this, m_pUser) & kSwitchDuel))
            refusal = "SWITCH_DUEL_OFF_SELF";
        else if (!(switchesOf(*this, player) & kSwitchDuel))
            refusal = "SWITCH_DUEL_OFF_TARGET";
        if (refusal != nullptr) {
            game::ShowHint(refusal);
            return false;
        }
    }
    // Asked before the distance test, so a request the scripts refuse does not start a walk. After
    // a walk they are asked again, because arriveAtPlayer runs the whole check anew.
    if (scriptRefuses("CGame::PKRequest", "canPk", player, &kind)) return false;
    if (!m_pUser->isGridNear(player, kRequestCells)) {
        // The arrival code reuses the mouse operation's number, and arriveAtPlayer turns it back
        // into the PK kind. The two lists must match, or the request would be lost or changed at
        // the end of the walk.
        int32_t arrival = 0;
        switch (kind) {
            case kPkFight: arrival = kMouseOpPK; break;
            case kPkDuel: arrival = kMouseOpDuel; break;
            case kPkDuelVerbal: arrival = kMouseOpDuelVerbal; break;
            case kPkVerbal: arrival = kMouseOpPKVerbal; break;
            default: return true;
        }
        // No hint is shown here; the operation stays pending for another click.
        if (!m_pUser->canWalk(player)) return false;
        moveToChar(player, arrival, true);
        return true;
    }
    // Passing the kind makes this the 14-byte form of the record, so the message says which sort
    // of fight is asked for.
    sendIdRecord(kMsgPkRequest, player->MPID(), &kind);
    stopUser(*this);
    return true;
}

// --- buttons -------------------------------------------------------------------

void CGame::onTradeButton() {
    // Starts the operation alone; the request itself follows when the user clicks a player and
    // OnMouseLBClickChar calls requestTrade.
    if (m_pUser != nullptr && m_pUser->canTrade()) SetMouseOperation(kMouseOpRequestTrade, true);
}

void CGame::SetTargetUse(uint8_t kind, int16_t id, int16_t arg, uint8_t flags, uint8_t extra) {
    m_cTargetUseKind = kind;
    m_wTargetUseID = id;
    m_wTargetUseArg = arg;
    m_cTargetUseFlags = flags;
    m_cTargetUseExtra = extra;
    // A bit test, so other flags may be set as well: 65 (64 + 1) is used at once, while 63 waits
    // for a target. The five fields are stored before either path.
    if (flags & kUseAtOnce) {
        // The byte is 255, the same argument a skill click on a player passes, and the null target
        // says that there is none.
        useSkillOnTarget(nullptr, uint8_t(-1));
        return;
    }
    SetMouseOperation(kMouseOpUseSkill, false);
}

bool CGame::OnCharHeadTextHover(const vexel::engine::GuiQueuedEvent& event) {
    vexel::engine::Widget* widget = event.sender.get();
    if (widget == nullptr) return false;
    // The event names just the widget, so the players are searched for the one whose stall sign is
    // that same object. Empty entries are skipped, and a widget that belongs to no stall returns
    // false.
    for (const auto& [id, player] : m_mapPlayers) {
        if (player == nullptr || player->getStallSign() != widget) continue;
        QePrompt prompt;
        prompt.addLine(widget->getCaption().c_str());
        prompt._Rect = widget->getScreenRect();
        CDlgPrompt::GetInstance()->ShowPrompt(prompt, widget, nullptr, 0.0f);
        return true;
    }
    return false;
}

// --- arrival -------------------------------------------------------------------

void CGame::arriveAtPlayer(CClientCharBase* player, int32_t action) {
    // The request functions run again in full, so a player who has moved off meanwhile can cause
    // another walk. Their results are dropped, since no click is waiting for them. The arrival
    // codes share one switch with the mouse operations, so a new code must not repeat a number
    // already used here.
    switch (action) {
        case kArriveTeam: TeamRequest(player); break;
        case kArriveTrade: requestTrade(player); break;
        case kMouseOpPK: PKRequest(player, kPkFight); break;
        case kMouseOpDuel: PKRequest(player, kPkDuel); break;
        case kMouseOpDuelVerbal: PKRequest(player, kPkDuelVerbal); break;
        case kMouseOpPKVerbal: PKRequest(player, kPkVerbal); break;
        case kMouseOpBattleAudience: joinFight(player); break;
        default: break;
    }
}
