// The bank's records and the disenchant start through their consumers: the
// bank list (301), a deposit and a withdrawal answer (338, 339) and the
// disenchant start (403) as the world reads them, the bank's move and
// abandon answers (337, 625) through the bank itself. The first byte picks
// the message id; the rest of the input is the record after its id, copied
// into a buffer of exactly its size so that any read past the record is
// caught. The bank holds stacks and a sword in slots 0 to 2 and 148, the
// inventory the same in slots 0 to 2 and a tool in slot 3, slot 1 of each
// locked; the bank has its full 150 slots (the buff list's VIP entry 10
// grants the slots beyond its first page).
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kStorageIds[] = {301, 337, 338, 339, 625, 403};

constexpr const char* kStorageItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" flag="4" name="stone" />
  <item id="2" type="512" rare="2" level="25" countorenduremax="5000" flag="4" name="sword" />
  <item id="854" type="131072" countorenduremax="100" func1="40" x1="212" y1="2" name="hammer" />
</root>
)";

void storageFill(tarrow::Item* item, uint32_t id, uint16_t count) {
    if (item == nullptr) return;
    item->_nID = id;
    item->_wCountOrEndure = count;
    item->_wCurrEndureMax = count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        ItemDBClient::getInstance().parseItemXml(kStorageItems);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // The user and the other player are made anew in a fresh world.
    fuzzing::seatUserAndOtherPlayer();
    // Every input ends with no dialogs: the buff list is made again each time.
    DlgBuffer::getInstance()->getVIPData(10)->m_dwValue1 = 200;
    CDlgItem* inventory = CDlgItem::GetInstance();
    inventory->clearAll();
    CDlgBank* bank = CDlgBank::GetInstance();
    bank->clearItems();
    for (int32_t slot : {0, 1}) {
        storageFill(inventory->getItem(slot), 701, uint16_t(15 + slot));
        storageFill(bank->getItem(slot), 701, uint16_t(15 + slot));
    }
    storageFill(inventory->getItem(2), 2, 100);
    storageFill(inventory->getItem(3), 854, 1);
    storageFill(bank->getItem(2), 2, 100);
    storageFill(bank->getItem(148), 701, 3);
    inventory->setSlotLocked(1, true);
    bank->setSlotLocked(1, true);
    fuzzing::dispatchSelected(data, size, kStorageIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    fuzzing::leaveWorld();
    return 0;
}
