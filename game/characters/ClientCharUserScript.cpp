// The local player as the scripts see it: the extension tables the scripts
// install and the client reads back, the calls into ClientPlayer_PlayerExtData,
// the property and team checks, inventory lookups, and the text-message
// settings with the requests that change them on the server. Also what the
// world asks of the local player through the game's run-time tables.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::kernel::rvMPID;

namespace {

// These index ext_. The setters below fill one slot each, and getDataExtValue and
// getDataExtValue4GUI read the first two back.
constexpr int32_t kExt = 0, kExt4GUI = 1, kExtInLua = 2, kExtInLua4GUI = 3;
constexpr uint32_t kScriptEventExtData = 9;
// The action number canContactNpcNow looks up in the state and action table.
constexpr int32_t kActionNpc = 3;
constexpr int32_t kSlotsPerPage = 30;
// The team checks walk at most this many places. Place 0 is the leader's, which is why the
// comparisons against the leader start at 1.
constexpr int32_t kTeamPlaces = 5;
// The fame value's place in the player record.
constexpr size_t kFameOffset = 132;
// SMS requests.
constexpr uint16_t kMsgSmsArea = 763, kMsgSmsPhone = 764, kMsgSmsIntro = 765, kMsgSmsOpen = 766;
constexpr uint16_t kMsgSmsBlacklistAdd = 768, kMsgSmsBlacklistDel = 769, kMsgSmsAllowAll = 770;
constexpr uint16_t kMsgSmsPeriodOpen = 771, kMsgSmsPeriodStart = 772, kMsgSmsPeriodEnd = 773;
constexpr uint16_t kMsgSmsTemplate = 775;

// Null while there is no view or the view has no game, so callers test the result before use.
CGame* currentWorld() {
    MyView* view = peekTheView();
    return view != nullptr ? view->peekGame() : nullptr;
}

// The lookup returns the base class, so the character type is tested before the cast. Both the
// ordinary player type and the user type pass, which lets the local player be found as a member of
// the team too. A zero id is turned away before the world is asked.
const CClientCharPlayer* findPlayer(const rvMPID& id) {
    CGame* world = currentWorld();
    if (world == nullptr || id == rvMPID()) return nullptr;
    const CClientCharBase* found = world->FindPlayer(id);
    if (found == nullptr || (found->GetCharType() != CHARTYPE_PLAYER && found->GetCharType() != CHARTYPE_USER))
        return nullptr;
    return static_cast<const CClientCharPlayer*>(found);
}

// The object id of a team place; false for an empty one.
bool teamPlace(const CClientTeam* team, int32_t index, rvMPID& out) {
    return team != nullptr && team->memberAt(index, out);
}

// Having no team counts as 0 members.
int32_t teamCount(const CClientTeam* team) { return team != nullptr ? team->GetMemberCount() : 0; }

bool friendFavor(int32_t dbid, uint16_t& towardOther, uint16_t& towardSelf) {
    return CDlgSoce_Friend::favorOf(dbid, towardOther, towardSelf);
}

const tarrow::PlayerData* playerData() { return CDlgEquip::ownPlayerData(); }

// Both ends are inclusive, and a max of 0 means no upper limit. With min 100, a value of 500
// passes for max 0 and fails for max 400. The min has no such exception.
bool inRange(int32_t value, int32_t min, int32_t max) { return value >= min && (max == 0 || value <= max); }

// The value is pushed to read its type and popped again, so the stack ends as it began. An object
// without an interpreter counts as nil, which makes it safe to ask about a default-made object.
int32_t scriptType(const luabind::object& value) {
    lua_State* L = value.interpreter();
    if (L == nullptr) return LUA_TNIL;
    value.push(L);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

// u16 id, u16 payload length, payload.
void sendSms(uint16_t id, const uint8_t* payload, uint32_t length) {
    // The payload must fit in the 160 bytes behind the 4-byte header, because the copy goes by
    // length alone.
    uint8_t request[4 + 160] = {};
    vexel::netio::putLE16(request, id);
    vexel::netio::putLE16(request + 2, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(request + 4, payload, length);
    // Just the header and the used payload go out: a 4-byte area payload makes an 8-byte request.
    CClientNetIO_M::GetInstance().Send(request, 4 + length);
}

// n = min(limit, length + 1) bytes of the text, the last one 0.
uint32_t putText(uint8_t* out, const char* text, uint32_t limit) {
    // With a limit of 21, "abc" gives length 3 and n 4, three letters and the zero. A text of 21
    // bytes or more gives n 21, so 20 bytes are kept and the last one is the zero. A null text
    // yields a single zero byte. The limit must be at least 1, since out[n - 1] is written in each
    // case.
    const size_t length = text != nullptr ? strnlen(text, limit) : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(limit, length + 1));
    if (n > 1) std::memcpy(out, text, n - 1);
    out[n - 1] = 0;
    return n;
}

}  // namespace

CClientCharUser::~CClientCharUser() {
    // The tables belong to the script state; a state that is gone took
    // them with it.
    lua_State* current = vexel::kernel::l3Kernel_GetLuaManager()->state();
    // release() gives up the pointer without running the object's destructor, which would
    // otherwise drop its reference in a state that no longer exists. Objects of the current state
    // stay in their slots and are destroyed normally with ext_.
    for (std::unique_ptr<luabind::object>& value : ext_)
        if (value && value->interpreter() != current) (void)value.release();
}

// ---- extension tables --------------------------------------------------------------

namespace {
// A value that is not a table is ignored and the table stored before stays, so passing nil does
// not clear a slot. The stored object is a reference to the script's table, not a copy of its
// contents, so later changes made by the scripts show up in extValue.
void keepTable(std::unique_ptr<luabind::object>& slot, const luabind::object& value) {
    if (scriptType(value) == LUA_TTABLE) slot = std::make_unique<luabind::object>(value);
}
}  // namespace

void CClientCharUser::setExtObj(const luabind::object& value) { keepTable(ext_[kExt], value); }
void CClientCharUser::setExtObj4GUI(const luabind::object& value) { keepTable(ext_[kExt4GUI], value); }
void CClientCharUser::setExtInLuaObj(const luabind::object& value) { keepTable(ext_[kExtInLua], value); }
void CClientCharUser::setExtInLuaObj4GUI(const luabind::object& value) { keepTable(ext_[kExtInLua4GUI], value); }

// Reads one field as an integer. Anything other than a number or a boolean gives 0, including a
// string of digits, because the type is tested without conversion. A caller therefore can't tell a
// stored 0 from a missing key. Only a missing table is logged.
int32_t CClientCharUser::extValue(const luabind::object* table, const char* key, const char* caller,
                                  const char* name) const {
    if (table == nullptr || scriptType(*table) != LUA_TTABLE) {
        logError("[%s]: %s not exist or is not a table!\r\n", caller, name);
        return 0;
    }
    return guardedLuaCall(caller, int32_t{0}, [&](lua_State* L) -> int32_t {
        table->push(L);
        lua_getfield(L, -1, key != nullptr ? key : "");
        switch (lua_type(L, -1)) {
            case LUA_TNUMBER:
                // The cast drops the fraction, so 12.7 reads as 12.
                return static_cast<int32_t>(lua_tonumber(L, -1));
            case LUA_TBOOLEAN:
                return lua_toboolean(L, -1) != 0 ? 1 : 0;
            default:
                return 0;
        }
    });
}

int32_t CClientCharUser::getDataExtValue(const char* key) const {
    return extValue(ext_[kExt].get(), key, "CClientCharUser::getDataExtValue", "_objExt");
}

int32_t CClientCharUser::getDataExtValue4GUI(const char* key) const {
    return extValue(ext_[kExt4GUI].get(), key, "CClientCharUser::getDataExtValue4GUI", "_objExt4GUI");
}

// Asks the global function LookUpExtData for the table, with this character as the one argument,
// instead of reading ext_. If the scripts define no such function the result is an empty object,
// which the caller must test before indexing it.
luabind::object CClientCharUser::getLuaPlayerDataExt() {
    return guardedLuaCall("CClientCharUser::getLuaPlayerDataExt", luabind::object(), [&](lua_State* L) {
        lua_getglobal(L, "LookUpExtData");
        if (lua_type(L, -1) != LUA_TFUNCTION) return luabind::object();
        game::pushScriptCharacter(L, this);
        game::callScriptForResult(L, 1);
        // The object takes its own reference, so the result stays valid after the stack entry is
        // gone.
        return luabind::object(luabind::from_stack(L, -1));
    });
}

// Calls one function of ClientPlayer_PlayerExtData with the character first and the record second;
// the 2 in the call must match these pushes. If the function can't be pushed, nothing is called.
// The record is passed as a pointer and has to live until the call returns.
void CClientCharUser::callExtData(const char* function, const char* caller, tarrow::PlayerData* record) {
    guardedLuaCall(caller, [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "ClientPlayer_PlayerExtData", function, false)) return;
        game::pushScriptCharacter(L, this);
        luabind::detail::push_value(L, record);
        game::callScriptForResult(L, 2);
    });
}

