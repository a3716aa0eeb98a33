// Timed work in the world: item use, skill casts, gathering and crafting
// that the server starts and every client in view shows as the
// character's action, with the user's wait bar sending the done request
// when its time is over; the profession values; player stalls opened,
// closed and sold from; the use of an action-bar skill on a target.
#include <string>

#include "engine/gui/widgets/Widget.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/HintFormat.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "game/dialogs/progression/pets/DlgPetRows.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"

using game::records::readInt;
using game::records::readMpid;
using game::records::refusedShort;
using vexel::kernel::rvMPID;

namespace {

// Fixed parts of the records (bytes).
constexpr uint32_t kItemUseBytes = 23;        // id, user, 9 unread, duration at 19
// The last field read sets the minimum: an 8-byte player id at offset 10 ends at 18.
constexpr uint32_t kItemUseEndBytes = 18;     // id, 8 unread, player at 10
// The 4-byte duration at offset 23 ends at 27, so this length covers the caster and the kind too.
constexpr uint32_t kSkillCastBytes = 27;      // id, 3 unread, caster at 5, 9 unread, kind at 22, duration at 23
constexpr uint32_t kSkillCastEndBytes = 14;   // id, caster, slot kind, skill id, level
constexpr uint32_t kSkillEffectBytes = 21;    // id, kind, caster, effect id, two values at 13 and 17
constexpr uint32_t kBeginGatherBytes = 21;    // id, gatherer, resource NPC, kind, duration (16 bits)
constexpr uint32_t kStopGatherBytes = 11;     // id, player, reason
constexpr uint32_t kGatherErrorBytes = 3;     // id, error
constexpr uint32_t kProfessionValueBytes = 8; // id, profession, value
constexpr uint32_t kAddRecipeBytes = 6;       // id, profession, recipe
constexpr uint32_t kEnchantBytes = 10;        // id, player
constexpr uint32_t kCraftBytes = 12;          // id, player, sound number
constexpr uint32_t kProfessionStopBytes = 11; // id, player, result
// The head is 2 + 8 + 1 = 11 bytes; the name's own length has to be added before the name may be
// read.
constexpr uint32_t kStallStartHead = 11;      // id, player, name length; the name follows
constexpr uint32_t kStallCancelBytes = 10;    // id, player
constexpr uint32_t kStallSaleBytes = 24;      // id, seller, buyer, slot, count, value

constexpr int32_t kSkillCastOnCaster = 1;
constexpr int32_t kSkillCastOnPet = 2;
constexpr int32_t kSkillEffectOnPet = 5;
constexpr int32_t kSkillEffectQuest = 100;
constexpr int32_t kGatherErrorNoResource = 5;
constexpr int32_t kEnchantSound = 2;
constexpr uint8_t kSlotKindUser = 127;  // a cast-end slot kind: the user's own skill, not a pet's
constexpr int32_t kScriptEventProfession = 4;
constexpr int32_t kStateStall = 4;

// Use-on-target flags and the target kinds of message 219.
constexpr uint8_t kTargetPlayer = 2;
// These are single bits, so one mask can allow several kinds of target. The kind numbers below are
// a separate numbering that goes into the message: a pet has the flag 4 but the kind 5.
constexpr uint8_t kTargetPet = 4;
constexpr uint8_t kTargetMonster = 8;
constexpr uint8_t kKindNone = 0;
constexpr uint8_t kKindPlayer = 1;
constexpr uint8_t kKindMonster = 2;
constexpr uint8_t kKindPet = 5;
constexpr uint32_t kUseOnTargetBytes = 15;

// The gathering refusals by error code; any other code the last.
constexpr const char* kGatherErrors[] = {
    "GATHER_ERROR_NOSUCCESSD",  "GATHER_ERROR_NPC",       "GATHER_ERROR_NOTOOL",     "GATHER_ERROR_SKILLINDEX",
    "GATHER_ERROR_N0SKILL",     "GATHER_ERROR_NORESOURCE", "GATHER_ERROR_NOPOWER",   "GATHER_ERROR_BLOCK",
    "GATHER_ERROR_DITANCE",     "GATHER_ERROR_PLAYERSTATE", "GATHER_ERROR_TIME",     "GATHER_ERROR_ITEMGRID_FULL",
};

// The character must not be null; callers look it up first. The position is copied at the time of
// the call, so the request does not follow a character that moves on.
void playSoundAt(int32_t id, const CClientCharBase* at) {
    PlaySoundRequest request;
    request.id = id;
    request.hasPosition = true;
    for (int i = 0; i < 3; ++i) request.position[i] = at->getPosition()[i];
    SoundDB::getInstance().playSound(request);
}

// Sends a message that is nothing but its id, low byte first: 0x0123 would go out as 23 01.
void sendBare(uint16_t id) {
    const uint8_t request[2] = {static_cast<uint8_t>(id & 0xff), static_cast<uint8_t>(id >> 8)};
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

bool inBattle() { return CBattle::current() != nullptr; }

}  // namespace

// Returns true when the caller must stop. Longer records pass, so this guards only the fixed part;
// a handler with a variable tail has to check that separately.
bool game::records::refusedShort(const char* where, uint32_t length, uint32_t needed) {
    if (length >= needed) return false;
    vexel::kernel::logError("[%s] a record of %u bytes is shorter than its %u bytes.\r\n", where, length, needed);
    return true;
}

// A name in the record wins. An empty one is replaced by the string table's pattern filled with
// the keeper's name, and if that formatting fails the empty name is returned.
std::string stallName(const uint8_t* text, size_t bytes, const std::string& keeper) {
    std::string name = game::records::readText(text, bytes);
    if (!name.empty()) return name;
    std::string formatted;
    const game::FormatArg args[] = {game::FormatArg(keeper)};
    if (game::formatChecked(g_StringRes.GetString("STRING_STALL_NAME"), args, 256, formatted) ==
        game::FormatResult::Ok)
        return formatted;
    return name;
}

// --- the wait bar ---------------------------------------------------------------

namespace {

// The user's wait bar: mode, extra value, the world's completion step; then
// started with the duration.
void startWaitBar(CGame* world, int32_t mode, int32_t extra, void (CGame::*done)(), int32_t milliseconds) {
    // There is one shared bar, so a new start replaces the mode, extra value and completion step
    // of the previous one. All three are set before Start, so the bar never runs with the step of
    // an earlier action.
    DlgWait* wait = DlgWait::GetInstance();
    wait->m_nKind = mode;
    wait->m_nSoundGroup = extra;
    wait->m_funcOnDone.make(world, done);
    wait->Start(milliseconds);
}

// The bar may not have been made yet, for instance when an action of duration 0 ends without
// having started one.
void closeWaitBar() {
    if (DlgWait::IsCreated()) DlgWait::GetInstance()->Stop();
}

}  // namespace

// These steps only tell the server that the time is over. The user stays in the busy state until
// the matching end record arrives and sets the idle state.
void CGame::sendItemUseDone() { sendBare(kMsgItemUseDone); }
void CGame::sendSkillCastDone() { sendBare(kMsgSkillCastDone); }
void CGame::gatherDone() {
    // The user is checked again because the bar calls this some time after the gathering began.
    if (m_pUser != nullptr) m_pUser->continueGather();
}

// --- item use and skill casts -----------------------------------------------------

int32_t CGame::OnA2CItemUse(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CItemUse", length, kItemUseBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return 0;
    const int32_t duration = readInt(message + 19);
    // A duration of 0 means an instant use: a short action, no bar and no busy state. With 3000
    // the character shows the working action and, for the user, the bar runs 3000 milliseconds
    // before sendItemUseDone.
    player->setAction(duration != 0 ? kActionWorking : kActionShortUse, false);
    if (player == m_pUser && duration != 0) {
        startWaitBar(this, 0, 0, &CGame::sendItemUseDone, duration);
        m_pUser->setState(kStateBusy);
    }
    return 0;
}

int32_t CGame::OnA2CItemUseEnd(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CItemUseEnd", length, kItemUseEndBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 10));
    if (player == nullptr) return 0;
    player->setAction(kActionIdle, true);
    // The action ends for whichever player used the item, but the bar and the busy state belong to
    // the user alone.
    if (player == m_pUser) {
        closeWaitBar();
        m_pUser->setState(kStateIdle);
    }
    return 0;
}

int32_t CGame::OnA2CPlayerSkillCast(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerSkillCast", length, kSkillCastBytes)) return -1;
    CClientCharBase* caster = FindPlayer(readMpid(message + 5));
    if (caster == nullptr) return -1;
    const int32_t duration = readInt(message + 23);
    // The kind decides who shows the cast: 1 the caster, 2 the caster's pet if one is shown. Any
    // other kind changes no action, yet the wait bar below still starts for the user.
    if (message[22] == kSkillCastOnCaster) {
        caster->setAction(duration != 0 ? kActionWorking : kActionShortUse, false);
    } else if (message[22] == kSkillCastOnPet) {
        if (CClientCharBase* pet = caster->getShownPet()) pet->setAction(kActionWorking, false);
    }
    // Independent of the kind, so a pet's cast with a duration also keeps the user busy until
    // OnA2CPlayerSkillCastEnd.
    if (caster == m_pUser && duration != 0) {
        startWaitBar(this, 0, 0, &CGame::sendSkillCastDone, duration);
        m_pUser->setState(kStateBusy);
    }
    return 0;
}

int32_t CGame::OnA2CPlayerSkillCastEnd(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerSkillCastEnd", length, kSkillCastEndBytes)) return -1;
    CClientCharBase* caster = FindPlayer(readMpid(message + 2));
    if (caster == nullptr) return 0;
    caster->setAction(kActionIdle, true);
    // For other players the idle action is all there is to do; what follows concerns the user's
    // bar, state and repeating skill.
    if (caster != m_pUser) return 0;
    closeWaitBar();
    m_pUser->setState(kStateIdle);
    // A skill is not repeated from here while a battle is running. The bar and the state have been
    // reset by then, so that part happens in battle as well.
    if (inBattle()) return 0;
    // The skill id lies at 11 and 12 and the level at 13, after the 2-byte id, the 8-byte caster
    // and the slot kind at 10; together that makes the 14 bytes checked above.
    const uint16_t skill = vexel::netio::getLE16(message + 11);
    const uint8_t level = message[13];
    // A repeating skill is used again as soon as its cast ends. The idle state is set before this,
    // so the new use does not start from the busy state of the old one.
    if (!CDlgSkill::GetInstance()->skillRepeats(skill, level)) return 0;
    // Slot kind 127 repeats the user's own skill; any other value goes the pet skill way.
    ActionBarInfo::UseSkill(message[10] == kSlotKindUser ? ActionBarInfo::kSkill : ActionBarInfo::kPetSkill, skill,
                            level);
    return 0;
}

int32_t CGame::OnA2CPlayerSkillEffect(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerSkillEffect", length, kSkillEffectBytes)) return -1;
    CClientCharBase* caster = FindPlayer(readMpid(message + 3));
    if (caster == nullptr) return -1;
    // Records that arrive during a battle are accepted but have no effect here, and that includes
    // the quest one below.
    if (inBattle()) return 0;
    const uint16_t effect = vexel::netio::getLE16(message + 11);
    // This effect number is not a visual effect: the whole record goes to the quest manager, and
    // the kind and the two values are not read here.
    if (effect == kSkillEffectQuest) {
        CQuestManage::GetInstance()->onA2CDoLua(message, length);
        return 0;
    }
    // Kind 5 plays the effect on the shown pet, any other kind on the caster. With no pet shown
    // the target is null and nothing is played.
    CClientCharBase* target = message[2] == kSkillEffectOnPet ? caster->getShownPet() : caster;
    if (target != nullptr) target->playMagicEffect(effect, readInt(message + 13), readInt(message + 17) != 0);
    return 0;
}

// --- gathering ----------------------------------------------------------------------

int32_t CGame::OnA2CPlayerBeginGather(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerBeginGather", length, kBeginGatherBytes)) return -1;
    CClientCharBase* gatherer = FindPlayer(readMpid(message + 2));
    if (gatherer == nullptr) return 0;
    // One byte drives the sound, the action and the wait bar's extra value.
    const int32_t kind = message[18];
    playSoundAt(SoundDB::getActionSoundId(kind), gatherer);
    // A negative result means there is no action for this kind; the character then keeps the one
    // it has, but still enters the gathering state.
    const int32_t action = ProfessionDB::getAction(uint16_t(kind));
    if (gatherer == m_pUser) {
        // The duration has only 16 bits, so a gathering bar runs at most 65535 milliseconds, about
        // 65.5 seconds. At its end gatherDone calls continueGather.
        startWaitBar(this, DlgWait::kGathering, kind, &CGame::gatherDone, vexel::netio::getLE16(message + 19));
        m_pUser->setState(kStateGathering);
        if (action >= 0) m_pUser->setAction(action, false);
        return 0;
    }
    // Other players are stopped and turned toward the resource here, which the user's branch above
    // does not do. If the resource is not in view, only the turning is left out.
    gatherer->setState(kStateGathering);
    gatherer->stopMove();
    if (CClientCharBase* npc = FindNPC(readMpid(message + 10))) gatherer->faceToward(npc);
    if (action >= 0) gatherer->setAction(action, false);
    return 0;
}

int32_t CGame::OnA2CPlayerStopGather(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerStopGather", length, kStopGatherBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return 0;
    if (player == m_pUser) {
        // The gathering is ended only if the user is still in that state, but the equipment and
        // pet views are refreshed either way. Any reason other than 0 is passed on as true.
        if (m_pUser->getState() == kStateGathering) m_pUser->endGather(message[10] != 0);
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshAll(false);
        game::pets::refreshAroundBattle();
        return 0;
    }
    // A player who has meanwhile gone on to something else keeps the newer state and action.
    if (player->getState() == kStateGathering) {
        player->setState(kStateIdle);
        player->setAction(kActionIdle, true);
    }
    return 0;
}

int32_t CGame::OnA2CPlayerApplyErrorGather(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerApplyErrorGather", length, kGatherErrorBytes)) return -1;
    const uint8_t error = message[2];
    // The table has 12 entries, so codes 1 to 11 select their own: 5 gives
    // GATHER_ERROR_NORESOURCE. Code 0 and anything from 12 up fall back to entry 0, which also
    // keeps the lookup inside the table.
    const bool known = error < std::size(kGatherErrors) && error != 0;
    // The exhausted resource goes while the user still gathers at it.
    if (error == kGatherErrorNoResource && m_pUser != nullptr && m_pUser->getState() == kStateGathering)
        removeNPC(m_pUser->getContactNPC());
    game::ShowHint(kGatherErrors[known ? error : 0]);
    // Comes after the removal above, which needs the gathering state and the contact NPC as they
    // were during the work.
    if (m_pUser != nullptr) m_pUser->endGather(false);
    return 0;
}

int32_t CGame::OnA2CPlayerFaildGain(vexel::netio::NetInfo*, const uint8_t*, uint32_t) {
    game::ShowHint("STRING_GAIN_FAIL");
    return 0;
}

// --- profession values ---------------------------------------------------------------

namespace {

// Shared by three records of the same layout. The number which tells the dialog what the value is:
// 0 for experience, 1 for its limit, 2 for the subtype.
int32_t professionValue(CGame& world, const char* where, int32_t which, const uint8_t* message, uint32_t length) {
    if (refusedShort(where, length, kProfessionValueBytes)) return -1;
    const uint16_t profession = vexel::netio::getLE16(message + 2);
    const int32_t value = readInt(message + 4);
    CDlgProfession::GetInstance()->setValue(which, profession, value);
    // Scripts are told about experience only; a new limit or subtype raises no event.
    if (which == 0)
        vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventProfession, profession, value);
    // Gathering and teacher marks depend on the professions.
    world.RefreshNPCMapDots(nullptr);
    return 0;
}

}  // namespace

