#pragma once
// NetTCPNBlock: the socket model without a thread of its own. The owner calls
// receive(id) for every connection once per frame; that advances a pending
// connect, reads what has arrived and queues whole messages and events.
// Sends are synchronous: they wait (bounded) until the socket takes the whole
// frame. All calls come from the owner's thread.
#include "netio/RecordPool.h"
#include "netio/NetTCP.h"

namespace vexel::netio {

struct NetInfoNBlock : NetInfo {
    kernel::LockCS _sendLock;  // held from send_begin to send_end
    std::atomic<std::thread::id> _sendBuilder{};  // the thread between send_begin and send_end
    // The frame being built: header word (payload length), then the payload.
    uint8_t _sendFrame[kFrameHeaderSize + kMaxFramePayload];
};

class NetTCPNBlock : public NetTCP {
public:
    // How long a send waits for room: each message, each fragment.
    static constexpr int64_t kSendWaitMs = 30000;
    static constexpr int64_t kBigFrameWaitMs = 60000;
    static constexpr uint32_t kSendPiece = 2048;
    static constexpr uint32_t kBigSlice = kMaxFramePayload - 2;  // body bytes per fragment

    NetTCPNBlock();
    ~NetTCPNBlock() override;

    void _createNetInfo(rvMPID& id, platform::SocketHandle s) override;
    void connect(rvMPID& id, const char* sIP, uint16_t nPort) override;
    bool send(const rvMPID& id, const void* data, uint32_t length) override;
    bool receive() override;
    bool receive(const rvMPID& id) override;
    NetInfo* getNetInfo(const rvMPID& id) override;
    void* send_begin(const rvMPID& id, void** buffer, uint32_t size) override;
    bool send_end(const rvMPID& id, void* handle) override;
    void destroyNetInfo(const rvMPID& id) override;
    bool postDestroyNetInfo(const rvMPID& id) override;

    // Sends still allowed to wait this long for room (tests shorten it).
    void setSendWaitMs(int64_t ms) { sendWaitMs_ = ms; }

private:
    bool sendBig(const rvMPID& id, const uint8_t* data, uint32_t length);
    RecordPool<NetInfoNBlock, 1> pool_;  // grows by one record at a time
    int64_t sendWaitMs_ = kSendWaitMs;
};

}  // namespace vexel::netio
