// A stand-in for the gateway server program, for the client library's tests:
// the server side of the handshake and block protocol with scripted answers.
// It announces itself like the real program (mutex "GatewayServer-Mutex",
// event "GatewayServer-Event") and ends on service 5008, when killed, or
// after $FAKE_GATEWAY_LIFETIME seconds (default 30).
//
// Services (service transport): 0-13 and 1001-1007 as the library uses them,
// plus test services: 5000 die at once, 5001 reply with a block that is too
// long, 5002 notify (channel, code, value) then reply, 5003 error reply,
// 5004 echo the request, 5005 reply then stop reading, 5006 reply with an
// unknown marker, 5007 reply then drop the client, 5008 quit, 5009 set the
// last error (u32), 5010 the number of blocks of the request before it. Channel writes: function 0 echoes, 3 answers with an
// error block (code 66), 4 notifies (code 5) and then echoes, 5 echoes and
// then stops reading, 10 opens and closes sub-devices. The size service (5)
// answers 0xFFFFFFF0 for a file named "boast.bin", whatever it holds.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/brevix/BrevixUtil.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/Parameter.h"
#include "gateway/transport/BlockProtocol.h"
#include "platform/SharedMemory.h"
#include "platform/Thread.h"

using namespace dorlink;
using platform::Handle;

namespace {

// Two acceptors, one for service requests and one for channel messages, each wait on their own
// thread for a client, create a shared mapping and six events for it, and pass the mapping's name
// back through a handshake page. Every accepted client then gets a thread that gathers blocks into
// a request, lets a handler build a reply and sends that back in blocks. The first half of a
// mapping carries client blocks and the part from kAreaSize carries server blocks; a side may
// reuse its half only after the other has acknowledged it. Files, values, the last error and the
// channel counter are shared by all client threads.
std::atomic<bool> g_quit{false};
// Guards the four variables below. serviceRequest holds it for the whole request, so nothing
// called from there may lock it again: the mutex is not recursive.
std::mutex g_stateLock;
std::map<std::string, std::vector<uint8_t>> g_files;
std::map<std::pair<uint32_t, uint32_t>, uint32_t> g_values;  // (channel handle, index) -> value
uint32_t g_lastError = 0;
uint32_t g_nextChannel = 7;

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) { return detail::readU32(p); }

GUID guid(uint32_t n) {
    GUID g{};
    g.Data1 = n;
    g.Data2 = 0x1234;
    return g;
}

DeviceDescription device(const char* name, const char* instance, const char* info, uint32_t guidNumber) {
    DeviceDescription d(name, instance, info);
    d.SetGUID(guid(guidNumber));
    d.SetProjectName("ProjectAlpha");
    d.AddParameter(ParameterDesc("Speed", "revolutions", std::make_unique<ParameterSubRange>(0, 100, 50)));
    return d;
}

DeviceTable deviceTable() {
    DeviceTable t;
    t.AddDevice(device("Drive", "", "A drive", 1));
    t.AddDevice(device("Sensor", "", "A sensor", 2));
    DeviceDescription bus("Bus", "", "A field bus");
    bus.SetGUID(guid(3));
    bus.SetFlags(1, 1);
    // The nested table is filled before the move into the parameter, because sub is null
    // afterwards. Both nodes share GUID number 4 and differ only in instance name, as two
    // instances of one device type.
    auto sub = std::make_unique<ParameterDeviceTable>();
    sub->GetDeviceTable()->AddDevice(device("Node", "Node1", "first node", 4));
    sub->GetDeviceTable()->AddDevice(device("Node", "Node2", "second node", 4));
    bus.AddParameter(ParameterDesc("Nodes", "devices on the bus", std::move(sub)));
    t.AddDevice(bus);
    return t;
}

DeviceTable instanceTable() {
    DeviceTable t;
    t.AddDevice(device("Drive", "Drive_A", "A drive", 1));
    t.AddDevice(device("Sensor", "keep", "A sensor that cannot be removed", 2));
    return t;
}

// GetSize must be asked of the same unchanged table that is saved, since Save writes into a buffer
// of exactly that size.
std::vector<uint8_t> saved(const DeviceTable& t) {
    std::vector<uint8_t> out(t.GetSize());
    t.Save(out.data());
    return out;
}

// What a handler hands back to run. Left at its defaults it is one empty data block. functionId
// carries the error code when marker is kMarkerError, and send is false when the handler has
// already written its own block.
struct Reply {
    uint16_t marker = kMarkerData;
    uint32_t functionId = 0;
    std::vector<uint8_t> data;
    bool send = true;
};

