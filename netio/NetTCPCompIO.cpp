/*
 * Serves accepted TCP connections through a completion port. The accept thread gives a new socket
 * a pooled record, ties it to the port and posts the first receive; from then on the work threads
 * pass received bytes to combineLogicMessage and post the next receive. A send fills a framed
 * block whose completion returns a share of the block and one of the record's outstanding
 * operations. That operation count governs closing: closeNetInfo marks the state and shuts the
 * socket down, and the last operation to end closes the socket and queues the disconnect event.
 * listen has to run first, because it creates the port and the threads.
 */
#include "netio/NetTCPCompIO.h"

#include <algorithm>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "netio/KernelLink.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace vexel::netio {

using kernel::LockGuard;
using kernel::logError;
using kernel::logFatal;
using kernel::logInfo;

namespace {

// The clock is cut to 32 bits and wraps after about 49.7 days. Unsigned subtraction still gives
// the right interval across one wrap: 0x00000010 - 0xFFFFFFF0 is 32 ms.
uint32_t nowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

// The completion key carries the record's id rather than its address, so workThread looks the
// record up again and skips the completion when the pool returns null.
uint64_t keyOf(const rvMPID& id) { return id.value(); }
// Undoes keyOf: the low 32 bits become the first member and the high 32 bits the second, so
// 0x0000000200000005 gives {5, 2}.
rvMPID idOf(uint64_t key) { return rvMPID{static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)}; }

}  // namespace

// The eight pools of send blocks, one per class.
struct NetTCPCompIO::SendPools {
    RecordPool<PerIODataSend0, 64> p0;
    RecordPool<PerIODataSend1, 64> p1;
    RecordPool<PerIODataSend2, 64> p2;
    RecordPool<PerIODataSend3, 64> p3;
    RecordPool<PerIODataSend4, 64> p4;
    RecordPool<PerIODataSend5, 64> p5;
    RecordPool<PerIODataSend6, 64> p6;
    RecordPool<PerIODataSend7, 64> p7;

    // The pools are different types, so a runtime class number has to be turned into a typed call
    // here. The return type is deduced from all eight cases, so f must return the same type for
    // each pool. Class 7 and anything above it go to the last pool.
    template <class F>
    auto with(uint32_t k, F&& f) {
        switch (k) {
            case 0: return f(p0);
            case 1: return f(p1);
            case 2: return f(p2);
            case 3: return f(p3);
            case 4: return f(p4);
            case 5: return f(p5);
            case 6: return f(p6);
            default: return f(p7);
        }
    }
};

// A missing or negative setting falls back to kDefaultPoolSize, so the casts to unsigned below
// never see a negative number.
NetTCPCompIO::NetTCPCompIO() : sendPools_(std::make_unique<SendPools>()) {
    int32_t records = 0;
    if (!queryConfigInteger("CompIONetInfoPool", &records) || records < 0) {
        logError("[NetTCPCompIO::NetTCPCompIO] can not get integer CompIONetInfoPool.\r\n");
        records = kDefaultPoolSize;
    }
    int32_t sends = 0;
    if (!queryConfigInteger("CompIOSendPool", &sends) || sends < 0) {
        logError("[NetTCPCompIO::NetTCPCompIO] can not get integer CompIOSendPool.\r\n");
        sends = kDefaultPoolSize;
    }
    records_.reserve(static_cast<uint32_t>(records));
    for (uint32_t k = 0; k < kSendClasses; ++k) {
        // Each class reserves half as many blocks as the one before, since its blocks are larger:
        // 512 gives 512, 256, 128 and so on down to 4 for class 7.
        const uint32_t n = static_cast<uint32_t>(sends) >> k;
        sendPools_->with(k, [n](auto& pool) { pool.reserve(n); });
    }
}

