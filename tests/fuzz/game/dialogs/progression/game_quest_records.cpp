// The quest manager's server records through their handler rows: the task
// list (101), a task (103), a task gone (104), the completed set (107) and
// its changes (108, 607, 946), a step's result (413), the quests cleared
// (810) and Lua messages (779) whose fragments add up across records. The
// input is a run of records: a byte picking the message id, a 16-bit
// length and that many bytes after the id, each copied into a buffer of
// exactly its size so that any read past a record is caught.
#include "tests/fuzz/FuzzQuiet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/net/MsgProcedurer.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"

namespace {

constexpr uint16_t kIds[] = {101, 103, 104, 107, 108, 413, 607, 779, 810, 946};

void dispatch(uint16_t id, const uint8_t* body, size_t size) {
    const size_t length = size + 2;
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = static_cast<uint8_t>(id);
    record[1] = static_cast<uint8_t>(id >> 8);
    if (size > 0) std::memcpy(record.get() + 2, body, size);
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(length);
    vexel::netio::rvNMsgDispatcher::process(&connection, record.get(), &header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        // A script side that takes every Lua message.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "Func = { doExe = function() return true end } function NMSG_Accept() return true end");
        return true;
    }();
    (void)ready;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint16_t id = kIds[data[at] % (sizeof kIds / sizeof kIds[0])];
        const size_t wanted = static_cast<size_t>(data[at + 1] | (data[at + 2] << 8));
        at += 3;
        const size_t n = std::min(wanted, size - at);
        dispatch(id, data + at, n);
        at += n;
    }
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
