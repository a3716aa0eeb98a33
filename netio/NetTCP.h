#pragma once
// NetTCP: the common base of the TCP socket models. It owns what every model
// shares: the connection record NetInfo, the wire framing and the cutting of
// a received byte stream into whole messages, the receive queue with its
// signal, the connection events reported through that queue, the broadcast
// list and the static address helpers. Users never see a socket: they hold
// connection ids (rvMPID) and read whole messages from the queue.
//
// Wire frame: a 32-bit little-endian header (bits 0-29 payload length, bit
// 30 always 0 on the wire, bit 31 set on every fragment of a big message but
// its last), then the payload, whose first two bytes are the 16-bit message id.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/runtime/Log.h"
#include "kernel/objects/Object.h"
#include "kernel/util/MPID.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"
#include "platform/Socket.h"
#include "platform/Wait.h"

namespace vexel::netio {

using kernel::rvMPID;

// Connection states (32-bit).
constexpr uint32_t NETSTATE_IDLE = 0;        // created; accepted select-model connections stay here
constexpr uint32_t NETSTATE_CONNECTING = 1;  // a non-blocking connect is under way
constexpr uint32_t NETSTATE_CONNECTED = 2;   // connected (outgoing) or accepted (completion port)
constexpr uint32_t NETSTATE_ACTIVE = 3;      // the non-blocking model after the first data
constexpr uint32_t NETSTATE_CLOSED = 4;

// Codes of the system events queued with bit 30 set and the payload
// {16-bit id 0, code byte}.
constexpr uint8_t NEVENTTYPE_DISCONNECT = 0;
constexpr uint8_t NEVENTTYPE_CONNECT = 1;
constexpr uint8_t NEVENTTYPE_CONNECTFAILED = 2;
constexpr uint8_t NEVENTTYPE_LISTENCLOSED = 3;
constexpr uint32_t kSystemEventSize = 3;

constexpr uint32_t kFrameHeaderSize = 4;
constexpr uint32_t kMaxFramePayload = 16384;
constexpr uint32_t kDefaultMaxSize = 16388;  // header + payload
constexpr uint32_t kDefaultMinSize = 2;
// Holds one incomplete frame plus the bytes of the current read; every read
// is bounded by the space left behind the fill pointer.
constexpr uint32_t kRecvBufferSize = 32772;
constexpr uint32_t kMaxReadSize = 16388;

class NetTCP;

// The connection record; each model derives its own from it. Records live in
// the model's pool and are named by their id.
struct NetInfo {
    NetInfo() = default;
    // Closes the socket when the record goes while it is still open.
    ~NetInfo();
    NetInfo(const NetInfo&) = delete;
    NetInfo& operator=(const NetInfo&) = delete;

    uint8_t* fillPointer() { return _recvBuffer + _nRecvFill; }
    // Room behind the fill pointer, capped at one read.
    uint32_t readRoom() const;

    NetTCP* _pOwner = nullptr;  // every operation refuses a record of another transport
    platform::SocketHandle _socket = platform::kInvalidSocket;
    uint32_t _nRecvFill = 0;    // bytes received and not yet cut into messages
    uint8_t _recvBuffer[kRecvBufferSize];
    rvMPID _id;
    std::atomic<uint32_t> _nState{NETSTATE_IDLE};
    uint32_t _nLastRecvTime = 0;  // kernel ms when the last whole message was queued
    uint32_t _nRecvBytes = 0;     // header bytes included
    uint32_t _nRecvMsgs = 0;
    uint32_t _nLastSendTime = 0;
    uint32_t _nSendBytes = 0;
    uint32_t _nSendMsgs = 0;
    uint32_t _reserved[3] = {};
    // Kept for the application (its scrambling state); the transport never
    // touches them.
    uint32_t _nSendSeq = 0;
    uint32_t _nRecvSeq = 0;
    uint32_t _nSendKey = 0;
    uint32_t _nRecvKey = 0;
    uint16_t _nTag = 0;  // the transport's tag, copied at creation
};

// An engine object: models are created by class name through the object
// factory and released through it.
class NetTCP : public kernel::l3Object {
public:
    NetTCP();
    ~NetTCP() override;
    NetTCP(const NetTCP&) = delete;
    NetTCP& operator=(const NetTCP&) = delete;