void CClientCharUser::updateDataExt(tarrow::PlayerData* record) {
    callExtData("Lua_UpdataDataExt", "Player::updateDataExt", record);
}

void CClientCharUser::updateDataExtGUI(tarrow::PlayerData* record) {
    callExtData("Lua_UpdataDataExtGUI", "Player::updateDataExtGUI", record);
}

// Runs the scripts' initialize function for this character. A missing table is passed over
// silently, as the scripts may not be loaded, while a table without that function is logged.
void CClientCharUser::getLuaUserOnline() {
    guardedLuaCall("CClientCharUser::initialLuaExtData", [&](lua_State* L) {
        lua_getglobal(L, "ClientPlayer_PlayerExtData");
        if (lua_type(L, -1) != LUA_TTABLE) return;
        lua_getfield(L, -1, "initialize");
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            logInfo("[CClientCharUser::getLuaUserOnline]: can not find ClientPlayer_PlayerExtData.initialize \r\n");
            return;
        }
        game::pushScriptCharacter(L, this);
        game::callScriptForResult(L, 1);
    });
}

// Hands the change to the global script function of the same name with character, key and value.
// ext_ is not written here, so a new value is seen through extValue only once the script has put
// it into the stored table.
void CClientCharUser::SetExtDataValue(const char* key, int32_t value) {
    guardedLuaCall("CClientCharUser::SetExtDataValue", [&](lua_State* L) {
        lua_getglobal(L, "SetExtDataValue");
        if (lua_type(L, -1) != LUA_TFUNCTION) return;
        game::pushScriptCharacter(L, this);
        lua_pushstring(L, key != nullptr ? key : "");
        lua_pushnumber(L, value);
        // Three arguments, no results. On failure lua_pcall leaves the error message on top of the
        // stack, which is what the log call has to work with.
        if (lua_pcall(L, 3, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "[CClientCharUser::SetExtDataValue]");
    });
}

// Signals that the extension data is ready. The equip dialog is refreshed only if it has been
// created, and the script event is posted after both dialogs have been dealt with.
void CClientCharUser::luaExtDataOK() {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshInfo();
    CDlgPet::GetInstance()->luaInitPetGUI();
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventExtData, 0, 0);
}

