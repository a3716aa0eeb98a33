/*
 * Serves a set of blocking TCP sockets from one background thread and sends on the threads of the
 * callers. Data is polled, read into the record of its connection and passed to
 * combineLogicMessage, while connects and disconnects are reported as system events. Sending goes
 * through sendMessage, which first drains the cache of the connection, then sends frames directly
 * or queues them behind what is still owed. mainLock_ guards the socket set, the live ids and the
 * listening socket, and the send lock of each record guards its cache. The message queue must
 * exist before receive() starts the thread, and the destructor joins that thread before it
 * releases any record.
 */
#include "netio/NetTCPSelect.h"

#include <algorithm>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace vexel::netio {

using kernel::LockGuard;
using kernel::logError;
using kernel::logFatal;
using kernel::logInfo;
using kernel::logWarning;
using platform::ConstBuffer;

namespace {

constexpr uint32_t kPiece = 2048;
// The first two bytes of a long message are repeated in each fragment, so the body gets two bytes
// less than the payload.
constexpr uint32_t kBigSlice = kMaxFramePayload - 2;

// Describes the data as pieces of at most kPiece bytes without copying it, so the data must
// outlive the send. It appends after the `used` entries already there and returns the new count. A
// length of 5000 gives pieces of 2048, 2048 and 904 bytes; a length of 0 adds none. The caller
// provides an array that is large enough.
size_t gatherPieces(ConstBuffer* pieces, size_t used, const uint8_t* data, uint32_t length) {
    for (uint32_t offset = 0; offset < length; offset += kPiece) {
        pieces[used++] = ConstBuffer{data + offset, std::min(kPiece, length - offset)};
    }
    return used;
}

}  // namespace

// Both semaphores start at zero with a maximum of one, so each wait blocks until its single signal
// comes. The waker may come back invalid, which is why its uses test for that and the idle wait
// can fall back to a plain sleep.
NetTCPSelect::NetTCPSelect()
    : started_(platform::createSemaphore(0, 1)),
      stop_(platform::createSemaphore(0, 1)),
      waker_(platform::socketWakerCreate()) {}

NetTCPSelect::~NetTCPSelect() {
    if (thread_) {
        // The stop signal is released before the wake, so a thread roused from its poll finds it
        // at the next loop test. Without a waker the thread sees it only when its current wait
        // runs out.
        platform::releaseSemaphore(stop_.get(), 1);
        if (waker_ != platform::kInvalidSocket) platform::socketWake(waker_);
        platform::joinThread(thread_.get());
        logInfo("[NetTCPSelect::~NetTCPSelect]: SelectThread<%p> ends!\r\n", static_cast<const void*>(this));
        thread_.reset();
    }
    if (listenSocket_ != platform::kInvalidSocket) closeListen();
    // Records go only after the join, because the select thread reads into them. The waker is
    // closed last, since that thread polls it too.
    pool_.releaseAll();
    if (waker_ != platform::kInvalidSocket) platform::socketWakerClose(waker_);
}

size_t NetTCPSelect::socketSetSize() {
    LockGuard guard(mainLock_);
    return socketSet_.size();
}

// Adding a socket twice is harmless and still returns true. False means that kMaxSockets entries
// are already in use, and the listening socket counts as one of them.
bool NetTCPSelect::addToSocketSet(platform::SocketHandle s) {
    if (std::find(socketSet_.begin(), socketSet_.end(), s) != socketSet_.end()) return true;
    if (socketSet_.size() >= kMaxSockets) return false;
    socketSet_.push_back(s);
    return true;
}

void NetTCPSelect::removeFromSocketSet(platform::SocketHandle s) {
    socketSet_.erase(std::remove(socketSet_.begin(), socketSet_.end(), s), socketSet_.end());
}

void NetTCPSelect::_createNetInfo(rvMPID& id, platform::SocketHandle s) {
    adoptSocket(pool_, id, s);
}

NetInfo* NetTCPSelect::getNetInfo(const rvMPID& id) { return pool_.get(id); }

void NetTCPSelect::destroyNetInfo(const rvMPID& id) { pool_.release(id); }  // the cache goes with the record

