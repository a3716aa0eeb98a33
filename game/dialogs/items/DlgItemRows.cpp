// The inventory's rows in the game's run-time tables: the consumers of its
// server messages, its per-frame step and its scripts' class, and the
// scripts' inventory functions in their group. Installed while the library
// loads.
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/ItemFunctionsLua.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

// Turns a member function into a plain function the table can hold. The member is a template
// argument, so each handler gets its own instantiation and nothing has to be stored beside the
// pointer.
template <int32_t (CDlgItem::*Operation)(NetInfo*, const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo* connection, const uint8_t* message, uint32_t* length) {
    // A null length counts as size 0, and bits outside the mask are dropped before the handler
    // sees the size.
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    // A null message is answered with -1 before the owner is touched.
    if (message == nullptr) return -1;
    return (static_cast<CDlgItem*>(owner)->*Operation)(connection, message, size);
}

// The table keeps this function rather than an object, so installing the rows does not create the
// inventory. It must yield a CDlgItem pointer, because call casts the untyped owner straight back
// to that class.
void* inventory() { return CDlgItem::GetInstance(); }

}  // namespace

namespace {

void installInventoryRows() {
    game::GameTables& tables = game::gameTables();
    game::MsgConsumer* slots = tables.msgConsumers;
    // Each row pairs the function that finds the object with the call instantiation for one
    // handler.
    slots[298] = {&inventory, &call<&CDlgItem::OnA2CInventory>};
    slots[303] = {&inventory, &call<&CDlgItem::OnA2CItemGet>};
    slots[305] = {&inventory, &call<&CDlgItem::OnA2CItemMove>};
    slots[309] = {&inventory, &call<&CDlgItem::OnA2CItemCount>};
    slots[310] = {&inventory, &call<&CDlgItem::OnA2CItemEndure>};
    slots[312] = {&inventory, &call<&CDlgItem::OnA2CItemFix>};
    slots[346] = {&inventory, &call<&CDlgItem::OnA2CItemGold>};
    slots[394] = {&inventory, &call<&CDlgItem::onA2CEnchantOK>};
    slots[478] = {&inventory, &call<&CDlgItem::onA2CUpgradeQuality>};
    slots[479] = {&inventory, &call<&CDlgItem::onA2CUpgradeQualityFailed>};
    slots[480] = {&inventory, &call<&CDlgItem::onA2CMakeHole>};
    slots[481] = {&inventory, &call<&CDlgItem::onA2CMakeHoleFailed>};
    slots[482] = {&inventory, &call<&CDlgItem::onA2CEmbedGem>};
    slots[483] = {&inventory, &call<&CDlgItem::onA2CRemoveGemFailed>};
    slots[486] = {&inventory, &call<&CDlgItem::onA2CRemoveGem>};
    slots[588] = {&inventory, &call<&CDlgItem::onA2CGemRemoveFailed>};
    slots[732] = {&inventory, &call<&CDlgItem::onA2CRecordTeleportPoint>};
    slots[743] = {&inventory, &call<&CDlgItem::onA2CRemoveFreezeReply>};
    slots[920] = {&inventory, &call<&CDlgItem::onA2CHomeUnlockItem>};
    slots[923] = {&inventory, &call<&CDlgItem::onA2CSetHomeTime>};

    tables.worldDialogSteps[game::kStepDlgItem] = [](float) {
        // The step does nothing while no inventory exists, and the frame time passed in is not
        // used.
        if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->refreshExpiry(false);
    };
    // The scripts' class of the inventory (no members of its own).
    tables.luaDialogClasses[game::kLuaDlgItem] = [](lua_State* L) {
        // This runs when the stored function is called with a Lua state, not during installation.
        luabind::module(L)[luabind::class_<CDlgItem>("CDlgItem")];
    };
    // The scripts' inventory and equipment functions.
    game::lua::gameLuaGroups().inventoryFunctions = &game::items::registerInventoryFunctionsLua;
}

// The comma expression runs the installation while this constant is initialised. The order among
// source files is not fixed at that stage, so gameTables and gameLuaGroups must already be usable
// then.
const bool g_installed = (installInventoryRows(), true);

}  // namespace
