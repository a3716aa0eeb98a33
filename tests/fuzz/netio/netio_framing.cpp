// Feeds arbitrary bytes, cut into reads of arbitrary sizes, through the
// frame cutter of the transport, then drains the queue. Every queued message
// must respect the frame limits; nothing may crash or read out of bounds.
#include "tests/fuzz/FuzzQuiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netio/NetTCPNBlock.h"
#include "platform/DebugOutput.h"

using namespace vexel::netio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 2) return 0;
    // The first two bytes choose the read sizes: 1 .. 16388 in a cycle.
    const uint32_t step = 1u + ((uint32_t{data[0]} << 8 | data[1]) % kMaxReadSize);
    data += 2;
    size -= 2;

    NetTCPNBlock transport;
    if (!transport.createMsgQueue(1000, 4096)) return 0;
    rvMPID id;
    transport._createNetInfo(id, platform::socketTcp());
    NetInfo* record = transport.getNetInfo(id);
    if (record == nullptr) return 0;
    record->_nState = NETSTATE_ACTIVE;

    size_t offset = 0;
    uint32_t read = step;
    while (offset < size) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>({size_t{read}, size - offset, size_t{record->readRoom()}}));
        if (n == 0) break;
        std::memcpy(record->fillPointer(), data + offset, n);
        offset += n;
        if (!NetTCP::combineLogicMessage(&transport, record, n)) break;
        read = read % kMaxReadSize + 1;
    }

    std::vector<uint8_t> buffer(kMaxFramePayload);
    uint32_t word = 0;
    rvMPID from;
    while (transport.getMsgQueue()->read(&word, buffer.data(), static_cast<uint32_t>(buffer.size()), &from) != 0) {
        const uint32_t length = word & kPackSizeMask;
        if (length == 0 || length > kMaxFramePayload) std::abort();
        if ((word & kSystemEventBit) == 0 && from != id) std::abort();
    }
    return 0;
}
