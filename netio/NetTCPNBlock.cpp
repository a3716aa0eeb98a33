/*
 * Drives TCP connections over non-blocking sockets on the caller's own thread. The caller invokes
 * receive for one id at a time, and each call advances that connection: it settles a pending
 * connect or reads once and passes the bytes to combineLogicMessage. Sends wait a limited time for
 * the socket to become writable and then write the whole frame before returning. A frame that
 * fails partway closes the connection, because the peer could no longer tell where the next header
 * starts.
 */
#include "netio/NetTCPNBlock.h"

#include <cstring>

#include "kernel/runtime/Log.h"

namespace vexel::netio {

using kernel::LockGuard;
using kernel::logError;
using platform::ConstBuffer;

namespace {

// Cuts [data, data + length) into pieces of 2048 bytes behind the given
// leading pieces; returns the piece count.
size_t gatherPieces(ConstBuffer* pieces, size_t used, const uint8_t* data, uint32_t length, uint32_t pieceSize) {
    // A length of 5000 with pieces of 2048 adds 2048, 2048 and 904 bytes. The pieces point into
    // the data without copying it, so it must outlive the send, and the array must have room for
    // them.
    for (uint32_t offset = 0; offset < length; offset += pieceSize) {
        pieces[used++] = ConstBuffer{data + offset, std::min(pieceSize, length - offset)};
    }
    return used;
}

}  // namespace

NetTCPNBlock::NetTCPNBlock() = default;
NetTCPNBlock::~NetTCPNBlock() = default;

void NetTCPNBlock::_createNetInfo(rvMPID& id, platform::SocketHandle s) {
    NetInfoNBlock* record = adoptSocket(pool_, id, s);
    if (record == nullptr) return;
    if (!platform::socketSetNonBlocking(s, true)) {
        pool_.release(id);  // the record's destructor closes the socket
        // An empty id is how the caller learns of the failure; connect tests for it.
        id = rvMPID{};
    }
}

// Starts a connect and returns without waiting for it. On success id names a record in
// NETSTATE_CONNECTING, and later receive calls report the outcome; on failure id comes back empty
// and no record is kept.
void NetTCPNBlock::connect(rvMPID& id, const char* sIP, uint16_t nPort) {
    id = rvMPID{};
    if (sIP == nullptr || nPort == 0) {
        logError("[NetTCPNBlock::connect]: Invalid params.\r\n");
        return;
    }
    createNetInfo(id, nullptr, 0);
    if (id == rvMPID{}) {
        logError("[NetTCPNBlock::connect]: Create NetInfo failed.\r\n");
        return;
    }
    NetInfo* record = pool_.get(id);
    uint32_t address = 0;
    const int result = platform::parseIPv4(sIP, &address)
                           ? platform::socketConnect(record->_socket, address, nPort)
                           : platform::kSocketInvalidArgument;
    // Loopback may connect at once; the next receive reports it either way.
    if (result == platform::kSocketWouldBlock || result == platform::kSocketOk) {
        record->_nState = NETSTATE_CONNECTING;
        return;
    }
    pool_.release(id);
    id = rvMPID{};
}

bool NetTCPNBlock::receive() { return false; }

// True means the caller may go on calling, even if nothing arrived; false means the connection is
// missing, idle, closed or has just failed. A failed connect is the exception: it returns true
// once, and the next call returns false.
bool NetTCPNBlock::receive(const rvMPID& id) {
    NetInfoNBlock* record = pool_.get(id);
    if (record == nullptr) {
        logError("NetTCPNBlock::receive, getNetInfo(0x%x) = NULL.\r\n", id.Key);
        return false;
    }
    if (record->_socket == platform::kInvalidSocket) {
        logError("[NetTCPNBlock::receive]: Invalid socket.\r\n");
        return false;
    }
    if (record->_pOwner != this) {
        logError("[NetTCPNBlock::receive]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    const uint32_t state = record->_nState;
    if (state == NETSTATE_IDLE || state == NETSTATE_CLOSED) return false;
    if (state == NETSTATE_CONNECTING) {
        // A failed connect also shows as writable: the socket error decides.
        const int result = platform::socketConnectResult(record->_socket);
        if (result == platform::kSocketWouldBlock) return true;
        if (result == platform::kSocketOk) {
            record->_nState = NETSTATE_CONNECTED;
            if (_pMsgQueue) queueSystemEvent(id, NEVENTTYPE_CONNECT);
            return true;
        }
        if (_pMsgQueue) queueSystemEvent(id, NEVENTTYPE_CONNECTFAILED);
        // No disconnect event is queued here, since the connection was never reported as open. The
        // record stays in the pool without a socket until it is destroyed.
        platform::socketClose(record->_socket);
        record->_socket = platform::kInvalidSocket;
        record->_nState = NETSTATE_CLOSED;
        return true;
    }
    const uint32_t room = record->readRoom();
    const int64_t n = platform::socketReceive(record->_socket, record->fillPointer(), room);
    if (n > 0) {
        if (combineLogicMessage(this, record, static_cast<uint32_t>(n))) {
            // Only the first successful read moves the state on. It is tested again because it may
            // have changed while the messages were being handled.
            if (record->_nState == NETSTATE_CONNECTED) record->_nState = NETSTATE_ACTIVE;
            return true;
        }
        logError("[NetTCPNBlock::receive]: combineLogicMessage failed.\r\n");
        closeNetInfo(id);
        return false;
    }
    // An empty socket is normal and keeps the connection. A count of 0, meaning the peer has
    // closed, and other errors fall through to the close.
    if (n < 0 && platform::socketLastError() == platform::kSocketWouldBlock) return true;
    closeNetInfo(id);
    return false;
}

NetInfo* NetTCPNBlock::getNetInfo(const rvMPID& id) { return pool_.get(id); }

bool NetTCPNBlock::send(const rvMPID& id, const void* data, uint32_t length) {
    if (length > kMaxFramePayload) return sendBig(id, static_cast<const uint8_t*>(data), length);
    NetInfoNBlock* record = pool_.get(id);
    if (record == nullptr) {
        logError("NetTCPNBlock::send, getNetInfo(0x%x) = NULL.\r\n", id.Key);
        return false;
    }
    if (data == nullptr || length == 0 || record->_socket == platform::kInvalidSocket) {
        logError("[NetTCPNBlock::send]: Invalid params.\r\n");
        return false;
    }
    if (record->_pOwner != this) {
        logError("[NetTCPNBlock::send]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    // A timeout here has written nothing, so the stream is still intact and the connection is left
    // open.
    const int ready = platform::socketPoll(record->_socket, platform::kPollWrite, sendWaitMs_ * 1000);
    if (ready <= 0 || (ready & platform::kPollWrite) == 0) {
        logError("[NetTCPNBlock::send]:send time out..\r\n");
        return false;
    }
    uint8_t header[kFrameHeaderSize];
    putLE32(header, length);
    ConstBuffer pieces[1 + kMaxFramePayload / kSendPiece];
    pieces[0] = ConstBuffer{header, kFrameHeaderSize};
    const size_t count = gatherPieces(pieces, 1, static_cast<const uint8_t*>(data), length, kSendPiece);
    // A socket may take part of the frame; the rest follows within the same
    // wait, so frames never interleave and nothing is lost.
    size_t sent = 0;
    const int result = platform::socketSendAll(record->_socket, pieces, count, sendWaitMs_, &sent);
    if (result != platform::kSocketOk) {
        if (sent != 0) {
            logError("[NetTCPNBlock::send]: send failed sendout(%d), needsend(%d).\r\n", static_cast<int>(sent),
                     static_cast<int>(length + kFrameHeaderSize));
        }
        // Part of the frame may already be out, so the stream cannot be continued.
        closeNetInfo(id);
        return false;
    }
    ++record->_nSendMsgs;
    record->_nSendBytes += static_cast<uint32_t>(sent);
    return true;
}

// Splits a message into fragments that the receiver can join again: all but the last carry
// kMoreFragmentsBit, and each repeats the two id bytes. send calls it only for lengths above
// kMaxFramePayload, so length - 2 cannot wrap.
bool NetTCPNBlock::sendBig(const rvMPID& id, const uint8_t* data, uint32_t length) {
    NetInfoNBlock* record = pool_.get(id);
    if (record == nullptr || data == nullptr || record->_socket == platform::kInvalidSocket) return false;
    if (record->_pOwner != this) {
        logError("[NetTCPNBlock::send_big]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    const uint8_t* body = data + 2;
    const uint32_t bodyLength = length - 2;
    // Rounds up. With slices of 16382, a length of 40000 has 39998 body bytes and makes three
    // fragments, the last with 7234.
    const uint32_t frames = (bodyLength + kBigSlice - 1) / kBigSlice;
    for (uint32_t f = 0; f < frames; ++f) {
        const bool last = f + 1 == frames;
        const uint32_t slice = last ? bodyLength - f * kBigSlice : kBigSlice;
        uint8_t header[kFrameHeaderSize];
        // A full fragment announces kMaxFramePayload, so kBigSlice plus the two id bytes must
        // equal it.
        putLE32(header, last ? slice + 2 : (kMoreFragmentsBit | kMaxFramePayload));
        ConstBuffer pieces[2 + kMaxFramePayload / kSendPiece + 1];
        pieces[0] = ConstBuffer{header, kFrameHeaderSize};
        pieces[1] = ConstBuffer{data, 2};  // the id, repeated in every fragment
        const size_t count = gatherPieces(pieces, 2, body + f * kBigSlice, slice, kSendPiece);
        const uint32_t need = slice + 2 + kFrameHeaderSize;
        size_t sent = 0;
        int result = platform::kSocketTimedOut;
        const int ready = platform::socketPoll(record->_socket, platform::kPollWrite, kBigFrameWaitMs * 1000);
        if (ready > 0 && (ready & platform::kPollWrite) != 0) {
            result = platform::socketSendAll(record->_socket, pieces, count, kBigFrameWaitMs, &sent);
        }
        if (result != platform::kSocketOk) {
            if (sent != 0 && last) {
                logError("[NetTCPNBlock::send_big]: send tail failed (send size Error).%d/%d\r\n",
                         static_cast<int>(sent), static_cast<int>(need));
            } else if (sent != 0) {
                logError("[NetTCPNBlock::send_big]: send failed (send size Error).%d/%d\r\n", static_cast<int>(sent),
                         static_cast<int>(need));
            }
            // A timeout closes the connection as well, even before the first byte of a fragment,
            // because earlier fragments may have gone out and the receiver would be left with an
            // incomplete message.
            closeNetInfo(id);
            return false;
        }
    }
    // The whole message counts as one, and its bytes are counted without headers and repeated ids,
    // whereas send adds what went out on the wire.
    ++record->_nSendMsgs;
    record->_nSendBytes += length;
    return true;
}

void* NetTCPNBlock::send_begin(const rvMPID& id, void** buffer, uint32_t size) {
    return beginOwnFrame("NetTCPNBlock::send_begin", pool_, id, buffer, size);
}

bool NetTCPNBlock::send_end(const rvMPID& id, void* handle) {
    NetInfoNBlock* record = pool_.get(id);
    if (record == nullptr) return false;
    // The frame lives in the record, so the only valid handle is that record's own _sendFrame from
    // send_begin.
    if (handle != record->_sendFrame) return refuseForeignFrame("NetTCPNBlock::send_end", record);
    // The length is read back from the header word; the mask removes flag bits that share it.
    const uint32_t length = getLE32(record->_sendFrame) & kPackSizeMask;
    bool ok = false;
    const int ready = record->_socket == platform::kInvalidSocket
                          ? -1
                          : platform::socketPoll(record->_socket, platform::kPollWrite, sendWaitMs_ * 1000);
    if (ready <= 0 || (ready & platform::kPollWrite) == 0) {
        // The frame is ended before the connection is closed, here and on the path below, so a
        // failed send does not leave it open.
        endOwnFrame(record);
        closeNetInfo(id);
        return false;
    }
    ConstBuffer pieces[1 + kMaxFramePayload / kSendPiece];
    // The header is already part of the frame, so the pieces start at index 0. The largest frame,
    // 16388 bytes, needs nine pieces, which is the size of the array.
    const size_t count =
        gatherPieces(pieces, 0, record->_sendFrame, length + kFrameHeaderSize, kSendPiece);
    size_t sent = 0;
    if (platform::socketSendAll(record->_socket, pieces, count, sendWaitMs_, &sent) == platform::kSocketOk) {
        ++record->_nSendMsgs;
        record->_nSendBytes += static_cast<uint32_t>(sent);
        ok = true;
    }
    endOwnFrame(record);
    if (!ok) closeNetInfo(id);
    return ok;
}

void NetTCPNBlock::destroyNetInfo(const rvMPID& id) { pool_.release(id); }

// Destroys the record within the call and returns true even for an id that has none.
bool NetTCPNBlock::postDestroyNetInfo(const rvMPID& id) {
    destroyNetInfo(id);
    return true;
}

}  // namespace vexel::netio
