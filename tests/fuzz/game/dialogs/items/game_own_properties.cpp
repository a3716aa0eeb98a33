// The own player's property messages through the equipment page's
// consumers: one property (368), the own integer and string lists (369 and
// 370, handed to the page whole as the world does for the user), the list
// with its refresh flags (371) and the script data refresh (585), with the
// user (7, 7) and another player (8, 8) in the world. The first byte picks the
// message; the rest is the record after its id, in a buffer of exactly its
// size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {368, 369, 370, 371, 585};

// The world's user (7, 7) and another player (8, 8) in its view; the world
// deletes them when it ends.
void seatPlayers() {
    CGame& world = *theView().GetGame();
    auto* user = new CClientCharUser(0);
    user->setMPID(vexel::kernel::rvMPID(7, 7));
    world.m_pUser = user;
    world.m_mapPlayers[user->MPID()] = user;
    auto* other = new CClientCharPlayer(0);
    other->setMPID(vexel::kernel::rvMPID(8, 8));
    world.m_mapPlayers[other->MPID()] = other;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    seatPlayers();
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    const uint16_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    if (id == 369 || id == 370) {
        // The world hands the user's lists to the page whole.
        const size_t length = size + 1;
        std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
        record[0] = uint8_t(id);
        record[1] = uint8_t(id >> 8);
        std::memcpy(record.get() + 2, data + 1, size - 1);
        if (id == 369)
            equip->setProperties(record.get(), uint32_t(length));
        else
            equip->setStringProperties(record.get(), uint32_t(length));
    } else {
        fuzzing::dispatchSelected(data, size, kIds);
    }
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    // Each input starts afresh: no world, no dialogs.
    theView().endWorld();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
