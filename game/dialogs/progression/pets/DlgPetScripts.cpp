// The pets' script side: the four tables of a slot, the readers that take
// single numbers out of them, every pet script function the client calls
// and the slot's script class "ClientPetData". Every call goes through the
// guarded call, which leaves the Lua stack as it found it.
#include <cstring>

#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::logError;

namespace {

// Hands pet records to global Lua functions and reads the derived numbers back. calPetExtData
// starts the usual path: it checks the slot and passes it to the script, which can attach its
// result tables through the setters bound in registerLua; the readers then fetch numbers from
// those tables by key. registerLua must therefore run before a slot is passed to a script.
// Functions are looked up by name at each call, and a missing one is skipped without a log line
// here. The readers give 0 when a slot or table is absent.
CClientCharUser* localUser() {
    CGame* game = theView().peekGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

// Does not create the skill dialog when it is missing; callers get null, which the scripts see as
// nil.
tarrow::ISkillDB* skillTable() {
    return CDlgSkill::IsCreated() ? static_cast<tarrow::ISkillDB*>(CDlgSkill::GetInstance()) : nullptr;
}

// Validity is tested first because a default-constructed object holds no Lua value whose type
// could be asked.
bool isTable(const luabind::object& value) { return value.is_valid() && luabind::type(value) == LUA_TTABLE; }

// The function `field` of the global table `table` (or the global `table`
// itself when field is null); an invalid object when a part is missing
// or of the wrong type.
luabind::object scriptFunction(lua_State* L, const char* table, const char* group, const char* field) {
    // The lookup goes from the table through the optional group to the field:
    // "ClientPet_ExtDataInLua", "UIOperation", "send2SA" finds
    // ClientPet_ExtDataInLua.UIOperation.send2SA.
    luabind::object at = luabind::globals(L)[table];
    if (group != nullptr) {
        // Each level is checked before it is indexed, because indexing nil would raise a Lua
        // error.
        if (luabind::type(at) != LUA_TTABLE) return luabind::object();
        at = at[group];
    }
    if (field != nullptr) {
        if (luabind::type(at) != LUA_TTABLE) return luabind::object();
        at = at[field];
    }
    if (luabind::type(at) != LUA_TFUNCTION) return luabind::object();
    return at;
}

// A number read out of a script table: numbers lose their fraction,
// booleans give 1 or 0, anything else 0.
int32_t readValue(const luabind::object& table, const char* key) {
    // A missing key yields nil and so ends in the default branch. The lookup can run script code,
    // so callers keep it inside a guarded call.
    luabind::object value = table[key];
    switch (luabind::type(value)) {
        // Truncation goes towards zero: 3.7 gives 3 and -3.7 gives -3.
        case LUA_TNUMBER: return static_cast<int32_t>(luabind::object_cast<double>(value));
        case LUA_TBOOLEAN: return luabind::object_cast<bool>(value) ? 1 : 0;
        default: return 0;
    }
}

// The skill table as a script argument: nil without the skill dialog.
luabind::object skillArg(lua_State* L, tarrow::ISkillDB* skills) {
    return skills != nullptr ? luabind::object(L, skills) : luabind::object();
}

// The user as a script argument (its bound class).
luabind::object userObject(lua_State* L, CClientCharUser* user) { return luabind::object(L, user); }

}  // namespace

// ---- the slot's script side ------------------------------------------------------------------

void CDlgPet::ClientPetData::setExtObj(const luabind::object& table) {
    // Anything but a table is ignored and the previous table stays. What is kept is a reference,
    // not a copy, so later script changes to the same table are seen by the readers. The other
    // three setters work the same way.
    if (isTable(table)) _objExt = table;
}
void CDlgPet::ClientPetData::setExtObj4GUI(const luabind::object& table) {
    if (isTable(table)) _objExt4GUI = table;
}
void CDlgPet::ClientPetData::setExtInLuaObj(const luabind::object& table) {
    if (isTable(table)) _objExtInLua = table;
}
void CDlgPet::ClientPetData::setExtInLuaObj4GUI(const luabind::object& table) {
    if (isTable(table)) _objExtInLua4GUI = table;
}
luabind::object CDlgPet::ClientPetData::skillTableObject(lua_State* L) const { return skillArg(L, skillTable()); }

void CDlgPet::registerLua(lua_State* L) {
    if (L == nullptr) return;
    using namespace luabind;
    // No constructor is bound, so scripts cannot create slots, only receive them. The record is
    // exposed without assignment of the member itself; the tables can be replaced through the
    // setters.
    module(L)[class_<ClientPetData>("ClientPetData")
                  .def_readonly("petData", &ClientPetData::petData)
                  .def_readonly("petDataExt", &ClientPetData::petDataExt)
                  .def("getISkillDB", &ClientPetData::skillTableObject)
                  .def("setExtObj", &ClientPetData::setExtObj)
                  .def("setExtObj4GUI", &ClientPetData::setExtObj4GUI)
                  .def("setExtInLuaObj", &ClientPetData::setExtInLuaObj)
                  .def("setExtInLuaObj4GUI", &ClientPetData::setExtInLuaObj4GUI)];
}

// ---- readers --------------------------------------------------------------------------

int32_t CDlgPet::getDataExtValue(const char* key, int32_t index) {
    // A result of 0 may be a real value, a missing slot, table or key, or a value that is neither
    // number nor boolean. Callers that need to know must check the slot themselves.
    ClientPetData* slot = getPet(index);
    if (slot == nullptr) {
        logError("[CDlgPet::getDataExtValue]: ClientPetData is NULL! nIndexInternal=%d\r\n", index);
        return 0;
    }
    if (!isTable(slot->_objExt)) {
        logError("[CDlgPet::getDataExtValue]: _objExt not exist or is not a table!\r\n");
        return 0;
    }
    return guardedLuaCall("CDlgPet::getDataExtValue", 0, [&](lua_State*) { return readValue(slot->_objExt, key); });
}

// Same rules as getDataExtValue but on the GUI table, which the bars of the pet window use for
// their maximums.
int32_t CDlgPet::getPetDataExtValue4GUI(const char* key, int32_t index) {
    ClientPetData* slot = getPet(index);
    if (slot == nullptr) {
        logError("[CDlgPet::getPetDataExtValue4GUI]: ClientPetData is NULL! nIndexInternal=%d\r\n", index);
        return 0;
    }
    if (!isTable(slot->_objExt4GUI)) {
        logError("[CDlgPet::getPetDataExtValue4GUI]: _objExt4GUI not exist or is not a table!\r\n");
        return 0;
    }
    return guardedLuaCall("CDlgPet::getPetDataExtValue4GUI", 0,
                          [&](lua_State*) { return readValue(slot->_objExt4GUI, key); });
}

// Reads the third table, for instance the star level that luaInitPetGUI needs.
int32_t CDlgPet::getPetDataExtInLuaValue(const char* key, int32_t index) {
    ClientPetData* slot = getPet(index);
    if (slot == nullptr) {
        logError("[CDlgPet::getPetDataExtInLuaValue]: ClientPetData is NULL! nIndexInternal=%d\r\n", index);
        return 0;
    }
    if (!isTable(slot->_objExtInLua)) {
        logError("[CDlgPet::getPetDataExtInLuaValue]: _objExtInLua not exist or is not a table!\r\n");
        return 0;
    }
    return guardedLuaCall("CDlgPet::getPetDataExtInLuaValue", 0,
                          [&](lua_State*) { return readValue(slot->_objExtInLua, key); });
}

// ---- calls into the scripts ------------------------------------------------------------------

int32_t CDlgPet::canPutPetToBattle(int32_t index, const char* label) {
    // Gives 1 for yes, 0 for an empty slot or a refusal by the script, and -1 when the script
    // function is missing or the call fails. Since -1 also counts as true in a condition, callers
    // must compare with a value.
    if (!occupied(index)) return 0;
    const int32_t petLevel = pets_[size_t(index)].petData._cLevel;
    const int32_t level = playerLevel();
    CClientCharUser* user = localUser();
    // Without a user the switch is passed as 0.
    const int32_t drive = user != nullptr ? user->getDrivePetSwitch() : 0;
    return guardedLuaCall(label, -1, [&](lua_State* L) -> int32_t {
        luabind::object function = scriptFunction(L, "CanPutPetToBattle", nullptr, nullptr);
        if (!function.is_valid()) return -1;
        luabind::object result = function(petLevel, level, drive);
        // Follows Lua's idea of truth: nil, no value and false mean no, anything else means yes,
        // even the number 0.
        return luabind::type(result) != LUA_TNIL && luabind::type(result) != LUA_TNONE &&
                       !(luabind::type(result) == LUA_TBOOLEAN && !luabind::object_cast<bool>(result))
                   ? 1
                   : 0;
    });
}

void CDlgPet::luaRefreshStaGUI(int32_t index) {
    guardedLuaCall("[CDlgPet::luaRefreshStaGUI]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "Dlg_PetSta", nullptr, "refreshUI");
        if (f.is_valid()) f(index);
    });
}