// ---- property checks --------------------------------------------------------------

int32_t CClientCharUser::GetFatigueTime() const {
    const tarrow::PlayerData* data = playerData();
    const int64_t start = data != nullptr ? data->fatigueStart.get() : 0;
    // The subtraction is done in 64 bits and narrowed afterwards, so only the difference has to
    // fit in 32 bits. Without a player record the start is 0 and the result is the clock value
    // itself.
    return static_cast<int32_t>(static_cast<int64_t>(GameClock::getInstance().getSeconds()) - start);
}

// A missing record or a cleared bFatigue flag counts as normal whatever the time played.
int32_t CClientCharUser::GetFatigueType() const {
    const tarrow::PlayerData* data = playerData();
    if (data == nullptr || data->bFatigue == 0) return FATIGUE_TYPE_NORMAL;
    const int64_t played = static_cast<int64_t>(GameClock::getInstance().getSeconds()) - data->fatigueStart.get();
    const FatigueSettings& settings = FatigueSettings::getInstance();
    // The longer threshold is tested first; the other way round, the shorter one would catch these
    // times too. If the thresholds were 10800 and 18000 seconds, 12000 would give FATIGUE_TYPE_DE
    // and 18000 already FATIGUE_TYPE_NO.
    if (played >= settings.timeToExhausted) return FATIGUE_TYPE_NO;
    if (played >= settings.timeToReduced) return FATIGUE_TYPE_DE;
    return FATIGUE_TYPE_NORMAL;
}

int32_t CClientCharUser::GetClientMapFromServer(int32_t serverMap) const {
    return g_LevelRes.getClientMap(serverMap);
}

