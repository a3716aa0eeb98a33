#pragma once
// The Lua vocabulary of the game data records: the item classes and the
// fatigue setters. Called once by the common Lua registration.
struct lua_State;

// Classes Item (fields read and written) and ItemStallInfo (Item as its
// base; price and stall index read-only), and the item database's
// ItemSet and ItemInfoBase (read-only).
void registerItemLua(lua_State* L);

// SetFatigueTime_DE, SetFatigueTime_NO, SetFatigueCallNormal,
// SetFatigueCallDE and SetFatigueCallNO, each taking one integer (seconds).
void registerFatigueLua(lua_State* L);
