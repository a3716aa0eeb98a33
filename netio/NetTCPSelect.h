#pragma once
// NetTCPSelect: one background thread serves up to 64 sockets (the listening
// socket and the connections): it waits for data, cuts it into messages and
// queues them, and accepts new connections. Sockets stay blocking; sends are
// made on the caller's thread, and what a connection cannot take yet is kept
// in its message cache and sent, in order, before the next message.
#include <deque>
#include <set>
#include <vector>

#include "netio/NetTCP.h"
#include "netio/RecordPool.h"
#include "platform/Wait.h"

namespace vexel::netio {

struct NetInfoSelect : NetInfo {
    kernel::LockCS _sendLock;  // serialises sends on the connection and guards the cache
    std::atomic<std::thread::id> _sendBuilder{};  // the thread between send_begin and send_end
    uint8_t _sendFrame[kFrameHeaderSize + kMaxFramePayload];  // header word, then the payload
    // Bytes still owed to the socket, oldest first: whole frames, or the
    // tail of a frame the socket took only part of.
    std::deque<std::vector<uint8_t>> _msgCache;
};

class NetTCPSelect : public NetTCP {
public:
    static constexpr uint32_t kMaxSockets = 64;
    static constexpr uint32_t kMaxSinglePayload = 16380;  // longer messages are fragmented
    static constexpr int kSelectWaitMs = 500;
    static constexpr uint32_t kIdleSleepMs = 100;
    static constexpr int64_t kSendWaitMs = 30000;
    static constexpr int64_t kBigFrameWaitMs = 60000;

    NetTCPSelect();
    ~NetTCPSelect() override;

    bool listen(const char* sIP, uint16_t nPort, int backlog) override;
    bool closeListen() override;
    void connect(rvMPID& id, const char* sIP, uint16_t nPort) override;
    bool receive() override;
    bool send(const rvMPID& id, const void* data, uint32_t length) override;
    void* send_begin(const rvMPID& id, void** buffer, uint32_t size) override;
    bool send_end(const rvMPID& id, void* handle) override;
    void* broadcast_begin(void** buffer, uint32_t size) override;
    bool broadcast_end(void* handle) override;
    bool broadcast(const void* data, uint32_t length) override;
    NetInfo* getNetInfo(const rvMPID& id) override;
    void destroyNetInfo(const rvMPID& id) override;
    bool closeNetInfo(const rvMPID& id) override;
    bool postDestroyNetInfo(const rvMPID& id) override;
    void _createNetInfo(rvMPID& id, platform::SocketHandle s) override;

    // Tests shorten the wait for a writable socket.
    void setSendWaitMs(int64_t ms) { sendWaitMs_ = ms; }
    size_t socketSetSize();

private:
    void selectThread();
    bool addToSocketSet(platform::SocketHandle s);  // main lock held
    void removeFromSocketSet(platform::SocketHandle s);  // main lock held
    // Sends the frames of one message behind whatever the cache holds.
    bool sendMessage(NetInfoSelect* record, const uint8_t* data, uint32_t length);
    bool flushCache(NetInfoSelect* record);
    // Sends one frame made of the pieces; on failure the unsent rest goes
    // to the cache. True when all of it went out.
    bool sendFrame(NetInfoSelect* record, const platform::ConstBuffer* pieces, size_t count, int64_t waitMs);
    bool sendToBroadcastList(const uint8_t* data, uint32_t length);

    platform::UniqueHandle thread_;
    platform::UniqueHandle started_;
    platform::UniqueHandle stop_;
    // Woken with stop_, so the thread leaves its wait for the sockets at once.
    platform::SocketHandle waker_ = platform::kInvalidSocket;
    std::vector<platform::SocketHandle> socketSet_;
    std::set<rvMPID> live_;
    platform::SocketHandle listenSocket_ = platform::kInvalidSocket;
    kernel::LockCS mainLock_;  // socket set, live connections, listening socket
    std::set<rvMPID> deferred_;
    kernel::LockCS deferredLock_;
    uint8_t broadcastFrame_[kFrameHeaderSize + kMaxFramePayload];
    kernel::LockCS broadcastFrameLock_;  // held from broadcast_begin to broadcast_end
    RecordPool<NetInfoSelect, 1> pool_;
    int64_t sendWaitMs_ = kSendWaitMs;
};

}  // namespace vexel::netio
