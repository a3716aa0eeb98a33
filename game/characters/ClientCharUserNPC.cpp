// The local player's contact with an NPC (by the NPC's type), taking a
// mount off before an NPC service, and gathering at resource NPCs.
#include <cstring>
#include <string>

#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Wire.h"

using vexel::kernel::logError;
using vexel::kernel::rvMPID;

namespace {

constexpr int32_t kActionContinueGather = 20;
constexpr int32_t kActionStopGather = 21;
// The riding pet's equipment part, and slot 23: part 11 of set 1.
constexpr int32_t kMountPart = 11;
constexpr int32_t kSetOneMountSlot = 23;
constexpr int kBorrowedMountBit = 28;
// Serves two purposes: as a result of nthEmptySlot it means that no slot is empty, as a target of
// unequip it leaves the choice of slot to the inventory.
constexpr uint8_t kFirstFree = 255;
constexpr int32_t kNoShownPet = 127;
// NPC types.
constexpr int32_t kNpcSelectDialog = 2;
constexpr int32_t kNpcBox = 4;
constexpr int32_t kNpcLeaderOnly = 8;
constexpr int32_t kNpcGamble = 16;
constexpr int32_t kNpcItem = 18;
constexpr int32_t kNpcPet = 19;
constexpr int32_t kNpcGuild = 20;
// Types 101 to 107, both ends included, go from clickNPC to beginGather.
constexpr int32_t kNpcGatherFirst = 101;
constexpr int32_t kNpcGatherLast = 107;
constexpr int32_t kNpcType211 = 211;

CGame* currentWorld() {
    MyView* view = peekTheView();
    return view != nullptr ? view->peekGame() : nullptr;
}

// Null for an empty id, without a world, or when the id belongs to something other than an NPC.
// The empty id is an ordinary input, since setContactNPC passes it when a contact is cleared.
CClientCharNPC* findNPC(const rvMPID& id) {
    CGame* world = currentWorld();
    if (world == nullptr || id == rvMPID()) return nullptr;
    CClientCharBase* found = world->FindNPC(id);
    return found != nullptr && found->GetCharType() == CHARTYPE_NPC ? static_cast<CClientCharNPC*>(found) : nullptr;
}

bool allowed(int32_t state, int32_t action) {
    return StateActionTable::getInstance().isAllowed(StateActionTable::kKind, state, action) != 0;
}

// u16 id, then the NPC's object id and up to two bytes.
void sendNpcRequest(uint16_t id, const rvMPID& npc, const uint8_t* extra, uint32_t extraBytes) {
    // Room for the 2-byte id, the 8-byte object id and two extra bytes, so extraBytes must not
    // exceed 2. The length sent is 10 plus the extras.
    uint8_t request[12] = {};
    vexel::netio::putLE16(request, id);
    vexel::netio::putLE32(request + 2, npc.Key);
    vexel::netio::putLE32(request + 6, npc.Index);
    if (extraBytes > 0) std::memcpy(request + 10, extra, extraBytes);
    CClientNetIO_M::GetInstance().Send(request, 10 + extraBytes);
}

// n counts from 1: 1 asks for the first empty slot, 2 for the second.
uint8_t nthEmptySlot(int32_t n) { return CDlgItem::GetInstance()->findNthEmptySlot(n); }

int32_t emptySlots() { return CDlgItem::GetInstance()->countEmptySlots(); }

uint8_t toolSlot(int32_t npcType) { return CDlgItem::GetInstance()->findToolItem(npcType); }

void unequip(int32_t slot, uint8_t target, bool absolute) { CDlgItem::GetInstance()->Unequip(slot, target, absolute); }

}  // namespace

// ---- contact ------------------------------------------------------------------------

void CClientCharUser::setContactNPC(const rvMPID& id, int32_t dbid) {
    CClientCharNPC* next = findNPC(id);
    // Looked up before contactNPC_ is overwritten below, otherwise the old NPC's greeting could
    // not be ended.
    CClientCharNPC* previous = findNPC(contactNPC_);
    // Compares the characters found, so setting the same NPC again does not restart its greeting.
    if (next != previous) {
        if (next != nullptr) {
            next->beginGreeting(this);
            faceToward(next);
        }
        if (previous != nullptr) previous->endGreeting();
    }
    // The id is stored even when no such NPC is found. Greeting and portrait are then left out.
    contactNPC_ = id;
    contactNPCDBID_ = dbid;
    if (next == nullptr) return;
    CDlgNPC::GetInstance()->SetPortrait(static_cast<CClientCharBase*>(next));
}