bool NetTCPSelect::listen(const char* sIP, uint16_t nPort, int backlog) {
    LockGuard guard(mainLock_);
    // One listening socket at a time: closeListen must run before listen can succeed again.
    // Failures further down close the new socket and leave listenSocket_ invalid, so the call can
    // be repeated.
    if (listenSocket_ != platform::kInvalidSocket) {
        logError("[NetTCPSelect::listen] only listen once plz.\r\n");
        return false;
    }
    if (sIP == nullptr || nPort == 0) {
        logError("[NetTCPSelect::listen]: Invalid params.\r\n");
        return false;
    }
    uint32_t address = 0;
    if (!platform::parseIPv4(sIP, &address)) return false;
    const platform::SocketHandle s = platform::socketTcp();
    if (s == platform::kInvalidSocket) return false;
    platform::socketSetReuseAddress(s, true);  // before bind, or it has no effect
    if (!platform::socketBind(s, address, nPort) || !platform::socketListen(s, backlog)) {
        platform::socketClose(s);
        return false;
    }
    listenSocket_ = s;
    addToSocketSet(s);
    return true;
}

// Calling this with nothing open does nothing and returns true. The select thread calls it with
// mainLock_ already held, so the lock has to let its owner enter again.
bool NetTCPSelect::closeListen() {
    LockGuard guard(mainLock_);
    if (listenSocket_ != platform::kInvalidSocket) {
        // The handle leaves the set before it is closed, because the system may give the same
        // value to a new socket.
        removeFromSocketSet(listenSocket_);
        platform::socketClose(listenSocket_);
        listenSocket_ = platform::kInvalidSocket;
    }
    return true;
}

// Clears id first, so an empty id on return tells the caller that the connect failed. mainLock_
// stays held during the connect, and the select thread cannot begin serving its sockets until the
// call is over.
void NetTCPSelect::connect(rvMPID& id, const char* sIP, uint16_t nPort) {
    id = rvMPID{};
    if (sIP == nullptr || nPort == 0) {
        logError("[NetTCPSelect::connect]: Invalid params.\r\n");
        return;
    }
    LockGuard guard(mainLock_);
    createNetInfo(id, nullptr, 0);
    if (id == rvMPID{}) {
        logError("[NetTCPSelect::connect]: Create NetInfo failed.\r\n");
        return;
    }
    NetInfoSelect* record = pool_.get(id);
    uint32_t address = 0;
    if (!platform::parseIPv4(sIP, &address) ||
        platform::socketConnect(record->_socket, address, nPort) != platform::kSocketOk) {
        // The record is released while id still names it; clearing id first would lose the record.
        pool_.release(id);
        id = rvMPID{};
        return;
    }
    record->_nState = NETSTATE_CONNECTED;
    // From here the select thread can pick the connection up: the socket set decides what is
    // polled, and live_ leads from a ready socket back to its record.
    addToSocketSet(record->_socket);
    live_.insert(id);
}

// Starts the select thread once; a second call returns false and changes nothing. The wait on
// started_ means that the thread is already running when this returns true.
bool NetTCPSelect::receive() {
    if (thread_) return false;
    if (!_pMsgQueue) {
        logError("[NetTCPSelect::receive]: _pMsgQueue is NULL.You should use createMsgQueue first.\r\n");
        return false;
    }
    thread_.reset(platform::startThread([this]() -> uint32_t {
        selectThread();
        return 0;
    }));
    if (!thread_) {
        logError("[NetTCPSelect::receive]: Start begin thread failed.\r\n");
        return false;
    }
    if (platform::waitForObject(started_.get(), platform::kInfinite) != platform::kWaitObject0) {
        logFatal("[NetTCPSelect::receive]: wait select thread begin failed.\r\n");
    }
    return true;
}

