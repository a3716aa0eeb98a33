// The guild's rows in the game's run-time tables (the consumers of the
// guild messages), and the scripts' guild functions in their group.
// Installed while the library loads.
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

using vexel::netio::NetInfo;

namespace {

// A null length counts as 0 bytes. The mask drops the bits of the length word that don't belong to
// the size, so the handlers see the plain byte count.
uint32_t sizeOf(const uint32_t* length) { return length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0; }

CDlgGuild* theGuild() { return CDlgGuild::GetInstance(); }

// The method is a template argument, so neither lambda has to capture anything. The second casts
// the owner back from void*, which is right only because the first lambda of the same pair
// supplied it as a CDlgGuild.
template <int32_t (CDlgGuild::*Method)(const uint8_t*, uint32_t)>
game::MsgConsumer consumer() {
    // The dialog is looked up when this lambda runs, not while the rows are installed.
    return {[]() -> void* { return theGuild(); },
            [](void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
                return (static_cast<CDlgGuild*>(owner)->*Method)(message, sizeOf(length));
            }};
}

// --- the scripts' functions ----------------------------------------------------------

luabind::object guildPlayerList(lua_State* L) { return theGuild()->GetGuildPlayerList(L); }
void setCreatMoney(int money) { theGuild()->setGuildCreatMoney(money); }
void setCreatLevel(int level) { theGuild()->setGuildCreatLv(level); }

void registerGuildFunctionsLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    // module(L) without a name puts the functions among the script's globals.
    luabind::module(L)[(def("GetGuildPlayerList", &guildPlayerList), def("setGuildCreatMoney", &setCreatMoney),
                        def("setGuildCreatLv", &setCreatLevel))];
}

}  // namespace

namespace game::guild {

namespace {

void installGuildRows() {
    GameTables& tables = gameTables();
    tables.msgConsumers[kMsgGuildData] = consumer<&CDlgGuild::onA2CGuildData>();
    tables.msgConsumers[kMsgInvite] = consumer<&CDlgGuild::onA2CInvite>();
    tables.msgConsumers[kMsgAddMember] = consumer<&CDlgGuild::onA2CAddMember>();
    tables.msgConsumers[kMsgKick] = consumer<&CDlgGuild::onA2CKickMember>();
    tables.msgConsumers[kMsgLeave] = consumer<&CDlgGuild::onA2CLeave>();
    tables.msgConsumers[kMsgRank] = consumer<&CDlgGuild::onA2CRank>();
    tables.msgConsumers[kMsgDismiss] = consumer<&CDlgGuild::onA2CDismiss>();
    tables.msgConsumers[kMsgAnnounce] = consumer<&CDlgGuild::onA2CAnnounce>();
    tables.msgConsumers[kMsgMemberState] = consumer<&CDlgGuild::onA2CMemberState>();
    tables.msgConsumers[kMsgError] = consumer<&CDlgGuild::onA2CError>();
    tables.msgConsumers[kMsgRankName] = consumer<&CDlgGuild::onA2CRankName>();
    tables.msgConsumers[kMsgJoin] = consumer<&CDlgGuild::onA2CJoin>();
    tables.msgConsumers[kMsgExit] = consumer<&CDlgGuild::onA2CExit>();
    tables.msgConsumers[kMsgBack] = consumer<&CDlgGuild::onA2CBack>();
    tables.msgConsumers[kMsgMemberName] = consumer<&CDlgGuild::onA2CMemberName>();

    // Only the pointer is stored; the functions are registered when the group is called with a Lua
    // state.
    game::lua::gameLuaGroups().guildFunctions = &registerGuildFunctionsLua;
}

// The comma expression runs the installer for its effect and yields true, so initialising this
// constant fills the tables. The language fixes no order against other files' globals, so
// installGuildRows must not depend on them.
const bool g_installed = (installGuildRows(), true);

}  // namespace

}  // namespace game::guild