int32_t CGame::OnA2CPlayerProfessionExp(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return professionValue(*this, "CGame::OnA2CPlayerProfessionExp", 0, message, length);
}
int32_t CGame::OnA2CPlayerProfessionExpLimit(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return professionValue(*this, "CGame::OnA2CPlayerProfessionExpLimit", 1, message, length);
}
int32_t CGame::OnA2CPlayerProfessionSubtype(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return professionValue(*this, "CGame::OnA2CPlayerProfessionSubtype", 2, message, length);
}

int32_t CGame::OnA2CPlayerProfessionAddRecipe(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CPlayerProfessionAddRecipe", length, kAddRecipeBytes)) return -1;
    CDlgProfession::GetInstance()->learnRecipe(vexel::netio::getLE16(message + 2), vexel::netio::getLE16(message + 4));
    // The map dots depend on the professions, so a new recipe refreshes them just as a changed
    // value does.
    RefreshNPCMapDots(nullptr);
    return 0;
}

// --- crafting -------------------------------------------------------------------------

namespace {

// Selects the minimum record length, where the sound comes from and which dialog handles the
// user's own start.
enum class Craft { Enchant, Make, Disenchant };

int32_t craftStart(CGame& world, Craft craft, const char* where, const uint8_t* message, uint32_t length) {
    // Enchanting reads only the player and needs 10 bytes. The other two also read a 16-bit sound
    // number at offset 10 and so need 12.
    if (refusedShort(where, length, craft == Craft::Enchant ? kEnchantBytes : kCraftBytes)) return -1;
    CClientCharBase* player = world.FindPlayer(readMpid(message + 2));
    if (player == nullptr) return 0;
    // Played before the split between user and others, so everyone's crafting is heard, even that
    // of a player already marked busy.
    playSoundAt(craft == Craft::Enchant ? kEnchantSound : SoundDB::getActionSoundId(vexel::netio::getLE16(message + 10)),
                player);
    CClientCharUser* user = world.GetUser();
    if (player != user) {
        // A busy player is left alone, so a repeated record does not set the working action again.
        if (player->getState() == CGame::kStateBusy) return 0;
        player->setState(CGame::kStateBusy);
        player->setAction(CGame::kActionWorking, false);
        return 0;
    }
    // Only the user gets here, and each craft's own dialog takes over the waiting. The state and
    // action afterwards are the same for all three.
    switch (craft) {
        case Craft::Enchant:
            CDlgItem::GetInstance()->beginEnchantWait();
            break;
        case Craft::Make:
            CDlgManufacture::GetInstance()->onMakeStart(message, length);
            break;
        case Craft::Disenchant:
            CDlgDisenchant::GetInstance()->startWait();
            break;
    }
    user->setState(CGame::kStateBusy);
    user->setAction(CGame::kActionWorking, false);
    return 0;
}

}  // namespace