bool CClientCharUser::checkFamous(int32_t min, int32_t max) const {
    const tarrow::PlayerData* data = playerData();
    if (data == nullptr) return false;
    int32_t fame = 0;
    // The value is read by its byte offset in the record, so kFameOffset must follow any change to
    // the layout. The copy avoids reading an int through a pointer that may have the wrong type or
    // alignment.
    std::memcpy(&fame, reinterpret_cast<const uint8_t*>(data) + kFameOffset, sizeof fame);
    return inRange(fame, min, max);
}

// Without a player record the check fails even for an open range.
bool CClientCharUser::checkReputation(int32_t min, int32_t max) const {
    const tarrow::PlayerData* data = playerData();
    return data != nullptr && inRange(data->nReputation, min, max);
}

// Goes by the team id, whereas the checks below go by the GetTeam() pointer and fail if it is
// null.
bool CClientCharUser::isInTeam() const { return getTeamId() != rvMPID(); }

// A max of 0 leaves the size open: min 2 and max 0 accept two members or more.
bool CClientCharUser::isTeamMemberCountOk(int32_t min, int32_t max) const {
    if (GetTeam() == nullptr) {
        logError("[CClientCharUser::isTeamMemberCountOk]: User has not team! \r\n");
        return false;
    }
    return inRange(teamCount(GetTeam()), min, max);
}

// The local player's level is checked along with the others. A team of fewer than two fails. The
// loop covers places 0 to count - 1, so an empty place in that span, or a member the world does
// not hold, fails the check as well.
bool CClientCharUser::checkTeamLV(int32_t min, int32_t max) const {
    if (GetTeam() == nullptr) return false;
    const int32_t count = std::min(teamCount(GetTeam()), kTeamPlaces);
    if (count < 2) return false;
    for (int32_t i = 0; i < count; ++i) {
        rvMPID id;
        const CClientCharPlayer* member = teamPlace(GetTeam(), i, id) ? findPlayer(id) : nullptr;
        if (member == nullptr) {
            logError("[CClientCharUser::checkTeamLV]: team'member not find!\r\n");
            return false;
        }
        // Levels equal to min or max pass. A max of 0 or less sets no upper limit.
        if (member->Level() < min || (max > 0 && member->Level() > max)) return false;
    }
    return true;
}

// Both favor values must reach their minimum for each member looked at, and one member who is not
// in the friend list fails the whole check. A team of fewer than two fails too.
bool CClientCharUser::checkTeamFavor(int32_t otherMin, int32_t selfMin) const {
    if (GetTeam() == nullptr) return false;
    const int32_t count = std::min(teamCount(GetTeam()), kTeamPlaces);
    if (count < 2) return false;
    for (int32_t i = 0; i < count; ++i) {
        rvMPID id;
        // The local player's own place is passed over, since the favor is between that player and
        // the others. Empty places are passed over as well.
        if (i == getTeamIndex() || !teamPlace(GetTeam(), i, id)) continue;
        const CClientCharPlayer* member = findPlayer(id);
        if (member == nullptr) {
            logError("[CClientCharUser::checkTeamFavor]: team'member is NULL! \r\n");
            return false;
        }
        uint16_t towardOther = 0, towardSelf = 0;
        if (!friendFavor(member->DBID(), towardOther, towardSelf)) return false;
        if (towardOther < otherMin || towardSelf < selfMin) return false;
    }
    return true;
}

// Compares each other member with the leader, which is enough: if all equal the leader, they equal
// one another. A leader alone passes. A member who can't be found fails the check, because nothing
// can be said about him. The name is the calling check's and serves the log lines.
bool CClientCharUser::isTeamMemberSame(SameKind kind, const char* name) const {
    if (GetTeam() == nullptr) {
        logError("[CClientCharUser::%s]: User has not team! \r\n", name);
        return false;
    }
    const auto* leader = static_cast<const CClientCharPlayer*>(teamLeader());
    if (leader == nullptr) {
        logError("[CClientCharUser::%s]: Team has not caption! \r\n", name);
        return false;
    }
    // Takes the thousands and hundreds digits of the id: 1234567 % 10000 is 4567, and 4567 / 100
    // is 45.
    auto classOf = [](const CClientCharPlayer* p) { return (p->DBID() % 10000) / 100; };
    for (int32_t i = 1; i < kTeamPlaces; ++i) {
        rvMPID id;
        // An empty place is skipped and does not end the loop, so members behind a gap are still
        // compared.
        if (!teamPlace(GetTeam(), i, id)) continue;
        const CClientCharPlayer* member = findPlayer(id);
        if (member == nullptr) {
            logError("[CClientCharUser::%s]: Find team member(%d) failed! \r\n", name, i);
            return false;
        }
        bool same = true;
        switch (kind) {
            case SameKind::Sex: same = member->GetSex() == leader->GetSex(); break;
            case SameKind::Class: same = classOf(member) == classOf(leader); break;
            case SameKind::Guild: same = member->getGuildId() == leader->getGuildId(); break;
            case SameKind::Job: same = member->getJob() == leader->getJob(); break;
        }
        if (!same) return false;
    }
    return true;
}