void CDlgPet::luaSetStaAddBtnEnable(bool enable) {
    guardedLuaCall("[CDlgPet::luaSetStaAddBtnEnable]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtDataInLua", "UIOperation", "setStaAddEnable");
        if (f.is_valid()) f(enable);
    });
}

void CDlgPet::luaCancelAddPoint() {
    guardedLuaCall("[CDlgPet::luaCancelAddPoint]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtDataInLua", "UIOperation", "CancelAddPoint");
        if (f.is_valid()) f();
    });
}

void CDlgPet::luaSend2SA() {
    guardedLuaCall("CDlgPet::luaGetAddPoint", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtDataInLua", "UIOperation", "send2SA");
        if (f.is_valid()) f();
    });
}

void CDlgPet::luaReturn2LuaCheck() {
    guardedLuaCall("CDlgPet::luaReturn2LuaCheck", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtDataInLua", nullptr, "afterCChangePoint");
        if (f.is_valid()) f();
    });
}

// The script takes the position before the key, the reverse of the order here. Only a number
// counts as a result; unlike in readValue, a boolean gives 0.
int32_t CDlgPet::getTargetPetDataExtInLua(const char* key, int32_t position) {
    return guardedLuaCall("CDlgPet::getTargetPetDataExtInLua", 0, [&](lua_State* L) -> int32_t {
        luabind::object f = scriptFunction(L, "ClientPet_ExtDataInLua", nullptr, "getTargetPetExtData4Prompt");
        if (!f.is_valid()) return 0;
        luabind::object result = f(position, key);
        return luabind::type(result) == LUA_TNUMBER ? static_cast<int32_t>(luabind::object_cast<double>(result)) : 0;
    });
}

