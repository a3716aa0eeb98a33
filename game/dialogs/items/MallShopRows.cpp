// The item mall's rows in the game's run-time tables (its two messages and
// its per-frame step), installed while the library loads; and the item
// places and drop rows of the gamble and glass-ball shops' cells
// (ItemDropRules.h).
#include "game/app/GameTables.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/ItemDropRules.h"
#include "game/dialogs/items/ItemMall.h"
#include "netio/Dispatcher.h"
#include "netio/MsgQueue.h"

namespace {

CItemMall* mall() { return CItemMall::GetInstance(); }
void* mallOwner() { return CItemMall::GetInstance(); }

template <int32_t (CItemMall::*Handler)(const uint8_t*, uint32_t)>
int32_t consumeMall(void* owner, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return game::kHandlerMalformed;
    return (static_cast<CItemMall*>(owner)->*Handler)(message, size) > 0 ? 0 : game::kHandlerMalformed;
}

}  // namespace

namespace game::items {

bool gamblePlace(int32_t, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr || !DlgGamable::IsCreated() || widget != DlgGamable::GetInstance()->getGoodsCell())
        return false;
    slot = index;
    return true;
}

bool glassballPlace(int32_t, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr || !DlgTradeGlassball::IsCreated() ||
        widget != DlgTradeGlassball::GetInstance()->getGoodsCell())
        return false;
    slot = index;
    return true;
}

// A good dragged into the inventory: the gamble shop asks to buy it; the
// glass-ball shop buys a full stack into the cell it was dropped on.
int32_t gambleToInventory(const ItemDrop& drop) {
    if (DlgGamable::IsCreated()) DlgGamable::GetInstance()->askBuy(drop.source.slot);
    return 2;
}
int32_t glassballToInventory(const ItemDrop& drop) {
    if (DlgTradeGlassball::IsCreated()) DlgTradeGlassball::GetInstance()->buy(drop.source.slot, drop.target.slot, -1);
    return 2;
}

}  // namespace game::items

namespace {

void installMallRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[CItemMall::kMsgQueryMallItem] = {&mallOwner, &consumeMall<&CItemMall::onA2CQueryMallItem>};
    tables.msgConsumers[CItemMall::kMsgQueryAccount] = {&mallOwner, &consumeMall<&CItemMall::onA2CQueryAccount>};
    tables.worldDialogSteps[game::kStepItemMallIfShown] = [](float seconds) {
        if (CItemMall::IsCreated() && CItemMall::IsShow()) mall()->update(seconds);
    };
}

const bool g_mallShopRows = (installMallRows(), true);

}  // namespace
