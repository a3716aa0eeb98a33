#pragma once
// NetTCPCompIO: the socket model over a completion port. It listens on one
// port; an accept thread takes new connections and a pool of work threads
// (two per processor) completes receives and sends. Every send copies its
// frame into a pooled block sized to it; a block shared by a broadcast is
// freed by the last of its completions.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "netio/NetTCP.h"
#include "netio/RecordPool.h"
#include "platform/Wait.h"

namespace platform {
class CompletionPort;
}

namespace vexel::netio {

// Operation kinds of a block.
constexpr uint32_t IOOP_RECV = 0;
constexpr uint32_t IOOP_SEND = 1;
constexpr uint32_t IOOP_DISCONNECT = 2;
constexpr uint32_t IOOP_NONE = 3;
constexpr uint32_t IOOP_STOP = 4;

constexpr uint32_t kSendPieceSize = 2048;
constexpr uint32_t kSendClasses = 8;

// The part every overlapped block shares.
struct PerIOData {
    uint32_t _OperationType = IOOP_NONE;
    rvMPID _id;                       // the block's own pool id
    std::atomic<int32_t> _nRef{0};    // connections a send is still outstanding on
    platform::ConstBuffer _buffers[9] = {};
    uint32_t _nBufferCount = 0;
    uint32_t _nClass = 0;             // send class (pool) of a send block
};

// A send block of class K: frames of up to (K + 1) pieces of 2048 bytes; the
// largest class also has room for the 4-byte header of a 16384-byte payload.
template <uint32_t K>
struct PerIODataSend : PerIOData {
    static constexpr uint32_t kCapacity = K + 1 < kSendClasses ? (K + 1) * kSendPieceSize
                                                               : kFrameHeaderSize + kMaxFramePayload;
    uint8_t _frame[kCapacity];  // header word, then the payload
};
using PerIODataSend0 = PerIODataSend<0>;
using PerIODataSend1 = PerIODataSend<1>;
using PerIODataSend2 = PerIODataSend<2>;
using PerIODataSend3 = PerIODataSend<3>;
using PerIODataSend4 = PerIODataSend<4>;
using PerIODataSend5 = PerIODataSend<5>;
using PerIODataSend6 = PerIODataSend<6>;
using PerIODataSend7 = PerIODataSend<7>;
struct PerIODataClose : PerIOData {};

struct NetInfoIOCP : NetInfo {
    std::atomic<int32_t> _nOutstanding{0};  // port operations not yet completed
    PerIOData _recvBlock;
};

class NetTCPCompIO : public NetTCP {
public:
    static constexpr uint32_t kDefaultPoolSize = 512;

    NetTCPCompIO();
    ~NetTCPCompIO() override;

    bool listen(const char* sIP, uint16_t nPort, int backlog) override;
    bool closeListen() override;
    bool send(const rvMPID& id, const void* data, uint32_t length) override;
    void* send_begin(const rvMPID& id, void** buffer, uint32_t size) override;
    bool send_end(const rvMPID& id, void* handle) override;
    void* broadcast_begin(void** buffer, uint32_t size) override;
    bool broadcast_end(void* handle) override;
    bool broadcast(const void* data, uint32_t length) override;
    void _createNetInfo(rvMPID& id, platform::SocketHandle s) override;
    NetInfo* getNetInfo(const rvMPID& id) override;
    void destroyNetInfo(const rvMPID& id) override;
    bool closeNetInfo(const rvMPID& id) override;
    bool closeNetInfoRecord(NetInfo* record) override;
    bool postDestroyNetInfo(const rvMPID& id) override;

    // The send class of a frame of length + 4 bytes: pieces of 2048 minus 1.
    static uint32_t sendClassFor(uint32_t payloadLength);
    // Send blocks taken and not yet returned, all classes.
    uint32_t sendBlocksInUse() const { return blocksInUse_.load(); }
    uint32_t workThreadCount() const { return _nCountWorkThread; }

private:
    struct SendPools;
    void acceptThread();
    void workThread(uint32_t index);
    PerIOData* createPerIODataSend(uint32_t payloadLength);
    void releaseSendShare(PerIOData* block);
    void releaseOperation(NetInfoIOCP* record);
    void postReceive(NetInfoIOCP* record);
    // Starts the overlapped send of a block on one connection; false (the
    // connection closed, its share released) when it cannot start.
    bool startSend(NetInfoIOCP* record, PerIOData* block);
    void logStatistics();

    platform::SocketHandle listenSocket_ = platform::kInvalidSocket;
    std::atomic<bool> listenClosing_{false};
    platform::UniqueHandle acceptThread_;
    uint32_t startTime_ = 0;
    std::atomic<uint32_t> totalRecv_{0};
    std::atomic<uint32_t> totalSent_{0};
    std::unique_ptr<platform::CompletionPort> port_;
    uint32_t _nCountWorkThread = 0;
    std::vector<platform::UniqueHandle> workThreads_;
    std::vector<platform::UniqueHandle> workStarted_;
    // Statistics of work thread 0.
    uint32_t statTime_ = 0;
    uint32_t statRecv_ = 0;
    uint32_t statSent_ = 0;

    RecordPool<NetInfoIOCP, 64> records_;
    std::unique_ptr<SendPools> sendPools_;
    RecordPool<PerIODataClose, 8> closeBlocks_;
    std::atomic<uint32_t> blocksInUse_{0};
    std::atomic<uint32_t> classZeroInUse_{0};
};

}  // namespace vexel::netio