// One connected client transport.
class Client {
public:
    Client(std::string name, bool service) : name_(std::move(name)), service_(service) {}

    bool create() {
        mapping_ = platform::createFileMapping(name_, kClientMappingSize);
        if (!mapping_) return false;
        view_ = static_cast<uint8_t*>(platform::mapView(mapping_, kClientMappingSize));
        // The order fixes the indices used throughout the class: 0 client block written, 1 client
        // block taken, 2 server block written, 3 server block taken, 4 client closes, 5 server
        // closes. Reordering this list means changing every events_ index.
        const char* suffixes[] = {kClientData, kClientDataReady, kServerData, kServerDataReady, kCloseServer,
                                  kCloseClient};
        for (int i = 0; i < 6; ++i) events_[i] = platform::createNamedEvent(name_ + suffixes[i], false, false);
        return view_ != nullptr;
    }

    // Runs on the client's own thread until the client closes or sends an invalid header, then
    // releases the events and the mapping. The 300 ms wait only bounds how long a change of g_quit
    // can go unnoticed.
    void run() {
        for (;;) {
            if (g_quit) return;
            if (stalled_) {
                platform::sleepMs(50);
                continue;
            }
            uint32_t r = platform::waitForObject(events_[0], 300);
            if (r != platform::kWaitObject0) continue;
            // Tested before the header is read, because a closing client also wakes the wait on
            // event 0 and its mapping need not hold a new block then.
            if (platform::waitForObject(events_[4], 0) == platform::kWaitObject0) break;  // the client closed
            BlockHeader h = readBlockHeader(view_);
            if (!blockHeaderValid(h)) break;
            // Only data blocks have payload bytes to copy. With other markers the length field may
            // mean something else, as the value of a notification does.
            if (h.marker == kMarkerData && h.length) message_.insert(message_.end(), view_ + kBlockHeaderSize,
                                                                      view_ + kBlockHeaderSize + h.length);
            // Acknowledged only after the payload is copied, since the client may overwrite its
            // half from here on.
            platform::setNamedEvent(events_[1]);
            ++blocks_;
            if (h.flags & kBlockMoreFollows) continue;
            std::vector<uint8_t> request;
            // The swap takes the gathered bytes and leaves message_ empty, so the next request
            // starts clean.
            request.swap(message_);
            // The counters shift before the handler runs, so service 5010 skips its own blocks.
            // After a request of 3 blocks, a one-block 5010 request sets previousBlocks_ to 3 and
            // lastBlocks_ to 1, and answers 3.
            previousBlocks_ = lastBlocks_;
            lastBlocks_ = blocks_;
            blocks_ = 0;
            // h is the header of the request's last block; its function and channel stand for the
            // whole message.
            Reply reply = service_ ? serviceRequest(request) : channelRequest(h, request);
            if (reply.send) sendMessage(reply.marker, reply.functionId, h.channel, reply.data);
            // The close event follows the reply, so the client has an answer in hand before it is
            // dropped.
            if (dropAfterReply_) {
                platform::setNamedEvent(events_[5]);
                dropAfterReply_ = false;
            }
            // stopAfterReply_ is never cleared, so the client stays stalled: its later blocks are
            // neither read nor acknowledged.
            if (stopAfterReply_) stalled_ = true;
        }
        for (Handle& e : events_) platform::closeHandle(e);
        platform::unmapView(view_);
        platform::closeHandle(mapping_);
    }

private:
    // Header and payload must be in place before event 2 announces them. Waits up to about 10
    // seconds (100 waits of 100 ms) for the client to take the block, and returns false if it does
    // not.
    bool sendBlock(const BlockHeader& h, const uint8_t* payload) {
        writeBlockHeader(view_ + kAreaSize, h);
        if (h.length) std::memcpy(view_ + kAreaSize + kBlockHeaderSize, payload, h.length);
        platform::setNamedEvent(events_[2]);
        for (int i = 0; i < 100; ++i)
            if (platform::waitForObject(events_[3], 100) == platform::kWaitObject0) return true;
        return false;
    }

    // Splits data into blocks of at most kMaxBlockPayload bytes and gives up on the rest once a
    // block is not taken. The loop tests at its end, so an empty reply still goes out as one block
    // of length 0.
    void sendMessage(uint16_t marker, uint32_t functionId, uint32_t channel, const std::vector<uint8_t>& data) {
        BlockHeader h;
        h.marker = marker;
        h.functionId = functionId;
        h.channel = channel;
        size_t sent = 0;
        do {
            size_t length = std::min(data.size() - sent, kMaxBlockPayload);
            h.length = static_cast<uint32_t>(marker == kMarkerData ? length : data.size());
            // Worked out before sent advances. With kMaxBlockPayload + 1 bytes the first block is
            // full and flagged, and the second holds 1 byte with no flag.
            h.flags = (sent + length < data.size()) ? kBlockMoreFollows : 0;
            if (!sendBlock(h, data.data() + sent)) return;
            sent += length;
        } while (sent < data.size());
    }

