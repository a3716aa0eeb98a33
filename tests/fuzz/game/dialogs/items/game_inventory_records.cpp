// The inventory's server records through their handler rows, with the
// inventory's consumers bound, a few items of every kind in its first
// slots, the user (7, 7) in the world and a sword worn in the equipment
// page's slot 3. The first byte picks the message id; the rest of the input is the
// record after its id, copied into a buffer of exactly its size so that any
// read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {298, 303, 305, 309, 310, 312, 346, 394, 478, 479,
                             480, 481, 482, 483, 486, 588, 732, 743, 920, 923};

// A stack of at most 20 (family 90), a uses counter, a bag of family 90
// holding 50, a sword.
constexpr const char* kItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" func1="90" name="stone" />
  <item id="702" type="134217728" countorenduremax="1" name="charm" />
  <item id="703" type="33554432" countorenduremax="1" func1="90" func2="50" name="bag" />
  <item id="2" type="512" rare="2" countorenduremax="5000" name="sword" />
</root>
)";

void stock(CDlgItem* inventory) {
    inventory->clearAll();
    const struct {
        uint8_t slot;
        uint32_t id;
        uint16_t count;
        uint32_t extraB;
        uint16_t extraC;
    } items[] = {{0, 701, 15, 0, 0}, {1, 701, 18, 0, 0}, {2, 702, 1, 300, 0}, {3, 703, 1, 701u << 16, 30},
                 {4, 2, 4000, 0, 0}, {29, 702, 1, 5, 0}};
    for (const auto& s : items) {
        tarrow::Item* item = inventory->getItem(s.slot);
        item->_nID = s.id;
        item->_wCountOrEndure = s.count;
        item->_wCurrEndureMax = 100;
        item->extraB = s.extraB;
        item->extraC = s.extraC;
    }
    inventory->setSlotLocked(1, true);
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
    // The world's user (7, 7); the world deletes it when it ends.
    CGame* world = theView().GetGame();
    auto* user = new CClientCharUser(0);
    user->setMPID(vexel::kernel::rvMPID(7, 7));
    world->m_pUser = user;
    world->m_mapPlayers[user->MPID()] = user;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    tarrow::Item* sword = equip->getEquipItem(3);
    sword->_nID = 2;
    sword->_wCountOrEndure = 50;
    stock(CDlgItem::GetInstance());
    fuzzing::dispatchSelected(data, size, kIds);
    // The frame hands queued script events over; here they go at once.
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    // Each input starts afresh: no world, no dialogs.
    theView().endWorld();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
