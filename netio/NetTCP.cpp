#include "netio/NetTCP.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "platform/Sync.h"

namespace vexel::netio {

using kernel::LockGuard;
using kernel::logError;
using kernel::logFatal;
using kernel::logInfo;

NetInfo::~NetInfo() {
    if (_socket != platform::kInvalidSocket) {
        platform::socketClose(_socket);
        _socket = platform::kInvalidSocket;
    }
}

uint32_t NetInfo::readRoom() const {
    const uint32_t room = _nRecvFill < kRecvBufferSize ? kRecvBufferSize - _nRecvFill : 0;
    return std::min(room, kMaxReadSize);
}

NetTCP::NetTCP() = default;

NetTCP::~NetTCP() {
    _pMsgQueue.reset();
    closeMsgSignal();
}

void NetTCP::_createNetInfo(rvMPID& id, platform::SocketHandle s) {
    id = rvMPID{};
    if (s != platform::kInvalidSocket) platform::socketClose(s);
}

void NetTCP::createNetInfo(rvMPID& id, const char* sIP, uint16_t nPort) {
    id = rvMPID{};
    if (nPort != 0 && sIP == nullptr) {
        logError("[NetTCP::createNetInfo]: nPort is not 0, so sIP can not be NULL.\r\n");
        return;
    }
    const platform::SocketHandle s = platform::socketTcp();
    if (s == platform::kInvalidSocket) return;
    if (nPort != 0) {
        // The option only counts when it is set before the bind.
        uint32_t address = 0;
        platform::socketSetReuseAddress(s, true);
        if (!platform::parseIPv4(sIP, &address) || !platform::socketBind(s, address, nPort)) {
            platform::socketClose(s);
            return;
        }
    }
    _createNetInfo(id, s);  // takes the socket, also when it fails
}

void NetTCP::destroyNetInfo(const rvMPID&) {}

bool NetTCP::closeNetInfoRecord(NetInfo* record) { return record != nullptr && closeNetInfo(record->_id); }

bool NetTCP::listen(const char*, uint16_t, int) { throw this; }
bool NetTCP::closeListen() { throw this; }
void NetTCP::connect(rvMPID&, const char*, uint16_t) { throw this; }
bool NetTCP::send(const rvMPID&, const void*, uint32_t) { throw this; }
bool NetTCP::receive() { throw this; }
bool NetTCP::receive(const rvMPID&) { throw this; }
bool NetTCP::broadcast(const void*, uint32_t) { throw this; }

NetInfo* NetTCP::getNetInfo(const rvMPID&) { return nullptr; }
void* NetTCP::send_begin(const rvMPID&, void**, uint32_t) { return nullptr; }
bool NetTCP::send_end(const rvMPID&, void*) { return false; }
void* NetTCP::broadcast_begin(void**, uint32_t) { return nullptr; }
bool NetTCP::broadcast_end(void*) { return false; }
bool NetTCP::postDestroyNetInfo(const rvMPID&) { return false; }

void NetTCP::clearBroadcastList() {
    LockGuard guard(broadcastLock_);
    broadcastList_.clear();
}

void NetTCP::addBroadcastTarget(const rvMPID& id) {
    LockGuard guard(broadcastLock_);
    broadcastList_.push_back(id);
}

std::vector<rvMPID> NetTCP::takeBroadcastList() {
    LockGuard guard(broadcastLock_);
    std::vector<rvMPID> list;
    list.swap(broadcastList_);
    return list;
}

bool NetTCP::acceptMsgType(uint16_t type) { return acceptedType_ == 0 || acceptedType_ == type; }

bool NetTCP::createMsgQueue(uint32_t, uint32_t initialBytes) {
    _pMsgQueue.reset();
    try {
        _pMsgQueue = std::make_unique<tsMemoryQueueEx>(initialBytes);
    } catch (...) {
        _pMsgQueue.reset();
        logError("[NetTCP::createMsgQueue]: System memory isnot enough.\r\n");
        return false;
    }
    closeMsgSignal();
    msgSignal_ = platform::createSemaphore(0, 1);
    signalOpen_ = msgSignal_ != platform::kNoHandle;
    return true;
}

bool NetTCP::closeMsgSignal() {
    if (signalOpen_.exchange(false)) platform::closeHandle(msgSignal_);
    return true;
}

void NetTCP::releaseSignal() {
    // Leaves the count at 1 whether or not it was 1 already: taking it first
    // keeps a release past the maximum (which fails with a log line) away
    // from every message. A consumer waiting meanwhile is still woken.
    if (!signalOpen_) return;
    std::lock_guard<std::mutex> guard(signalMutex_);  // producers on several threads
    const platform::Handle signal = msgSignal_;
    platform::waitForObject(signal, 0);
    platform::releaseSemaphore(signal, 1);
}

bool NetTCP::queueSystemEvent(const rvMPID& id, uint8_t code) {
    if (!_pMsgQueue) return false;
    uint8_t payload[kSystemEventSize] = {0, 0, code};
    try {
        _pMsgQueue->write(payload, kSystemEventSize, id, 1);
    } catch (...) {
        return false;  // the queue could not grow; logged as Fatal there
    }
    releaseSignal();
    return true;
}

bool NetTCP::combineLogicMessage(NetTCP* transport, NetInfo* record, uint32_t nRecvSize) {
    if (transport == nullptr || record == nullptr) return false;
    if (nRecvSize == 0 || nRecvSize > kMaxReadSize || nRecvSize > kRecvBufferSize - record->_nRecvFill) {
        logError("[NetTCP::combineLogicMessage]: ALERT: nRecvSize invalid !\r\n");
        transport->closeNetInfo(record->_id);
        return false;
    }
    tsMemoryQueueEx* queue = transport->_pMsgQueue.get();
    if (queue == nullptr) {
        logError("[NetTCP::combineLogicMessage]MsgQueue = NULL.\r\n");
        transport->closeNetInfo(record->_id);
        return false;
    }
    record->_nRecvFill += nRecvSize;
    // Every whole frame of this read goes into the queue under one taking of
    // its lock; the clock is read and the consumer signalled once per read,
    // not per frame. Errors are logged and acted on after the lock is let go.
    enum class Stop { Partial, BadSize, EmptyFrame, QueueFull };
    Stop stop = Stop::Partial;
    uint32_t badSize = 0;
    uint32_t start = 0;  // first pending byte; moved to the buffer start at the end
    uint32_t queued = 0;
    uint32_t queuedBytes = 0;
    {
        tsMemoryQueueEx::Batch batch(*queue);
        while (record->_nRecvFill - start >= kFrameHeaderSize) {
            const uint8_t* frame = record->_recvBuffer + start;
            const uint32_t word = getLE32(frame);
            const uint32_t n = word & kPackSizeMask;
            const uint32_t size = n + kFrameHeaderSize;
            if ((transport->MaxSize != 0 && size > transport->MaxSize) ||
                (transport->MinSize != 0 && size < transport->MinSize)) {
                stop = Stop::BadSize;
                badSize = size;
                break;
            }
            if (n == 0) {
                stop = Stop::EmptyFrame;
                badSize = size;
                break;
            }
            if (record->_nRecvFill - start < size) break;
            try {
                // Bit 30 is replaced by the system flag; bit 31 travels on.
                batch.add(frame + kFrameHeaderSize, word, record->_id, 0);
            } catch (...) {
                stop = Stop::QueueFull;  // the queue cannot grow: the connection cannot go on
                break;
            }
            ++queued;
            queuedBytes += size;
            start += size;
        }
    }
    if (queued != 0) {
        record->_nRecvMsgs += queued;
        record->_nRecvBytes += queuedBytes;
        record->_nLastRecvTime = static_cast<uint32_t>(l3Kernel_GetTimeMs());
        // Once per read rather than per frame; not only when the queue was
        // empty before, because a consumer whose read skipped an oversized
        // record stops reading with records left and waits for the next signal.
        transport->releaseSignal();
    }
    switch (stop) {
    case Stop::Partial:
        break;
    case Stop::BadSize:
        logError("[NetTCP::combineLogicMessage]package size = %d (MaxSize=%d).\r\n", static_cast<int>(badSize),
                 static_cast<int>(transport->MaxSize));
        record->_nRecvFill = 0;
        return false;
    case Stop::EmptyFrame:
        logError("[NetTCP::combineLogicMessage]package size = %d (pHead->_nPackSize = 0).\r\n",
                 static_cast<int>(badSize));
        record->_nRecvFill = 0;
        transport->closeNetInfo(record->_id);
        return false;
    case Stop::QueueFull:
        record->_nRecvFill = 0;
        transport->closeNetInfo(record->_id);
        return false;
    }
    if (start != 0) {
        std::memmove(record->_recvBuffer, record->_recvBuffer + start, record->_nRecvFill - start);
        record->_nRecvFill -= start;
    }
    return true;
}

bool NetTCP::closeNetInfo(const rvMPID& id) {
    NetInfo* record = getNetInfo(id);
    if (record == nullptr) {
        logError("[NetTCP::closeNetInfo]: Invalid params.\r\n");
        return false;
    }
    if (record->_nState.exchange(NETSTATE_CLOSED) == NETSTATE_CLOSED) return true;
    if (record->_pOwner != this) {
        logError("[NetTCP::closeNetInfo]: The pNetInfo is not managed by me.\r\n");
        return false;
    }
    if (record->_socket == platform::kInvalidSocket) return false;
    // No lingering close: it would stall the calling thread for up to 15 s.
    platform::socketShutdown(record->_socket, platform::ShutdownHow::Both);
    platform::socketClose(record->_socket);
    record->_socket = platform::kInvalidSocket;
    queueSystemEvent(record->_id, NEVENTTYPE_DISCONNECT);
    return true;
}

bool NetTCP::initialize() { return true; }
void NetTCP::uninitialize() {}

uint32_t NetTCP::addrFromString(const char* text) {
    uint32_t address = 0;
    return platform::parseIPv4(text, &address) ? address : 0xFFFFFFFFu;
}

void NetTCP::addrToString(uint32_t address, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return;
    std::snprintf(out, outSize, "%i.%i.%i.%i", static_cast<int>((address >> 24) & 0xFF),
                  static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                  static_cast<int>(address & 0xFF));
}

void NetTCP::addrPortToString(uint32_t address, uint16_t portNetworkOrder, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return;
    const auto* b = reinterpret_cast<const uint8_t*>(&portNetworkOrder);
    const int port = (b[0] << 8) | b[1];
    std::snprintf(out, outSize, "%i.%i.%i.%i:%i", static_cast<int>((address >> 24) & 0xFF),
                  static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                  static_cast<int>(address & 0xFF), port);
}

bool NetTCP::isPrivateAddr(uint32_t address) {
    return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1u) || (address >> 16) == ((192u << 8) | 168u);
}