// Each pass destroys posted records, copies the socket set, waits for data without the lock,
// serves the ready sockets under mainLock_ and closes failed connections afterwards.
void NetTCPSelect::selectThread() {
    platform::releaseSemaphore(started_.get(), 1);
    logInfo("[NetTCPSelect:SelectThread]: Begin select thread.\r\n");
    std::vector<platform::SocketPollEntry> entries;
    std::vector<rvMPID> toClose;
    // The one millisecond wait doubles as the stop test: a timeout means carry on, and any other
    // result ends the loop.
    while (platform::waitForObject(stop_.get(), 1) == platform::kWaitTimeout) {
        {
            // Posted records are released here, between passes, when this thread holds no record
            // pointer. The set removes duplicates, so an id posted twice is destroyed once. Ids
            // left behind in live_ are dropped by the walk below.
            LockGuard guard(deferredLock_);
            for (const rvMPID& id : deferred_) destroyNetInfo(id);
            deferred_.clear();
        }
        {
            LockGuard guard(mainLock_);
            entries.clear();
            for (platform::SocketHandle s : socketSet_) entries.push_back({s, platform::kPollRead, 0});
        }
        if (entries.empty()) {
            // Nothing to serve yet: rest, but leave at once when asked to stop.
            if (waker_ == platform::kInvalidSocket) {
                platform::sleepMs(kIdleSleepMs);
            } else {
                platform::SocketPollEntry wake{waker_, platform::kPollRead, 0};
                platform::socketPollMany(&wake, 1, static_cast<int>(kIdleSleepMs));
            }
            continue;
        }
        // The waker joins only this temporary list, never socketSet_, so it uses up none of the 64
        // places and is filtered out of the ready set.
        if (waker_ != platform::kInvalidSocket) entries.push_back({waker_, platform::kPollRead, 0});
        // The wait runs without the lock, so connects and closes on other
        // threads are not held up; everything found is checked again below.
        if (platform::socketPollMany(entries.data(), entries.size(), kSelectWaitMs) <= 0) continue;
        std::set<platform::SocketHandle> ready;
        for (const platform::SocketPollEntry& e : entries) {
            // Any reported condition counts, not just readable data, so a broken connection is
            // also read and its failing receive gets it closed.
            if (e.ready != 0 && e.socket != waker_) ready.insert(e.socket);
        }
        if (ready.empty()) continue;  // only the waker: the loop's test sees the stop
        toClose.clear();
        size_t served = 0;
        {
            LockGuard guard(mainLock_);
            for (auto it = live_.begin(); it != live_.end();) {
                NetInfoSelect* record = pool_.get(*it);
                // The record may have been destroyed or its place may no longer belong to this
                // object, so the stale id is dropped instead of served.
                if (record == nullptr || record->_pOwner != this) {
                    it = live_.erase(it);
                    continue;
                }
                // The id is copied and the iterator moved on first, so the `continue` branches
                // below cannot stall the walk.
                const rvMPID id = *it;
                ++it;
                if (record->_socket == platform::kInvalidSocket || ready.count(record->_socket) == 0) continue;
                ++served;
                const uint32_t room = record->readRoom();
                const int64_t n = platform::socketReceive(record->_socket, record->fillPointer(), room, true);
                // Would-block means that nothing was there after all, and the connection stays
                // open. The error is read straight after the receive, before another call can
                // replace it.
                if (n < 0 && platform::socketLastError() == platform::kSocketWouldBlock) continue;
                // Zero is the peer's orderly end of the stream and is handled like an error: the
                // connection is closed.
                if (n <= 0) {
                    logError("[NetTCPSelect:SelectThread]: recv failed,check the reason below. n_bytetransf= %d\r\n",
                             static_cast<int>(n));
                    // Closing waits until the walk is finished, because closeNetInfo erases from
                    // live_.
                    toClose.push_back(id);
                } else if (!combineLogicMessage(this, record, static_cast<uint32_t>(n))) {
                    toClose.push_back(id);
                }
            }
            if (listenSocket_ != platform::kInvalidSocket && ready.count(listenSocket_) != 0) {
                ++served;
                const platform::SocketHandle c = platform::socketAccept(listenSocket_);
                rvMPID id;
                if (c == platform::kInvalidSocket) {
                    // A failed accept ends listening altogether; connections already made go on
                    // being served.
                    closeListen();
                } else {
                    _createNetInfo(id, c);
                }
                // The id is still empty if the accept failed or no record could be made, and then
                // no event is queued.
                if (id != rvMPID{}) {
                    addToSocketSet(c);  // a 65th socket is kept but never read
                    live_.insert(id);
                    // The new connection is first read in a later pass, so its connect event is
                    // queued ahead of its messages.
                    queueSystemEvent(id, NEVENTTYPE_CONNECT);
                }
            }
        }
        for (const rvMPID& id : toClose) closeNetInfo(id);
        // Suppose three sockets were ready and two were served. If the third was closed meanwhile,
        // two are still listed and the loop goes on. If it is still in the set, three are listed,
        // more than were served, and the pause keeps the loop from spinning on a socket that stays
        // ready.
        if (served < ready.size()) {
            // Sockets found ready that no connection owns any more (closed
            // during the wait) are not a reason to pause.
            size_t stillListed = 0;
            {
                LockGuard guard(mainLock_);
                for (platform::SocketHandle s : ready) {
                    if (std::find(socketSet_.begin(), socketSet_.end(), s) != socketSet_.end()) ++stillListed;
                }
            }
            if (stillListed > served) {
                logWarning("[NetTCPSelect:SelectThread]: Message queue has not enough space!!!!!!\r\n.");
                platform::sleepMs(500);
            }
        }
    }
    logInfo("[NetTCPSelect:SelectThread]: Other thread terminate our thread!\r\n");
}

