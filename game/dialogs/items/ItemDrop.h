#pragma once
// Item drops between dialogs. Every item cell of every item dialog is an
// item place: a source kind and a slot in that dialog's own list. One table
// from (target kind, source kind) to an action decides what a drop does;
// CDlgItem::dispatchItemDrop runs it for the dialogs that receive drops.
//
// The table is fixed when the game is built (ItemDrop.cpp): it names each
// dialog's place and rows (ItemDropRules.h), which are defined beside their
// dialogs. A kind counts only while its dialog exists; its place checks
// that. Main thread only.
#include <cstdint>

namespace vexel::engine {
class CDlgBase;
class Widget;
}  // namespace vexel::engine

namespace game::items {

// The item source kinds (also the target kinds of the table).
enum ItemPlaceKind : int32_t {
    kPlaceEquip = 0,         // an equipment cell: the part 0..11
    kPlaceInventory = 1,     // the inventory grid: page x 30 + index
    kPlaceBank = 2,          // the bank grid: page x 30 + index
    kPlaceSalePacket = 3,    // a sale packet cell
    kPlaceShopFirst = 4,     // the NPC trade (else repair) dialog's first cell
    kPlaceShopSecond = 5,    // ... its second cell
    kPlaceTradePlayer = 6,   // the player trade cell
    kPlaceGamble = 7,        // the gamble cell
    kPlaceGlassball = 8,     // the glass-ball trade cell
    kPlaceComposite = 9,     // the composite box cell
    kPlacePetList = 10,      // the pet dialog's list (no slot)
    kPlaceStallItem = 11,    // a stall item cell
    kPlaceStallPet = 12,     // a stall pet cell
    kPlaceGemRemove = 13,    // the gem removal cell
    kPlaceInventoryTab = 14, // an inventory page tab: the tab number
    kPlaceBankTab = 15,      // a bank page tab: the tab number
    kPlaceMailSend = 16,     // a mail attachment cell
    kPlaceMailReceive = 17,  // the mail receive cell
    kPlaceSpeedBar = 18,     // the speed bar grid
    kPlaceContainer = 21,    // the item container cell: the container's slot
    kPlaceHomeBox = 22,      // the home item box grid: page x 30 + index
    kPlaceHomeTab = 25,      // a home item box page tab: the tab number
    kPlaceKindCount = 26
};

// The kinds in the order the widgets are compared; the first match wins.
inline constexpr int32_t kPlaceOrder[] = {8, 7, 1, 2, 22, 3, 0, 4, 5, 6, 9, 10, 11, 12, 13, 21, 14, 15, 25, 16, 17, 18};

// Answers for one kind: true, with the slot, when the widget (and the item
// index the drop names on it) is a place of that kind. Checks that its
// dialog exists. The kind is passed so one function may serve several.
using ItemPlaceClassifier = bool (*)(int32_t kind, const vexel::engine::Widget* widget, int32_t index,
                                     int32_t& slot);

struct ItemPlace {
    int32_t kind = -1;
    int32_t slot = -1;
};

// One drop as the table's actions see it.
struct ItemDrop {
    vexel::engine::CDlgBase* receiver = nullptr;  // the dialog the event reached
    ItemPlace source;
    ItemPlace target;
    vexel::engine::Widget* sourceWidget = nullptr;
    vexel::engine::Widget* targetWidget = nullptr;
};

// 2: handled; 0: not a drop this table handles.
using ItemDropAction = int32_t (*)(const ItemDrop& drop);

// The row of a pair (null: none).
ItemDropAction itemDropRow(int32_t target, int32_t source);

// The answer for a pair without a row: 2 for the targets whose dialogs take
// every drop (inventory, bank, sale packet, stall items and pets), 0 else.
int32_t unlistedDropAnswer(int32_t target);

// The first kind that claims the widget, in kPlaceOrder.
bool classifyItemPlace(const vexel::engine::Widget* widget, int32_t index, ItemPlace& out);

}  // namespace game::items