void CClientCharUser::closeNPCContact() {
    // The contact is cleared below, so a second call sends nothing.
    if (contactNPC_ == rvMPID()) return;
    // Sent first, because the request needs the id that the next line clears.
    sendNpcRequest(kMsgCloseContact, contactNPC_, nullptr, 0);
    setContactNPC(rvMPID(), 0);
    setState(kStateIdle);
}

bool CClientCharUser::enterNPCService(const rvMPID& id) {
    // Accepts just the NPC already in contact. For another id nothing changes.
    if (id != contactNPC_) return false;
    setState(kStateDialogNPC);
    setContactNPC(id, 0);
    return true;
}

bool CClientCharUser::setContact(const rvMPID& id, int32_t state) {
    // An empty id while gathering means the gathering is over. endGather sets idle and clears the
    // contact itself, so the state argument is not used in this case.
    if (id == rvMPID() && isGathering()) {
        endGather(false);
        return true;
    }
    setState(state);
    setContactNPC(id, 0);
    return true;
}

bool CClientCharUser::contactNPC(const rvMPID& id, int32_t state, uint8_t flagA, uint8_t flagB) {
    stopMove();
    // State and contact change before the request leaves, without waiting for a reply.
    setContact(id, state);
    const uint8_t flags[2] = {flagA, flagB};
    // The two flags land at bytes 10 and 11, which makes a message of 12 bytes.
    sendNpcRequest(kMsgContactNPC, id, flags, 2);
    return true;
}

bool CClientCharUser::clickNPC(const rvMPID& id, uint8_t value) {
    CClientCharNPC* npc = findNPC(id);
    if (npc == nullptr) return false;
    const int32_t type = npc->getNPCType();
    switch (type) {
        case kNpcSelectDialog:
            // currentWorld() cannot be null here, because findNPC has just found the NPC through
            // it.
            return currentWorld()->clickNPCSelectDialog(id, true);
        case kNpcLeaderOnly:
        case 212:
        case 213:
            // Members who do not lead are refused. A user without a team passes.
            if (GetTeam() != nullptr && !isTeamLeader()) {
                game::ShowHint("YOU_ARE_NOT_LEADER");
                return false;
            }
            return contactNPC(id, kStateDialogNPC, value, 0);
        // Opens the dialog without setting a contact or sending a request from here.
        case kNpcGamble:
        {
            DlgGamable* shop = DlgGamable::GetInstance();
            shop->Show(true, true);
            shop->BringToTop();
            return true;
        }
        case kNpcItem:
        case kNpcPet:
        case kNpcGuild: {
            // These three types open their dialog with a text chosen on the client and then send
            // the ordinary contact request as well.
            contactType_ = 0;
            setContactNPC(id, npc->GetDBID());
            std::string text;
            if (type == kNpcItem) {
                text = g_StringRes.GetString("ITEM_NPC_SELECTION");
            } else if (type == kNpcPet) {
                // The text depends on the pet count: with 0 pets it is PET_NPC_NOPET, from 1 on
                // the selection.
                const int32_t pets = CDlgPet::GetInstance()->getPetCount();
                text = g_StringRes.GetString(pets > 0 ? "PET_NPC_SELECTION" : "PET_NPC_NOPET");
            } else {
                text = CDlgNPC::GetInstance()->guildOpeningText();
            }
            currentWorld()->LuaNPCDialog(npc->GetDBID(), text);
            return contactNPC(id, kStateDialogNPC, value, 0);
        }
        case kNpcType211: {
            // In a team, canDoAction also wants the leader near this NPC. The request that follows
            // carries the id alone and sets no contact.
            if (!canDoAction(npc)) return false;
            stopMove();
            sendNpcRequest(kMsgNpcType211, id, nullptr, 0);
            return true;
        }
        default:
            if (type >= kNpcGatherFirst && type <= kNpcGatherLast) return beginGather(npc);
            // A box needs the mount off first. Passing false for gathering skips the check for a
            // further empty slot at the end of dismount.
            if (type == kNpcBox && !dismount("OPENBOX_RIDE_UNSHOW", false)) return false;
            stopMove();
            return contactNPC(id, kStateDialogNPC, value, 0);
    }
}

