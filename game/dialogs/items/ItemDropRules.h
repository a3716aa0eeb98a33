#pragma once
// The item places and drop rows of the drop table (ItemDrop.cpp). Each is
// defined beside the dialog it belongs to; the table names every one of
// them, so a rule declared here and defined nowhere fails the link.
// Main thread only, like the dialogs they read.
//
// A place answers for one kind (ItemPlaceClassifier): true, with the slot,
// when the widget and the item index are a cell of that kind and its dialog
// exists. A row (ItemDropAction) carries out one (target, source) pair.
#include "game/dialogs/items/ItemDrop.h"

namespace game::items {

// --- the inventory and the equipment (DlgItemDrop.cpp) ---------------------------------
bool inventoryPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 1, 14
bool equipPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);      // 0
int32_t equipToInventory(const ItemDrop& drop);
int32_t inventoryToInventory(const ItemDrop& drop);
int32_t inventoryToInventoryTab(const ItemDrop& drop);
int32_t containerToInventory(const ItemDrop& drop);

// --- the bank, the house item box and the item container (StorageRows.cpp) ------------
bool bankPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);       // 2, 15
bool homePlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);       // 22, 25
bool containerPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 21
int32_t bankToInventory(const ItemDrop& drop);
int32_t inventoryToBank(const ItemDrop& drop);
int32_t bankToBank(const ItemDrop& drop);
int32_t bankToInventoryTab(const ItemDrop& drop);
int32_t inventoryToBankTab(const ItemDrop& drop);
int32_t bankToBankTab(const ItemDrop& drop);
int32_t homeToInventory(const ItemDrop& drop);
int32_t inventoryToHome(const ItemDrop& drop);
int32_t homeToHome(const ItemDrop& drop);
int32_t inventoryToHomeTab(const ItemDrop& drop);
int32_t homeToHomeTab(const ItemDrop& drop);

// --- the sale packet (SaleRows.cpp) ----------------------------------------------------
bool packetPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 3
int32_t inventoryToPacket(const ItemDrop& drop);
int32_t equipToPacket(const ItemDrop& drop);
int32_t packetToInventory(const ItemDrop& drop);

// --- the NPC trade and repair dialogs (TradeNPCRows.cpp) -------------------------------
bool shopPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 4, 5
int32_t shopRestoreToInventory(const ItemDrop& drop);
int32_t shopGoodsToInventory(const ItemDrop& drop);

// --- the player trade and the stall (StallTradeRows.cpp) -------------------------------
bool tradePlayerPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 6
bool stallPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);        // 11, 12
int32_t tradePlayerToInventory(const ItemDrop& drop);
int32_t stallToInventory(const ItemDrop& drop);
int32_t inventoryToStall(const ItemDrop& drop);
int32_t stallToStall(const ItemDrop& drop);
int32_t stallPetToStallPet(const ItemDrop& drop);
int32_t petListToStallPet(const ItemDrop& drop);

// --- the gamble and glass-ball shops (MallShopRows.cpp) --------------------------------
bool gamblePlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);     // 7
bool glassballPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 8
int32_t gambleToInventory(const ItemDrop& drop);
int32_t glassballToInventory(const ItemDrop& drop);

// --- the composite box and the gem removal (ServiceRows.cpp) ---------------------------
bool compositePlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 9
bool gemRemovePlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 13
int32_t compositeToInventory(const ItemDrop& drop);
int32_t gemRemoveToInventory(const ItemDrop& drop);

// --- the pet list (progression/pets/DlgPetRows.cpp) ------------------------------------
bool petListPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 10

// --- the mail dialogs (social/mail/MailRows.cpp) ---------------------------------------
bool mailSendPlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);     // 16
bool mailReceivePlace(int32_t kind, const vexel::engine::Widget* widget, int32_t index, int32_t& slot);  // 17
int32_t mailAttachmentToInventory(const ItemDrop& drop);
int32_t mailLetterToInventory(const ItemDrop& drop);
int32_t inventoryToMailAttachment(const ItemDrop& drop);

}  // namespace game::items
