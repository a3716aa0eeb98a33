// The own player's property messages through the equipment page's
// consumers: one property (368), the own integer and string lists (369 and
// 370, as the game core hands them over), the list with its refresh flags
// (371) and the script data refresh (585). The first byte picks the
// message; the rest is the record after its id, in a buffer of exactly its
// size so that any read past the record is caught.
#include "FuzzPlayers.h"
#include "FuzzQuiet.h"
#include "FuzzRecords.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/app/GameSeams.h"
#include "game/characters/ClientCharBase.h"
#include "game/net/MsgProcedurer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {368, 369, 370, 371, 585};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        CDlgEquip::installSeams();
        fuzzing::seatUserAndOtherPlayer();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    const uint16_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    if (id == 369 || id == 370) {
        // The game core hands the own player's lists over whole.
        const size_t length = size + 1;
        std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
        record[0] = uint8_t(id);
        record[1] = uint8_t(id >> 8);
        std::memcpy(record.get() + 2, data + 1, size - 1);
        auto hand = id == 369 ? game::gameSeams().ownIntegerProperties : game::gameSeams().ownStringProperties;
        hand(record.get(), uint32_t(length));
    } else {
        fuzzing::dispatchSelected(data, size, kIds);
    }
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