// ---- the mount ------------------------------------------------------------------------

bool CClientCharUser::dismount(const char* hintKey, bool gathering) {
    // Nothing to take off counts as success, so callers can call this without asking about a
    // mount.
    if (!CDlgEquip::IsCreated() || !CDlgEquip::GetInstance()->hasMount()) return true;
    // The mount moves into the inventory, so at least one slot must be empty before anything is
    // changed.
    if (nthEmptySlot(1) == kFirstFree) {
        game::ShowHint("ITEM_FULL_CAN_NOT_UNRIDE");
        return false;
    }
    // Counts the mounts taken off. It decides whether a hint is shown and how much space gathering
    // needs.
    int32_t taken = 0;
    // The plain case: suit 0 is in use or switch bit 28 is off, so there is one mount to take off.
    if (getSuit() == 0 || ((getSwitches() >> kBorrowedMountBit) & 1u) == 0) {
        unequip(kMountPart, kFirstFree, false);
        taken = 1;
    } else if (const tarrow::Item* borrowed = getWornItem(kSetOneMountSlot); borrowed != nullptr) {
        // Set 1 rides set 0's mount.
        const bool holds = CDlgEquip::wears(borrowed->_nID);
        const tarrow::Item* own = getWornItem(kMountPart);
        if (borrowed->_nID == 0 || !holds) {
            unequip(kMountPart, nthEmptySlot(1), true);
            taken = 1;
        } else if (own == nullptr || own->_nID == 0) {
            unequip(kMountPart, kFirstFree, false);
            taken = 1;
        } else {
            // Both sets have a mount of their own here, so two empty slots are needed. This is
            // tested before the first one is moved.
            if (emptySlots() < 2) {
                game::ShowHint("ITEM_FULL_CAN_NOT_UNRIDE_2");
                return false;
            }
            // The first mount goes to the second empty slot, which leaves the first empty slot to
            // the call after it. The two do not aim at the same place.
            unequip(kMountPart, nthEmptySlot(2), true);
            unequip(kMountPart, kFirstFree, false);
            taken = 2;
        }
    }
    if (taken == 0) return true;
    game::ShowHintM(hintKey);
    // Gathering wants more empty slots than mounts were taken off, so that one remains for what is
    // gathered. With taken at 1, one empty slot refuses and two pass.
    if (gathering && emptySlots() <= taken) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    return true;
}

// ---- gathering ---------------------------------------------------------------------

