#pragma once
// The client's classes as the game scripts see them: the battle records,
// the dialog classes, the small map and the characters, each registered at
// its place among the game's Lua registration steps (GameTables.h). The
// dialogs' own classes are registered by their dialogs at the
// dialog-classes step.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct lua_State;
class CClientCharUser;
class CClientCharPlayer;

namespace luabind {
template <class T, class... X>
class class_;
}

// "BattleCharBuff" and the first "ClientBattleCharState".
void registerBattleRecords(lua_State* L);
// Every dialog class filled in the tables' dialog-class rows.
void registerDialogClasses(lua_State* L);
// "CDlgSmallMap".
void registerSmallMap(lua_State* L);
// "ClientChar", "ClientPlayer", "ClientUser", the second
// "ClientBattleCharState" and the client's map functions.
void registerClientChars(lua_State* L);

namespace clientlua {
// A field of a packed record, read at its byte offset.
template <class T>
T readAt(const void* record, size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}
// The local player's script functions, added to its class.
void addClientUserMembers(luabind::class_<CClientCharUser, CClientCharPlayer>& user);
}  // namespace clientlua
