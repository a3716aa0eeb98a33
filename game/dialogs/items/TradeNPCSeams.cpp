// The NPC shops in the game seams: the goods lists the game core hands
// over, the inventory's right clicks and notices, the world's frame step and
// reset, the scripts' shop functions, repairs asked by the inventory and the
// equipment page, the price colour of the buy-back prompt, and the shops'
// item places with their drop rows. Filled while the library loads.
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

// The game core's goods list: title, goods and repair factor, then shown
// on top.
void openShop(bool fix, const char* title, uint8_t factor, const uint8_t* entries, int32_t count, uint32_t bytes) {
    CDlgTradeNPC* shop = anyShop(fix);
    if (count < 0 || uint64_t(count) * CDlgTradeNPC::kGoodsEntryBytes > bytes) count = 0;
    shop->setTitle(title);
    shop->setGoods(entries, count);
    shop->setFixFactor(factor);
    shop->Show(true, true);
    shop->BringToTop();
}

// The glass-ball shop: its goods, then shown on top.
void openGlassballShop(const uint8_t* entries, int32_t count, uint32_t bytes) {
    DlgTradeGlassball* shop = DlgTradeGlassball::GetInstance();
    if (count < 0 || uint64_t(count) * DlgTradeGlassball::kGoodsEntryBytes > bytes) count = 0;
    shop->setGoods(entries, count);
    shop->Show(true, true);
    shop->BringToTop();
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
    seams.npcList = [](int32_t dialog, const char* title, uint8_t factor, const uint8_t* entries, int32_t count,
                       uint32_t bytes) {
        if (dialog == game::GameSeams::kNpcTrade)
            openShop(false, title, factor, entries, count, bytes);
        else if (dialog == game::GameSeams::kNpcTradeFix)
            openShop(true, title, factor, entries, count, bytes);
        else if (dialog == game::GameSeams::kNpcGlassball)
            openGlassballShop(entries, count, bytes);
    };
    // A right-clicked inventory item is sold to the shown shop.
    seams.inventoryTakers[game::GameSeams::kTakerTradeNPC] = [](uint8_t slot) {
        if (!CDlgTradeNPC::IsShow()) return false;
        CDlgTradeNPC::GetInstance()->SellItem(slot);
        return true;
    };
    seams.inventoryTakers[game::GameSeams::kTakerTradeNPCFix] = [](uint8_t slot) {
        if (!CDlgTradeNPCFix::IsShow()) return false;
        CDlgTradeNPCFix::GetInstance()->SellItem(slot);
        return true;
    };
    // A record whose count dropped to 0 (read before the inventory clears
    // it).
    seams.inventoryNotices[game::GameSeams::kNoticeShopForgetSlot] = [](int32_t slot, int32_t) {
        const tarrow::Item* record = CDlgItem::GetInstance()->getItem(slot);
        if (record == nullptr) return;
        const tarrow::Item copy = *record;
        if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->onItemGone(copy);
        if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->onItemGone(copy);
    };
    seams.worldDialogSteps[game::kStepDlgTradeNPCIfCreated] = [](float) {
        if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->update(false);
    };
    seams.worldDialogSteps[game::kStepDlgTradeNPCFixIfCreated] = [](float) {
        if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->update(false);
    };
    seams.worldResetDialogs[game::kResetNpcShop] = [] {
        if (CDlgTradeNPC::IsCreated()) CDlgTradeNPC::GetInstance()->clearRestore();
    };
    seams.worldResetDialogs[game::kResetNpcRepair] = [] {
        if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->clearRestore();
    };
    // The scripts' shop functions act on the shown shop.
    seams.shopSell = [](int32_t slot) -> int32_t {
        CDlgTradeNPC* shop = CDlgTradeNPC::shownShop();
        return shop != nullptr && shop->SellItem(slot) ? 1 : 0;
    };
    seams.shopRestore = [](uint8_t slot) {
        if (CDlgTradeNPC* shop = CDlgTradeNPC::shownShop()) shop->restoreItem(slot);
    };
    seams.shopLastSold = []() -> int32_t {
        CDlgTradeNPC* shop = CDlgTradeNPC::shownShop();
        const tarrow::Item* item = shop != nullptr ? shop->getLastSoldItem() : nullptr;
        return item != nullptr ? int32_t(uint32_t(item->_nID)) : 0;
    };
    seams.repairAllPrice = []() -> int32_t {
        const int64_t total = CDlgTradeNPCFix::GetInstance()->getPriceToFixAllEquip();
        return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
    };
    // The price line of an item's prompt in repair mode (equipment page,
    // letters' attachments).
    seams.repairPriceOf = [](const tarrow::Item& item) { return CDlgTradeNPCFix::GetInstance()->getFixPrice(item); };
    seams.repairAll = [] { CDlgTradeNPCFix::GetInstance()->fixAllEquip(); };
    seams.repairItem = [](int32_t slot) { CDlgTradeNPCFix::GetInstance()->fixItem(slot); };
    // The equipment page in repair mode, and its changes.
    seams.repairFixEquip = [](int32_t part) {
        CDlgTradeNPCFix::GetInstance()->fixEquip(CDlgEquip::GetInstance()->slotOfPart(part));
    };
    seams.repairDialogRefresh = [] {
        if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->Show();
    };
    // The sell price line of a prompt: its colour follows the money only for
    // the buy-back cell of a shown shop.
    seams.sellPriceColorId = [](const tarrow::Item&, uint32_t& colorId) {
        CDlgTradeNPC* shop = CDlgTradeNPC::shownShop();
        if (shop == nullptr) return false;
        if (shop->isBuildingRestorePrompt()) colorId = shop->getRestorePriceColor();
        return true;
    };
    game::items::registerItemPlace(game::items::kPlaceShopFirst, &shopPlace);
    game::items::registerItemPlace(game::items::kPlaceShopSecond, &shopPlace);
    game::items::registerItemDropRow(game::items::kPlaceInventory, game::items::kPlaceShopFirst, &restoreToInventory);
    game::items::registerItemDropRow(game::items::kPlaceInventory, game::items::kPlaceShopSecond, &goodsToInventory);
}

namespace {
const bool g_shopSeams = (CDlgTradeNPC::installSeams(), true);
}  // namespace
