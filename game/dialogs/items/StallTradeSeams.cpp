// The stall, the stall buyer's view and the player trade in the game seams:
// the consumers of their server messages, what the game core, the
// inventory and the pet list ask of them, their item places and rows of
// the drop table, their per-frame steps and resets, and the lists the
// scripts read. Filled while the library loads.
#include "engine/gui/DlgPrompt.h"
#include "engine/gui/MsgBox.h"
#include "game/app/GameSeams.h"
#include "game/world/RecordFields.h"
#include "game/app/PetSeams.h"
#include "game/characters/ClientCharUser.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/ItemDrop.h"

using namespace game::items;
using vexel::engine::Widget;

namespace {

using game::records::consume;

void* trade() { return CDlgTradePlayer::GetInstance(); }
void* stallBuy() { return CDlgStallBuy::GetInstance(); }
CDlgTradePlayer* tradeDialog() { return CDlgTradePlayer::GetInstance(); }
CDlgStall* stallDialog() { return CDlgStall::GetInstance(); }
CDlgStallBuy* buyDialog() { return CDlgStallBuy::GetInstance(); }

// --- item places and drop rows ------------------------------------------------------------------

bool tradePlace(int32_t, const Widget* widget, int32_t index, int32_t& slot) {
    if (!CDlgTradePlayer::IsCreated() || widget == nullptr || widget != tradeDialog()->getOwnItemCell()) return false;
    slot = index;
    return true;
}

bool stallPlace(int32_t kind, const Widget* widget, int32_t index, int32_t& slot) {
    if (!CDlgStall::IsCreated() || widget == nullptr) return false;
    const Widget* cell = kind == kPlaceStallItem ? static_cast<Widget*>(stallDialog()->getItemCell())
                                                 : static_cast<Widget*>(stallDialog()->getPetCell());
    if (widget != cell) return false;
    slot = index;
    return true;
}

// An offered item dropped back onto the inventory leaves the offer.
int32_t tradeToInventory(const ItemDrop& drop) {
    tradeDialog()->removeItem(drop.source.slot);
    return 2;
}

int32_t stallToInventory(const ItemDrop& drop) {
    stallDialog()->removeItem(drop.source.slot);
    return 2;
}

int32_t inventoryToStall(const ItemDrop& drop) {
    stallDialog()->offerInventoryItem(drop.source.slot, drop.target.slot, false);
    return 2;
}

int32_t stallMove(const ItemDrop& drop) {
    stallDialog()->moveItem(drop.source.slot, drop.target.slot);
    return 2;
}

int32_t stallPetMove(const ItemDrop& drop) {
    stallDialog()->movePet(drop.source.slot, drop.target.slot);
    return 2;
}

// Pets of the list come through the pet list's own router.
int32_t petListToStall(const ItemDrop&) { return 0; }

bool userTrading() {
    CClientCharUser* user = worldUser();
    return user != nullptr && user->isTrading();
}

}  // namespace

