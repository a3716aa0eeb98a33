#pragma once
// The game records as the scripts see them: one registration per group.
// Properties read and write the live record the script was given (Lua
// never owns these records), at the record's byte positions; a property
// holding a record refers into its containing object. Read-only
// properties raise a Lua error when assigned.
struct lua_State;

namespace game::lua {

// The shared records (run by the common registration).
void registerPlayerDataLua(lua_State* L);      // PlayerData
void registerPetRecordsLua(lua_State* L);      // PetData_Ver0, PetData, PetStallInfo
void registerMonsterRecordsLua(lua_State* L);  // MobExtInfo, MobBaseInfo
void registerProfessionLua(lua_State* L);      // Profession
void registerBuffInfoLua(lua_State* L);        // BuffInfo
void registerTitleInfoLua(lua_State* L);       // TitleInfo
void registerGuildRecordsLua(lua_State* L);    // GuildMemberData, GuildData

// The client's record kinds and the text-message classes (steps of the
// game's registration).
void registerItemInfoClientLua(lua_State* L);
void registerOnePeriodLua(lua_State* L);
void registerSmsPeriodLua(lua_State* L);
void registerSmsPersonalInfoLua(lua_State* L);
void registerSmsTemplateLua(lua_State* L);
void registerSmsInfoToFriendLua(lua_State* L);
void registerSmsSetupLua(lua_State* L);
void registerBuffInfoClientLua(lua_State* L);

}  // namespace game::lua
