/*
 * Works out what a drop between item dialogs means. classifyItemPlace turns a widget and an index
 * into a kind and a slot; the kinds of target and source then select an action through
 * itemDropRow, and unlistedDropAnswer supplies the result for a pair that has none. The two
 * hand-written lists are checked while compiling, and the rows are spread into a constant matrix,
 * so a lookup needs no search and nothing here changes at run time.
 */
#include "game/dialogs/items/ItemDrop.h"

#include <array>
#include <cstddef>

#include "game/dialogs/items/ItemDropRules.h"

namespace game::items {
namespace {

// The kind is handed on to the function, which lets stallPlace serve both item and pet cells, and
// inventoryPlace both the grid and its tabs.
struct PlaceRule {
    int32_t kind;
    ItemPlaceClassifier classify;
};

// The target comes first, as in itemDropRow. Both are plain integers, so swapping them still
// compiles but names the opposite move: bank, inventory means from the inventory into the bank.
struct DropRow {
    int32_t target;
    int32_t source;
    ItemDropAction action;
};

// The places, in the order the widgets are compared (kPlaceOrder). The
// speed bar (18) keeps its own drops: no widget is its place here.
constexpr PlaceRule kPlaces[] = {
    {kPlaceGlassball, &glassballPlace},   {kPlaceGamble, &gamblePlace},
    {kPlaceInventory, &inventoryPlace},   {kPlaceBank, &bankPlace},
    {kPlaceHomeBox, &homePlace},          {kPlaceSalePacket, &packetPlace},
    {kPlaceEquip, &equipPlace},           {kPlaceShopFirst, &shopPlace},
    {kPlaceShopSecond, &shopPlace},       {kPlaceTradePlayer, &tradePlayerPlace},
    {kPlaceComposite, &compositePlace},   {kPlacePetList, &petListPlace},
    {kPlaceStallItem, &stallPlace},       {kPlaceStallPet, &stallPlace},
    {kPlaceGemRemove, &gemRemovePlace},   {kPlaceContainer, &containerPlace},
    {kPlaceInventoryTab, &inventoryPlace}, {kPlaceBankTab, &bankPlace},
    {kPlaceHomeTab, &homePlace},          {kPlaceMailSend, &mailSendPlace},
    {kPlaceMailReceive, &mailReceivePlace},
};

// (target, source) -> action. Pairs not listed answer unlistedDropAnswer.
constexpr DropRow kRows[] = {
    // onto the inventory grid
    {kPlaceInventory, kPlaceEquip, &equipToInventory},
    {kPlaceInventory, kPlaceInventory, &inventoryToInventory},
    {kPlaceInventory, kPlaceBank, &bankToInventory},
    {kPlaceInventory, kPlaceSalePacket, &packetToInventory},
    {kPlaceInventory, kPlaceShopFirst, &shopRestoreToInventory},
    {kPlaceInventory, kPlaceShopSecond, &shopGoodsToInventory},
    {kPlaceInventory, kPlaceTradePlayer, &tradePlayerToInventory},
    {kPlaceInventory, kPlaceGamble, &gambleToInventory},
    {kPlaceInventory, kPlaceGlassball, &glassballToInventory},
    {kPlaceInventory, kPlaceComposite, &compositeToInventory},
    {kPlaceInventory, kPlaceStallItem, &stallToInventory},
    {kPlaceInventory, kPlaceGemRemove, &gemRemoveToInventory},
    {kPlaceInventory, kPlaceMailSend, &mailAttachmentToInventory},
    {kPlaceInventory, kPlaceMailReceive, &mailLetterToInventory},
    {kPlaceInventory, kPlaceContainer, &containerToInventory},
    {kPlaceInventory, kPlaceHomeBox, &homeToInventory},
    // onto the bank grid and the sale packet
    {kPlaceBank, kPlaceInventory, &inventoryToBank},
    {kPlaceBank, kPlaceBank, &bankToBank},
    {kPlaceSalePacket, kPlaceEquip, &equipToPacket},
    {kPlaceSalePacket, kPlaceInventory, &inventoryToPacket},
    // onto the stall
    {kPlaceStallItem, kPlaceInventory, &inventoryToStall},
    {kPlaceStallItem, kPlaceStallItem, &stallToStall},
    {kPlaceStallPet, kPlacePetList, &petListToStallPet},
    {kPlaceStallPet, kPlaceStallPet, &stallPetToStallPet},
    // onto page tabs
    {kPlaceInventoryTab, kPlaceInventory, &inventoryToInventoryTab},
    {kPlaceInventoryTab, kPlaceBank, &bankToInventoryTab},
    {kPlaceBankTab, kPlaceInventory, &inventoryToBankTab},
    {kPlaceBankTab, kPlaceBank, &bankToBankTab},
    {kPlaceHomeTab, kPlaceInventory, &inventoryToHomeTab},
    {kPlaceHomeTab, kPlaceHomeBox, &homeToHomeTab},
    // onto a mail attachment and the house item box
    {kPlaceMailSend, kPlaceInventory, &inventoryToMailAttachment},
    {kPlaceHomeBox, kPlaceInventory, &inventoryToHome},
    {kPlaceHomeBox, kPlaceHomeBox, &homeToHome},
};

// The range is 0 to 25. Unused numbers inside it, such as 19 or 23, pass too and simply find no
// action.
constexpr bool validKind(int32_t kind) { return kind >= 0 && kind < kPlaceKindCount; }

// The places follow kPlaceOrder (skipping kinds without one) and name each
// kind once.
constexpr bool placesFollowTheOrder() {
    // This counts the places matched so far. It advances only when the next place has the kind the
    // order is at, so a swapped or repeated place stalls it and the final comparison fails. Kind
    // 18 has no place and is passed over.
    std::size_t next = 0;
    for (const int32_t kind : kPlaceOrder) {
        // The bound is needed because 18 still follows in the order after the last place has
        // matched.
        if (next < std::size(kPlaces) && kPlaces[next].kind == kind) ++next;
    }
    return next == std::size(kPlaces);
}
// The order matters because classifyItemPlace takes the first place that claims a widget.
static_assert(placesFollowTheOrder(), "every place in kPlaceOrder, once");

// Every row names two kinds and a pair no other row names.
constexpr bool rowsAreDistinct() {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        // rowMatrix uses both kinds as array indices without checking them again.
        if (!validKind(kRows[i].target) || !validKind(kRows[i].source)) return false;
        // Comparing with the earlier rows covers each pair once. A repeated pair would otherwise
        // let the later row silently replace the earlier one in the matrix.
        for (std::size_t j = 0; j < i; ++j)
            if (kRows[j].target == kRows[i].target && kRows[j].source == kRows[i].source) return false;
    }
    return true;
}
static_assert(rowsAreDistinct(), "each drop row a pair of kinds of its own");

using RowMatrix = std::array<std::array<ItemDropAction, kPlaceKindCount>, kPlaceKindCount>;

constexpr RowMatrix rowMatrix() {
    // The empty braces set every action to null, which is how a pair without a row is recognised.
    RowMatrix rows{};
    for (const DropRow& row : kRows) rows[std::size_t(row.target)][std::size_t(row.source)] = row.action;
    return rows;
}
constexpr RowMatrix kRowOf = rowMatrix();

}  // namespace

