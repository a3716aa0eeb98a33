// The stall and trade records through their consumers: the player trade's
// messages (177 to 192) and the stall buyer's view (493, 497, 952) through
// the message dispatcher; a sale report (496) as the world hands it on,
// to the vendor's stall or the buyer's view. The user is (7, 7), the other
// player (8, 8). The first byte picks the message id; the rest of the
// input is the record after its id, copied into a buffer of exactly its
// size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstring>

#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {177, 179, 181, 183, 185, 187, 189, 192, 493, 497, 952, 496};

constexpr const char* kItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" flag="4" name="stone" />
  <item id="2" type="512" rare="2" countorenduremax="5000" flag="4" name="sword" />
</root>
)";

// The sale report as the world reads it: seller, buyer, kind, index, id.
void saleOut(const uint8_t* data, size_t size) {
    if (size < 23) return;
    const vexel::kernel::rvMPID seller(uint32_t(data[1] | data[2] << 8 | data[3] << 16 | uint32_t(data[4]) << 24),
                                       uint32_t(data[5] | data[6] << 8 | data[7] << 16 | uint32_t(data[8]) << 24));
    const vexel::kernel::rvMPID buyer(uint32_t(data[9] | data[10] << 8 | data[11] << 16 | uint32_t(data[12]) << 24),
                                      uint32_t(data[13] | data[14] << 8 | data[15] << 16 | uint32_t(data[16]) << 24));
    const uint32_t id = uint32_t(data[19] | data[20] << 8 | data[21] << 16 | uint32_t(data[22]) << 24);
    if ((data[0] & 1) != 0)
        CDlgStall::GetInstance()->onSaleOut(data[17], data[18], buyer, id);
    else if (CDlgStallBuy::IsCreated())
        CDlgStallBuy::GetInstance()->removeGood(seller, data[17], data[18], true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        ItemDBClient::getInstance().parseItemXml(kItems);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // The user and the other player are made anew in a fresh world.
    fuzzing::seatUserAndOtherPlayer();
    // The user's inventory holds a stack and a sword; pets 0 and 3 exist;
    // the stall offers the stack and pet 3, the trade starts afresh.
    CDlgItem* inventory = CDlgItem::GetInstance();
    inventory->clearAll();
    inventory->getItem(0)->_nID = 701;
    inventory->getItem(0)->_wCountOrEndure = 15;
    inventory->getItem(1)->_nID = 2;
    CDlgPet::Destroy();
    tarrow::PetData pet{};
    pet._cPos = 0;
    pet._nMobID = 2;
    CDlgPet::GetInstance()->writePet(0, pet);
    pet._cPos = 3;
    pet._nMobID = 6;
    CDlgPet::GetInstance()->writePet(3, pet);
    CDlgStall* stall = CDlgStall::GetInstance();
    stall->clear();
    if (stall->reserveSlot(CDlgStall::kKindItem, 0, 2, false)) stall->applyPrice("30");
    if (stall->reserveSlot(CDlgStall::kKindPet, 3, 4, false)) stall->applyPrice("40");
    CDlgTradePlayer::GetInstance()->reset();
    if (data[0] % (sizeof kIds / sizeof kIds[0]) == sizeof kIds / sizeof kIds[0] - 1)
        saleOut(data + 1, size - 1);
    else
        fuzzing::dispatchSelected(data, size, kIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    fuzzing::leaveWorld();
    return 0;
}