// The order matters: no new connections first, then no work threads, and only then the port and
// the records, because the threads use both until they are joined.
NetTCPCompIO::~NetTCPCompIO() {
    closeListen();
    if (!workThreads_.empty()) {
        // One stop block per thread is enough, since a work thread returns as soon as it takes one
        // and so cannot take a second. The thread that takes a block also gives it back to
        // closeBlocks_.
        for (size_t i = 0; i < workThreads_.size(); ++i) {
            rvMPID id;
            PerIODataClose* block = closeBlocks_.alloc(id);
            block->_id = id;
            block->_OperationType = IOOP_STOP;
            port_->post(0, block, 0);
        }
        for (platform::UniqueHandle& t : workThreads_) platform::joinThread(t.get());
        workThreads_.clear();
        workStarted_.clear();
    }
    if (port_) port_->close();
    records_.releaseAll();  // closes the sockets still open
}

// Rounds the frame up to whole pieces. A payload of 2044 makes a 2048-byte frame and class 0; 2045
// makes 2049 bytes, two pieces and class 1. The largest payload, 16384, needs nine pieces and is
// held to class 7, whose block has room for the extra 4 bytes.
uint32_t NetTCPCompIO::sendClassFor(uint32_t payloadLength) {
    const uint32_t frame = payloadLength + kFrameHeaderSize;
    const uint32_t pieces = (frame + kSendPieceSize - 1) / kSendPieceSize;
    return std::min(pieces == 0 ? 0u : pieces - 1, kSendClasses - 1);
}

void NetTCPCompIO::_createNetInfo(rvMPID& id, platform::SocketHandle s) {
    NetInfoIOCP* record = adoptSocket(records_, id, s);
    if (record == nullptr) logFatal("[NetTCPCompIO::_createNetInfo]: System memory is not sufficient.\r\n");
    record->_recvBlock._OperationType = IOOP_RECV;
}

NetInfo* NetTCPCompIO::getNetInfo(const rvMPID& id) { return records_.get(id); }

void NetTCPCompIO::destroyNetInfo(const rvMPID& id) {
    NetInfoIOCP* record = records_.get(id);
    if (record == nullptr) {
        logError("[NetTCPCompIO::destroyNetInfo]Cant find netinfo(Key=%d, Index=%d)\r\n", static_cast<int>(id.Key),
                 static_cast<int>(id.Index));
        return;
    }
    // The socket has to leave the port while the record still holds it, because releasing the
    // record closes the socket.
    if (record->_socket != platform::kInvalidSocket && port_) port_->dissociate(record->_socket);
    records_.release(id);
}

// Works once per object: after a success port_ stays set even when closeListen has run, so a
// second call is refused. Failures up to the creation of the port leave nothing behind, and the
// call may be repeated.
bool NetTCPCompIO::listen(const char* sIP, uint16_t nPort, int backlog) {
    if (listenSocket_ != platform::kInvalidSocket || port_) {
        logError("[NetTCPCompIO::listen]: CompIO model can only listen once.\r\n");
        return false;
    }
    if (sIP == nullptr || nPort == 0) {
        logError("[NetTCPCompIO::listen]: Invalid params.\r\n");
        return false;
    }
    uint32_t address = 0;
    if (!platform::parseIPv4(sIP, &address)) return false;
    const platform::SocketHandle s = platform::socketTcp();
    if (s == platform::kInvalidSocket) return false;
    platform::socketSetReuseAddress(s, true);  // before bind, or it has no effect
    if (!platform::socketBind(s, address, nPort)) {
        platform::socketClose(s);
        return false;
    }
    _nCountWorkThread = 2 * platform::processorCount();
    if (_nCountWorkThread == 0) logFatal("[NetTCPCompIO::listen]: _nCountWorkThread == 0? impossible!\r\n");
    port_ = std::make_unique<platform::CompletionPort>();
    if (!port_->valid()) {
        logError("[NetTCPCompIO::listen]: Create completion port failed.\r\n");
        platform::socketClose(s);
        port_.reset();
        return false;
    }
    for (uint32_t i = 0; i < _nCountWorkThread; ++i) {
        // The loop waits for each thread's signal before it goes on. The thread indexes
        // workStarted_ to send that signal, so the vector must not grow, and perhaps move, until
        // it has done so.
        workStarted_.emplace_back(platform::createSemaphore(0, 1));
        workThreads_.emplace_back(platform::startThread([this, i]() -> uint32_t {
            workThread(i);
            return 0;
        }));
        if (!workThreads_.back() ||
            platform::waitForObject(workStarted_.back().get(), platform::kInfinite) != platform::kWaitObject0) {
            logFatal("[NetTCPCompIO::listen]: wait work thread[%d] begin failed.\r\n", static_cast<int>(i));
        }
    }
    if (!platform::socketListen(s, backlog)) {
        platform::socketClose(s);
        return false;  // the work threads stay until the transport goes
    }
    // The socket, the closing flag and the clocks are set before the accept thread starts, because
    // that thread reads the first two at once and its connections lead work thread 0 to read the
    // clocks.
    listenSocket_ = s;
    listenClosing_ = false;
    startTime_ = nowMs();
    statTime_ = startTime_;
    acceptThread_.reset(platform::startThread([this]() -> uint32_t {
        acceptThread();
        return 0;
    }));
    logInfo("[NetTCPCompIO::listen] listen start. socket = %d\r\n", s);
    return true;
}

