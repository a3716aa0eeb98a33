#pragma once
// The common registration: the game records and rules that all game code
// shares, made visible to Lua once, before any script. It runs as the
// third step of the game's registration. Its own steps run in a fixed
// order; a step whose code belongs to another library is a position that
// library fills, and an empty position is skipped.
#include <cstdint>

struct lua_State;

namespace game::lua {

using LuaStep = void (*)(lua_State* L);

enum CommonLuaStep : int32_t {
    kCommonConstants,    // the shared constants and constant tables
    kCommonFatigue,      // FATIGUE_TYPE_* and the fatigue setters
    kCommonTasks,        // the task query functions and task constants
    kCommonLuaMsg,       // LUA_MSG_*
    kCommonFuncAction,   // FUNC_ACTION_*
    kCommonGuild,        // GuildMemberData, GuildData
    kCommonItems,        // ItemStallInfo, Item, ItemSet, ItemInfoBase
    kCommonBattleType,   // BATTLETYPE and the battle's slot counts
    kCommonTitle,        // TitleInfo
    kCommonLogServer,    // the log-server report functions (the network library's)
    kCommonBuffInfo,     // BuffInfo
    kCommonPlayer,       // PlayerData
    kCommonPets,         // PetData_Ver0, PetData, PetStallInfo
    kCommonMonsters,     // MobExtInfo, MobBaseInfo
    kCommonProfession,   // Profession
    kCommonOwnGroup,     // the shared records, bit functions, clock, MPID
    kCommonLuaStepCount
};

// The positions, in order; a library fills its own when it loads.
LuaStep* commonLuaSteps();
// A position's name for reports.
const char* commonLuaStepName(int32_t step);

// Runs the filled positions in order on the Lua host's state.
void registerCommonLua();

// The last position: CharFormulaParam, LuaBufferFuncData, FriendCard,
// FriendInfo, LuaBufferData, ISkillDB, SkillData_Ver0, SkillData,
// SkillInfo, ExtData, MPID, ManufactureRecipe and the functions
// GetCharParam, OperateAnd, HighUint32, LowUint32, ShiftRight, ShiftLeft,
// MakeUint32, luaBitOr, luaBitAnd, CalcAffectByPercentAbs,
// CalcAffectByMode, SMWholeRunTime and SetGCCollectTime.
void registerCommonOwnGroup(lua_State* L);

// The bit and fixed-point functions as the scripts call them. They work
// in unsigned 32 bits, so negative and overflowing inputs wrap as on the
// server and never overflow a signed type.
bool operateAnd(uint32_t a, uint32_t b);
uint16_t highUint32(uint32_t a);
uint16_t lowUint32(uint32_t a);
int32_t shiftRight(int32_t a, int32_t n);
int32_t shiftLeft(int32_t a, int32_t n);
uint32_t makeUint32(int32_t low, int32_t high);
int32_t bitOr(int32_t a, int32_t b);
int32_t bitAnd(int32_t a, int32_t b);
int32_t calcAffectByPercentAbs(int32_t a, int32_t b, int32_t c);
int32_t calcAffectByMode(int32_t mode, int32_t a, int32_t b);

}  // namespace game::lua