    // Operations a model does not implement throw the transport's address.
    // _createNetInfo makes the model's record for s and owns s from then on
    // (closing it when no record can be made: id {0, 0}).
    virtual void _createNetInfo(rvMPID& id, platform::SocketHandle s);
    virtual void createNetInfo(rvMPID& id, const char* sIP, uint16_t nPort);
    virtual void destroyNetInfo(const rvMPID& id);
    virtual bool closeNetInfoRecord(NetInfo* record);
    virtual bool listen(const char* sIP, uint16_t nPort, int backlog);
    virtual bool closeListen();
    virtual void connect(rvMPID& id, const char* sIP, uint16_t nPort);
    virtual bool send(const rvMPID& id, const void* data, uint32_t length);
    virtual bool receive();
    virtual bool receive(const rvMPID& id);
    virtual NetInfo* getNetInfo(const rvMPID& id);
    // Building a message in place: begin hands out the buffer for size
    // payload bytes and a send handle, end sends it.
    virtual void* send_begin(const rvMPID& id, void** buffer, uint32_t size);
    virtual bool send_end(const rvMPID& id, void* handle);
    virtual void* broadcast_begin(void** buffer, uint32_t size);
    virtual bool broadcast_end(void* handle);
    virtual void clearBroadcastList();
    virtual void addBroadcastTarget(const rvMPID& id);
    virtual bool broadcast(const void* data, uint32_t length);
    // Closes once and reports it once with NEVENTTYPE_DISCONNECT; the record
    // stays in its pool until the consumer destroys it after that event.
    virtual bool closeNetInfo(const rvMPID& id);
    virtual bool postDestroyNetInfo(const rvMPID& id);
    virtual bool acceptMsgType(uint16_t type);
    void setAcceptMsgType(uint16_t type) { acceptedType_ = type; }

    // Replaces the queue by one of initialBytes and makes a new signal.
    bool createMsgQueue(uint32_t countHint, uint32_t initialBytes);
    // Closes the signal: its waiters wake with kWaitFailed, later waits on
    // the same handle fail at once. Always true.
    bool closeMsgSignal();

    // Called after nRecvSize bytes were read at the record's fill pointer:
    // queues every whole frame and keeps the rest. False on a framing error
    // (the pending bytes are dropped; the connection is or must be closed).
    static bool combineLogicMessage(NetTCP* transport, NetInfo* record, uint32_t nRecvSize);

    tsMemoryQueueEx* getMsgQueue() { return _pMsgQueue.get(); }
    // The message semaphore (initial 0, maximum 1), released after every
    // event and after every receive that queued messages (once for all the
    // frames of that receive): a consumer woken by it reads until the queue
    // is empty. kNoHandle before createMsgQueue.
    platform::Handle getMsgSignal() const { return msgSignal_.load(); }
    uint16_t tag() const { return _nTag; }
    void setTag(uint16_t tag) { _nTag = tag; }
    uint32_t maxSize() const { return MaxSize; }
    uint32_t minSize() const { return MinSize; }
    bool overloaded() const { return overload_.load() != 0; }

    // Static address helpers; addresses are 32-bit host-order IPv4 values.
    static bool initialize();
    static void uninitialize();
    // 0xFFFFFFFF for text that is not an address.
    static uint32_t addrFromString(const char* text);
    static void addrToString(uint32_t address, char* out, size_t outSize);
    // portNetworkOrder is the port as it sits in a socket address.
    static void addrPortToString(uint32_t address, uint16_t portNetworkOrder, char* out, size_t outSize);
    static bool isPrivateAddr(uint32_t address);
    static bool getAddr(NetInfo* record, uint32_t* address, uint16_t* port);
    static bool getLocalAddr(NetInfo* record, uint32_t* address, uint16_t* port);
    static uint32_t getAddrByName(const char* name);
    static void getHostIP(std::vector<uint32_t>& list);
    static bool parseAddress(const char* text, uint32_t* address, uint16_t* port);
    static void dumpHex(const char* text, const void* bytes, uint32_t count);

protected:
    // Queues a system event for id and releases the signal; false without a queue.
    bool queueSystemEvent(const rvMPID& id, uint8_t code);
    void releaseSignal();
    // Copies the broadcast list and empties it, under its lock.
    std::vector<rvMPID> takeBroadcastList();