void CDlgTradePlayer::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    game::MsgConsumer* slots = seams.msgConsumers;
    slots[177] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerAddItem>};
    slots[179] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerRemoveItem>};
    slots[181] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerGold>};
    slots[183] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerAddPet>};
    slots[185] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerRemovePet>};
    slots[187] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerConfirm>};
    slots[189] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerConfirmGoods>};
    slots[192] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradeEnd>};

    // The game core: the request box (173), the start (175) and the user's
    // trading mark.
    seams.tradeRequestBox = [](vexel::engine::CMsgBox* box) { tradeDialog()->setRequestBox(box); };
    seams.openPlayerTrade = [](const char* userName, const char* partnerName, const vexel::kernel::rvMPID& partner) {
        CDlgTradePlayer* dialog = tradeDialog();
        dialog->start(userName, partnerName, partner);
        dialog->Show(true, false);
    };
    seams.setUserTrading = [](bool trading) {
        if (CClientCharUser* user = worldUser()) user->setTrading(trading);
    };
    seams.worldDialogSteps[game::kStepDlgTradePlayerIfCreated] = [](float) {
        if (CDlgTradePlayer::IsCreated()) tradeDialog()->update(false);
    };

    // The inventory: offered slots, and a right-clicked item offered.
    seams.tradeHoldsSlot = [](uint8_t slot) {
        return CDlgTradePlayer::IsShow() && tradeDialog()->isItemOffered(slot);
    };
    seams.inventoryTakers[game::GameSeams::kTakerTradePlayer] = [](uint8_t slot) {
        if (!CDlgTradePlayer::IsShow()) return false;
        tradeDialog()->addItem(slot, CDlgTradePlayer::kEmpty);
        return true;
    };

    // The pet list.
    game::PetSeams& pets = game::petSeams();
    pets.tradeShown = [] { return CDlgTradePlayer::IsShow(); };
    pets.tradeLocked = [] { return CDlgTradePlayer::IsCreated() && !tradeDialog()->isGoodsUnconfirmed(); };
    pets.userTrading = &userTrading;
    pets.tradeHoldsPet = [](int32_t index) { return CDlgTradePlayer::IsCreated() && tradeDialog()->isPetOffered(index); };

    registerItemPlace(kPlaceTradePlayer, &tradePlace);
    registerItemDropRow(kPlaceInventory, kPlaceTradePlayer, &tradeToInventory);
}

void CDlgStall::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    // The game core: the user's stall opened (489) and closed (491), goods
    // sold (496: kind, index, buyer, item or monster id).
    seams.stallOpened = [] { stallDialog()->onStallStarted(); };
    seams.stallClosed = [] { stallDialog()->onStallCancelled(); };
    seams.stallSold = [](uint8_t kind, uint8_t index, const vexel::kernel::rvMPID& buyer, int32_t id) {
        stallDialog()->onSaleOut(kind, index, buyer, uint32_t(id));
    };
    seams.hideStallDialog = [] {
        if (CDlgStall::IsShow()) CDlgStall::Hide();
    };
    seams.worldDialogSteps[game::kStepDlgStallIfCreated] = [](float) {
        if (CDlgStall::IsCreated()) stallDialog()->update(false);
    };
    seams.worldResetDialogs[game::kResetStall] = [] {
        if (CDlgStall::IsCreated()) stallDialog()->clear();
    };

    // The inventory: the stall button and right clicks (slot 255: the
    // button), and an item that left the inventory.
    seams.inventoryTakers[game::GameSeams::kTakerStall] = [](uint8_t slot) {
        if (slot == CDlgItem::kNoSlot) {
            stallDialog()->Show(true, true);
            return true;
        }
        if (!CDlgStall::IsShow()) return false;
        stallDialog()->offerInventoryItem(slot, 0, true);
        return true;
    };
    seams.inventoryNotices[game::GameSeams::kNoticeStallDropSlot] = [](int32_t slot, int32_t) {
        if (CDlgStall::IsCreated()) stallDialog()->removeItemByInventoryIndex(slot);
    };

    // Whether the stall is shown (the pet list, the crafting window).
    seams.stallShown = [] { return CDlgStall::IsShow(); };
    // The pet list: kind 10 places a pet, a released pet leaves the stall.
    game::PetSeams& pets = game::petSeams();
    pets.stallDropPet = [](int32_t index) {
        if (CDlgStall::IsCreated()) stallDialog()->removePetByIndex(index);
    };
    pets.stallPlacePet = [](int32_t kind, int32_t index, int32_t place, int32_t freePlace) {
        if (index < 0 || index > 255 || place < 0 || place > 255) return false;
        return stallDialog()->reserveSlot(uint8_t(kind), uint8_t(index), uint8_t(place), freePlace != 0);
    };
    pets.stallRemovePet = [](int32_t place) { stallDialog()->removePet(place); };
    pets.stallPriceConfirmed = [] { stallDialog()->onPriceEntered(); };
    pets.stallPetCell = [](const Widget* widget) {
        return CDlgStall::IsCreated() && widget != nullptr && widget == stallDialog()->getPetCell();
    };

    registerItemPlace(kPlaceStallItem, &stallPlace);
    registerItemPlace(kPlaceStallPet, &stallPlace);
    registerItemDropRow(kPlaceStallItem, kPlaceInventory, &inventoryToStall);
    registerItemDropRow(kPlaceStallItem, kPlaceStallItem, &stallMove);
    registerItemDropRow(kPlaceStallPet, kPlacePetList, &petListToStall);
    registerItemDropRow(kPlaceStallPet, kPlaceStallPet, &stallPetMove);
    registerItemDropRow(kPlaceInventory, kPlaceStallItem, &stallToInventory);
}