// Returns true when there is no listener. The flag is raised before the shutdown, so the accept
// thread finds it set when the poll wakes. The socket is closed only after the join; otherwise the
// thread could poll a handle that is already closed.
bool NetTCPCompIO::closeListen() {
    if (listenSocket_ == platform::kInvalidSocket) return true;
    listenClosing_ = true;
    platform::socketShutdown(listenSocket_, platform::ShutdownHow::Both);
    if (acceptThread_) {
        platform::joinThread(acceptThread_.get());
        acceptThread_.reset();
    }
    platform::socketClose(listenSocket_);
    listenSocket_ = platform::kInvalidSocket;
    return true;
}

// Runs until the listener closes or fails. Either way out queues one NEVENTTYPE_LISTENCLOSED with
// an empty id, since the event belongs to no connection.
void NetTCPCompIO::acceptThread() {
    logInfo("[NetTCPCompIO::AccetpThread]: Begin accept thread.\r\n");
    for (;;) {
        // Short waits, so a closing listener is noticed at once.
        const int ready = platform::socketPoll(listenSocket_, platform::kPollRead, 100 * 1000);
        if (listenClosing_) break;
        if (ready == 0) continue;
        if (ready < 0) {
            queueSystemEvent(rvMPID{}, NEVENTTYPE_LISTENCLOSED);
            return;
        }
        const platform::SocketHandle c = platform::socketAccept(listenSocket_);
        if (c == platform::kInvalidSocket) {
            // Other accept errors, such as a peer that gave up while waiting, concern a single
            // connection, so the loop goes on.
            if (listenClosing_ || platform::socketLastError() == platform::kSocketNotSocket) break;
            continue;
        }
        rvMPID id;
        _createNetInfo(id, c);
        NetInfoIOCP* record = records_.get(id);
        // The buffer sizes stay at the system's: a zero send buffer would
        // make every send wait for the peer's acknowledgement here.
        if (!port_->associate(c, keyOf(id))) {
            // The record is released directly: the socket never joined the port, and no connect
            // event has been queued that would need a matching disconnect.
            records_.release(id);
            continue;
        }
        record->_nLastRecvTime = nowMs();
        // The state has to leave NETSTATE_IDLE before a receive is posted, because
        // releaseOperation destroys an idle record when its count reaches zero. The connect event
        // is queued before the receive too, so it comes ahead of anything a work thread queues for
        // this connection.
        record->_nState = NETSTATE_CONNECTED;
        queueSystemEvent(id, NEVENTTYPE_CONNECT);
        postReceive(record);
    }
    queueSystemEvent(rvMPID{}, NEVENTTYPE_LISTENCLOSED);
    logInfo("[NetTCPCompIO::AccetpThread]: Listen port closed.accept thread end.....\r\n");
}

