// The characters, the battle records and the dialog classes as the game
// scripts see them, and their places among the game's Lua registration
// steps.
//
// Scripts never get an address as a number: on this host a Lua number
// cannot hold one exactly, and a number a script made up must never be
// taken for a character. "Ptr" is an opaque handle (light userdata: equal
// for the same character, usable as a table key, and a script cannot make
// one); "lpChar" and the character results are the character objects.
// Object ids are "MPID" objects with their two 32-bit words.
#include "game/characters/ClientTeam.h"
#include "game/lua/ClientLua.h"

#include "engine/gui/scripting/EngineLua.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/app/GameTables.h"
#include "game/battle/BattleCharState.h"
#include "game/characters/ClientCharBase.h"
#include "game/hud/DlgMap.h"
#include "game/play/PlayRes.h"
#include "game/screens/SelectDialogs.h"
#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"
#include "vfs/KernelLua.h"

namespace {

using luabind::object;
using Base = CClientCharBase;

object ptr(const Base& self, lua_State* L) {
    lua_pushlightuserdata(L, const_cast<Base*>(&self));
    object out(luabind::from_stack(L, -1));
    lua_pop(L, 1);
    return out;
}
// A copy: the id stays right after the character has gone.
vexel::kernel::rvMPID mpid(const Base& self) { return self.MPID(); }
const std::string& name(const Base& self) { return self.getName(); }
int32_t level(const Base& self) { return self.Level(); }
const std::string& guildName(const Base& self) { return self.getGuildName(); }
int32_t job(const Base& self) { return self.getJob(); }
object getTeam(const Base& self, lua_State* L) {
    CClientTeam* team = self.GetTeam();
    if (team == nullptr) return object();
    luabind::detail::push_value(L, static_cast<const CClientTeam*>(team));
    object out(luabind::from_stack(L, -1));
    lua_pop(L, 1);
    return out;
}
int32_t charType(const Base& self) { return self.GetCharType(); }
int32_t sex(const Base& self) { return self.GetSex(); }
// The shown pet as the most derived class the scripts were given.
Base* petShow(const Base& self) { return self.getShownPet(); }

int32_t dbid(const CClientCharPlayer& self) { return self.DBID(); }
void setDbid(CClientCharPlayer& self, int32_t id) { self.setDBID(id); }

CClientCharBase* battleChar(const BattleCharState& state) { return state.lpChar; }
int32_t buffId(const BattleCharBuff& b) { return b._nBuffID; }
int32_t buffRound(const BattleCharBuff& b) { return b._nRound; }
int32_t buffFxHold(const BattleCharBuff& b) { return b._nFxHold; }
int32_t buffFrom(const BattleCharBuff& b) { return b._nFromChar; }

// The members both definitions of the combatant class share.
luabind::class_<BattleCharState> battleStateClass() {
    return std::move(luabind::class_<BattleCharState>("ClientBattleCharState")
                         .def_readonly("nPos", &BattleCharState::nPos)
                         .def_readonly("nType", &BattleCharState::nType)
                         .property("lpChar", &battleChar)
                         .def_readwrite("_nHPCur", &BattleCharState::_nHPCur)
                         .def_readwrite("_nMPCur", &BattleCharState::_nMPCur)
                         .def_readwrite("_nHPMax", &BattleCharState::_nHPMax)
                         .def_readwrite("_nMPMax", &BattleCharState::_nMPMax)
                         .def_readonly("_nRage", &BattleCharState::_nRage)
                         .def_readonly("_nLevel", &BattleCharState::_nLevel)
                         .def_readonly("_bDead", &BattleCharState::_bDead));
}

void registerSelectNewCharClass(lua_State* L) {
    luabind::module(L)[luabind::class_<CDlgSelect_NewChar>("CDlgSelect_NewChar")];
}

const bool g_installed = [] {
    game::GameTables& tables = game::gameTables();
    // The kernel's vocabulary first: the characters' ids are its "MPID"
    // objects. It registers itself once per process.
    tables.gameLuaSteps[game::kLuaKernel] = [](lua_State*) { vexel::kernel::registerKernelLua(); };
    // Then the engine's: scene nodes, GUI, effects and the materials (the
    // character constructors of the start script fill "Skin2" objects).
    // It registers itself once per process and then runs the engine's own
    // start script.
    tables.gameLuaSteps[game::kLuaEngine] = [](lua_State*) { vexel::engine::registerEngineLua(); };
    tables.gameLuaSteps[game::kLuaClientChars] = &registerClientChars;
    tables.gameLuaSteps[game::kLuaDialogClasses] = &registerDialogClasses;
    tables.gameLuaSteps[game::kLuaSmallMap] = &registerSmallMap;
    tables.gameLuaSteps[game::kLuaBattleRecords] = &registerBattleRecords;
    tables.luaDialogClasses[game::kLuaDlgSelectNewChar] = &registerSelectNewCharClass;
    tables.luaDialogClasses[game::kLuaDlgMap] = &registerAreaMapLua;
    return true;
}();

}  // namespace

