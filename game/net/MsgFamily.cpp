#include <mutex>
#include <set>

#include "game/app/GameTables.h"
#include "game/net/MsgProcedurer.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Log.h"
#include "netio/MsgQueue.h"

namespace game::net {

bool handleServerMessage(const char* name, uint16_t id, MsgForm form, vexel::netio::NetInfo* connection,
                         const uint8_t* message, uint32_t* length) {
    const uint32_t size = length ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (form == MsgForm::Offer) {
        vexel::kernel::logInfo("receive packet:%s(%d)\r\n", name, static_cast<int>(id));
        if (vexel::kernel::ScriptEventMgr::getInstance().onNMsg(message, size)) return true;
    } else {
        vexel::kernel::logInfo("receive packet:%s(%d)(%p)\r\n", name, static_cast<int>(id),
                               static_cast<void*>(connection));
    }
    const MsgConsumer& slot = gameTables().msgConsumers[id % kMsgConsumerSlots];
    if (slot.getter == nullptr || slot.operation == nullptr) {
        static std::mutex mutex;
        static std::set<uint16_t> reported;
        std::lock_guard<std::mutex> lock(mutex);
        if (reported.insert(id).second) vexel::kernel::logWarning("[rvNMsgProcedurer_%s] no consumer\r\n", name);
        return false;
    }
    void* owner = slot.getter();
    if (owner == nullptr) return false;
    return slot.operation(owner, connection, message, length) == 0;
}

}  // namespace game::net

namespace {

// The table takes the family's highest id (985) at once. Grown row by row it
// would pass 768 during static initialisation and log its growth, and the
// logger cannot run before the process has finished starting.
const bool g_tableSized = [] {
    vexel::netio::rvNMsgDispatcher::GetProcedurerTable().grow(1024);
    return true;
}();

}  // namespace

// One class and one registered instance per row.
#include "game/net/MsgFamily.inc"

namespace game::net {

const MsgFamilyRow* messageFamily(size_t* count) {
#undef GAME_MSG_OFFER
#undef GAME_MSG_DIRECT
#define GAME_MSG_OFFER(name, id, owner, operation) {id, #name, #owner, #operation, MsgForm::Offer},
#define GAME_MSG_DIRECT(name, id, owner, operation) {id, #name, #owner, #operation, MsgForm::Direct},
    static const MsgFamilyRow rows[] = {
#include "game/net/MsgFamily.inc"
    };
    if (count) *count = sizeof rows / sizeof rows[0];
    return rows;
}

}  // namespace game::net

// --- game events 0 and 1, and the consumer of the connection events ---------

#include "game/app/MyView.h"
#include "game/data/ServerEventMgr.h"

// Game event 0: show the login screen.
struct ServerEvent_CLIENTEVENT_STARTLOGIN : ServerEventCallback {
    ServerEvent_CLIENTEVENT_STARTLOGIN() { ServerEventMgr::getInstance().RegiestEvent(0, this); }
    void handle(tarrow::ServerEvent* /*event*/) override { theView().GotoLogin(); }
};
// Game event 1: leave character select for the login screen.
struct ServerEvent_CLIENTEVENT_SELECT_BACKTO_LOGIN : ServerEventCallback {
    ServerEvent_CLIENTEVENT_SELECT_BACKTO_LOGIN() { ServerEventMgr::getInstance().RegiestEvent(1, this); }
    void handle(tarrow::ServerEvent* /*event*/) override { theView().ReturnToLogin(); }
};
static ServerEvent_CLIENTEVENT_STARTLOGIN g_ServerEvent_CLIENTEVENT_STARTLOGIN;
static ServerEvent_CLIENTEVENT_SELECT_BACKTO_LOGIN g_ServerEvent_CLIENTEVENT_SELECT_BACKTO_LOGIN;

namespace {

const bool g_netEventConsumer = [] {
    game::gameTables().msgConsumers[0] = {
        []() -> void* { return &theView(); },
        [](void* owner, vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length) -> int32_t {
            return static_cast<MyView*>(owner)->OnNetEvent(connection, message, length);
        }};
    return true;
}();

}  // namespace
