// Messages as the transport's worker hands them on: each taken from the
// queue, unscrambled when the link scrambles, and given to the process-wide
// dispatcher, which finds the handler by the message id. The first byte sets
// scrambling (bit 0) and the link's receive key (the rest); then come
// messages, each a 16-bit little-endian length (taken modulo 16385) and that
// many bytes. Handlers for a few ids check what they are handed.
#include "tests/fuzz/FuzzQuiet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netio/Dispatcher.h"
#include "netio/NetIOBase.h"
#include "netio/Wire.h"

using namespace vexel::netio;

namespace {

// Reads the whole payload it is told of; a length that is not the one
// delivered, or an id that is not its own, is a fault of the dispatch.
struct CheckingHandler : rvNMsgProcedurer {
    uint16_t id = 0;
    uint32_t expected = 0;
    bool OnMessage(NetInfo*, const uint8_t* message, uint32_t* size) override {
        const uint32_t length = *size & kPackSizeMask;
        if (length != expected || length < 2 || getLE16(message) != id) std::abort();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum += message[i];
        return sum != 0xFFFFFFFFu;
    }
};

CheckingHandler g_handlers[8];

class Link : public NetIOBase {
public:
    using NetIOBase::unscramble;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    // Ids 0..3 and a few far ones; the rest stay unknown. The handlers serve
    // this input only: the table is the process's, and whatever was there
    // before (another target's handlers) comes back after it.
    const uint16_t ids[8] = {0, 1, 2, 3, 0x100, 0x2FF, 0x7FFF, 0xFFFF};
    rvNMsgProcedurer* before[8];
    for (int i = 0; i < 8; ++i) {
        before[i] = rvNMsgDispatcher::GetProcedurerTable()[ids[i]];
        g_handlers[i].id = ids[i];
        rvNMsgDispatcher::registerProcedurer(ids[i], &g_handlers[i]);
    }
    static Link link;
    NetInfo record;
    const bool scramble = (data[0] & 1) != 0;
    record._nRecvKey = data[0] >> 1;
    size_t at = 1;
    while (at + 2 <= size) {
        const uint32_t declared = (uint32_t{data[at]} | uint32_t{data[at + 1]} << 8) % (NetIOBase::kReceiveBufferSize + 1);
        at += 2;
        const uint32_t take = static_cast<uint32_t>(std::min<size_t>(declared, size - at));
        // Exactly the message's bytes, so a read past them is caught.
        std::vector<uint8_t> message(data + at, data + at + take);
        at += take;
        uint32_t length = take;
        if (scramble && !link.unscramble(&record, message.data(), &length)) continue;
        if (length > take) std::abort();
        const uint16_t id = length >= 2 ? getLE16(message.data()) : 0;
        for (CheckingHandler& h : g_handlers)
            if (h.id == id) h.expected = length;
        uint32_t word = length;
        rvNMsgDispatcher::process(&record, message.empty() ? nullptr : message.data(), &word);
    }
    for (int i = 7; i >= 0; --i) rvNMsgDispatcher::registerProcedurer(ids[i], before[i]);
    return 0;
}