    void notify(uint32_t channel, uint32_t code, uint32_t value) {
        BlockHeader h;
        h.marker = kMarkerNotification;
        h.functionId = code;
        h.channel = channel;
        h.length = value;
        // A notification carries its value in the length field and no payload.
        writeBlockHeader(view_ + kAreaSize, h);
        platform::setNamedEvent(events_[2]);
        // The reply that follows uses the same area, so the client gets up to 5 seconds to take
        // the notification first.
        platform::waitForObject(events_[3], 5000);
    }

    // A request is a little-endian service number followed by its arguments. One shorter than 4
    // bytes, or with an unknown number, gets an empty data reply.
    Reply serviceRequest(const std::vector<uint8_t>& request) {
        Reply reply;
        if (request.size() < 4) return reply;
        const uint32_t id = get32(request.data());
        const uint8_t* data = request.data() + 4;
        const size_t size = request.size() - 4;
        std::lock_guard<std::mutex> lock(g_stateLock);
        switch (id) {
        case 0: {
            DeviceDescription d;
            // A description that does not load, or whose instance name is "refuse", gets the
            // failure handle 0xFFFFFFFF and uses up no number. Otherwise handles count up from 7
            // across all clients.
            if (!d.Load(data, static_cast<uint32_t>(size)) || std::strcmp(d.GetInstanceName(), "refuse") == 0)
                put32(reply.data, 0xFFFFFFFFu);
            else
                put32(reply.data, g_nextChannel++);
            break;
        }
        case 1:
            put32(reply.data, 0);
            break;
        case 2:
            reply.data = saved(deviceTable());
            break;
        case 3:
            reply.data = saved(instanceTable());
            break;
        case 4: {
            // strnlen stops at the end of the request, so a name without a terminator is still
            // read within bounds. The other name arguments are read the same way.
            std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
            auto it = g_files.find(name);
            // A missing file and an empty one both give an empty reply, and the size service
            // answers 0 for both.
            if (it != g_files.end()) reply.data = it->second;
            break;
        }
        case 5: {
            std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
            auto it = g_files.find(name);
            if (name == "boast.bin") put32(reply.data, 0xFFFFFFF0u);
            else put32(reply.data, it == g_files.end() ? 0 : static_cast<uint32_t>(it->second.size()));
            break;
        }
        case 6: {
            // The request holds a 260-byte name field, the length at offset 260, the contents from
            // 264 and at least 3 more bytes. This test comes first so that the unsigned
            // subtraction below cannot wrap. With size 270, a length up to 3 is accepted.
            if (size < 264 + 3) {
                put32(reply.data, 0);
                break;
            }
            uint32_t length = get32(data + 260);
            if (length > size - 264 - 3) {
                put32(reply.data, 0);
                break;
            }
            std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), 260));
            g_files[name].assign(data + 264, data + 264 + length);
            put32(reply.data, 1);
            break;
        }
        case 7:
        case 8:
            // Adds the second and third arguments: 1, 20, 3 gives 23. Fewer than 12 bytes give 0.
            put32(reply.data, size >= 12 ? get32(data + 4) + get32(data + 8) : 0);
            break;
        case 9:
            put32(reply.data, g_lastError);
            break;
        case 11: {
            DeviceDescription d;
            d.Load(data, static_cast<uint32_t>(size));
            // Only the answer depends on the name. No table changes, so service 3 lists the same
            // instances afterwards.
            put32(reply.data, std::strcmp(d.GetInstanceName(), "keep") == 0 ? 0 : 1);
            break;
        }
        case 13: {
            std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
            put32(reply.data, g_files.erase(name) ? 1 : 0);
            break;
        }
        case 1001:
        case 1003:
            // Both services write to one map, and 1003 adds 0x80000000 to the handle to keep its
            // values apart: for channel 7 the keys start with 7 and 0x80000007. 1002 and 1005 read
            // them back with the same offsets.
            if (size >= 12) g_values[{get32(data) + (id == 1003 ? 0x80000000u : 0), get32(data + 4)}] = get32(data + 8);
            put32(reply.data, size >= 12 ? 1 : 0);
            break;
        case 1002:
        case 1005: {
            // Too short a request, or a value never set under an index other than 3, leaves the
            // reply empty, which a caller can tell from a stored 0.
            if (size < 12) break;
            auto it = g_values.find({get32(data) + (id == 1005 ? 0x80000000u : 0), get32(data + 4)});
            if (it != g_values.end())
                put32(reply.data, it->second);
            else if (get32(data + 4) == 3)
                put32(reply.data, 0);  // the byte order of a channel: little-endian unless set
            break;
        }
        case 1006: {
            const char* name = "ProjectAlpha";
            reply.data.assign(name, name + std::strlen(name) + 1);
            break;
        }
        case 1007:
            // The string starts after the first 4 bytes, and its length excludes the terminator.
            put32(reply.data, size > 4 ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(data + 4), size - 4))
                                       : 0);
            break;
        case 5000:
            raise(SIGKILL);
            break;
        case 5001: {
            // Only a header is written, with a length one above the limit. sendMessage would never
            // produce such a block, so the handler signals it directly and turns the normal reply
            // off.
            BlockHeader h;
            h.channel = kServiceChannel;
            h.length = static_cast<uint32_t>(kMaxBlockPayload + 1);
            writeBlockHeader(view_ + kAreaSize, h);
            platform::setNamedEvent(events_[2]);
            reply.send = false;
            break;
        }
        case 5002:
            // The notification goes out before the reply. The state lock is held meanwhile, so
            // service requests of other clients wait until this client takes it.
            if (size >= 12) notify(get32(data), get32(data + 4), get32(data + 8));
            put32(reply.data, 1);
            break;
        case 5003:
            reply.marker = kMarkerError;
            // An error reply carries its code in the function field and has no data.
            reply.functionId = 77;
            break;
        case 5004:
            reply.data.assign(data, data + size);
            break;
        case 5005:
            put32(reply.data, 1);
            stopAfterReply_ = true;
            break;
        case 5006: {
            BlockHeader h;
            h.marker = 0xABCD;
            h.channel = kServiceChannel;
            writeBlockHeader(view_ + kAreaSize, h);
            platform::setNamedEvent(events_[2]);
            reply.send = false;
            break;
        }
        case 5007:
            put32(reply.data, 1);
            dropAfterReply_ = true;
            break;
        case 5008:
            // Ends the process without a reply and without running destructors, so control never
            // reaches the next case.
            _exit(0);
        case 5010:
            put32(reply.data, previousBlocks_);
            break;
        case 5009:
            g_lastError = size >= 4 ? get32(data) : 0;
            put32(reply.data, 1);
            break;
        default:
            break;
        }
        return reply;
    }

    // The function number comes from the block header, so the whole request is payload. Functions
    // without a case of their own, 0 among them, echo it.
    Reply channelRequest(const BlockHeader& h, const std::vector<uint8_t>& request) {
        Reply reply;
        switch (h.functionId) {
        case 3:
            reply.marker = kMarkerError;
            reply.functionId = 66;
            break;
        case 4:
            // Called without the state lock, unlike service 5002, so a slow client holds up nobody
            // else here.
            notify(h.channel, 5, 9);
            reply.data = request;
            break;
        case 5:
            reply.data = request;
            stopAfterReply_ = true;
            break;
        case 10: {
            if (request.size() < 4) break;
            uint32_t order = 0;
            {
                std::lock_guard<std::mutex> lock(g_stateLock);
                // Finds the byte order stored for this channel under index 3. The mask drops the
                // 0x80000000 offset, so values from 1001 and 1003 both match; the map is sorted by
                // handle, so the one from 1003 comes later and wins. With neither set, order stays
                // 0.
                for (const auto& [key, value] : g_values)
                    if ((key.first & 0x00FFFFFFu) == h.channel && key.second == 3) order = value;
            }
            uint32_t command = get32(request.data());
            // The command arrives in the channel's byte order. The result is swapped the same way
            // below, so the client can read it in that order too.
            BrevixSwap(order, &command, 4);
            uint32_t result = 0;
            // Command 0 opens a sub-device: handle 42, or 0xFFFFFFFF when the description does not
            // load or is named "badsub". Other commands answer 0.
            if (command == 0) {
                DeviceDescription d;
                bool ok = d.Load(request.data() + 4, static_cast<uint32_t>(request.size() - 4)) != 0;
                result = (ok && std::strcmp(d.GetInstanceName(), "badsub") != 0) ? 42 : 0xFFFFFFFFu;
            }
            BrevixSwap(order, &result, 4);
            put32(reply.data, result);
            break;
        }
        default:
            reply.data = request;
            break;
        }
        return reply;
    }

    std::string name_;
    // Chooses between serviceRequest and channelRequest for every request of this client.
    bool service_;
    Handle mapping_ = platform::kNoHandle;
    uint8_t* view_ = nullptr;
    Handle events_[6] = {};
    // Payload gathered so far; it keeps growing while blocks arrive with kBlockMoreFollows set.
    std::vector<uint8_t> message_;
    uint32_t blocks_ = 0;          // of the message being gathered
    uint32_t lastBlocks_ = 0;      // of the latest request
    uint32_t previousBlocks_ = 0;  // of the one before it
    bool stalled_ = false;
    // Handlers only set this flag and the next; run acts on them once the reply has been sent.
    bool stopAfterReply_ = false;
    bool dropAfterReply_ = false;
};

