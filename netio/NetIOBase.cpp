/*
 * Runs a client link from socket model to dispatcher. Init stores the settings, replaces any
 * earlier transport, starts the optional worker and ends in the virtual connect. The worker sleeps
 * on the transport's signal, drains the queue, unscrambles payloads where needed and passes each
 * message on with its connection record. Sending goes the other way through sendOnce, which
 * scrambles straight into the transport's buffer. id_ is the connection state: an empty id means
 * not connected, so each path that drops a connection must clear it.
 */
#include "netio/NetIOBase.h"

#include <cstring>
#include <vector>

#include "kernel/runtime/Log.h"
#include "netio/Dispatcher.h"
#include "netio/KernelLink.h"
#include "platform/Thread.h"

namespace vexel::netio {

using kernel::logError;
using kernel::logFatal;
using kernel::logInfo;

// The four tables come from one running generator, so the order of the draws is part of the
// result: filling them in another order gives other bytes for the same seed.
ScrambleTables ScrambleTables::fromSeed(uint32_t seed) {
    ScrambleTables t{};
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    auto permutation = [&](uint8_t* s) {
        for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
        // A Fisher-Yates shuffle: entry i swaps with one at 0 to i, so each byte value stays in
        // the table exactly once and the substitution can be reversed.
        for (int i = 255; i > 0; --i) std::swap(s[i], s[next() % static_cast<uint32_t>(i + 1)]);
    };
    permutation(t.sendSubst);
    for (uint8_t& b : t.sendKey) b = static_cast<uint8_t>(next());
    permutation(t.recvSubst);
    for (uint8_t& b : t.recvKey) b = static_cast<uint8_t>(next());
    return t;
}

const ScrambleTables& ScrambleTables::defaults() {
    // Fixed tables drawn from a fixed seed: the same on every build.
    static const ScrambleTables tables = fromSeed(0x5EED1234u);
    return tables;
}

NetIOBase::NetIOBase() : tables_(ScrambleTables::defaults()) { NetTCP::initialize(); }

NetIOBase::~NetIOBase() {
    stopTransport();
    NetTCP::uninitialize();
}

bool NetIOBase::connect() { throw this; }

// The order matters. The worker loops on time-outs until its wait fails, so joining before the
// signal is closed would hang, and it holds a raw pointer to the transport, so the model may go
// only after the join. With nothing running the call just clears the id.
void NetIOBase::stopTransport() {
    if (transport_) {
        transport_->closeMsgSignal();  // the worker's wait fails and it ends
        try {
            transport_->closeListen();
        } catch (NetTCP*) {
            // A model without a listening side has nothing to close.
        }
    }
    if (worker_) {
        platform::joinThread(worker_.get());
        worker_.reset();
    }
    transport_ = nullptr;
    id_ = rvMPID{};
}

// The texts are checked before anything changes, so a refused call leaves a running link as it
// was.
bool NetIOBase::Init(const char* host, uint16_t port, const char* className, bool useThread, uint16_t tag,
                     bool scramble, bool startWorker) {
    if (host == nullptr || className == nullptr || std::strlen(host) >= sizeof host_ ||
        std::strlen(className) >= sizeof className_) {
        logError("[NetIOBase::Init]host or class name does not fit.\r\n");
        return false;
    }
    std::strcpy(host_, host);
    std::strcpy(className_, className);
    port_ = port;
    useThread_ = useThread;
    scramble_ = scramble;

    stopTransport();
    transport_ = createTransport(className_);
    if (!transport_) {
        logError("[NetIOBase::Init]can not create the transport <%s>.\r\n", className_);
        return false;
    }
    transport_->setTag(tag);
    if (!transport_->createMsgQueue(1000, 100000)) logFatal("[NetIOBase::Init]CreateMsgQueue failed.\r\n");
    if (useThread_ && startWorker) {
        worker_.reset(platform::startThread([this]() -> uint32_t {
            workerThread();
            return 0;
        }));
    }
    // A failed connect leaves transport and worker in place, so a later send can try again without
    // another Init.
    return connect();
}

// Works in place because byte j is written from byte j + 2, which has not been overwritten yet: a
// length of 10 becomes 8. The sequence number enters the key and advances once per unscrambled
// message, so both ends must count alike; a payload refused as too short does not advance it.
bool NetIOBase::unscramble(NetInfo* record, uint8_t* payload, uint32_t* length) {
    if (*length < 4) return false;  // a seed and at least a message id
    const uint32_t s = getLE16(payload);
    const uint32_t c = record->_nRecvSeq;
    const uint32_t k = record->_nRecvKey;
    const uint32_t n = *length - 2;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t b = payload[2 + j] ^ tables_.recvKey[(j + 3 * s + 4 * c + k) % 1024];
        payload[j] = tables_.recvSubst[(b + 3 * c + 3 * s + k) % 256];
    }
    ++record->_nRecvSeq;
    *length = n;
    return true;
}

