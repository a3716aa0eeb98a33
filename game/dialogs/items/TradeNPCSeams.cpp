// The NPC shops in the game seams: the inventory's right clicks and
// notices, the world's frame step and reset, and the shops' item places
// with their drop rows. Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/data/Item.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemDrop.h"

namespace {

using game::items::ItemDrop;

CDlgTradeNPC* anyShop(bool fix) {
    return fix ? static_cast<CDlgTradeNPC*>(CDlgTradeNPCFix::GetInstance()) : CDlgTradeNPC::GetInstance();
}

// Item places 4 (the buy-back cell) and 5 (the goods cell) of the trade
// dialog, else of the repair dialog.
bool shopPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr) return false;
    for (bool fix : {false, true}) {
        if (fix ? !CDlgTradeNPCFix::IsCreated() : !CDlgTradeNPC::IsCreated()) continue;
        CDlgTradeNPC* shop = anyShop(fix);
        const vexel::engine::Widget* cell = kind == game::items::kPlaceShopFirst ? shop->getRestoreCell()
                                                                                 : shop->getGoodsCell();
        if (cell != nullptr && cell == widget) {
            slot = index;
            return true;
        }
    }
    return false;
}

CDlgTradeNPC* dropShop() {
    if (CDlgTradeNPC* shop = CDlgTradeNPC::shownShop()) return shop;
    return nullptr;
}

int32_t restoreToInventory(const ItemDrop&) {
    if (CDlgTradeNPC* shop = dropShop()) shop->restoreItem(CDlgTradeNPC::kNoSlot);
    return 2;
}

int32_t goodsToInventory(const ItemDrop& drop) {
    if (CDlgTradeNPC* shop = dropShop()) shop->BuyItem(drop.source.slot, drop.target.slot, 1);
    return 2;
}

}  // namespace

void CDlgTradeNPC::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    // A record whose count dropped to 0 (read before the inventory clears
    // it).
    seams.worldDialogSteps[game::kStepDlgTradeNPCIfCreated] = [](float) {
        if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->update(false);
    };
    seams.worldDialogSteps[game::kStepDlgTradeNPCFixIfCreated] = [](float) {
        if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->update(false);
    };
    game::items::registerItemPlace(game::items::kPlaceShopFirst, &shopPlace);
    game::items::registerItemPlace(game::items::kPlaceShopSecond, &shopPlace);
    game::items::registerItemDropRow(game::items::kPlaceInventory, game::items::kPlaceShopFirst, &restoreToInventory);
    game::items::registerItemDropRow(game::items::kPlaceInventory, game::items::kPlaceShopSecond, &goodsToInventory);
}

namespace {
const bool g_shopSeams = (CDlgTradeNPC::installSeams(), true);
}  // namespace
