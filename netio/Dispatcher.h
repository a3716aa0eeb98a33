#pragma once
// The message dispatcher: one process-wide table from 16-bit message id to
// the handler object of that message. Handlers are static objects whose
// constructors register them during static initialisation, so the table is
// complete before the first message arrives and is only read afterwards.
#include <cstdint>

#include "kernel/util/ArrayEx.h"

namespace vexel::netio {

struct NetInfo;

// Base of every message handler.
struct rvNMsgProcedurer {
    virtual ~rvNMsgProcedurer() = default;
    // context: the connection the message came from (null when its record
    // is gone); message: the payload, starting with the 16-bit id; size:
    // the header word (bits 0-29 the payload length). True when handled.
    virtual bool OnMessage(NetInfo* context, const uint8_t* message, uint32_t* size) = 0;
};

using rvNMsgProcedurerTable = kernel::ArrayEx<rvNMsgProcedurer*, kernel::rvDoubleSize<768>>;

class rvNMsgDispatcher {
public:
    // Created empty on the first call; lives to the end of the process.
    // The table's user word is the 16-bit id bound its owner may keep.
    static rvNMsgProcedurerTable& GetProcedurerTable();
    // Stores the handler under id; a later registration of the id replaces it.
    static void registerProcedurer(uint16_t id, rvNMsgProcedurer* handler);
    // Hands the message to the handler of its id and returns its result;
    // false (logged) for an empty or too short message or an unknown id.
    static bool process(NetInfo* context, const uint8_t* message, uint32_t* size);
};

}  // namespace vexel::netio