// Closes the socket and queues the disconnect event, but leaves the record in the pool until it is
// destroyed separately.
bool NetTCPSelect::closeNetInfo(const rvMPID& id) {
    NetInfoSelect* record = pool_.get(id);
    if (record == nullptr) {
        logError("[NetTCPSelect::closeNetInfo]: Invalid params.\r\n");
        return false;
    }
    // The exchange lets just one caller go on when several close the same connection, so the event
    // is not queued twice. Later callers get true.
    if (record->_nState.exchange(NETSTATE_CLOSED) == NETSTATE_CLOSED) return true;
    if (record->_pOwner != this) {
        logError("[NetTCPSelect::closeNetInfo]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    LockGuard guard(mainLock_);
    if (record->_socket == platform::kInvalidSocket) return false;
    logInfo("[NetTCPSelect::closeNetInfo]: Close the pNetInfo %p.\r\n", static_cast<const void*>(record));
    live_.erase(id);
    platform::socketShutdown(record->_socket, platform::ShutdownHow::Both);
    removeFromSocketSet(record->_socket);
    platform::socketClose(record->_socket);
    // An invalid socket makes send refuse the connection and the select thread skip it.
    record->_socket = platform::kInvalidSocket;
    queueSystemEvent(id, NEVENTTYPE_DISCONNECT);
    return true;
}

// Only notes the id; the select thread does the release at the start of a later pass, so the
// record does not vanish while that thread reads into it.
bool NetTCPSelect::postDestroyNetInfo(const rvMPID& id) {
    if (!canPostDestroy("NetTCPSelect::postDestroyNetInfo", pool_.get(id))) return false;
    LockGuard guard(deferredLock_);
    deferred_.insert(id);
    return true;
}

// Expects an empty cache, which sendMessage ensures, so an unsent rest becomes the oldest entry.
// waitMs applies twice, once to the poll for room and once to the send itself.
bool NetTCPSelect::sendFrame(NetInfoSelect* record, const ConstBuffer* pieces, size_t count, int64_t waitMs) {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += pieces[i].size;
    size_t sent = 0;
    // Starting from a timeout sends a closed or unwritable socket down the failure path with
    // nothing sent, so the whole frame is cached.
    int result = platform::kSocketTimedOut;
    if (record->_socket != platform::kInvalidSocket) {
        const int ready = platform::socketPoll(record->_socket, platform::kPollWrite, waitMs * 1000);
        if (ready > 0 && (ready & platform::kPollWrite) != 0) {
            result = platform::socketSendAll(record->_socket, pieces, count, waitMs, &sent);
        }
    }
    if (result == platform::kSocketOk) {
        // This counts frames, not messages: three fragments sent directly add three.
        ++record->_nSendMsgs;
        record->_nSendBytes += static_cast<uint32_t>(sent);
        return true;
    }
    if (sent != 0) {
        logError("[NetTCPSelect::_send]: WSASend failed, send size = %d, %d sended..\r\n", static_cast<int>(total),
                 static_cast<int>(sent));
    }
    // Keep what did not go out; a frame the socket took in part continues
    // exactly where it stopped, so the peer's stream stays whole.
    std::vector<uint8_t> rest;
    rest.reserve(total - sent);
    // Skips the bytes already sent, piece by piece. With pieces of 4 and 2048 bytes and 1000 sent,
    // the first is dropped whole, 996 bytes are dropped from the second, and 1052 bytes are kept.
    size_t skip = sent;
    for (size_t i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(pieces[i].data);
        size_t n = pieces[i].size;
        const size_t drop = std::min(skip, n);
        skip -= drop;
        rest.insert(rest.end(), p + drop, p + n);
    }
    record->_msgCache.push_back(std::move(rest));
    logInfo("[NetTCPSelect::NetInfoSelect::pushMsgCache] cache size = %d.\r\n",
            static_cast<int>(record->_msgCache.size()));
    return false;
}

// Sends cached entries oldest first and stops at the first failure. True means that the cache is
// empty and new frames may go directly to the socket. The caller must hold the send lock of the
// record.
bool NetTCPSelect::flushCache(NetInfoSelect* record) {
    while (!record->_msgCache.empty()) {
        std::vector<uint8_t> bytes = std::move(record->_msgCache.front());
        record->_msgCache.pop_front();
        size_t sent = 0;
        ConstBuffer piece{bytes.data(), bytes.size()};
        int result = platform::kSocketTimedOut;
        if (record->_socket != platform::kInvalidSocket) {
            const int ready = platform::socketPoll(record->_socket, platform::kPollWrite, sendWaitMs_ * 1000);
            if (ready > 0 && (ready & platform::kPollWrite) != 0) {
                result = platform::socketSendAll(record->_socket, &piece, 1, sendWaitMs_, &sent);
            }
        }
        if (result != platform::kSocketOk) {
            // Only the unsent tail returns to the front, so the next attempt resumes at the exact
            // byte and nothing is repeated or reordered.
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(sent));
            record->_msgCache.push_front(std::move(bytes));
            return false;
        }
        record->_nSendBytes += static_cast<uint32_t>(sent);
        logInfo("[NetTCPSelect::NetInfoSelect::popMsgCache] cache size = %d.\r\n",
                static_cast<int>(record->_msgCache.size()));
    }
    return true;
}

// Returns true only if everything went out. False means that frames, or the rest of one, wait in
// the cache for a later send, so sending the same message again would deliver it twice. The caller
// must hold the send lock of the record.
bool NetTCPSelect::sendMessage(NetInfoSelect* record, const uint8_t* data, uint32_t length) {
    // Frames of this message: one, or fragments with the id repeated.
    struct Frame {
        uint8_t header[kFrameHeaderSize];
        const uint8_t* body;
        uint32_t bodyLength;
        bool withId;
    };
    std::vector<Frame> frames;
    if (length <= kMaxSinglePayload) {
        Frame f{};
        putLE32(f.header, length);
        f.body = data;
        f.bodyLength = length;
        frames.push_back(f);
    } else {
        const uint32_t bodyLength = length - 2;
        // Rounds up. A body of two full slices plus 10 bytes gives three fragments, the last with
        // 10 body bytes and a header length of 12, because the repeated two bytes count as
        // payload.
        const uint32_t count = (bodyLength + kBigSlice - 1) / kBigSlice;
        for (uint32_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            Frame f{};
            f.bodyLength = last ? bodyLength - i * kBigSlice : kBigSlice;
            // The missing flag on the last fragment marks the end of the message; the earlier ones
            // carry the flag and are always full.
            putLE32(f.header, last ? f.bodyLength + 2 : (kMoreFragmentsBit | kMaxFramePayload));
            f.body = data + 2 + i * kBigSlice;
            f.withId = true;
            frames.push_back(f);
        }
    }
    auto piecesOf = [&](const Frame& f, ConstBuffer* pieces) {
        size_t n = 0;
        pieces[n++] = ConstBuffer{f.header, kFrameHeaderSize};
        if (f.withId) pieces[n++] = ConstBuffer{data, 2};
        return gatherPieces(pieces, n, f.body, f.bodyLength);
    };
    // Behind a non-empty cache everything is queued: order first.
    bool blocked = !flushCache(record);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Room for the header, the repeated two bytes and the body pieces, with one extra for a
        // short last piece.
        ConstBuffer pieces[2 + kMaxFramePayload / kPiece + 1];
        const size_t n = piecesOf(frames[i], pieces);
        if (blocked) {
            std::vector<uint8_t> bytes;
            // The pieces point into the caller's buffer, which may be reused after the call, so a
            // queued frame needs its own copy.
            for (size_t k = 0; k < n; ++k) {
                const auto* p = static_cast<const uint8_t*>(pieces[k].data);
                bytes.insert(bytes.end(), p, p + pieces[k].size);
            }
            record->_msgCache.push_back(std::move(bytes));
            logInfo("[NetTCPSelect::NetInfoSelect::pushMsgCache] cache size = %d.\r\n",
                    static_cast<int>(record->_msgCache.size()));
            continue;
        }
        // Fragments get double the wait, up to a ceiling: the default 30000 gives 60000, and a
        // setting of 100 gives 200.
        const int64_t wait = frames.size() > 1 ? std::min(kBigFrameWaitMs, sendWaitMs_ * 2) : sendWaitMs_;
        // sendFrame has already cached its rest, so the remaining frames must queue behind it.
        // Sending them directly would put them into the middle of a broken-off frame.
        if (!sendFrame(record, pieces, n, wait)) blocked = true;
        if (frames.size() > 1 && i + 1 == frames.size() && !blocked) {
            logInfo("\xB7\xA2\xCB\xCD \xB0\xFC(\xCE\xB2\xB0\xFC%d) size=%d.\r\n", 0,
                    static_cast<int>(frames[i].bodyLength + 2));
        }
    }
    return !blocked;
}

