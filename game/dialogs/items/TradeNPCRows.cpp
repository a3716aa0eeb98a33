// The NPC shops' rows in the game's run-time tables (the per-frame steps of
// the shop and the repair dialog), installed while the library loads; and
// the shops' item places with their drop rows (ItemDropRules.h).
#include "game/app/GameTables.h"
#include "game/data/Item.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemDropRules.h"

namespace {

CDlgTradeNPC* anyShop(bool fix) {
    return fix ? static_cast<CDlgTradeNPC*>(CDlgTradeNPCFix::GetInstance()) : CDlgTradeNPC::GetInstance();
}

CDlgTradeNPC* dropShop() {
    if (CDlgTradeNPC* shop = CDlgTradeNPC::shownShop()) return shop;
    return nullptr;
}

}  // namespace

namespace game::items {

// Item places 4 (the buy-back cell) and 5 (the goods cell) of the trade
// dialog, else of the repair dialog.
bool shopPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr) return false;
    for (bool fix : {false, true}) {
        if (fix ? !CDlgTradeNPCFix::IsCreated() : !CDlgTradeNPC::IsCreated()) continue;
        CDlgTradeNPC* shop = anyShop(fix);
        const vexel::engine::Widget* cell = kind == kPlaceShopFirst ? shop->getRestoreCell() : shop->getGoodsCell();
        if (cell != nullptr && cell == widget) {
            slot = index;
            return true;
        }
    }
    return false;
}

int32_t shopRestoreToInventory(const ItemDrop&) {
    if (CDlgTradeNPC* shop = dropShop()) shop->restoreItem(CDlgTradeNPC::kNoSlot);
    return 2;
}

int32_t shopGoodsToInventory(const ItemDrop& drop) {
    if (CDlgTradeNPC* shop = dropShop()) shop->BuyItem(drop.source.slot, drop.target.slot, 1);
    return 2;
}

}  // namespace game::items

namespace {

void installShopRows() {
    game::GameTables& tables = game::gameTables();
    tables.worldDialogSteps[game::kStepDlgTradeNPCIfCreated] = [](float) {
        if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->update(false);
    };
    tables.worldDialogSteps[game::kStepDlgTradeNPCFixIfCreated] = [](float) {
        if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->update(false);
    };
}

const bool g_shopRows = (installShopRows(), true);

}  // namespace
