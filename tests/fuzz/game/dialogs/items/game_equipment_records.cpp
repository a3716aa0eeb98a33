// The equipment's server records through their handler rows, with the
// equipment page's consumers bound, a few items worn in both sets, two
// inventory slots occupied (an unequip may name them) and one other player
// in view. The first byte picks the message id; the rest of
// the input is the record after its id, copied into a buffer of exactly
// its size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

// The set switch (329) and the unequip (331) come last, so that the kept
// inputs' first bytes still pick the records they were kept for.
constexpr uint16_t kIds[] = {292, 296, 333, 395, 484, 626, 329, 331};

// A helm, a one-handed and a two-handed sword, a shield.
constexpr const char* kItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="901" type="1" countorenduremax="3000" name="helm" show="1" />
  <item id="902" type="512" countorenduremax="3000" func1="1" valuex1="2949121" valuey1="1" name="sword" />
  <item id="903" type="512" countorenduremax="3000" func1="1" valuex1="2949121" valuey1="512" name="great" />
  <item id="904" type="1024" countorenduremax="3000" name="shield" />
</root>
)";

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
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    const struct {
        uint8_t slot;
        uint32_t id;
        uint16_t durability;
    } worn[] = {{0, 901, 3000}, {7, 903, 0}, {8, 904, 100}, {19, 902, 3000}};
    for (const auto& w : worn) {
        tarrow::Item* item = equip->getEquipItem(w.slot);
        item->_nID = w.id;
        item->_wCountOrEndure = w.durability;
    }
    CDlgItem* inventory = CDlgItem::GetInstance();
    for (const uint8_t slot : {0, 1}) {
        tarrow::Item* carried = inventory->getItem(slot);
        carried->_nID = 901;
        carried->_cSlot = slot;
        carried->_wCountOrEndure = 3000;
    }
    fuzzing::dispatchSelected(data, size, kIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    fuzzing::leaveWorld();
    return 0;
}