// Hands out client mappings for one base name. The objects exist before the
// server says it is ready.
class Acceptor {
public:
    Acceptor(std::string base, bool service) : base_(std::move(base)), service_(service) {
        mutex_ = platform::createNamedMutex(base_ + kMutexAccess, false);
        page_ = platform::createFileMapping(base_, kHandshakePageSize);
        view_ = static_cast<char*>(platform::mapView(page_, kHandshakePageSize));
        start_ = platform::createNamedEvent(base_ + kAccessStart, false, false);
        answer_ = platform::createNamedEvent(base_ + kAccessServerData, false, false);
        end_ = platform::createNamedEvent(base_ + kAccessEnd, false, false);
    }

    // One handshake at a time: the client signals start, reads the mapping's name from the page
    // after the answer event, then signals end. The page is shared by all clients of this base
    // name, so the next start is not looked at before end arrives or 5 seconds pass.
    void run() {
        const bool badName = std::getenv("FAKE_GATEWAY_BAD_NAME") != nullptr;
        for (int n = 0; !g_quit;) {
            if (platform::waitForObject(start_, 300) != platform::kWaitObject0) continue;
            // The number goes up even when creation fails, so no name is used twice: "_Client0",
            // "_Client1" and so on.
            std::string name = base_ + "_Client" + std::to_string(n++);
            auto client = std::make_unique<Client>(name, service_);
            // An empty name on the page tells the client that it was refused. The answer event is
            // still set, so it need not wait for a timeout.
            if (!client->create()) name.clear();
            if (badName)
                std::memset(view_, 'x', kHandshakePageSize);  // no terminator
            else
                std::snprintf(view_, kHandshakePageSize, "%s", name.c_str());
            platform::setNamedEvent(answer_);
            if (name.empty()) continue;
            platform::waitForObject(end_, 5000);
            // Taken before the move empties client. The pointer stays valid when the vector grows,
            // since only the owning pointers move and not the Client objects.
            Client* c = client.get();
            clients_.push_back(std::move(client));
            std::thread([c] { c->run(); }).detach();
        }
    }

private:
    std::string base_;
    bool service_;
    Handle mutex_, page_, start_, answer_, end_;
    char* view_;
    std::vector<std::unique_ptr<Client>> clients_;  // live as long as the process
};

}  // namespace