bool NetTCP::getAddr(NetInfo* record, uint32_t* address, uint16_t* port) {
    if (record == nullptr) {
        logError("[NetTCP::getAddr]: Invalid params.\r\n");
        return false;
    }
    if (record->_socket == platform::kInvalidSocket) {
        logError("[NetTCP::getAddr]: Invalid params.Socket is invalid.\r\n");
        return false;
    }
    return platform::socketPeerAddress(record->_socket, address, port);
}

bool NetTCP::getLocalAddr(NetInfo* record, uint32_t* address, uint16_t* port) {
    if (record == nullptr) {
        logError("[NetTCP::getLocalAddr]: Invalid params.\r\n");
        return false;
    }
    if (record->_socket == platform::kInvalidSocket) {
        logError("[NetTCP::getLocalAddr]: Invalid params.Socket is invalid.\r\n");
        return false;
    }
    return platform::socketLocalAddress(record->_socket, address, port);
}

uint32_t NetTCP::getAddrByName(const char* name) {
    if (name == nullptr) {
        logError("[NetTCP::getAddrByName]: Invalid params.\r\n");
        return 0;
    }
    uint32_t address = 0;
    if (!platform::resolveIPv4(name, &address)) {
        logError("[NetTCP::getAddrByName]: Can't parse the name<%s>.\r\n", name);
        return 0;
    }
    return address;
}