void NetTCPCompIO::postReceive(NetInfoIOCP* record) {
    if (record->_nState == NETSTATE_CLOSED) return;
    PerIOData& block = record->_recvBlock;
    block._OperationType = IOOP_RECV;
    // Counted before the start, since the completion may be handled on another thread before
    // startReceive returns.
    ++record->_nOutstanding;
    const int result =
        port_->startReceive(record->_socket, record->fillPointer(), record->readRoom(), &block);
    if (result != platform::kSocketOk) {
        releaseOperation(record);
        return;
    }
    // closeNetInfo may have run between the check at the top and the start of the receive. Its
    // shutdown is repeated for the receiving side so that the new receive ends and gives back its
    // count.
    if (record->_nState == NETSTATE_CLOSED) {
        platform::socketShutdown(record->_socket, platform::ShutdownHow::Receive);
    }
}

// Ends one port operation; whoever brings the count to zero finishes the record. A closed record
// loses its socket and reports the disconnect but stays in the pool, while an idle one is
// destroyed outright.
void NetTCPCompIO::releaseOperation(NetInfoIOCP* record) {
    if (--record->_nOutstanding != 0) return;
    const uint32_t state = record->_nState;
    if (state == NETSTATE_CLOSED) {
        closeNetInfoRecord(record);
    } else if (state == NETSTATE_IDLE) {
        destroyNetInfo(record->_id);
    }
}

