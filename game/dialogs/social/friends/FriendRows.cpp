// The friend list's rows in the game's run-time tables (the consumers of
// the friend messages), and the scripts' friend and team functions in the
// social group. Installed while the library loads.
#include "engine/gui/controls/Controls.h"
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

using vexel::netio::NetInfo;

namespace {

// The length word carries more than the size, so only the bits under kPackSizeMask count. A null
// pointer gives 0, which the handlers receive as an empty message.
uint32_t sizeOf(const uint32_t* length) { return length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0; }

CDlgSoce_Friend* friends() { return CDlgSoce_Friend::GetInstance(); }

// The handler is a template argument rather than a captured value, so both lambdas stay
// captureless and each handler gets its own pair of them.
template <int32_t (CDlgSoce_Friend::*Method)(const uint8_t*, uint32_t)>
game::MsgConsumer consumer() {
    // The dialog is looked up when the row is used, not when it is installed, so filling the table
    // does not touch the dialog during library loading.
    return {[]() -> void* { return friends(); },
            [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
                // The void pointer must come from the first lambda, because the cast back is only
                // valid for the exact type stored there, CDlgSoce_Friend.
                return (static_cast<CDlgSoce_Friend*>(owner)->*Method)(message, sizeOf(length));
            }};
}

// --- the scripts' functions ------------------------------------------------------

int getFriendCount() { return friends()->getFriendCount(); }
luabind::object dbidByIndex(int row, lua_State* L) {
    // A negative row gives the script an empty object without asking the dialog; other rows are
    // passed on unchecked by this function.
    if (row < 0) return luabind::object();
    return luabind::object(L, friends()->getDBIDByIndex(row));
}
luabind::object nameByIndex(int row, lua_State* L) {
    const char* name = friends()->getNameByIndex(row);
    return name != nullptr ? luabind::object(L, std::string(name)) : luabind::object();
}
luabind::object smsInfoByIndex(int row, lua_State* L) {
    const tarrow::CSmsInfoToFriend* info = friends()->getSmsInfoByIndex(row);
    return info != nullptr ? luabind::object(L, *info) : luabind::object();
}
int mapIdByIndex(int row) { return friends()->getMapIDByIndex(row); }
luabind::object nameByDBID(int dbid, lua_State* L) {
    const char* name = friends()->getFriendName(dbid);
    return name != nullptr ? luabind::object(L, std::string(name)) : luabind::object();
}
luabind::object friendList(lua_State* L) { return friends()->getFriendList(L); }
int smsTemplateCount() { return CDlgSoce_Friend::getSmsTemplateCount(); }

void registerFriendFunctionsLua(lua_State* L) {
    // Without a script state there is nothing to register into, so the call has no effect.
    if (L == nullptr) return;
    using luabind::def;
    // The inner parentheses keep the commas as luabind's operator, which chains the definitions
    // into one scope for the subscript.
    luabind::module(L)[(def("GetFriendCount", &getFriendCount), def("GetFriendDBIDByIndex", &dbidByIndex),
                        def("GetFriendNameByIndex", &nameByIndex), def("GetSmsInfoToFriendByIndex", &smsInfoByIndex),
                        def("GetFriendMapIDByIndex", &mapIdByIndex), def("GetFriendNameByDBID", &nameByDBID),
                        def("GetFriendList", &friendList), def("GetSmsTemplateCount", &smsTemplateCount))];
}

}  // namespace

namespace game::social {

// The team's scripts functions join the same group (see TeamRows.cpp).
void registerTeamFunctionsLua(lua_State* L);

namespace {

void installFriendRows() {
    GameTables& tables = gameTables();
    tables.msgConsumers[kMsgFriendList] = consumer<&CDlgSoce_Friend::OnA2CFriendList>();
    tables.msgConsumers[kMsgFriendAdd] = consumer<&CDlgSoce_Friend::OnA2CFriendAdd>();
    tables.msgConsumers[kMsgFriendAddAnswer] = consumer<&CDlgSoce_Friend::OnA2CFriendAddAnswer>();
    tables.msgConsumers[kMsgFriendDelete] = consumer<&CDlgSoce_Friend::OnA2CFriendDelete>();
    tables.msgConsumers[kMsgFriendState] = consumer<&CDlgSoce_Friend::OnA2CFriendState>();
    tables.msgConsumers[kMsgFriendAddRequest] = consumer<&CDlgSoce_Friend::OnA2CFriendAddRequest>();
    tables.msgConsumers[kMsgFriendName] = consumer<&CDlgSoce_Friend::OnA2CFriendName>();
    // A known friend's settings change answers 1; it counts as taken.
    tables.msgConsumers[kMsgPlayerImmediate] = {
        []() -> void* { return friends(); },
        [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
            // The table expects 0 for a taken message here, so the handler's 1 becomes 0 and every
            // other result becomes -1.
            return static_cast<CDlgSoce_Friend*>(owner)->OnA2CPlayerImmediate(message, sizeOf(length)) == 1 ? 0 : -1;
        }};

    game::lua::gameLuaGroups().socialFunctions = [](lua_State* L) {
        registerFriendFunctionsLua(L);
        registerTeamFunctionsLua(L);
    };
}

// The comma expression runs the installation while this constant is initialised, so both tables
// must already be obtainable through their accessor functions at that time.
const bool g_installed = (installFriendRows(), true);

}  // namespace

}  // namespace game::social