void NetIOBase::workerThread() {
    NetTCP* transport = transport_.get();
    tsMemoryQueueEx::DrainBlock drained;  // kept from wake to wake
    for (;;) {
        if (transport == nullptr) return;
        lastWait_ = platform::waitForObject(transport->getMsgSignal(), 10);
        if (lastWait_ == platform::kWaitTimeout) continue;
        if (lastWait_ != platform::kWaitObject0) return;
        tsMemoryQueueEx* queue = transport->getMsgQueue();
        if (queue == nullptr) continue;
        // The queue's lock is taken once per drained block, not per message.
        tsMemoryQueueEx::Drain drain(*queue, drained);
        // One wake-up may stand for many messages, so blocks are taken until the queue has no
        // more.
        while (drain.more() || drain.take()) {
            if (drain.next(&headerWord_, receiveBuffer_, sizeof receiveBuffer_, &messageId_) == 0) continue;
            NetInfo* record = transport->getNetInfo(messageId_);
            if (record == nullptr) continue;
            uint32_t length = headerWord_ & kPackSizeMask;
            // System events skip this step and reach the dispatcher with their payload unchanged.
            if (scramble_ && (headerWord_ & kSystemEventBit) == 0) {
                if (!unscramble(record, receiveBuffer_, &length)) {
                    logError("[NetIOBase::WorkThread]scrambled message of %d bytes dropped.\r\n",
                             static_cast<int>(headerWord_ & kPackSizeMask));
                    continue;
                }
            }
            // The flag bits are kept and only the size is replaced, as unscrambling took off the
            // two seed bytes.
            uint32_t word = (headerWord_ & ~kPackSizeMask) | length;
            rvNMsgDispatcher::process(record, receiveBuffer_, &word);
        }
    }
}

bool NetIoTOServer::connect() {
    if (!transport_) return false;
    transport_->connect(id_, host_, port_);
    if (id_ == rvMPID{}) return false;
    // Only these two models need receiving started here. A failure is logged, but the connection
    // still counts as made.
    if (useThread_ && (std::strcmp(className_, "NetTCPSelect") == 0 || std::strcmp(className_, "NetTCPNBlock") == 0)) {
        if (!transport_->receive()) logInfo(" failed to start 'select' thread!\r\n");
    }
    return true;
}

bool NetIoTOServer::disconnect() {
    if (!isConnected()) return false;
    transport_->closeNetInfo(id_);
    id_ = rvMPID{};
    return true;
}

void NetIoTOServer::dropConnection() {
    if (!transport_ || !isConnected()) return;
    NetInfo* record = transport_->getNetInfo(id_);
    if (record != nullptr) {
        transport_->closeNetInfo(id_);
        if (record->_socket == platform::kInvalidSocket) transport_->postDestroyNetInfo(id_);
    }
    id_ = rvMPID{};
}

// The scrambled form is two bytes longer, so 10 bytes of data need a buffer of 12. The seed goes
// in front unscrambled, because the receiver needs it to find the key position.
bool NetIoTOServer::sendOnce(const void* data, uint32_t length) {
    if (!scramble_) return transport_->send(id_, data, length);
    void* buffer = nullptr;
    void* handle = transport_->send_begin(id_, &buffer, length + 2);
    if (handle == nullptr) return false;
    uint16_t s = kernelRandom16();
    if (s == 0) s = 1;
    s = static_cast<uint16_t>(s & ~((1u << 9) | (1u << 13)));
    auto* out = static_cast<uint8_t*>(buffer);
    putLE16(out, s);
    const auto* in = static_cast<const uint8_t*>(data);
    for (uint32_t j = 0; j < length; ++j) {
        // The cast keeps the result modulo 256: with s = 5 and a substituted value of 10, 10 - 15
        // = -5 becomes 251. The key index for j = 0 is then 15.
        const uint8_t b = static_cast<uint8_t>(tables_.sendSubst[in[j]] - 3 * s);
        out[2 + j] = b ^ tables_.sendKey[(3 * s + j) % 1024];
    }
    return transport_->send_end(id_, handle);
}

bool NetIoTOServer::send(const void* data, uint32_t length) {
    if (!isConnected()) {
        logInfo("no connection to server,need to reconnect\r\n");
        connect();
    }
    if (!isConnected()) {
        logInfo("reconnection failed ,[NetIoTOServer::send] will exit\r\n");
        return false;
    }
    if (sendOnce(data, length)) return true;
    dropConnection();
    if (!connect()) return false;
    return sendOnce(data, length);
}

bool NetIoTOServer::sendWithoutReconnect(const void* data, uint32_t length) {
    if (!isConnected() || !transport_) {
        logError("[NetIoTOServer::sendWithoutReconnect]no connection,please connect first!!!\r\n");
        return false;
    }
    return sendOnce(data, length);
}

}  // namespace vexel::netio