bool CClientCharUser::beginGather(CClientCharNPC* npc) {
    if (npc == nullptr) return false;
    // Covers the state table and, in a team, the leader's distance to the NPC.
    if (!canDoAction(npc)) {
        game::ShowHint("GATHER_ERROR_PLAYERSTATE");
        return false;
    }
    // Comes before the remaining checks, so the walk ends even when the gathering is refused
    // below.
    stopMove();
    const int32_t type = npc->getNPCType();
    uint16_t profession = 0;
    CDlgProfession* professions = CDlgProfession::GetInstance();
    if (!professions->professionOfNpc(type, profession)) {
        game::ShowHint("GATHER_ERROR_N0SKILL");
        return false;
    }
    const int32_t level = professions->getLevelOf(profession);
    // A level equal to the NPC's is enough: level 3 may gather at a level 3 NPC, level 2 may not.
    if (level < npc->Level()) {
        game::ShowHintM("GATHER_ERROR_N0ENOUGH_EXP", npc->Level(),
                              std::string(StringRes::getProfessionName(profession)).c_str());
        return false;
    }
    const uint8_t tool = toolSlot(type);
    if (tool == kNoTool) {
        game::ShowHintM("GATHER_ERROR_NOTOOL",
                              std::string(StringRes::getProfessionName(static_cast<uint16_t>(type))).c_str());
        return false;
    }
    const tarrow::Item* toolItem = CDlgItem::GetInstance()->getItem(tool);
    // A tool worn down to 0 refuses.
    if (toolItem != nullptr && toolItem->_wCountOrEndure == 0) {
        game::ShowHint("GATHER_ERROR_ENDURE");
        return false;
    }
    if (nthEmptySlot(1) == kFirstFree) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    // Placed after the checks above because it changes the equipment: a missing tool or a full
    // inventory should not cost the user the mount.
    if (!dismount("GATHER_RIDE_UNSHOW", true)) return false;
    // A shown pet does not stop the gathering. It is put away and the user gets a hint.
    if (CDlgPet::GetInstance()->getShowIndex() != kNoShownPet) {
        CDlgPet::GetInstance()->cancelShow();
        game::ShowHint("GATHER_PET_UNSHOW");
    }
    // The scripts may refuse; without a check everything passes, a failed
    // call refuses.
    const bool scripts = vexel::kernel::l3Kernel_GetLuaManager()->state() != nullptr;
    const bool passed = !scripts || vexel::kernel::guardedLuaCall("CClientCharUser::beginGather", false, [&](lua_State* L) {
        lua_getglobal(L, "formula_GatherCheck_C");
        // A script without this function passes the check.
        if (lua_type(L, -1) != LUA_TFUNCTION) return true;
        lua_pushnumber(L, type);
        game::pushScriptCharacter(L, npc);
        game::pushScriptCharacter(L, this);
        // The 3 matches the values pushed above: NPC type, NPC, user. A further argument has to
        // raise it too.
        game::callScriptForResult(L, 3);
        // The script must return a real boolean. A number, even 1, is logged and refuses.
        if (lua_type(L, -1) == LUA_TBOOLEAN) return lua_toboolean(L, -1) != 0;
        logError("[CClientCharUser::beginGather]: formula_GatherCheck_C return an invalid value! \r\n");
        return false;
    });
    if (!passed) return false;
    setState(kStateGather);
    setContactNPC(npc->MPID(), 0);
    // The extra byte is the inventory slot of the tool, not its item id.
    sendNpcRequest(kMsgBeginGather, npc->MPID(), &tool, 1);
    // setContactNPC turns the user just when the NPC changes, so a repeat at the same NPC needs
    // this call.
    faceToward(npc);
    return true;
}

void CClientCharUser::continueGather() {
    if (!allowed(getState(), kActionContinueGather)) return;
    if (contactNPC_ == rvMPID()) {
        game::ShowHint("GATHER_ERROR_NOSUCCESSD");
        return;
    }
    const CClientCharNPC* npc = findNPC(contactNPC_);
    if (npc == nullptr) return;
    // Looked up anew for each request, since the tool may have moved or be gone since the last
    // one.
    const uint8_t tool = toolSlot(npc->getNPCType());
    // A box needs no tool. If none is found for it, the value 255 goes out as the slot.
    if (npc->getNPCType() != kNpcBox && tool == kNoTool) {
        stopGather(true);
        return;
    }
    // Three bytes, low byte of the id first: 389 goes out as 0x85, 0x01, then the tool slot. The
    // NPC's id is not part of it.
    const uint8_t request[3] = {static_cast<uint8_t>(kMsgContinueGather & 0xff),
                                static_cast<uint8_t>(kMsgContinueGather >> 8), tool};
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

void CClientCharUser::stopGather(bool showHint) {
    // When the state does not allow a stop, nothing is sent and the gathering is not ended here.
    if (!allowed(getState(), kActionStopGather)) return;
    const uint8_t request[2] = {static_cast<uint8_t>(kMsgStopGather & 0xff), static_cast<uint8_t>(kMsgStopGather >> 8)};
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
    if (showHint) game::ShowHint("GATHER_STOP");
    // Comes after the permission check and the request, because it switches the state to idle.
    endGather(false);
}

void CClientCharUser::endGather(bool retry) {
    // The wait window and the action belong to gathering, so they are left alone when another
    // state ends through here.
    if (getState() == kStateGather) {
        if (DlgWait::IsShow()) DlgWait::Hide();
        setAction(0, true);
    }
    // Must come before the retry, because beginGather asks the table about the current state.
    setState(kStateIdle);
    if (retry) {
        // Uses the contact still stored, which is why clearing it is the last step of this method.
        CClientCharNPC* npc = findNPC(contactNPC_);
        // A box (type 4) is opened once; resources are gathered again.
        if (npc != nullptr && npc->getNPCType() != kNpcBox && beginGather(npc)) return;
    }
    // Reached without a retry or when the new attempt is refused. A successful retry returns
    // earlier and keeps its contact.
    setContactNPC(rvMPID(), 0);
}
