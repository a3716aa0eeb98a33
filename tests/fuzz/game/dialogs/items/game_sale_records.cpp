// The sale board's and the sale packet's records through the message
// dispatcher: the buy answer (319), the packet's list (294), swaps (320),
// sales (324) and moves (417). The user is (7, 7), the other player (8, 8).
// The first byte picks the message id; the rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstring>

#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/DlgSalePacket.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kSaleRecordIds[] = {294, 319, 320, 324, 417};

constexpr const char* kSaleRecordItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" flag="4" name="stone" />
  <item id="2" type="512" rare="2" countorenduremax="5000" flag="4" name="sword" />
  <item id="702" type="134217728" countorenduremax="1" flag="4" name="charm" />
</root>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        ItemDBClient::getInstance().parseItemXml(kSaleRecordItems);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // The user and the other player are made anew in a fresh world.
    fuzzing::seatUserAndOtherPlayer();
    // The inventory holds a stack and a sword, the second equipment page a
    // sword; the packet holds the charm in slot 3; the board shows the
    // other player's goods in price order.
    CDlgItem* inventory = CDlgItem::GetInstance();
    inventory->clearAll();
    inventory->getItem(0)->_nID = 701;
    inventory->getItem(0)->_wCountOrEndure = 15;
    inventory->getItem(1)->_nID = 2;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    equip->getPlayerData()->equipSet = uint8_t(data[0] >> 7);
    equip->getEquipItem(14)->_nID = 2;
    CDlgSalePacket* packet = CDlgSalePacket::GetInstance();
    static const uint8_t list[] = {0x26, 0x01, 15, 0, 0xbe, 0x02, 0, 0, 3, 1, 0, 1, 0, 0, 0, 20, 0, 0, 0};
    uint32_t length = sizeof list;
    packet->onA2CSaleList(nullptr, list, length);
    CDlgSale* board = CDlgSale::GetInstance();
    board->reset();
    ItemSaleClient good;
    good.itemId = 2;
    good.sellerDBID = 0;
    good.pos = 1;
    good.price = 5;
    board->addGood(good);
    board->selectType(0);
    board->selectSort(1);
    fuzzing::dispatchSelected(data, size, kSaleRecordIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    fuzzing::leaveWorld();
    return 0;
}
