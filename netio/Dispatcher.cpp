/*
 * Routes a received message to the handler registered under the little-endian 16-bit id in its
 * first two bytes. Registration and lookup share one table, and the handler's result becomes the
 * result of the dispatch.
 */
#include "netio/Dispatcher.h"

#include "kernel/runtime/Log.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"

namespace vexel::netio {

rvNMsgProcedurerTable& rvNMsgDispatcher::GetProcedurerTable() {
    // A function-local static exists as soon as a handler's constructor asks for it, whatever
    // order the source files are initialised in.
    static rvNMsgProcedurerTable table(nullptr);
    return table;
}

void rvNMsgDispatcher::registerProcedurer(uint16_t id, rvNMsgProcedurer* handler) {
    GetProcedurerTable()[id] = handler;
}

bool rvNMsgDispatcher::process(NetInfo* context, const uint8_t* message, uint32_t* size) {
    const uint32_t length = size != nullptr ? (*size & kPackSizeMask) : 0;
    if (message == nullptr || length == 0) {
        kernel::logError("[rvNMsgDispatcher::process] receive a empty packet.\n");
        return false;
    }
    // One byte cannot hold the id; reading two would take a stale byte.
    if (length < 2) {
        kernel::logError("[rvNMsgDispatcher::process] receive a packet of %d byte, too short for its id.\n",
                         static_cast<int>(length));
        return false;
    }
    const uint16_t id = getLE16(message);
    rvNMsgProcedurerTable& table = GetProcedurerTable();
    // The bound check comes first, so an id past the table's end counts as unregistered.
    rvNMsgProcedurer* handler = id < table.count() ? table.data()[id] : nullptr;
    if (handler == nullptr) {
        kernel::logError("[rvNMsgDispatcher::process] the packet %d havn't register\n", static_cast<int>(id));
        return false;
    }
    return handler->OnMessage(context, message, size);
}

}  // namespace vexel::netio