bool NetTCPSelect::send(const rvMPID& id, const void* data, uint32_t length) {
    NetInfoSelect* record = pool_.get(id);
    if (record == nullptr) {
        logError("[NetTCPSelect::send]: getNetInfo(Key,Index 0x%x,0x%x) = NULL..\r\n", id.Key, id.Index);
        return false;
    }
    if (data == nullptr || length == 0 || record->_socket == platform::kInvalidSocket) {
        logError("[NetTCPSelect::send]: Invalid params..\r\n");
        return false;
    }
    if (record->_pOwner != this) {
        logError("[NetTCPSelect::send]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    // Held over the flush and all frames, so messages from two threads cannot mix on the stream.
    LockGuard guard(record->_sendLock);
    if (sendMessage(record, static_cast<const uint8_t*>(data), length)) {
        // The exchange logs only when the state changes. The flag belongs to the whole object, so
        // a success on one connection clears an overload set by another.
        if (overload_.exchange(0) != 0) logInfo("[NetTCPSelect::send]: maybee normal now \r\n");
        return true;
    }
    if (overload_.exchange(1) == 0) logInfo("[NetTCPSelect::send]: maybee overload now \r\n");
    return false;
}

void* NetTCPSelect::send_begin(const rvMPID& id, void** buffer, uint32_t size) {
    return beginOwnFrame("NetTCPSelect::send_begin", pool_, id, buffer, size);
}

// Sends the frame built since send_begin, taking its length from the header word. A length of zero
// sends nothing and returns false, but the frame is still ended. Ending comes after sendMessage,
// which reads straight from that frame buffer.
bool NetTCPSelect::send_end(const rvMPID& id, void* handle) {
    NetInfoSelect* record = pool_.get(id);
    if (record == nullptr) return false;
    if (handle != record->_sendFrame) return refuseForeignFrame("NetTCPSelect::send_end", record);
    const uint32_t length = getLE32(record->_sendFrame) & kPackSizeMask;
    const bool ok = length != 0 && sendMessage(record, record->_sendFrame + kFrameHeaderSize, length);
    endOwnFrame(record);
    return ok;
}

// Results of the single sends are ignored, so one failing connection does not keep the others from
// being served. The sends run in turn, and a slow connection delays those after it.
bool NetTCPSelect::sendToBroadcastList(const uint8_t* data, uint32_t length) {
    for (const rvMPID& id : takeBroadcastList()) send(id, data, length);
    return true;
}

// On success the lock stays held until broadcast_end, which the same thread must call with the
// returned handle. A size over the limit returns null without taking the lock, so no broadcast_end
// is due then.
void* NetTCPSelect::broadcast_begin(void** buffer, uint32_t size) {
    if (size > kMaxSinglePayload) return nullptr;
    broadcastFrameLock_.lock();
    putLE32(broadcastFrame_, size);
    if (buffer) *buffer = broadcastFrame_ + kFrameHeaderSize;
    return broadcastFrame_;
}

bool NetTCPSelect::broadcast_end(void* handle) {
    // A foreign handle leaves the lock alone, because this caller may not be the one holding it.
    if (handle != broadcastFrame_) return false;
    const uint32_t length = getLE32(broadcastFrame_) & kPackSizeMask;
    if (length != 0) sendToBroadcastList(broadcastFrame_ + kFrameHeaderSize, length);
    // The length is cleared while the lock is still held, so the next user does not find an old
    // one.
    putLE32(broadcastFrame_, 0);
    broadcastFrameLock_.unlock();
    return true;
}

// Copies the data into the frame shared with broadcast_begin, hence the same lock. Refused calls
// also clear the broadcast list, so its targets do not carry over to the next broadcast.
bool NetTCPSelect::broadcast(const void* data, uint32_t length) {
    if (data == nullptr || length == 0) {
        logError("[NetTCPSelect::broadcast]: Invalid params..\r\n");
        clearBroadcastList();
        return false;
    }
    if (length > kMaxSinglePayload) {
        clearBroadcastList();
        return false;
    }
    LockGuard guard(broadcastFrameLock_);
    putLE32(broadcastFrame_, length);
    std::memcpy(broadcastFrame_ + kFrameHeaderSize, data, length);
    sendToBroadcastList(broadcastFrame_ + kFrameHeaderSize, length);
    putLE32(broadcastFrame_, 0);
    return true;
}

}  // namespace vexel::netio