void NetTCP::getHostIP(std::vector<uint32_t>& list) {
    list = platform::localIPv4Addresses();
    if (list.empty()) {
        logError("[NetTCP::getHostIP]: You have no IP.Maybe you are not on internet or you are behind a "
                 "firewall,or not in a LAN.\r\n");
    }
}

namespace {

// One decimal number as scanf's "%d" takes it: leading blanks, an optional
// sign, at least one digit. Values past 99999 are kept as 99999 (every
// caller refuses them alike), so no number overflows. Moves the cursor
// behind the digits.
bool readDecimal(const char*& at, long* value) {
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) v = std::min(v * 10 + (*at - '0'), 99999L);
    *value = negative ? -v : v;
    return true;
}

}  // namespace

bool NetTCP::parseAddress(const char* text, uint32_t* address, uint16_t* port) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    const bool hasLetter = std::any_of(text, text + length, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (hasLetter) {
        const char* colon = std::strchr(text, ':');
        if (colon == nullptr) return false;
        std::string host(text, colon);
        char* end = nullptr;
        const long p = std::strtol(colon + 1, &end, 10);
        if (end == colon + 1 || p < 0 || p > 0xFFFF) return false;
        const uint32_t a = getAddrByName(host.c_str());
        if (a == 0) return false;
        if (address) *address = a;
        if (port) *port = static_cast<uint16_t>(p);
        return true;
    }
    // Read as "%d.%d.%d.%d:%d" would (blanks and a sign before a number,
    // anything after the port ignored), but a number too long for an int
    // stays out of range instead of wrapping: "4294967297.0.0.1" is no
    // address, not 1.0.0.1.
    long fields[5] = {};
    const char* at = text;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (*at != (i == 4 ? ':' : '.')) return false;
            ++at;
        }
        if (!readDecimal(at, &fields[i])) return false;
    }
    const long a = fields[0], b = fields[1], c = fields[2], d = fields[3], p = fields[4];
    if (a < 0 || a > 255 || b < 0 || b > 255 || c < 0 || c > 255 || d < 0 || d > 255 || p < 0 || p > 0xFFFF) {
        return false;
    }
    if (address) *address = (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
    if (port) *port = static_cast<uint16_t>(p);
    return true;
}

void NetTCP::dumpHex(const char* text, const void* bytes, uint32_t count) {
    static std::mutex dumpLock;
    std::lock_guard<std::mutex> guard(dumpLock);
    char line[512 + 1];
    int used = std::snprintf(line, sizeof line - 2, "%s", text ? text : "");
    if (used < 0) used = 0;
    size_t pos = std::min<size_t>(static_cast<size_t>(used), sizeof line - 3);
    const auto* p = static_cast<const uint8_t*>(bytes);
    const uint32_t n = p ? std::min<uint32_t>(count, 511) : 0;
    static const char digits[] = "0123456789ABCDEF";
    // Room is kept for "\r\n" within the 512 characters.
    for (uint32_t i = 0; i < n && pos + 2 <= 512 - 2; ++i) {
        line[pos++] = digits[p[i] >> 4];
        line[pos++] = digits[p[i] & 15];
    }
    line[pos++] = '\r';
    line[pos++] = '\n';
    line[pos] = 0;
    logInfo("%s", line);
}

}  // namespace vexel::netio
