// The information card's equipment record (547) and the title records
// (379, 380, 419) through their consumers, with the page's table rows in place
// and the user and one other player in view. The first byte picks the message
// id; the rest of the input is the record after its id, copied into a
// buffer of exactly its size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "game/data/ItemDB.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace card_fuzz {

constexpr uint16_t kCardIds[] = {547, 379, 380, 419};

constexpr const char* kCardItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="901" type="1" countorenduremax="3000" name="helm" show="1" />
  <item id="902" type="512" countorenduremax="3000" name="sword" />
</root>
)";

}  // namespace card_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        ItemDBClient::getInstance().parseItemXml(card_fuzz::kCardItems);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // The user and the other player are made anew in a fresh world.
    fuzzing::seatUserAndOtherPlayer();
    fuzzing::dispatchSelected(data, size, card_fuzz::kCardIds);
    // Whatever the card holds is readable.
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    for (int32_t part = 0; part < CDlgInfoCard::kParts; ++part) (void)card->findCardItem(card->cardItem(part)._nID);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    fuzzing::leaveWorld();
    return 0;
}
