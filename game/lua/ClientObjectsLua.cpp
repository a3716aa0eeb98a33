/*
 * Exposes the world object, NPC rows, skill and speed-bar entries and the NPC and pet classes to
 * Lua through luabind. The register functions at the end bind C++ members directly where the
 * signature suits, and otherwise bind small free functions whose first parameter acts as the
 * script's self. Those wrappers check pointers, types and ranges before passing a call to the
 * game, the skill dialog or a speed bar. The NPC and pet character classes need the characters'
 * base class in the same Lua state, so the client characters' step has to run before them.
 */
#include "game/lua/ClientObjectsLua.h"

#include <cstring>
#include <string>
#include <typeindex>

#include "basic/image/Image.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/hud/ActionBarInfo.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/world/LevelEnvironment.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "library/luabind/luabind.h"

namespace game::lua {
namespace {

using vexel::math::vec3;

// ---- the world ---------------------------------------------------------------------------------

void npcContact(CGame& game, CClientCharNPC* npc) {
    // Lua nil arrives as a null pointer, so a script may pass a failed LookupNpcByDbID result
    // straight in and nothing happens.
    if (npc != nullptr) game.NPCContact(npc);
}

CClientCharNPC* lookupNpc(const CGame& game, int32_t dbid) {
    CClientCharBase* found = game.LookupNpcByDbID(dbid);
    // The type test must come before the static_cast, which checks nothing itself: a character of
    // another type found under this id gives null, not a mistyped pointer.
    return found != nullptr && found->GetCharType() == CHARTYPE_NPC ? static_cast<CClientCharNPC*>(found) : nullptr;
}

NPCInfo* npcInfo(CGame& game, int32_t id) { return game.GetNPCInfo(id); }

void setMouseOperation(CGame& game, int32_t operation, bool resetUI) { game.SetMouseOperation(operation, resetUI); }

// The level's ambient colour; nothing before a level brought its
// configuration.
void changeAmbient(CGame& game, const vec3& colour) {
    LevelEnvironment* environment = game.getLevelEnv();
    // Goes through config(), which may be null, rather than GetConfig(), so the colour does not
    // land on the shared default node.
    if (environment != nullptr && environment->config() != nullptr) environment->config()->setAmbientColor(colour);
}

// The level's configuration node, or the process-wide default node while
// there is none.
vexel::engine::Nlevelconfig* levelConfig(CGame& game) {
    if (LevelEnvironment* environment = game.getLevelEnv()) return environment->GetConfig();
    // The temporary environment dies when this statement ends. The returned pointer outlives it
    // because the default node belongs to the process, not to the environment.
    return LevelEnvironment(theView()).GetConfig();
}

// ---- NPC catalogue rows ------------------------------------------------------------------------

int32_t npcId(const NPCInfo& info) { return info.nID; }
int32_t npcX(const NPCInfo& info) { return info.nX; }
int32_t npcZ(const NPCInfo& info) { return info.nZ; }
// The length is bounded by the array, so a name that fills it without a terminator is still read
// correctly.
std::string npcName(const NPCInfo& info) { return std::string(info.szName, strnlen(info.szName, sizeof info.szName)); }

// ---- skill and speed-bar entries ---------------------------------------------------------------

int32_t skillId(const tarrow::SpeedBarInfo& e) { return e._wSkillId; }
// Keeps the low 16 bits: 65537 is stored as 1 and -1 as 65535.
void setSkillId(tarrow::SpeedBarInfo& e, int32_t v) { e._wSkillId = static_cast<uint16_t>(v); }
int32_t skillLevel(const tarrow::SpeedBarInfo& e) { return e._cSkillLvl; }
// Keeps the low 8 bits, so 257 is stored as 1.
void setSkillLevel(tarrow::SpeedBarInfo& e, int32_t v) { e._cSkillLvl = static_cast<uint8_t>(v); }
int32_t skillMaxLevel(const ActionBarInfo& e) { return e._cSkillMaxLvl; }
void setSkillMaxLevel(ActionBarInfo& e, int32_t v) { e._cSkillMaxLvl = static_cast<uint8_t>(v); }

const tarrow::SkillInfo* skillInfo(uint16_t id, uint8_t level) {
    return CDlgSkill::GetInstance()->getSkillInfo(id, level);
}

// Entries 0..999 of the skill dialog; a negative index is refused as well.
ActionBarInfo* clientSkill(int32_t index) {
    if (index < 0 || index >= kLearnedSkillCount) return nullptr;
    return CDlgSkill::GetInstance()->getSkill(index);
}

// The character classes build on the characters' base class, which the
// client characters' step registers; without it they wait.
bool characterBaseRegistered(lua_State* L) {
    return luabind::detail::find_class(L, std::type_index(typeid(CClientCharBase))) != nullptr;
}

}  // namespace

void updateEntryToCell(ActionBarInfo& entry, vexel::engine::Widget* widget, int32_t index) {
    // The cast yields null for a null widget as well as for one that is not a cell, and the entry
    // is then left undrawn.
    if (auto* cell = dynamic_cast<vexel::engine::GUI_cell*>(widget)) entry.UpdateToCell(cell, index);
}

void updateEntryToSpeedBar(ActionBarInfo& entry, vexel::engine::Widget* widget, int32_t index) {
    // The widget serves to find the bar it belongs to; the slot written is the one given by index.
    // Without a bar nothing is set.
    if (CDlgSpeedBar* bar = CDlgSpeedBar::barOfCell(widget)) bar->SetEntry(index, &entry);
}

void registerSkillRecordsLua(lua_State* L) {
    if (L == nullptr) return;
    using namespace luabind;
    // Bases come before the classes derived from them, since luabind links a class to its base
    // while registering it. ActionBarInfo thereby inherits _wSkillId and _cSkillLvl from
    // SpeedBarInfo.
    module(L)[(class_<tarrow::SkillInfoClient, tarrow::SkillInfo>("SkillInfoClient"),
               class_<tarrow::SpeedBarInfo>("SpeedBarInfo")
                   .property("_wSkillId", &skillId, &setSkillId)
                   .property("_cSkillLvl", &skillLevel, &setSkillLevel),
               class_<ActionBarInfo, tarrow::SpeedBarInfo>("ActionBarInfo")
                   .property("_cSkillMaxLvl", &skillMaxLevel, &setSkillMaxLevel)
                   .def("Validate", &ActionBarInfo::Validate)
                   .def("GetIcon", &ActionBarInfo::GetIcon)
                   .def("Prompt", &ActionBarInfo::Prompt)
                   .def("Use", &ActionBarInfo::Use)
                   .def("UpdateToCell", &updateEntryToCell)
                   .def("UpdateToSpeedBar", &updateEntryToSpeedBar),
               def("GetSkillInfo", &skillInfo), def("GetClientSkill", &clientSkill))];
}

void registerGameClassesLua(lua_State* L) {
    if (L == nullptr) return;
    using namespace luabind;
    module(L)[(class_<vexel::basic::l3Image>("l3Image"),
               class_<CGame>("CGame")
                   .def("NPCContact", &npcContact)
                   .def("LookupNpcByDbID", &lookupNpc)
                   .def("GetNPCInfo", &npcInfo)
                   .def("OpenPetDlg", &CGame::OpenPetDlg)
                   .def("OpenItemDlg", &CGame::OpenItemDlg)
                   .def("SetMouseOperation", &setMouseOperation)
                   .def("getMouseOperation", &CGame::getMouseOperation)
                   .def("ChangeAmbient", &changeAmbient)
                   .def("GetNlevelconfig", &levelConfig))];
}

void registerNpcClassesLua(lua_State* L) {
    if (L == nullptr) return;
    using namespace luabind;
    // Without the base class just ClientNPC is skipped; the catalogue row below has no base and is
    // registered either way.
    if (characterBaseRegistered(L))
        module(L)[class_<CClientCharNPC, CClientCharBase>("ClientNPC").def("GetDBID", &CClientCharNPC::GetDBID)];
    // MPID is here the row's plain integer nID, unlike the id object ClientChar returns under the
    // same name. sName is a method, so scripts call it with a colon.
    module(L)[class_<NPCInfo>("ClientNPCData")
                   .property("MPID", &npcId)
                   .property("iPosX", &npcX)
                   .property("iPosZ", &npcZ)
                   .def("sName", &npcName)];
}

void registerPetClassesLua(lua_State* L) {
    if (L == nullptr) return;
    if (characterBaseRegistered(L))
        luabind::module(L)[luabind::class_<CClientCharPet, CClientCharBase>("ClientPet")];
}

}  // namespace game::lua