// Any integers may be passed. The range check comes before the casts, since -1, the kind of an
// unfilled ItemPlace, would turn into a huge index. For example, (2, 1) gives inventoryToBank and
// (1, 2) bankToInventory. A caller must test for null before calling the result.
ItemDropAction itemDropRow(int32_t target, int32_t source) {
    return validKind(target) && validKind(source) ? kRowOf[std::size_t(target)][std::size_t(source)] : nullptr;
}

// Only the target counts, and no check is made that the pair really lacks a row. Equipment dropped
// on the bank grid (2, 0) has none and answers 2, while the same item on a bank tab (15, 0)
// answers 0.
int32_t unlistedDropAnswer(int32_t target) {
    switch (target) {
        case kPlaceInventory:
        case kPlaceBank:
        case kPlaceSalePacket:
        case kPlaceStallItem:
        case kPlaceStallPet:
            return 2;
        default:
            return 0;
    }
}

// The output is written only on success; after false it still holds what the caller put there.
bool classifyItemPlace(const vexel::engine::Widget* widget, int32_t index, ItemPlace& out) {
    if (widget == nullptr) return false;
    for (const PlaceRule& place : kPlaces) {
        // The slot starts at -1 again for each place, so a value left by a classifier that refused
        // cannot reach the next one.
        int32_t slot = -1;
        if (place.classify(place.kind, widget, index, slot)) {
            out.kind = place.kind;
            out.slot = slot;
            return true;
        }
    }
    return false;
}

}  // namespace game::items
