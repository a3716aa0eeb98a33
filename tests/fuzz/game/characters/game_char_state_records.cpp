// Players' state records from outside through their handler rows with the
// consumers bound and one other player in view: integer and
// string properties (369, 370), an item put on (330), another player's
// information (750). The first byte picks the message and whose object id
// the record names; the rest is the record after its id and object id,
// copied into a buffer of exactly its size so that any read past the
// record is caught.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"

namespace {

constexpr uint16_t kIds[] = {369, 370, 330, 750};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static CClientCharPlayer* other = [] {
        game::net::messageFamily(nullptr);
        auto* player = new CClientCharPlayer(0);
        player->setMPID(vexel::kernel::rvMPID(40, 0));
        return player;
    }();
    if (size < 1) return 0;
    const uint16_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    const bool named = id != 750;
    // The id, then (but for 750) the object id of the player in view or of
    // one out of view, then the input's remaining bytes.
    const size_t length = 2 + (named ? 8 : 0) + (size - 1);
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = static_cast<uint8_t>(id);
    record[1] = static_cast<uint8_t>(id >> 8);
    size_t at = 2;
    if (named) {
        std::memset(record.get() + 2, 0, 8);
        record[2] = (data[0] & 0x80) != 0 ? 41 : 40;
        at = 10;
    }
    if (size > 1) std::memcpy(record.get() + at, data + 1, size - 1);
    CGame* world = theView().GetGame();
    world->m_mapPlayers[other->MPID()] = other;
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(length);
    vexel::netio::rvNMsgDispatcher::process(&connection, record.get(), &header);
    // The player is the input's for this run only; each input starts afresh.
    world->m_mapPlayers.clear();
    for (int32_t slot = 0; slot < CClientCharBase::kEquipSlots; ++slot) *other->getEquipItem(slot) = tarrow::Item{};
    theView().endWorld();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
