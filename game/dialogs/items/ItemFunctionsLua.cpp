// The scripts' functions of the inventory and the equipment page:
// "getInvItem", "setInvItemIsLock", "GetItemCount", "GetItemUseCount",
// "updataEquipData" and the short-message hint switch ("GetShowSmsHint",
// "SetShowSmsHint"). They join the game's free functions in the step of
// the enumeration tables (the inventory's rows install them).
#include "game/dialogs/items/ItemFunctionsLua.h"

#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/runtime/Log.h"
#include "library/luabind/luabind.h"

namespace game::items {
namespace {

tarrow::Item* invItem(uint8_t slot) { return CDlgItem::GetInstance()->getItem(slot); }
void setInvItemLock(uint8_t slot, bool locked) { CDlgItem::GetInstance()->setSlotLocked(slot, locked); }
int32_t itemCount(uint32_t id) { return CDlgItem::GetInstance()->countItem(id); }
void refreshEquipData() { CDlgEquip::GetInstance()->refreshAll(false); }

}  // namespace

int32_t itemUseCount(uint32_t id, bool countLocked) {
    if (id == 0) {
        vexel::kernel::logError("[luaGetItemUseCount]: nItemID == 0! \r\n");
        return 0;
    }
    const uint32_t type = ItemDBClient::getInstance().getItemInfo(id)->nType;
    if ((type & kItemUseNumberBit) == 0) {
        vexel::kernel::logError("[luaGetItemUseCount]: type(%d) is not ITEM_USE_NUMBER! \r\n", static_cast<int32_t>(type));
        return 0;
    }
    const CDlgItem* inventory = CDlgItem::GetInstance();
    int32_t sum = 0;
    for (int32_t slot = 0; slot < inventory->getCapacity(); ++slot) {
        const tarrow::Item* item = inventory->getItem(slot);
        if (item == nullptr || item->_nID != id) continue;
        if (!countLocked && inventory->isSlotLocked(slot)) continue;
        sum += item->_wCountOrEndure;
    }
    return sum;
}

bool showSmsHint() {
    return (CDlgEquip::GetInstance()->getPlayerData()->switchWord1 & kSwitchShowSmsHint) != 0;
}

bool setShowSmsHint(bool on) {
    if (showSmsHint() == on) return false;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    tarrow::PlayerData* data = equip->getPlayerData();
    const uint32_t word = data->switchWord1;
    data->switchWord1 = on ? word | kSwitchShowSmsHint : word & ~kSwitchShowSmsHint;
    equip->sendSwitchFlags();
    return true;
}

void registerInventoryFunctionsLua(lua_State* L) {
    if (L == nullptr) return;
    using luabind::def;
    luabind::module(L)[(def("getInvItem", &invItem), def("setInvItemIsLock", &setInvItemLock),
                        def("GetItemCount", &itemCount), def("GetItemUseCount", &itemUseCount),
                        def("updataEquipData", &refreshEquipData), def("GetShowSmsHint", &showSmsHint),
                        def("SetShowSmsHint", &setShowSmsHint))];
}

}  // namespace game::items
