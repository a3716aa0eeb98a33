// The rows of the stall, the stall buyer's view and the player trade in the
// game's run-time tables (the consumers of their server messages and their
// per-frame steps), installed while the library loads; and their item
// places and rows of the drop table (ItemDropRules.h).
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/GameTables.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/ItemDropRules.h"

using namespace game::items;
using vexel::engine::Widget;

namespace {

using game::records::consume;

// Table rows store the address of this getter, not a dialog pointer, so installing them while the
// library loads does not call GetInstance.
void* trade() { return CDlgTradePlayer::GetInstance(); }
void* stallBuy() { return CDlgStallBuy::GetInstance(); }
CDlgTradePlayer* tradeDialog() { return CDlgTradePlayer::GetInstance(); }
CDlgStall* stallDialog() { return CDlgStall::GetInstance(); }
CDlgStallBuy* buyDialog() { return CDlgStallBuy::GetInstance(); }

}  // namespace

// --- item places and drop rows ------------------------------------------------------------------

namespace game::items {

// Claims a widget only when it is the trade's own item cell. IsCreated is tested first, so this
// check never reaches GetInstance before the dialog exists. On false the slot is left as it was;
// on true the index is passed on without a range check.
bool tradePlayerPlace(int32_t, const Widget* widget, int32_t index, int32_t& slot) {
    if (!CDlgTradePlayer::IsCreated() || widget == nullptr || widget != tradeDialog()->getOwnItemCell()) return false;
    slot = index;
    return true;
}

// Serves both stall places: kPlaceStallItem is matched against the item cell, and any other kind
// against the pet cell. A new stall place would therefore be taken for the pet cell unless it gets
// its own case here.
bool stallPlace(int32_t kind, const Widget* widget, int32_t index, int32_t& slot) {
    if (!CDlgStall::IsCreated() || widget == nullptr) return false;
    const Widget* cell = kind == kPlaceStallItem ? static_cast<Widget*>(stallDialog()->getItemCell())
                                                 : static_cast<Widget*>(stallDialog()->getPetCell());
    if (widget != cell) return false;
    slot = index;
    return true;
}

// An offered item dropped back onto the inventory leaves the offer.
int32_t tradePlayerToInventory(const ItemDrop& drop) {
    tradeDialog()->removeItem(drop.source.slot);
    return 2;
}

// Only the source slot counts: the inventory slot under the drop is not handed to the stall.
int32_t stallToInventory(const ItemDrop& drop) {
    stallDialog()->removeItem(drop.source.slot);
    return 2;
}

int32_t inventoryToStall(const ItemDrop& drop) {
    // A drag names its place, so the target slot goes along with false; the right-click path in
    // StallTradeSeams.cpp passes place 0 with true instead.
    stallDialog()->offerInventoryItem(drop.source.slot, drop.target.slot, false);
    return 2;
}

int32_t stallToStall(const ItemDrop& drop) {
    stallDialog()->moveItem(drop.source.slot, drop.target.slot);
    return 2;
}

int32_t stallPetToStallPet(const ItemDrop& drop) {
    stallDialog()->movePet(drop.source.slot, drop.target.slot);
    return 2;
}

// Pets of the list come through the pet list's own router.
int32_t petListToStallPet(const ItemDrop&) { return 0; }

}  // namespace game::items

namespace {

void installTradePlayerRows() {
    game::GameTables& tables = game::gameTables();
    game::MsgConsumer* slots = tables.msgConsumers;
    // The message number is the index into the table, so each assignment replaces whatever row
    // stood at that number.
    slots[177] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerAddItem>};
    slots[179] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerRemoveItem>};
    slots[181] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerGold>};
    slots[183] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerAddPet>};
    slots[185] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerRemovePet>};
    slots[187] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerConfirm>};
    slots[189] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradePlayerConfirmGoods>};
    slots[192] = {&trade, &consume<CDlgTradePlayer, &CDlgTradePlayer::OnA2CTradeEnd>};

    tables.worldDialogSteps[game::kStepDlgTradePlayerIfCreated] = [](float) {
        // Tests IsCreated and not IsShow, so a created but hidden trade is still updated; the
        // frame's seconds are ignored.
        if (CDlgTradePlayer::IsCreated()) tradeDialog()->update(false);
    };
}

void installStallRows() {
    game::GameTables& tables = game::gameTables();
    tables.worldDialogSteps[game::kStepDlgStallIfCreated] = [](float) {
        if (CDlgStall::IsCreated()) stallDialog()->update(false);
    };
}

void installStallBuyRows() {
    game::GameTables& tables = game::gameTables();
    game::MsgConsumer* slots = tables.msgConsumers;
    slots[493] = {&stallBuy, &consume<CDlgStallBuy, &CDlgStallBuy::onA2CStallInfo>};
    slots[497] = {&stallBuy, &consume<CDlgStallBuy, &CDlgStallBuy::onA2CAlreadySale>};
    slots[952] = {&stallBuy, &consume<CDlgStallBuy, &CDlgStallBuy::onA2COtherView>};

    tables.worldDialogSteps[game::kStepDlgStallBuyIfCreated] = [](float) {
        if (CDlgStallBuy::IsCreated()) buyDialog()->update(false);
    };
}

// The comma expression runs the three installers from left to right and ends in true only to give
// the constant a value. C++ does not fix the order against initialisers in other source files, so
// an installer must not count on their rows being there already.
const bool g_stallTradeInstalled = (installTradePlayerRows(), installStallRows(), installStallBuyRows(), true);

}  // namespace
