// The sale board's and the sale packet's rows in the game's run-time
// tables (the consumers of their server messages), installed while the
// library loads; and the packet's item place with its rows of the drop
// table (ItemDropRules.h).
#include "engine/gui/widgets/Widget.h"
#include "game/app/GameTables.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/DlgSalePacket.h"
#include "game/dialogs/items/ItemDropRules.h"

using namespace game::items;
using vexel::engine::Widget;

namespace {

using game::records::consume;

void* board() { return CDlgSale::GetInstance(); }
void* packet() { return CDlgSalePacket::GetInstance(); }
CDlgSalePacket* packetDialog() { return CDlgSalePacket::GetInstance(); }

}  // namespace

namespace game::items {

bool packetPlace(int32_t, const Widget* widget, int32_t index, int32_t& slot) {
    if (!CDlgSalePacket::IsCreated() || widget == nullptr || widget != packetDialog()->getCell()) return false;
    if (index < 0 || index >= CDlgSalePacket::kSlots) return false;
    slot = index;
    return true;
}

// An inventory slot or an equipment part onto a packet slot: the put is
// remembered and its price asked.
int32_t inventoryToPacket(const ItemDrop& drop) {
    if (drop.source.slot < 0 || drop.source.slot > 254) return 2;
    packetDialog()->askPrice(CDlgSalePacket::kFromInventory, uint8_t(drop.source.slot), uint8_t(drop.target.slot));
    return 2;
}

int32_t equipToPacket(const ItemDrop& drop) {
    if (drop.source.slot < 0 || drop.source.slot > 254) return 2;
    packetDialog()->askPrice(CDlgSalePacket::kFromEquip, uint8_t(drop.source.slot), uint8_t(drop.target.slot));
    return 2;
}

// A packet slot onto the inventory: the item is asked back.
int32_t packetToInventory(const ItemDrop& drop) {
    packetDialog()->sendTakeBack(uint8_t(drop.source.slot));
    return 2;
}

}  // namespace game::items

namespace {

void installSaleRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[319] = {&board, &consume<CDlgSale, &CDlgSale::onA2CBuyAnswer>};
}

void installSalePacketRows() {
    game::MsgConsumer* slots = game::gameTables().msgConsumers;
    slots[294] = {&packet, &consume<CDlgSalePacket, &CDlgSalePacket::onA2CSaleList>};
    slots[320] = {&packet, &consume<CDlgSalePacket, &CDlgSalePacket::onA2CSwap>};
    slots[324] = {&packet, &consume<CDlgSalePacket, &CDlgSalePacket::onA2CSaleCount>};
    slots[417] = {&packet, &consume<CDlgSalePacket, &CDlgSalePacket::onA2CMove>};
}

const bool g_saleInstalled = (installSaleRows(), installSalePacketRows(), true);

}  // namespace