void registerBattleRecords(lua_State* L) {
    using namespace luabind;
    module(L)[(class_<BattleCharBuff>("BattleCharBuff")
                   .property("_nBuffID", &buffId)
                   .property("_nRound", &buffRound)
                   .property("_nFxHold", &buffFxHold)
                   .property("_nFromChar", &buffFrom),
               battleStateClass()
                   .def_readonly("_bShowStateWindow", &BattleCharState::_bShowStateWindow)
                   .def_readwrite("_nOldHPMax", &BattleCharState::_nOldHPMax)
                   .def_readwrite("_nOldMPMax", &BattleCharState::_nOldMPMax)
                   .def_readwrite("_bControlled", &BattleCharState::_bControlled)
                   .def_readwrite("_bDefend", &BattleCharState::_bDefend)
                   .def_readwrite("_bProtected", &BattleCharState::_bProtected)
                   .def("SetMaxHP", &BattleCharState::SetMaxHP)
                   .def("SetMaxMP", &BattleCharState::SetMaxMP)
                   .def("getBuff", &BattleCharState::getBuff))];
}

void registerDialogClasses(lua_State* L) {
    for (auto add : game::gameTables().luaDialogClasses)
        if (add) add(L);
}

void registerClientChars(lua_State* L) {
    using namespace luabind;
    class_<CClientCharUser, CClientCharPlayer> user("ClientUser");
    clientlua::addClientUserMembers(user);
    module(L)[(class_<Base>("ClientChar")
                   .property("Ptr", &ptr)
                   .property("MPID", &mpid)
                   .property("Name", &name)
                   .property("Level", &level)
                   .property("GuildName", &guildName)
                   .property("Job", &job)
                   .def("GetTeam", &getTeam)
                   .def("GetTransform", &Base::GetTransform)
                   .def("addEffect", &Base::addEffect)
                   .def("GetCharType", &charType)
                   .def("getLuaBuffer", &Base::getLuaBuffer)
                   .def("addLuaBuffer", &Base::addLuaBuffer)
                   .def("delLuaBuffer", &Base::delLuaBuffer)
                   .def("Cosplay", &Base::Cosplay)
                   .def("GetSex", &sex)
                   .def("MountPetRide", &Base::MountPetRide)
                   .def("GetPetShow", &petShow)
                   .def("changeReputationIcon", &Base::changeReputationIcon)
                   .def("setAction", &Base::setAction)
                   .def("GetScreenZ", &Base::GetScreenZ)
                   .def("GetPosScreenX", &Base::GetPosScreenX)
                   .def("GetPosScreenY", &Base::GetPosScreenY)
                   .def("GetHeadScreenX", &Base::GetHeadScreenX)
                   .def("GetHeadScreenY", &Base::GetHeadScreenY)
                   .def("setHeadIcon", &Base::setHeadIcon)
                   .def("resetHeadIcon", &Base::resetHeadIcon)
                   .def("setHeadText", &Base::setHeadText)
                   .def("resetHeadText", &Base::resetHeadText)
                   .def("removeAllHeadIcon", &Base::removeAllHeadIcon)
                   .def("removeHeadIcon", &Base::removeHeadIcon)
                   .def("setShowHeadIcon", &Base::setShowHeadIcon)
                   .def("getHeadIconCount", &Base::getHeadIconCount)
                   .def("GetGridX", &Base::GetGridX)
                   .def("GetGridZ", &Base::GetGridZ),
               class_<CClientCharPlayer, Base>("ClientPlayer")
                   .property("DBID", &dbid, &setDbid)
                   .def("isReputationRed", &CClientCharPlayer::isReputationRed)
                   .def("isHavePkBuf", &CClientCharPlayer::isHavePkBuf)
                   .def("getDrivePetSwitch", &CClientCharPlayer::getDrivePetSwitch)
                   .def("getExplorePetSwitch", &CClientCharPlayer::getExplorePetSwitch)
                   .def("getRecruitChairmanTipSwitch", &CClientCharPlayer::getRecruitChairmanTipSwitch),
               user, battleStateClass())];
    registerMapFunctionsLua(L);
    // "AddCartoon": a scripted play started by name.
    game::registerPlayLua(L);
}