int32_t CGame::OnA2CEnchantStart(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return craftStart(*this, Craft::Enchant, "CGame::OnA2CEnchantStart", message, length);
}
int32_t CGame::OnA2CMakeStart(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return craftStart(*this, Craft::Make, "CGame::OnA2CMakeStart", message, length);
}
int32_t CGame::OnA2CDisenchantStart(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return craftStart(*this, Craft::Disenchant, "CGame::OnA2CDisenchantStart", message, length);
}

int32_t CGame::OnA2CProfessionStop(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CProfessionStop", length, kProfessionStopBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return 0;
    if (player != m_pUser) {
        // Another player who is not gathering is left unchanged by this record.
        if (player->isGathering()) {
            player->setState(kStateIdle);
            player->setAction(kActionIdle, true);
        }
        return 0;
    }
    DlgWait* wait = DlgWait::GetInstance();
    // The result reaches the bar before Stop is called on it; reversing the two would report to a
    // bar already stopped.
    wait->OnResult(message[10]);
    m_pUser->setState(kStateIdle);
    m_pUser->setAction(kActionIdle, true);
    wait->Stop();
    // A default id releases the NPC the user was working at, so it is no longer held as the
    // contact.
    m_pUser->setContactNPC(rvMPID(), 0);
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshAll(false);
    return 0;
}

