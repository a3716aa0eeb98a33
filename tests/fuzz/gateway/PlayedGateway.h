#pragma once
// The server's side of one shared-memory connection of the gateway, played
// inside a fuzz target: the handshake objects of the base name and the
// client's mapping, as the server program makes them, and the blocks it
// writes into its area.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "gateway/transport/BlockProtocol.h"
#include "gateway/transport/DrvGateway.h"
#include "platform/SharedMemory.h"
#include "platform/Wait.h"

namespace fuzzing {

struct PlayedServer {
    enum { kClientDataEvent, kClientReadyEvent, kServerDataEvent, kServerReadyEvent, kCloseServerEvent,
           kCloseClientEvent, kEventCount };

    std::string base, client;
    platform::Handle mutex, page, start, answer, end, mapping;
    char* pageView = nullptr;
    uint8_t* view = nullptr;
    platform::Handle events[kEventCount] = {};

    explicit PlayedServer(const std::string& name) : base(name), client(name + "_C") {
        using namespace dorlink;
        mutex = platform::createNamedMutex(base + kMutexAccess, false);
        page = platform::createFileMapping(base, kHandshakePageSize);
        pageView = static_cast<char*>(platform::mapView(page, kHandshakePageSize));
        start = platform::createNamedEvent(base + kAccessStart, false, false);
        answer = platform::createNamedEvent(base + kAccessServerData, false, false);
        end = platform::createNamedEvent(base + kAccessEnd, false, false);
        mapping = platform::createFileMapping(client, kClientMappingSize);
        view = static_cast<uint8_t*>(platform::mapView(mapping, kClientMappingSize));
        const char* suffixes[kEventCount] = {kClientData, kClientDataReady, kServerData, kServerDataReady,
                                             kCloseServer, kCloseClient};
        for (int i = 0; i < kEventCount; ++i) events[i] = platform::createNamedEvent(client + suffixes[i], false, false);
    }
    ~PlayedServer() {
        for (platform::Handle e : events) platform::closeHandle(e);
        if (view) platform::unmapView(view);
        if (pageView) platform::unmapView(pageView);
        for (platform::Handle h : {mutex, page, start, answer, end, mapping}) platform::closeHandle(h);
    }
    PlayedServer(const PlayedServer&) = delete;
    PlayedServer& operator=(const PlayedServer&) = delete;
    bool ready() const { return pageView && view; }

    // Answers the client's handshake with the client mapping's name.
    void handshake() {
        if (platform::waitForObject(start, 2000) != platform::kWaitObject0) return;
        std::snprintf(pageView, dorlink::kHandshakePageSize, "%s", client.c_str());
        platform::setNamedEvent(answer);
        platform::waitForObject(end, 2000);
    }
    // Writes one block into the server area; false when the client did not
    // take it: it stopped reading (refused a block or closed), which the
    // transport shows at once, or it stays busy for a second.
    bool sendBlock(const dorlink::BlockHeader& header, const uint8_t* payload, size_t length,
                   const dorlink::DrvGateway& reader) {
        using namespace dorlink;
        uint8_t* area = view + kAreaSize;
        writeBlockHeader(area, header);
        std::memset(area + kBlockHeaderSize, 0, kMaxBlockPayload);
        if (length) std::memcpy(area + kBlockHeaderSize, payload, length);
        if (!reader.connectionOK() || reader.closing()) return false;
        platform::setNamedEvent(events[kServerDataEvent]);
        for (int slice = 0; slice < 100; ++slice) {
            if (platform::waitForObject(events[kServerReadyEvent], 10) == platform::kWaitObject0) return true;
            if (!reader.connectionOK() || reader.closing()) return false;
        }
        return false;
    }
};

}  // namespace fuzzing