// Returns whatever the script builds instead of storing it in a slot, so it also works for a
// record outside the list. Without a user or the function the result is an invalid object, which
// callers must test. The user is only required to exist and is not passed on.
luabind::object CDlgPet::luaCalPetDataExt(const tarrow::PetData* record, tarrow::ISkillDB* skills, int32_t mode) {
    if (localUser() == nullptr) return luabind::object();
    return guardedLuaCall("[CDlgPet::luaCalPetDataExt]", luabind::object(), [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtData", nullptr, "Lua_CalDataExt4prompt");
        if (!f.is_valid()) return luabind::object();
        // The record goes over as a plain pointer that Lua does not own, so it must outlive any
        // use the script makes of it.
        return f(record, skillArg(L, skills), mode);
    });
}

void CDlgPet::luaUpdataDataExt(int32_t index, tarrow::ISkillDB* skills) {
    CClientCharUser* user = localUser();
    if (user == nullptr || !occupied(index)) return;
    // The script gets the slot itself, not a copy, so tables it sets arrive directly in pets_.
    ClientPetData* slot = &pets_[size_t(index)];
    guardedLuaCall("[CDlgPet::luaUpdataDataExt]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtData", nullptr, "Lua_UpdataDataExt");
        if (f.is_valid()) f(userObject(L, user), index, slot, skillArg(L, skills));
    });
}

