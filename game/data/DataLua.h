#pragma once
// The Lua vocabulary of the game data records: the item classes and the
// fatigue setters. Called once by the common Lua registration.
#include <cstdint>

struct lua_State;
struct ManufactureRecipeClient;
class CClientCharUser;

// Classes Item (fields read and written) and ItemStallInfo (Item as its
// base; price and stall index read-only), and the item database's
// ItemSet and ItemInfoBase (read-only).
void registerItemLua(lua_State* L);

// SetFatigueTime_DE, SetFatigueTime_NO, SetFatigueCallNormal,
// SetFatigueCallDE and SetFatigueCallNO, each taking one integer (seconds).
void registerFatigueLua(lua_State* L);

// Classes ManufactureRecipe (the packed base record, no members) and
// ManufactureRecipeClient (ManufactureRecipe as its base; _nIconID1 and
// _nIconID2 read-only).
void registerRecipeLua(lua_State* L);
// ManufactureRecipeClient alone, once ManufactureRecipe is registered.
void registerRecipeClientLua(lua_State* L);

// The user's "getManufactureRecipeClient"(recipe id, profession type): the
// recipe, or nil when there is none. Bound as a member of the user's class
// by the client characters' registration; the user object is not used.
const ManufactureRecipeClient* getManufactureRecipeClient(const CClientCharUser& self, uint32_t recipeId,
                                                          uint32_t professionType);
