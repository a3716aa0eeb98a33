// The scripts' composite functions in their group, installed while the
// library loads; and the item places and drop rows of the composite box and
// the gem removal dialog (ItemDropRules.h).
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemDropRules.h"
#include "library/luabind/luabind.h"

namespace {

CDlgCompositeBox* box() { return CDlgCompositeBox::GetInstance(); }
CDlgGemRemove* gemRemoval() { return CDlgGemRemove::GetInstance(); }

}  // namespace

namespace game::items {

bool compositePlace(int32_t, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr || !CDlgCompositeBox::IsCreated() || widget != box()->getSourceCells()) return false;
    slot = index;
    return true;
}

bool gemRemovePlace(int32_t, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr || !CDlgGemRemove::IsCreated() || widget != gemRemoval()->getEquipCell()) return false;
    slot = index;
    return true;
}

// The box gives the dragged cell back; the gem removal dialog empties.
int32_t compositeToInventory(const ItemDrop& drop) {
    box()->removeSource(drop.source.slot);
    return 2;
}
int32_t gemRemoveToInventory(const ItemDrop&) {
    gemRemoval()->reset();
    return 2;
}

}  // namespace game::items

namespace {

// The scripts' composite functions.
int32_t luaCalcCompositeGold(int32_t slot, int32_t kind) { return box()->calcCompositeGold(slot, kind); }
bool luaModeCheck(int32_t sourceKind, int32_t slot, int32_t role, int32_t mode) {
    return box()->modeCheck(sourceKind, slot, role, mode);
}
bool luaCheckEquipMatch(int32_t mode, int32_t mainSlot, int32_t materialSlot) {
    return box()->checkEquipMatchOf(mode, mainSlot, materialSlot);
}
bool luaIsHaveFunc(const ItemInfoClient* info, int32_t code) {
    return info != nullptr && CDlgCompositeBox::isHaveFunc(*info, uint16_t(code));
}

void registerCompositeFunctionsLua(lua_State* L) {
    using luabind::def;
    luabind::module(L)[(def("calcCompositeGold", &luaCalcCompositeGold), def("modeCheck", &luaModeCheck),
                        def("checkEquipMatch", &luaCheckEquipMatch), def("isHaveFunc", &luaIsHaveFunc))];
}

}  // namespace

namespace {

void installCompositeRows() {
    game::lua::gameLuaGroups().compositeFunctions = &registerCompositeFunctionsLua;
}

const bool g_serviceRows = (installCompositeRows(), true);

}  // namespace
