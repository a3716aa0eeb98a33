// The game server's world records through their handler rows with the
// world's consumers bound: the login reply (full entry and re-entry), the
// teleport, the error reply, the way back to select, the connect stamp, the
// rename result and another player's information. The first byte picks the
// message id; the rest of the input is the record after its id, copied into
// a buffer of exactly its size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/app/MyView.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

namespace {

constexpr uint16_t kIds[] = {28, 274, 29, 40, 83, 805, 750};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    const uint16_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    const size_t length = size + 1;  // the id's two bytes replace the selector
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = static_cast<uint8_t>(id);
    record[1] = static_cast<uint8_t>(id >> 8);
    std::memcpy(record.get() + 2, data + 1, size - 1);
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(length);
    vexel::netio::rvNMsgDispatcher::process(&connection, record.get(), &header);
    // Each input starts afresh: no world, no dialogs, no queued events.
    fuzzing::leaveWorld();
    return 0;
}