bool CClientCharUser::isTeamMemberSexSame() const { return isTeamMemberSame(SameKind::Sex, "isTeamMemberSexSame"); }
bool CClientCharUser::isTeamMemberClassSame() const {
    return isTeamMemberSame(SameKind::Class, "isTeamMemberClassSame");
}
bool CClientCharUser::isTeamMemberGuildSame() const {
    return isTeamMemberSame(SameKind::Guild, "isTeamMemberGuildSame");
}
bool CClientCharUser::isTeamMemberJobSame() const { return isTeamMemberSame(SameKind::Job, "isTeamMemberJobSame"); }

// Averages towardSelf over the members in places 1 to 4 and compares the result with the minimum.
// A member who can't be found in the world fails the check at once.
bool CClientCharUser::isTeamFavorOk(int32_t minimum) const {
    if (GetTeam() == nullptr) {
        logError("[CClientCharUser::isTeamFavorOk]: User has not team! \r\n");
        return false;
    }
    const auto* leader = static_cast<const CClientCharPlayer*>(teamLeader());
    if (leader == nullptr) {
        logError("[CClientCharUser::isTeamFavorOk]: Team has not caption! \r\n");
        return false;
    }
    uint32_t sum = 0, count = 0;
    for (int32_t i = 1; i < kTeamPlaces; ++i) {
        rvMPID id;
        if (!teamPlace(GetTeam(), i, id)) continue;
        const CClientCharPlayer* member = findPlayer(id);
        if (member == nullptr) {
            logError("[CClientCharUser::isTeamFavorOk]: Find team member(%d) failed! \r\n", i);
            return false;
        }
        uint16_t towardOther = 0, towardSelf = 0;
        if (friendFavor(member->DBID(), towardOther, towardSelf))
            sum += towardSelf;
        else
            logInfo("[CClientCharUser::isTeamFavorOk]: Caption(%d) is not TeamMember(%d)'s friend! \r\n",
                    member->DBID(), leader->DBID());
        // A member without a friend entry is counted too, adding 0 to the sum. One favor of 300
        // and one such member average 150.
        ++count;
    }
    // A leader alone has no favor to average.
    if (count == 0) return false;
    // The division drops the fraction, so 100 and 101 average 100. The minimum is compared in 16
    // bits, the width of a favor value, and must lie between 0 and 65535.
    return static_cast<uint16_t>(sum / count) >= static_cast<uint16_t>(minimum);
}

// ---- inventory lookups ------------------------------------------------------------

namespace {
// The range is tested first, so the dialog is not asked about a slot outside 0 to 255.
bool validSlot(int32_t slot) {
    if (slot < 0 || slot > 255) return false;
    return CDlgItem::GetInstance()->isValidSlot(slot);
}
// Turns a place on the page being shown into a slot of the whole bag: index 4 on page 2 is 4 + 30
// * 2 = 64. The same index means another slot once the player turns the page.
int32_t pageSlot(int32_t index) {
    const int32_t page = CDlgItem::GetInstance()->getPage();
    return index + kSlotsPerPage * page;
}
}  // namespace

// An invalid slot and an empty one both give -1.
int32_t CClientCharUser::getItemIDByIndex(int32_t index) const {
    const int32_t slot = pageSlot(index);
    if (!validSlot(slot)) return -1;
    const tarrow::Item* record = CDlgItem::GetInstance()->getItem(slot);
    return record != nullptr ? static_cast<int32_t>(record->_nID) : -1;
}