bool NetTCPCompIO::closeNetInfo(const rvMPID& id) {
    NetInfoIOCP* record = records_.get(id);
    if (record == nullptr) return false;
    // The exchange lets a single caller do the shutdown; later callers find NETSTATE_CLOSED and
    // return true. The socket itself is not closed here, because pending operations still refer to
    // it.
    if (record->_nState.exchange(NETSTATE_CLOSED) == NETSTATE_CLOSED) return true;
    if (record->_pOwner != this) {
        logError("[NetTCPCompIO::closeNetInfo]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    // The outstanding operations now end with errors or 0 bytes; the last
    // of them finishes the record.
    platform::socketShutdown(record->_socket, platform::ShutdownHow::Both);
    return true;
}

// Called by releaseOperation when no operation is left. The record is not released, so its id can
// still be looked up after the disconnect event, until destroyNetInfo is called for it.
bool NetTCPCompIO::closeNetInfoRecord(NetInfo* info) {
    auto* record = static_cast<NetInfoIOCP*>(info);
    if (record->_socket != platform::kInvalidSocket) {
        if (port_) port_->dissociate(record->_socket);
        platform::socketClose(record->_socket);
        record->_socket = platform::kInvalidSocket;
    }
    queueSystemEvent(record->_id, NEVENTTYPE_DISCONNECT);
    return true;
}

bool NetTCPCompIO::postDestroyNetInfo(const rvMPID& id) {
    if (!canPostDestroy("NetTCPCompIO::postDestroyNetInfo", records_.get(id))) return false;
    destroyNetInfo(id);
    return true;
}

// Takes a block of the fitting class, writes the payload length into the header word and describes
// the frame as pieces. The payload is left for the caller to fill in. _nRef is not set here: the
// caller must set it before the block is sent or released.
PerIOData* NetTCPCompIO::createPerIODataSend(uint32_t payloadLength) {
    const uint32_t k = sendClassFor(payloadLength);
    PerIOData* block = nullptr;
    uint8_t* frame = nullptr;
    rvMPID id;
    sendPools_->with(k, [&](auto& pool) {
        auto* b = pool.alloc(id);
        if (b != nullptr) {
            block = b;
            frame = b->_frame;
        }
        return 0;
    });
    if (block == nullptr) logFatal("[NetTCPCompIO::createPerIODataSend] not enough memory.\r\n");
    block->_id = id;
    block->_nClass = k;
    block->_OperationType = IOOP_SEND;
    putLE32(frame, payloadLength);
    const uint32_t total = payloadLength + kFrameHeaderSize;
    block->_nBufferCount = 0;
    // The pieces are consecutive parts of one _frame array, so callers can write the payload in
    // one run behind the header. A 16384-byte payload gives eight pieces of 2048 bytes and a ninth
    // of 4, which fills _buffers exactly.
    for (uint32_t offset = 0; offset < total; offset += kSendPieceSize) {
        block->_buffers[block->_nBufferCount++] =
            platform::ConstBuffer{frame + offset, std::min(kSendPieceSize, total - offset)};
    }
    ++blocksInUse_;
    if (k == 0) {
        const uint32_t inUse = ++classZeroInUse_;
        if (overload_ == 0 && inUse >= 32 * records_.slotCount()) overload_ = 1;
    }
    return block;
}

void NetTCPCompIO::releaseSendShare(PerIOData* block) {
    // Only the caller that takes the count to zero goes on. Class and id are copied out first,
    // because the block must not be read once the pool has it back.
    if (--block->_nRef > 0) return;
    const uint32_t k = block->_nClass;
    const rvMPID id = block->_id;
    sendPools_->with(k, [&](auto& pool) {
        pool.release(id);
        return 0;
    });
    --blocksInUse_;
    if (k == 0) {
        const uint32_t inUse = --classZeroInUse_;
        if (overload_ != 0 && inUse < 64 * records_.slotCount()) overload_ = 0;
    }
}

// Needs _nRef set beforehand, since the completion may drop a share before this call returns. The
// operation is counted first for the same reason.
bool NetTCPCompIO::startSend(NetInfoIOCP* record, PerIOData* block) {
    ++record->_nOutstanding;
    const int result = port_ ? port_->startSend(record->_socket, block->_buffers, block->_nBufferCount, block)
                             : platform::kSocketNotSocket;
    if (result == platform::kSocketOk) return true;
    // Closing comes before the release, so that if this was the last operation, releaseOperation
    // sees NETSTATE_CLOSED and finishes the record.
    closeNetInfo(record->_id);
    releaseSendShare(block);
    releaseOperation(record);
    return false;
}

// Copies the data, so the caller's buffer is free again on return. True means the send was
// started, not that the bytes have gone out.
bool NetTCPCompIO::send(const rvMPID& id, const void* data, uint32_t length) {
    if (data == nullptr || length == 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (length > kMaxFramePayload) {
        // Independent messages of the id and 16382 body bytes each.
        const uint32_t slice = kMaxFramePayload - 2;
        // The first two bytes are the id and are put in front of each slice. A length of 40000
        // gives slices at offsets 2, 16384 and 32766 with 16382, 16382 and 7234 body bytes. If one
        // fails, the earlier ones have already been started.
        for (uint32_t offset = 2; offset < length; offset += slice) {
            const uint32_t n = std::min(slice, length - offset);
            void* buffer = nullptr;
            void* handle = send_begin(id, &buffer, n + 2);
            if (handle == nullptr) return false;
            std::memcpy(buffer, bytes, 2);
            std::memcpy(static_cast<uint8_t*>(buffer) + 2, bytes + offset, n);
            if (!send_end(id, handle)) return false;
        }
        return true;
    }
    NetInfoIOCP* record = records_.get(id);
    if (record == nullptr || record->_socket == platform::kInvalidSocket || record->_nState == NETSTATE_CLOSED) {
        return false;
    }
    if (record->_pOwner != this) {
        logError("[NetTCPCompIO::send]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    PerIOData* block = createPerIODataSend(length);
    std::memcpy(static_cast<uint8_t*>(const_cast<void*>(block->_buffers[0].data)) + kFrameHeaderSize, data, length);
    block->_nRef = 1;
    return startSend(record, block);
}

// The returned handle owns a pooled block, so it must be passed to send_end or broadcast_end once;
// otherwise the block stays in use.
void* NetTCPCompIO::broadcast_begin(void** buffer, uint32_t size) {
    if (size > kMaxFramePayload) {
        logError("[NetTCPCompIO::broadcast_begin] send size must < %d\r\n", static_cast<int>(kMaxFramePayload));
        return nullptr;
    }
    PerIOData* block = createPerIODataSend(size);
    if (buffer) *buffer = static_cast<uint8_t*>(const_cast<void*>(block->_buffers[0].data)) + kFrameHeaderSize;
    return block;
}

// The id plays no part yet: send_end looks the connection up, so one that is missing or closed is
// noticed only there.
void* NetTCPCompIO::send_begin(const rvMPID&, void** buffer, uint32_t size) { return broadcast_begin(buffer, size); }

// Uses up the handle whatever the result: the block is either started or given back to its pool.
bool NetTCPCompIO::send_end(const rvMPID& id, void* handle) {
    auto* block = static_cast<PerIOData*>(handle);
    if (block == nullptr) return false;
    block->_nRef = 1;
    NetInfoIOCP* record = records_.get(id);
    if (record == nullptr || record->_socket == platform::kInvalidSocket || record->_nState == NETSTATE_CLOSED) {
        releaseSendShare(block);  // nobody will send it
        return false;
    }
    return startSend(record, block);
}

// Sends one block to all ids in broadcastList_ and empties the list. With three ids of which one
// is gone, the share count starts at 3, drops to 2 in the loop, and the other two completions free
// the block. The result is true even if some connections were skipped.
bool NetTCPCompIO::broadcast_end(void* handle) {
    auto* block = static_cast<PerIOData*>(handle);
    if (block == nullptr) return false;
    LockGuard guard(broadcastLock_);
    const std::vector<rvMPID> list = std::move(broadcastList_);
    broadcastList_.clear();
    if (list.empty()) {
        // With no receivers, a single share is set and dropped at once, which returns the block to
        // its pool.
        block->_nRef = 1;
        releaseSendShare(block);
        return true;
    }
    // Every share is counted before the first send can complete.
    block->_nRef = static_cast<int32_t>(list.size());
    for (const rvMPID& id : list) {
        NetInfoIOCP* record = records_.get(id);
        if (record == nullptr || record->_pOwner != this || record->_socket == platform::kInvalidSocket ||
            record->_nState == NETSTATE_CLOSED) {
            releaseSendShare(block);
            continue;
        }
        // The result can be ignored, because a failed start has already closed the connection and
        // released its share.
        startSend(record, block);
    }
    return true;
}

bool NetTCPCompIO::broadcast(const void* data, uint32_t length) {
    std::vector<rvMPID> list;
    {
        LockGuard guard(broadcastLock_);
        if (broadcastList_.empty()) return false;
        // A single receiver goes through send, which can also slice data longer than
        // kMaxFramePayload. With several receivers such a length is refused. Both ways empty the
        // list, so its ids do not carry over to the next broadcast.
        if (broadcastList_.size() == 1) {
            const rvMPID id = broadcastList_.front();
            broadcastList_.clear();
            return send(id, data, length);
        }
        if (data == nullptr || length == 0 || length > kMaxFramePayload) {
            broadcastList_.clear();
            return false;
        }
    }
    // The lock is released by now, as broadcast_end takes broadcastLock_ itself.
    void* buffer = nullptr;
    void* handle = broadcast_begin(&buffer, length);
    std::memcpy(buffer, data, length);
    return broadcast_end(handle);
}

// Each receive or send that completes here holds one count on its record, which keeps the record
// from being finished until releaseOperation is called at the end of its handling.
void NetTCPCompIO::workThread(uint32_t index) {
    platform::releaseSemaphore(workStarted_[index].get(), 1);
    platform::PortCompletion c;
    for (;;) {
        const int got = port_->get(&c, -1);
        if (got < 0) return;  // the port is closed
        if (got == 0) continue;
        auto* block = static_cast<PerIOData*>(c.context);
        // Stop blocks are posted with key 0 and belong to no connection, so they are handled
        // before the record lookup.
        if (block != nullptr && block->_OperationType == IOOP_STOP) {
            logInfo("[NetTCPCompIO::WorkThread]: Other thread terminate our thread[%d], id=%x!\r\n",
                    static_cast<int>(index), platform::currentThreadId());
            closeBlocks_.release(block->_id);
            return;
        }
        NetInfoIOCP* record = records_.get(idOf(c.key));
        if (record == nullptr || block == nullptr) continue;
        if (c.error != platform::kSocketOk) {
            closeNetInfo(record->_id);
            if (block->_OperationType == IOOP_SEND) releaseSendShare(block);
            releaseOperation(record);
        } else {
            switch (block->_OperationType) {
                case IOOP_RECV:
                    // A receive that succeeds with 0 bytes means the peer has ended its side of
                    // the stream.
                    if (c.bytes == 0) {
                        closeNetInfo(record->_id);
                        releaseOperation(record);
                        break;
                    }
                    totalRecv_ += c.bytes;
                    if (!combineLogicMessage(this, record, c.bytes)) {
                        // Closed first, so that this last release finishes it.
                        closeNetInfo(record->_id);
                        releaseOperation(record);
                        break;
                    }
                    if (record->_nState != NETSTATE_CLOSED) {
                        postReceive(record);  // counted before the release below
                    }
                    releaseOperation(record);
                    break;
                case IOOP_SEND:
                    record->_nLastSendTime = nowMs();
                    ++record->_nSendMsgs;
                    record->_nSendBytes += c.bytes;
                    totalSent_ += c.bytes;
                    releaseSendShare(block);
                    releaseOperation(record);
                    break;
                case IOOP_DISCONNECT:
                    releaseOperation(record);
                    break;
                case IOOP_NONE:
                    break;
                default:
                    logError("[NetTCPCompIO::WorkThread]\xB4\xED\xCE\xF3_OperationType\xA3\xA1\xA3\xA1"
                             "tp_iodata->_OperationType=%d, NetInfo=%p\r\n",
                             static_cast<int>(block->_OperationType), static_cast<const void*>(record));
                    closeNetInfo(record->_id);
                    break;
            }
        }
        // Only thread 0 gets here, so the stat fields need no lock. It logs after handling a
        // completion, so an idle thread prints nothing.
        if (index == 0) logStatistics();
    }
}

// Prints at most once per 10 seconds or so: totals since listen, and rates for the time since the
// last print.
void NetTCPCompIO::logStatistics() {
    const uint32_t now = nowMs();
    const uint32_t interval = now - statTime_;
    if (interval <= 10000) return;
    const uint32_t recv = totalRecv_, sent = totalSent_;
    const uint32_t running = std::max<uint32_t>(1, now - startTime_);
    // Bytes times 8000 over milliseconds gives bits per second: 125000 bytes in 10000 ms are
    // 100000 bps. The product needs 64 bits, as it passes 32 bits above 536870 bytes.
    auto rate = [](uint32_t bytes, uint32_t ms) {
        return static_cast<int>(static_cast<uint64_t>(bytes) * 8000u / std::max<uint32_t>(1, ms));
    };
    logInfo("Network Stat: Total Recv:%d bytes(%d bps), Send:%d bytes(%d bps). time=%d, Recent 5 second Status: Recv "
            "%d bps, Send %d bps\r\n",
            static_cast<int>(recv), rate(recv, running), static_cast<int>(sent), rate(sent, running),
            static_cast<int>(running), rate(recv - statRecv_, interval), rate(sent - statSent_, interval));
    statTime_ = now;
    statRecv_ = recv;
    statSent_ = sent;
}

}  // namespace vexel::netio