void CDlgStallBuy::installSeams() {
    game::GameSeams& seams = game::gameSeams();
    game::MsgConsumer* slots = seams.msgConsumers;
    slots[493] = {&stallBuy, &consume<CDlgStallBuy, &CDlgStallBuy::onA2CStallInfo>};
    slots[497] = {&stallBuy, &consume<CDlgStallBuy, &CDlgStallBuy::onA2CAlreadySale>};
    slots[952] = {&stallBuy, &consume<CDlgStallBuy, &CDlgStallBuy::onA2COtherView>};

    // The game core: goods bought by the user (496), the own stall viewed,
    // the view hidden when its vendor's stall closes or leaves.
    seams.stallBought = [](const vexel::kernel::rvMPID& seller, uint8_t kind, uint8_t index) {
        if (CDlgStallBuy::IsCreated()) buyDialog()->removeGood(seller, kind, index, true);
    };
    seams.stallBuyShowOwn = [] { buyDialog()->lookSelfStallGoods(); };
    seams.openOwnStallView = [] { buyDialog()->lookSelfStallGoods(); };
    seams.stallBuyHideFor = [](const vexel::kernel::rvMPID& owner) {
        if (CDlgStallBuy::IsShow() && buyDialog()->getVendorMPID() == owner) CDlgStallBuy::GetInstance()->Show(false);
    };
    seams.worldDialogSteps[game::kStepDlgStallBuyIfCreated] = [](float) {
        if (CDlgStallBuy::IsCreated()) buyDialog()->update(false);
    };
    seams.worldResetDialogs[game::kResetStallBuy] = [] {
        if (CDlgStallBuy::IsCreated()) buyDialog()->clear();
    };

    // The scripts' trade and stall lists.
    seams.tradeListCount = [](int32_t list) -> int32_t {
        switch (list) {
            case game::kTradeItems: return CDlgTradePlayer::kItemSlots;
            case game::kTradePets: return CDlgTradePlayer::kPetSlots;
            case game::kStallItems: return CDlgStallBuy::kItemGoods;
            case game::kStallPets: return CDlgStallBuy::kPetGoods;
            default: return 0;
        }
    };
    seams.tradeListRecord = [](int32_t list, int32_t index) -> const void* {
        switch (list) {
            case game::kTradeItems: return tradeDialog()->targetItem(index);
            case game::kTradePets: return tradeDialog()->targetPet(index);
            case game::kStallItems:
                return index >= 0 && index < CDlgStallBuy::kItemGoods ? &buyDialog()->stallItem(index) : nullptr;
            case game::kStallPets:
                return index >= 0 && index < CDlgStallBuy::kPetGoods ? &buyDialog()->stallPet(index) : nullptr;
            default: return nullptr;
        }
    };
}

namespace {
const bool g_stallTradeInstalled = (CDlgTradePlayer::installSeams(), CDlgStall::installSeams(),
                                    CDlgStallBuy::installSeams(), true);
}  // namespace
