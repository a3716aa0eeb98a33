#pragma once
// The scripts' lookups of the players in view: "LookupPlayer" by object id,
// "LookupPlayerByDBID" by database id and "LookupPlayerByName" by name.
// Each gives the player character, or nil when there is none or no world.
// Object ids travel as "MPID" objects, never as numbers: with the key's
// high bits set an id does not fit a Lua number.
struct lua_State;

void registerPlayerLookupLua(lua_State* L);
