#pragma once
// The live client objects as scripts handle them: the world ("CGame"),
// images ("l3Image"), NPCs and their catalogue rows ("ClientNPC",
// "ClientNPCData"), pets ("ClientPet"), the speed bar's and the learned
// skills' entries ("SpeedBarInfo", "ActionBarInfo"), the client's skill
// record ("SkillInfoClient") and the skill lookups. The native side owns
// every object; Lua holds plain references.
#include <cstdint>

struct lua_State;
struct ActionBarInfo;
namespace vexel::engine {
class Widget;
}

namespace game::lua {

// Step 7: "SkillInfoClient", "SpeedBarInfo", "ActionBarInfo",
// "GetSkillInfo" and "GetClientSkill".
void registerSkillRecordsLua(lua_State* L);
// The group of step 10 after its tables: "l3Image" and "CGame".
void registerGameClassesLua(lua_State* L);
// Step 11: "ClientNPC" and "ClientNPCData".
void registerNpcClassesLua(lua_State* L);
// Step 12: "ClientPet"; "ClientPetData" comes with the pet dialog's
// library (the pet group below).
void registerPetClassesLua(lua_State* L);

// The learned-skill entries scripts may reach by index.
constexpr int32_t kLearnedSkillCount = 1000;

// "UpdateToCell" and "UpdateToSpeedBar": the entry shown in a cell grid's
// item, or copied into the slot of the speed bar whose cell the widget is;
// nothing for another widget.
void updateEntryToCell(ActionBarInfo& entry, vexel::engine::Widget* widget, int32_t index);
void updateEntryToSpeedBar(ActionBarInfo& entry, vexel::engine::Widget* widget, int32_t index);

}  // namespace game::lua
