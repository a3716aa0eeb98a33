// What the gateway API makes of a server's replies (a broken or hostile
// gateway server): a server played here answers both transports of one
// connection, each request with the input's next reply, while the API asks
// as a program does: the device and instance tables, a file's size, the
// file itself and its first bytes, then a channel on the first instance
// with its values, project name and link, and the channel's close.
//
// The input is a run of replies: a kind byte (bit 0: an error block instead
// of data; bit 1: a notification on the request's channel first), a 16-bit
// length and that many payload bytes (as far as the input holds them). A
// request after the last reply gets an empty one. Whatever the replies, no
// call reads past them, none writes more than its buffer, and the file
// written holds what the call says it wrote.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/gateway/PlayedGateway.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/api/Connections.h"
#include "gateway/api/Dorlink.h"
#include "gateway/brevix/DeviceDescription.h"
#include "platform/HostFiles.h"
#include "platform/Sync.h"

using namespace dorlink;
using fuzzing::PlayedServer;

namespace {

struct Reply {
    uint8_t kind = 0;
    std::vector<uint8_t> payload;
};

// The replies both transports hand out, in the order requests come.
class Script {
public:
    Script(const uint8_t* data, size_t size) {
        size_t at = 0;
        while (at < size) {
            Reply r;
            r.kind = data[at++];
            size_t length = at < size ? data[at++] : 0;
            length |= size_t(at < size ? data[at++] : 0) << 8;
            length = std::min(length, size - at);
            r.payload.assign(data + at, data + at + length);
            at += length;
            replies_.push_back(std::move(r));
        }
    }
    Reply next() {
        std::lock_guard<std::mutex> lock(mutex_);
        return at_ < replies_.size() ? replies_[at_++] : Reply{};
    }

private:
    std::mutex mutex_;
    std::vector<Reply> replies_;
    size_t at_ = 0;
};

// Takes each request the client writes and answers it from the script.
void serve(PlayedServer& server, const DrvGateway& transport, Script& script, const std::atomic<bool>& stop) {
    const uint8_t* area = server.view;
    while (!stop) {
        if (platform::waitForObject(server.events[PlayedServer::kClientDataEvent], 10) != platform::kWaitObject0)
            continue;
        const BlockHeader request = readBlockHeader(area);
        platform::setNamedEvent(server.events[PlayedServer::kClientReadyEvent]);
        if (request.flags & kBlockMoreFollows) continue;  // the reply follows the request's last block
        const Reply reply = script.next();
        if (reply.kind & 2) {
            BlockHeader note;
            note.marker = kMarkerNotification;
            note.channel = request.channel;
            note.length = 8;
            const uint8_t value[8] = {5, 0, 0, 0, 1, 0, 0, 0};
            if (!server.sendBlock(note, value, sizeof value, transport)) continue;
        }
        BlockHeader header;
        header.marker = (reply.kind & 1) ? kMarkerError : kMarkerData;
        header.functionId = request.functionId;
        header.channel = request.channel;
        size_t sent = 0;
        do {
            const size_t length = std::min(reply.payload.size() - sent, kMaxBlockPayload);
            header.flags = sent + length < reply.payload.size() ? kBlockMoreFollows : 0;
            header.length = static_cast<uint32_t>(length);
            if (!server.sendBlock(header, reply.payload.data() + sent, length, transport)) break;
            sent += length;
        } while (sent < reply.payload.size());
    }
}

// The gateway's presence: its mutex and ready event, held for the process,
// so the API connects without starting a program. The object names are
// this process's own.
struct GatewayPresent {
    platform::Handle mutex, event;
    GatewayPresent() {
        setenv("FERRO_OBJECT_NAMESPACE", ("fuzz-gateway-api-" + std::to_string(getpid())).c_str(), 1);
        mutex = platform::createNamedMutex(kGatewayMutexName, false);
        event = platform::createNamedEvent(kGatewayEventName, true, true);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const GatewayPresent present;
    static const std::string folder = platform::tempFolder() + "fuzz-gateway-api-" + std::to_string(getpid());
    static const bool made = std::filesystem::create_directories(folder) || true;
    (void)made;
    (void)present;
    Script script(data, size);
    PlayedServer message(std::string(kSharedMemBaseName) + kMessageChannelSuffix);
    PlayedServer service(std::string(kSharedMemBaseName) + kServiceChannelSuffix);
    if (!message.ready() || !service.ready()) return 0;
    int32_t n = -1;
    {
        std::thread handshakes([&] {
            message.handshake();
            service.handshake();
        });
        n = DorlinkGConnectGateway(kGatewayTypeLocal, 0, 0, nullptr);
        handshakes.join();
    }
    const std::shared_ptr<Connection> connection = findConnection(n);
    if (!connection) return 0;
    std::atomic<bool> stop{false};
    std::thread messageServer([&] { serve(message, connection->message, script, stop); });
    std::thread serviceServer([&] { serve(service, connection->service, script, stop); });

    DeviceTable devices, instances;
    DorlinkGGetDeviceTable(n, &devices);
    DorlinkGGetInstanceTable(n, &instances);
    (void)DorlinkGGetFileSize(n, "file.bin");
    const std::string local = folder + "/file.bin";
    // The file gets its own size answer, the next reply: what it says the
    // file holds is what was written.
    const uint32_t written = DorlinkGGetFile(n, local.c_str(), "file.bin");
    if (written != 0 && platform::fileAttributes(local).size != written) std::abort();
    uint8_t head[3];
    DorlinkGGetFileData(n, "file.bin", head, sizeof head);
    if (instances.GetCount() > 0) {
        const uint32_t channel = DorlinkGOpenChannel(n, instances.GetDevice(0), 0, 0, 0);
        if (channel != kDorlinkNoChannel) {
            (void)DorlinkGetDWordEx(channel, 3, 7);
            (void)DorlinkGetUserDWord(channel, 1);
            char name[8];
            DorlinkGetProjectName(channel, name, sizeof name);
            (void)DorlinkLinkToProject(channel, "a/b.prj");
            DorlinkCloseChannel(channel);
        }
    }
    DorlinkGDisconnectGateway(n);
    stop = true;
    messageServer.join();
    serviceServer.join();
    std::filesystem::remove(local);
    return 0;
}