// Takes a record from the caller instead of the stored slot, so figures can be worked out for
// values that are not in the list. The index is passed on unchecked.
void CDlgPet::luaUpdataDataExtGUI(int32_t index, tarrow::ISkillDB* skills, const tarrow::PetData* copy) {
    CClientCharUser* user = localUser();
    if (user == nullptr) return;
    guardedLuaCall("[CDlgPet::luaUpdataDataExtGUI]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "ClientPet_ExtData", nullptr, "Lua_UpdataDataExtGUI");
        if (f.is_valid()) f(userObject(L, user), index, copy, skillArg(L, skills));
    });
}

// Passes the index on without looking at the slot, as luaRemovePetManage does; the caller is
// responsible for a matching index and record.
void CDlgPet::luaAddPetManage(int32_t index, const tarrow::PetData* record, tarrow::ISkillDB* skills) {
    CClientCharUser* user = localUser();
    if (user == nullptr) return;
    guardedLuaCall("[CDlgPet::luaAddPetManage]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "PetManage", nullptr, "AddPet");
        if (f.is_valid()) f(userObject(L, user), index, record, skillArg(L, skills));
    });
}

void CDlgPet::luaRemovePetManage(int32_t index) {
    CClientCharUser* user = localUser();
    if (user == nullptr) return;
    guardedLuaCall("[CDlgPet::luaRemovePetManage]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "PetManage", nullptr, "RemovePet");
        if (f.is_valid()) f(userObject(L, user), index);
    });
}

// Leaves the write to the script function instead of touching the slot's table. getDataExtValue
// sees the new value only if the script puts it into that table.
void CDlgPet::SetExtDataValue(const char* key, int32_t index, int32_t value) {
    CClientCharUser* user = localUser();
    if (user == nullptr) return;
    guardedLuaCall("[CDlgPet::SetExtDataValue]", [&](lua_State* L) {
        luabind::object f = scriptFunction(L, "SetPetExtDataValue", nullptr, nullptr);
        if (f.is_valid()) f(userObject(L, user), index, key, value);
    });
}

// To be called after a record field changes that the scripts derive values from, as is done for
// the level and after domesticating. An empty slot is logged and left alone.
void CDlgPet::calPetExtData(int32_t index) {
    if (!occupied(index)) {
        logError("[CDlgPet::calPetExtData]: !checkPetIndex(nInteralIndex) || _Pet[nInteralIndex].empty()\r\n");
        return;
    }
    luaUpdataDataExt(index, skillTable());
}

// Brings up the pet side once the list is filled: script data first, then the pet following the
// user, then the battle pet on the portrait.
void CDlgPet::luaInitPetGUI() {
    CClientCharUser* user = localUser();
    if (user != nullptr) {
        // Comes first because the star level read below is taken from a table that the scripts
        // fill.
        guardedLuaCall("CDlgPet::luaInitPetGUI", [&](lua_State* L) {
            luabind::object f = scriptFunction(L, "PetManage", nullptr, "PetDataInitialize");
            if (f.is_valid()) f(userObject(L, user));
        });
    }
    if (show_ != kNoPet) {
        // An empty shown slot ends the whole method, so the battle pet's portrait is not set up
        // either.
        if (!occupied(show_)) {
            logError("[CDlgPet::OnA2CPetList]: _Pet[_nShow].empty() == true\r\n");
            return;
        }
        if (user != nullptr) {
            const tarrow::PetData& pet = pets_[size_t(show_)].petData;
            const int32_t star = getPetDataExtInLuaValue("_nStarLevel", show_);
            // The name is a temporary string whose pointer is valid only until this call ends. The
            // faith is passed raw, in tenths.
            user->showPet(g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).base, pet._wFaith.get(), pet._nRebirth, star,
                          getPetName(show_).c_str(), nullptr);
            // The offset is set before the follower is placed, so that the placing can use it.
            user->setFollowOffset(3, 0, 3);
            user->placeFollower();
        }
    }
    if (battle_ != kNoPet) {
        if (!occupied(battle_)) {
            logError("[CDlgPet::luaInitPetGUI]: _Pet[_nBattle].empty() == true\r\n");
            return;
        }
        // The pet part of the portrait is switched on before it is filled.
        CDlgPortraitUser::GetInstance()->ShowPetInfo(true);
        updatePortraitPetInfo();
    }
}