// Returns the slot of the whole bag, which is the form lockItem expects. An empty but valid slot
// still gives its number, so a result other than -1 does not prove there is an item.
int32_t CClientCharUser::getItemInternalIndexBySelectedIndex(int32_t index) const {
    const int32_t slot = pageSlot(index);
    return validSlot(slot) ? slot : -1;
}

// Takes an index on the shown page. False means either unlocked or invalid; only the second is
// logged.
bool CClientCharUser::isLockItem(int32_t index) const {
    const int32_t slot = pageSlot(index);
    if (!validSlot(slot)) {
        logError("[CClientCharUser::luaIsLockItem]Item is invalid ");
        return false;
    }
    return CDlgItem::GetInstance()->isSlotLocked(slot);
}

// Takes a slot of the whole bag, not an index on the page like isLockItem. Convert with
// getItemInternalIndexBySelectedIndex first.
void CClientCharUser::lockItem(int32_t slot, bool locked) {
    if (!validSlot(slot)) {
        logError("[CClientCharUser::luaLockItem]Item is invalid ");
        return;
    }
    CDlgItem::GetInstance()->setSlotLocked(slot, locked);
}

// ---- text-message settings --------------------------------------------------------

bool CClientCharUser::smsSetArea(int32_t area) {
    if (!sms_._smsInfoToFriend._personalInfo.setArea(area)) return false;
    uint8_t payload[4];
    vexel::netio::putLE32(payload, static_cast<uint32_t>(area));
    sendSms(kMsgSmsArea, payload, sizeof payload);
    return true;
}

bool CClientCharUser::smsSetPhoneNumber(const char* text) {
    if (!sms_._smsInfoToFriend._personalInfo.setPhoneNumber(text)) return false;
    uint8_t payload[tarrow::CPersonalInfo::kPhoneBytes];
    // The payload is the number and its closing zero, not the whole buffer, so a number of 11
    // digits sends 12 bytes if the buffer is large enough.
    sendSms(kMsgSmsPhone, payload, putText(payload, text, sizeof payload));
    return true;
}

bool CClientCharUser::smsSetSelfIntroduce(const char* text) {
    if (!sms_._smsInfoToFriend._personalInfo.setSelfIntroduce(text)) return false;
    uint8_t payload[tarrow::CPersonalInfo::kIntroBytes];
    // putText cuts the text to kIntroBytes - 1 bytes plus the zero, so the payload can't outgrow
    // its buffer.
    sendSms(kMsgSmsIntro, payload, putText(payload, text, sizeof payload));
    return true;
}

bool CClientCharUser::smsSetOpenSMS(bool open) {
    if (!sms_._smsInfoToFriend._personalInfo.setOpenSMS(open)) return false;
    const uint8_t payload[1] = {static_cast<uint8_t>(open ? 1 : 0)};
    sendSms(kMsgSmsOpen, payload, 1);
    return true;
}

bool CClientCharUser::smsSetAllowAllTime() {
    if (!sms_._smsInfoToFriend._smsPeriod.setAllowAllTime()) return false;
    // The message id says it all, so the request is a bare header with length 0. sendSms does not
    // touch the null pointer for that length.
    sendSms(kMsgSmsAllowAll, nullptr, 0);
    return true;
}

bool CClientCharUser::smsSetOpen(int32_t period, bool open) {
    if (!sms_._smsInfoToFriend._smsPeriod.setOpen(period, open)) return false;
    // The period travels as one byte. It is narrowed only after setOpen has accepted it.
    const uint8_t payload[2] = {static_cast<uint8_t>(period), static_cast<uint8_t>(open ? 1 : 0)};
    sendSms(kMsgSmsPeriodOpen, payload, 2);
    return true;
}

namespace {
// One byte for the period, then the time in four bytes, low byte first and without padding: period
// 1 and time 3600 become 01 10 0E 00 00.
void sendPeriodTime(uint16_t id, int32_t period, int32_t time) {
    uint8_t payload[5];
    payload[0] = static_cast<uint8_t>(period);
    vexel::netio::putLE32(payload + 1, static_cast<uint32_t>(time));
    sendSms(id, payload, sizeof payload);
}
void sendId(uint16_t id, int32_t value) {
    uint8_t payload[4];
    vexel::netio::putLE32(payload, static_cast<uint32_t>(value));
    sendSms(id, payload, sizeof payload);
}
}  // namespace

