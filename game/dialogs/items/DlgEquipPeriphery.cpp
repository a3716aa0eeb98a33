// The equipment page's title rows in the game's run-time tables (the
// consumers of 379, 380 and 419) and the scripts' comparison prompt function
// in its group. Installed while the library loads.
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/items/DlgEquip.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace equip_periphery {

using vexel::netio::NetInfo;

// Routes three table messages to the equipment dialog and gives the scripts one function to call.
// Each row pairs equipment, which supplies the owner, with an instance of consume, which masks the
// length, answers a null message with -1 and otherwise calls the chosen member function. The
// script function goes through existing, which tests IsCreated before it asks for the instance.
template <int32_t (CDlgEquip::*Operation)(NetInfo*, const uint8_t*, uint32_t)>
int32_t consume(void* owner, NetInfo* connection, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgEquip*>(owner)->*Operation)(connection, message, size);
}

// The void pointer has to start as a CDlgEquip pointer, because consume casts it straight back to
// that type.
void* equipment() { return CDlgEquip::GetInstance(); }
CDlgEquip* existing() { return CDlgEquip::IsCreated() ? CDlgEquip::GetInstance() : nullptr; }

void showCompareLua(uint32_t itemId) {
    if (CDlgEquip* equip = existing()) equip->showCompare(itemId);
}

void registerCompareFunctions(lua_State* L) {
    if (L == nullptr) return;
    luabind::module(L)[luabind::def("showCompareEquipPrompt", &showCompareLua)];
}

namespace {

void installPeripheryRows() {
    game::GameTables& tables = game::gameTables();
    game::MsgConsumer* slots = tables.msgConsumers;
    slots[379] = {&equipment, &consume<&CDlgEquip::onA2CTitleSelect>};
    slots[380] = {&equipment, &consume<&CDlgEquip::delTitle>};
    slots[419] = {&equipment, &consume<&CDlgEquip::addTitle>};
    game::lua::gameLuaGroups().equipCompareFunctions = &registerCompareFunctions;
}

// The comma expression runs the installation during static initialization and yields true.
[[maybe_unused]] const bool g_installed = (installPeripheryRows(), true);

}  // namespace
}  // namespace equip_periphery
