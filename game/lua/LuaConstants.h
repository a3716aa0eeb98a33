#pragma once
// The numbers the scripts and the native code agree on, set into the Lua
// state as global numbers or as fields of global tables. The names and
// values are a contract with the server and with the script files: letter
// for letter, odd spellings included. Registration assigns in a fixed
// order, so a name assigned twice keeps its later value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace game::lua {

struct NamedNumber {
    const char* name;
    double value;
};

// Sets the global of that name to the number; the stack is left as found.
void setGlobalNumber(lua_State* L, const char* name, double value);
// Sets a field of the table at the stack index; the stack is left as found.
void setTableNumber(lua_State* L, int tableIndex, const char* name, double value);
// A new table stored as the global of that name (replacing what the
// global held), filled field by field in order.
void makeConstantTable(lua_State* L, const char* name, const NamedNumber* fields, size_t count);

// The shared globals and constant tables (money limits, function codes,
// target kinds, VIP types, races, property indexes, buff functions,
// monster kinds, skill ranges, profession kinds).
void registerSharedConstants(lua_State* L);
// LUA_MSG_C2A and its family.
void registerLuaMsgConstants(lua_State* L);
// FUNC_ACTION_ITEM and its family.
void registerFuncActionConstants(lua_State* L);
// The BATTLETYPE table and BATTLE_MAX_BATTLE_ROLE(_HALF).
void registerBattleTypeConstants(lua_State* L);
// The MOUSEOPERATION and CURSORTYPE tables.
void registerMouseCursorTables(lua_State* L);
// The enumeration tables CHATTYPE .. ITEMTYPE, then the game's global
// constants (condition targets, character kinds, the standard move speed).
void registerGameEnumerations(lua_State* L);

// The function types an NPC or scene object can carry, with the caption of
// the type and of up to six parameters (a type with fewer parameters has
// the placeholder caption in the rest). The client carries them for its
// tools; no game code reads them. Built once, on first use.
struct NpcFunctionLabel {
    int32_t id = 0;
    std::array<std::string, 7> labels;
    int32_t reserved[2] = {0, 0};
};
inline constexpr size_t kNpcFunctionLabels = 32;
const std::array<NpcFunctionLabel, kNpcFunctionLabels>& npcFunctionLabels();
// The index of the record of a function type; 0 when none has that id.
int32_t findNpcFunctionLabel(int32_t id);

}  // namespace game::lua
