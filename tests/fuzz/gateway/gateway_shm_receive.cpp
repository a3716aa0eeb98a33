// What a gateway server writes into its shared memory (a broken or hostile
// server): the library's shared-memory transport connects to a server
// played here, queues a few requests, and its receive loop takes the
// server's blocks, gathers messages and hands them to the waiting requests
// or to the notify function, or treats the server as lost. The input's
// first byte picks the requests (channels 0 to 3 and the service channel,
// one bit each; bit 5 adds a caller on channel 0 that waits for its reply
// and so reads the server's blocks itself); then come blocks, each an 18-byte
// header and, for a data block, the payload its length names (as far as the
// input holds it).
// Whatever the blocks, the transport delivers, refuses or drops them and
// closes in bounded time.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/gateway/PlayedGateway.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gateway/transport/BlockProtocol.h"
#include "gateway/transport/DrvGateway.h"
#include "platform/SharedMemory.h"
#include "platform/Wait.h"

using namespace dorlink;

namespace {

std::atomic<uint32_t> g_notified{0};
void notified(uint32_t, uint32_t, uint32_t) { ++g_notified; }
void lost(uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    static uint32_t runs = 0;
    fuzzing::PlayedServer server("fuzzshm" + std::to_string(getpid()) + "_" + std::to_string(runs++));
    if (!server.ready()) return 0;
    DrvGatewaySharedMem::setHandshakeTimeoutForTest(2000);
    DrvGatewaySharedMem transport(1);
    {
        std::thread handshake([&] { server.handshake(); });
        ConnectParameters parameters;
        parameters.notify = &notified;
        parameters.lost = &lost;
        parameters.baseName = server.base;
        const int32_t connected = transport.Connect(&parameters);
        handshake.join();
        if (!connected) return 0;
    }
    // The server takes every request block the client writes.
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        while (!stop)
            if (platform::waitForObject(server.events[fuzzing::PlayedServer::kClientDataEvent], 20) == platform::kWaitObject0)
                platform::setNamedEvent(server.events[fuzzing::PlayedServer::kClientReadyEvent]);
    });
    const uint32_t channels[] = {0, 1, 2, 3, kServiceChannel};
    const uint8_t request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 5; ++i)
        if (data[0] & (1 << i)) transport.Send(channels[i], uint16_t(i), 0, request, sizeof request);
    // Ends with its reply, or with the disconnect below.
    std::thread caller;
    if (data[0] & 0x20) caller = std::thread([&] { transport.Send(0, 9, 1, request, sizeof request); });

    size_t at = 1;
    while (at + kBlockHeaderSize <= size) {
        const BlockHeader header = readBlockHeader(data + at);
        at += kBlockHeaderSize;
        size_t length = 0;
        if (header.marker == kMarkerData) length = std::min<size_t>({header.length, kMaxBlockPayload, size - at});
        if (!server.sendBlock(header, data + at, length, transport)) break;
        at += length;
    }
    std::vector<uint8_t> reply(4096);
    for (uint32_t channel : channels)
        while (transport.GetResultSize(channel) > 0) transport.Read(channel, reply.data(), uint32_t(reply.size()));
    transport.Disconnect();
    if (caller.joinable()) caller.join();
    stop = true;
    taker.join();
    return 0;
}