    // The checks of postDestroyNetInfo in the threaded models: the record
    // exists, its socket is already closed (Fatal otherwise) and it belongs to
    // this transport. `where` names the caller in the log lines.
    bool canPostDestroy(const char* where, const NetInfo* record) const {
        if (record == nullptr) {
            kernel::logError("[%s]: Invalid params.\r\n", where);
            return false;
        }
        if (record->_socket != platform::kInvalidSocket) {
            kernel::logFatal("[%s]: You must use me when net event.At this time the socket of the netinfo should be "
                             "INVALID_SOCKET!\r\n",
                             where);
        }
        if (record->_pOwner != this) {
            kernel::logError("[%s]: The pNetInfo is not managed by me.\r\n", where);
            return false;
        }
        return true;
    }

    // A pool record for a new connection with the fields every model sets;
    // null, with the socket closed and the id cleared, when the pool is spent.
    template <class Pool>
    auto* adoptSocket(Pool& pool, rvMPID& id, platform::SocketHandle s) {
        auto* record = pool.alloc(id);
        if (record == nullptr) {
            platform::socketClose(s);
            id = rvMPID{};
            return record;
        }
        record->_id = id;
        record->_socket = s;
        record->_pOwner = this;
        record->_nTag = _nTag;
        return record;
    }

    // send_begin of the models that frame into the connection's own buffer
    // (`_sendFrame`, guarded by `_sendLock`): checks the size, takes the send
    // lock, which send_end releases, and writes the length word. `where` names
    // the caller in the log lines.
    template <class Pool>
    static void* beginOwnFrame(const char* where, Pool& pool, const rvMPID& id, void** buffer, uint32_t size) {
        if (size > kMaxFramePayload) {
            kernel::logError("[%s] size must<= %d\r\n", where, static_cast<int>(kMaxFramePayload));
            return nullptr;
        }
        auto* record = pool.get(id);
        if (record == nullptr) {
            kernel::logError("[%s] hNet is invalid\r\n", where);
            return nullptr;
        }
        record->_sendLock.lock();
        record->_sendBuilder.store(std::this_thread::get_id());
        putLE32(record->_sendFrame, size);
        if (buffer) *buffer = record->_sendFrame + kFrameHeaderSize;
        return record->_sendFrame;
    }

    // Ends the frame send_begin started on this thread: the header word goes
    // back to 0 and the send lock is released. Every send_end path comes
    // through here, so no path can keep the lock and stall later senders.
    template <class Record>
    static void endOwnFrame(Record* record) {
        putLE32(record->_sendFrame, 0);
        record->_sendBuilder.store(std::thread::id{});
        record->_sendLock.unlock();
    }

    // send_end given a handle that is not the connection's frame. The caller
    // that began a frame on this thread still holds the send lock, which must
    // go or every later sender on the connection waits forever; a call with no
    // frame begun on this thread holds nothing and releases nothing.
    template <class Record>
    static bool refuseForeignFrame(const char* where, Record* record) {
        kernel::logError("[%s] the handle is not the connection's send frame\r\n", where);
        if (record->_sendBuilder.load() == std::this_thread::get_id()) endOwnFrame(record);
        return false;
    }

    uint16_t _nTag = 0;
    std::atomic<platform::Handle> msgSignal_{platform::kNoHandle};
    std::atomic<bool> signalOpen_{false};
    std::mutex signalMutex_;
    std::unique_ptr<tsMemoryQueueEx> _pMsgQueue;
    std::atomic<uint32_t> overload_{0};
    std::vector<rvMPID> broadcastList_;
    kernel::LockCS broadcastLock_;
    const uint32_t MaxSize = kDefaultMaxSize;
    const uint32_t MinSize = kDefaultMinSize;
    uint16_t acceptedType_ = 0;
};

}  // namespace vexel::netio