int main(int, char**) {
    // Ends with the test that started it, even when that test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* lifetime = std::getenv("FAKE_GATEWAY_LIFETIME");
    // Text that is not a number counts as 0, which ends the process without any waiting.
    const int seconds = lifetime ? std::atoi(lifetime) : 30;
    Handle running = platform::createNamedMutex("GatewayServer-Mutex", false);
    // Static because the detached threads use both acceptors for as long as the process runs, and
    // the lambdas can then name them without a capture.
    static Acceptor messages("K7-LMAA-XXL-GatewaySharedMemMessageChannel", false);
    static Acceptor services("K7-LMAA-XXL-GatewaySharedMemServiceChannel", true);
    std::thread([] { messages.run(); }).detach();
    std::thread([] { services.run(); }).detach();
    // Signalled only after both constructors have created their handshake objects, so a client
    // that sees the event can connect at once. With FAKE_GATEWAY_SILENT set the server still runs
    // but never announces itself.
    if (std::getenv("FAKE_GATEWAY_SILENT") == nullptr) {
        Handle ready = platform::createNamedEvent("GatewayServer-Event", false, false);
        platform::setNamedEvent(ready);
    }
    // Ten sleeps of 100 ms for each second: the default of 30 gives 300 rounds.
    for (int i = 0; i < seconds * 10; ++i) platform::sleepMs(100);
    (void)running;
    _exit(0);  // client threads may still run
}