// --- stalls -----------------------------------------------------------------------------

int32_t CGame::OnA2CStallStart(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CStallStart", length, kStallStartHead)) return -1;
    // Readable only after the head check. A value of 20 then demands a record of 11 + 20 = 31
    // bytes, and the second check must pass before the name is touched.
    const uint32_t nameBytes = message[10];
    // The name lies within the record.
    if (refusedShort("CGame::OnA2CStallStart", length, kStallStartHead + nameBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return -1;
    // The keeper's name is passed along so that a stall sent without a name still gets one.
    player->setStall(stallName(message + kStallStartHead, nameBytes, player->getName()).c_str());
    if (player == m_pUser) CDlgStall::GetInstance()->onStallStarted();
    return 0;
}

int32_t CGame::OnA2CStallCancel(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CStallCancel", length, kStallCancelBytes)) return -1;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return -1;
    // A null name takes the stall down, the counterpart of the text given in OnA2CStallStart.
    player->setStall(nullptr);
    if (player == m_pUser) CDlgStall::GetInstance()->onStallCancelled();
    // Runs for every keeper found, so a buying window open on that stall does not stay up after it
    // closes.
    CDlgStallBuy::hideForVendor(player->MPID());
    return 0;
}

int32_t CGame::OnA2CStallStartError(vexel::netio::NetInfo*, const uint8_t*, uint32_t) {
    game::ShowHint("STRING_STALL_GOOD_ERROR");
    return 0;
}

int32_t CGame::OnA2CStallSaleOut(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refusedShort("CGame::OnA2CStallSaleOut", length, kStallSaleBytes)) return -1;
    if (m_pUser == nullptr) return -1;
    const rvMPID seller = readMpid(message + 2);
    const rvMPID buyer = readMpid(message + 10);
    const uint8_t slot = message[18];
    const uint8_t count = message[19];
    // One record serves both sides of a sale. If the user is the seller the own stall is updated;
    // if the buyer, the goods leave the buying window. A sale between two others gives -1.
    if (seller == m_pUser->MPID()) {
        CDlgStall::GetInstance()->onSaleOut(slot, count, buyer, uint32_t(readInt(message + 20)));
        return 0;
    }
    if (buyer == m_pUser->MPID()) {
        // With the window never made there is no list to correct, and the record still counts as
        // handled.
        if (CDlgStallBuy::IsCreated()) CDlgStallBuy::GetInstance()->removeGood(seller, slot, count, true);
        return 0;
    }
    return -1;
}

// Finds the stall by comparing widget pointers, so the very sign widget of a player has to be
// passed. The result tells whether the sign belonged to a stall.
bool CGame::openStallOf(const vexel::engine::Widget* sign) {
    if (sign == nullptr) return false;
    // The user's own sign is tested first, because it opens the view of the own goods and not a
    // purchase.
    if (m_pUser != nullptr && m_pUser->getStallSign() == sign) {
        CDlgStallBuy::GetInstance()->lookSelfStallGoods();
        return true;
    }
    for (auto& [id, player] : m_mapPlayers) {
        if (player == m_pUser || player->getStallSign() != sign) continue;
        // Without a user nothing opens, but the sign has been recognised, so the answer is still
        // true.
        if (m_pUser != nullptr) m_pUser->openPlayerStall(player);
        return true;
    }
    return false;
}

// --- an action-bar skill used on a target -----------------------------------------------

bool CGame::useSkillOnTarget(CClientCharBase* target, uint8_t value) {
    // Stays none when there is no target or the target is the user. The flag test is skipped in
    // that case, and usableOn decides alone.
    uint8_t kind = kKindNone;
    if (target != nullptr && target != m_pUser) {
        // Monster is the starting assumption: any character that is neither player nor pet is
        // treated as one.
        uint8_t needed = kTargetMonster;
        const char* refusal = "TARGET_NO_MONSTER";
        kind = kKindMonster;
        if (target->GetCharType() == CHARTYPE_PLAYER) {
            needed = kTargetPlayer;
            refusal = "TARGET_NO_PLAYER";
            kind = kKindPlayer;
        } else if (target->GetCharType() == CHARTYPE_PET) {
            needed = kTargetPet;
            refusal = "TARGET_NO_PET";
            kind = kKindPet;
        }
        // At least the bit for this kind must be set. With flags of 6 (2 + 4) players and pets
        // pass, while a monster gives 6 & 8 = 0, so the hint is shown and nothing is sent.
        if ((m_cTargetUseFlags & needed) == 0) {
            game::ShowHint(refusal);
            return false;
        }
    }
    // The skill dialog has the last word, also for a use without a target; a refusal ends here
    // before any message is built.
    if (!CDlgSkill::GetInstance()->usableOn(m_wTargetUseID, m_wTargetUseArg, kind, target)) return false;
    // The layout is id (2), skill id, argument and kind (1 each), target key and index (4 each),
    // value and extra (1 each), 15 bytes in all. Starting from zeros leaves bytes 5 to 12 empty
    // when there is no target.
    uint8_t request[kUseOnTargetBytes] = {};
    vexel::netio::putLE16(request, kMsgUseOnTarget);
    request[2] = static_cast<uint8_t>(m_wTargetUseID);
    request[3] = static_cast<uint8_t>(m_wTargetUseArg);
    request[4] = kind;
    // A kind other than none is set only where the target is not null, so this test also protects
    // the pointer.
    if (kind != kKindNone) {
        vexel::netio::putLE32(request + 5, target->MPID().Key);
        vexel::netio::putLE32(request + 9, target->MPID().Index);
    }
    request[13] = value;
    request[14] = m_cTargetUseExtra;
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
    return true;
}
