// The skill page's rows in the game's run-time tables (the consumers of the
// skill list and skill learned messages), installed while the library
// loads; and the scripts' skill functions (CDlgSkill::registerLua).
#include "game/app/GameTables.h"
#include "game/lua/ClientObjectsLua.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

template <int32_t (CDlgSkill::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgSkill*>(owner)->*Operation)(message, size);
}

void* skillPage() { return CDlgSkill::GetInstance(); }

// The scripts' functions of the skill tables and the learned skills.
tarrow::BuffInfoClient luaGetBuffInfo(int32_t id) { return CDlgSkill::GetInstance()->GetBuffInfo(id); }
bool luaSetEnchantSkill(int32_t index, uint16_t skill, uint16_t rate) {
    return CDlgSkill::GetInstance()->setEnchantSkill(index, skill, rate);
}
bool luaClearEnchantSkill(int32_t index) { return CDlgSkill::GetInstance()->clearEnchantSkill(index); }

}  // namespace

void CDlgSkill::registerLua(lua_State* L) {
    luabind::module(L)[luabind::def("getBuffInfoFromC", &luaGetBuffInfo)];
    luabind::module(L)[luabind::def("SetEnchantSkill", &luaSetEnchantSkill)];
    luabind::module(L)[luabind::def("ClearEnchantSkill", &luaClearEnchantSkill)];
}

namespace {

void installSkillPageRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[216] = {&skillPage, &call<&CDlgSkill::onA2CSkillList>};
    tables.msgConsumers[376] = {&skillPage, &call<&CDlgSkill::onA2CSkillLearn>};
}

const bool g_installed = (installSkillPageRows(), true);

}  // namespace
