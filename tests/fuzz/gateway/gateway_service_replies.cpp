// Replies, errors and notifications from the gateway server, as the
// receiver hands each whole message on: matched to the oldest waiting
// request of their channel, read by the caller, and read as the client reads
// service replies (a 32-bit result, a device table). The input is a run of
// steps; the first byte of each picks it:
//   0: a request on a channel          1: a message from the server
//   2: the result size, then a read    3: a read into a small buffer
//   4: a read, taken as a device table
#include "tests/fuzz/FuzzQuiet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gateway/brevix/DeviceDescription.h"
#include "gateway/transport/BlockProtocol.h"
#include "gateway/transport/DrvGateway.h"

namespace {

uint32_t g_notifications = 0;
void countNotification(uint32_t, uint32_t, uint32_t) { ++g_notifications; }

// The queues of a connected transport with no server behind it: requests
// are taken as sent at once, and messages come from the input.
class ReplyQueues final : public dorlink::DrvGateway {
public:
    ReplyQueues() : DrvGateway(1) {
        m_bConnectionOK = 1;
        m_notify = &countNotification;
    }
    ~ReplyQueues() override { ClearAll(); }
    int32_t Connect(const dorlink::ConnectParameters*) override { return 0; }
    int32_t Disconnect() override { return 0; }

    bool ask(uint32_t channel, uint16_t functionId, int32_t wait) {
        uint64_t id = 0;
        if (!queueRequest(channel, functionId, wait, "?", 1, &id)) return false;
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_send.clear();
        m_iSend = 0;
        return true;
    }
    void arrive(const dorlink::BlockHeader& header, const uint8_t* payload) {
        dorlink::MessageAssembler message(1u << 20);
        if (message.add(header, payload) != dorlink::MessageAssembler::Step::Done) return;
        const uint32_t size = static_cast<uint32_t>(message.size());
        deliver(message.last(), std::unique_ptr<uint8_t[]>(message.release()), size);
    }

private:
    void SendMessage() override {}
    void ReceiveMessage() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    ReplyQueues queues;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t step = next();
        const uint32_t channel = next() % 4;
        switch (step % 5) {
            case 0: {
                const uint8_t functionId = next();
                queues.ask(channel, functionId, next() & 1);
                break;
            }
            case 1: {
                static const uint16_t markers[3] = {dorlink::kMarkerData, dorlink::kMarkerError,
                                                    dorlink::kMarkerNotification};
                dorlink::BlockHeader header;
                header.marker = markers[next() % 3];
                header.functionId = next();
                header.channel = channel;
                const size_t declared = next() * 4u;  // read before `at` is used below
                const size_t length = std::min<size_t>(declared, size - at);
                header.length = static_cast<uint32_t>(length);
                // Exactly the payload's bytes, so a read past them is caught.
                std::vector<uint8_t> payload(data + at, data + at + length);
                at += length;
                queues.arrive(header, payload.data());
                break;
            }
            case 2: {
                const uint32_t expected = queues.GetResultSize(channel);
                std::vector<uint8_t> buffer(expected);
                const uint32_t got = queues.Read(channel, buffer.data(), expected);
                if (got > expected) std::abort();
                break;
            }
            case 3: {
                uint8_t small[3];
                if (queues.Read(channel, small, sizeof small) > sizeof small) std::abort();
                break;
            }
            default: {
                const uint32_t expected = queues.GetResultSize(channel);
                std::vector<uint8_t> reply(expected);
                const uint32_t got = queues.Read(channel, reply.data(), expected);
                reply.resize(got);
                DeviceTable table;
                if (table.Load(reply.data(), got)) {
                    std::vector<uint8_t> saved(table.GetSize());
                    table.Save(saved.data(), kBrevixBigEndian);
                }
                break;
            }
        }
    }
    return 0;
}