bool CClientCharUser::smsSetStartTime(int32_t period, int32_t time) {
    if (!sms_._smsInfoToFriend._smsPeriod.setStartTime(period, time)) return false;
    sendPeriodTime(kMsgSmsPeriodStart, period, time);
    return true;
}

bool CClientCharUser::smsSetEndTime(int32_t period, int32_t time) {
    if (!sms_._smsInfoToFriend._smsPeriod.setEndTime(period, time)) return false;
    sendPeriodTime(kMsgSmsPeriodEnd, period, time);
    return true;
}

// An id the local list refuses causes no request, so the list and the server are asked to change
// together.
bool CClientCharUser::smsAddToBlacklist(int32_t id) {
    if (!sms_.addToBlacklist(id)) return false;
    sendId(kMsgSmsBlacklistAdd, id);
    return true;
}

bool CClientCharUser::smsDelFromBlacklist(int32_t id) {
    if (!sms_.delFromBlacklist(id)) return false;
    sendId(kMsgSmsBlacklistDel, id);
    return true;
}

// The payload holds the template id in bytes 0 to 3, the name flag in byte 4, the text length in
// bytes 5 to 8 and the text from byte 9. The name "Hi" gives n 3 and a payload of 12 bytes, 16
// with the header.
bool CClientCharUser::smsSetTemplate(int32_t templateId, bool isName, const char* text) {
    if (!sms_.setTemplate(templateId, isName, text)) return false;
    uint8_t payload[9 + tarrow::CSmsTemplate::kContentBytes] = {};
    vexel::netio::putLE32(payload, static_cast<uint32_t>(templateId));
    payload[4] = isName ? 1 : 0;
    // The flag picks which limit the text is cut to. The buffer is sized for the content, so
    // kNameBytes must not be larger than kContentBytes.
    const uint32_t limit = isName ? tarrow::CSmsTemplate::kNameBytes : tarrow::CSmsTemplate::kContentBytes;
    // The text is written before its length field, because n is known only after the cut. It
    // counts the closing zero.
    const uint32_t n = putText(payload + 9, text, limit);
    vexel::netio::putLE32(payload + 5, n);
    sendSms(kMsgSmsTemplate, payload, 9 + n);
    return true;
}

// ---- what the world asks of the local player ----------------------------------------

namespace {

// The tutors are listed by job index: the job bits 1, 2, 4, 8 and 16 are
// the indexes 0 to 4, every other job value is index 5.
int32_t tutorJobIndex(uint8_t job) {
    for (int32_t index = 0; index < 5; ++index)
        if (job == (1u << index)) return index;
    return 5;
}

}  // namespace

void CClientCharUser::setPartner(const char* name, int32_t dbid) {
    // One byte is kept back for the closing zero, and a longer name is cut by bytes. A null name
    // stores an empty one, while the id is still taken over.
    const size_t length = name != nullptr ? strnlen(name, sizeof partnerName_ - 1) : 0;
    std::memcpy(partnerName_, name != nullptr ? name : "", length);
    partnerName_[length] = 0;
    partnerDBID_ = dbid;
}

// The block must hold at least sizeof(CSmsSetup) bytes in that type's own layout, as no length is
// passed in. Copying into a local first means the block need not be aligned. The settings are
// replaced as a whole and nothing is sent.
void CClientCharUser::storeSmsSettings(const uint8_t* block) {
    tarrow::CSmsSetup setup;
    std::memcpy(static_cast<void*>(&setup), block, sizeof setup);
    setSmsSetup(setup);
}

bool CClientCharUser::canContactNpcNow() const {
    return StateActionTable::getInstance().isAllowed(StateActionTable::kKind, getState(), kActionNpc) != 0;
}

// Reads and clears in one go: the first call after the flag is set returns true, and later ones
// return false until it is set again.
bool CClientCharUser::takeIntroPending() {
    if (!isIntroPending()) return false;
    setIntroPending(false);
    return true;
}

// The flag is cleared only when the asked NPC is the tutor for the player's job; job 4, for
// example, looks up index 2. Asking about another NPC leaves it pending for the right one.
bool CClientCharUser::takeJobNpcDue(int32_t npcDbid) {
    if (!isTutorPending() || CClientCharNPC::getTutorDBID(tutorJobIndex(getJob())) != npcDbid) return false;
    setTutorPending(false);
    return true;
}
