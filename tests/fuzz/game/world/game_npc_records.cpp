// The NPC records through their handler rows with the world's NPC
// consumers bound: a goods list, the teaching lists (the real teaching
// dialogs read every entry the count names) and an NPC's action (its
// speech through the quest manager's numbered hello, which a script
// answers), its state and the end of a dialog. The first byte picks the
// message id, the second the kind of the NPC in contact; the rest of the
// input is the record after its id, copied into a buffer of exactly its
// size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/net/MsgProcedurer.h"
#include "game/world/Game.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"
#include "tests/fuzz/game/FuzzPlayers.h"

namespace {

constexpr uint16_t kIds[] = {248, 252, 254, 617, 241, 251};
constexpr int32_t kKinds[] = {2, 12, 13, 16, 17, 22};

void dispatch(const uint8_t* record, size_t length) {
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(length);
    vexel::netio::rvNMsgDispatcher::process(&connection, record, &header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        // The quest scripts answer every numbered hello, so that a speaking
        // NPC reaches the speech bubble and the chat log.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "Task = Task or {} Task.getHelloByIndex = function(npc, index) return 'hello' end");
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    CGame* world = theView().GetGame();
    screenState() = kScreenWorld;
    // The world's user, made anew (the world deletes it when it ends), is
    // in contact with the one NPC (object id 1).
    auto* user = new CClientCharUser(0);
    user->setContactNPC(vexel::kernel::rvMPID(1, 0), 0);
    world->m_pUser = user;
    world->m_Level.setBounds(0.0f, 0.0f, 16.0f, 8.0f);
    NPCInfo* row = world->GetNPCInfo(3001);
    row->nType = kKinds[data[1] % (sizeof kKinds / sizeof kKinds[0])];
    row->nID = 3001;
    // The NPC appears at (2, 2).
    uint8_t appear[48] = {239, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xB9, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2};
    dispatch(appear, sizeof appear);
    const uint16_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    const size_t length = size;  // the id's two bytes replace the two selectors
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = static_cast<uint8_t>(id);
    record[1] = static_cast<uint8_t>(id >> 8);
    std::memcpy(record.get() + 2, data + 2, size - 2);
    dispatch(record.get(), length);
    world->Update(0, 0.02f);
    // Each input starts afresh: no world, no dialogs, no queued events.
    fuzzing::leaveWorld();
    return 0;
}
