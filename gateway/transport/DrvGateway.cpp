#include "gateway/transport/DrvGateway.h"

#include <cstring>

#include "gateway/api/DebugTrace.h"
#include "gateway/api/Dorlink.h"
#include "gateway/transport/BlockProtocol.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"

namespace dorlink {

namespace {

// The server answers a handshake at once; a server that does not within this
// time is taken as absent rather than waited for forever.
std::atomic<uint32_t> g_handshakeTimeoutMs{10000};
// Slices of the waits on the server, between looks at whether it is still there.
constexpr uint32_t kServerCheckMs = 300;

int32_t asInt(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

DrvGateway::DrvGateway(uint32_t connection) : m_connection(connection) {}

DrvGateway::~DrvGateway() = default;

uint32_t DrvGateway::Send(uint32_t channel, uint16_t functionId, int32_t wait, const void* data, uint32_t size) {
    uint64_t id = 0;
    if (!wait) return queueRequest(channel, functionId, wait, data, size, &id) ? size : 0;
    if (!queueWaitingRequest(channel, functionId, data, size, &id)) return 0;
    std::unique_lock<std::mutex> lock(m_receiveLock);
    const ReceiveEntry* entry = waitForEntry(lock, id);
    return entry ? entry->size : 0;
}

bool DrvGateway::Request(uint32_t channel, uint16_t functionId, const void* data, uint32_t size,
                         std::vector<uint8_t>* reply) {
    reply->clear();
    uint64_t id = 0;
    if (!queueWaitingRequest(channel, functionId, data, size, &id)) return false;
    std::unique_lock<std::mutex> lock(m_receiveLock);
    if (!waitForEntry(lock, id)) return false;
    return takeReply(id, reply);
}

uint32_t DrvGateway::SendService(uint32_t service, const void* data, uint32_t size) {
    uint64_t id = 0;
    if (!queueWaitingRequest(kServiceChannel, 0, data, size, &id, &service)) return 0;
    std::unique_lock<std::mutex> lock(m_receiveLock);
    const ReceiveEntry* entry = waitForEntry(lock, id);
    return entry ? entry->size : 0;
}

bool DrvGateway::RequestService(uint32_t service, const void* data, uint32_t size, std::vector<uint8_t>* reply) {
    reply->clear();
    uint64_t id = 0;
    if (!queueWaitingRequest(kServiceChannel, 0, data, size, &id, &service)) return false;
    std::unique_lock<std::mutex> lock(m_receiveLock);
    if (!waitForEntry(lock, id)) return false;
    return takeReply(id, reply);
}

bool DrvGateway::takeReply(uint64_t id, std::vector<uint8_t>* reply) {
    for (size_t i = 0; i < m_receive.size(); ++i) {
        if (m_receive[i].id != id) continue;
        if (m_receive[i].size) reply->assign(m_receive[i].data.get(), m_receive[i].data.get() + m_receive[i].size);
        m_receive.erase(m_receive.begin() + static_cast<long>(i));
        m_iReceive = static_cast<int32_t>(m_receive.size());
        m_reply.notify_all();
        return true;
    }
    return false;
}

const DrvGateway::ReceiveEntry* DrvGateway::waitForEntry(std::unique_lock<std::mutex>& lock, uint64_t id) {
    // Each waiting request waits for its own entry, so concurrent callers
    // never take each other's replies.
    for (;;) {
        const ReceiveEntry* found = nullptr;
        for (const auto& e : m_receive)
            if (e.id == id) found = &e;
        if (!found || found->discarded) return nullptr;
        if (found->complete) return found;
        if (m_closing) return nullptr;
        // An error reply to it is being announced: it ends once that is done.
        if (!found->answered && readWhileWaiting(lock, id)) continue;
        ++m_waitingForReply;
        m_reply.wait(lock);
        --m_waitingForReply;
    }
}

bool DrvGateway::queueWaitingRequest(uint32_t channel, uint16_t functionId, const void* data, uint32_t size,
                                     uint64_t* requestId, const uint32_t* service) {
    if (!sendsOnCaller()) return queueRequest(channel, functionId, 1, data, size, requestId, nullptr, nullptr, service);
    SendEntry direct;
    bool handedOver = false;
    if (!queueRequest(channel, functionId, 1, data, size, requestId, &direct, &handedOver, service)) return false;
    if (handedOver) {
        // A failed transmission leaves the receive entry to the loss
        // handling or the shutdown, which the wait for the reply sees.
        transmit(direct);
        endTransmission();
    }
    return true;
}

void DrvGateway::endTransmission() {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_transmitting = false;
        --m_iSend;
        queued = !m_send.empty();
    }
    // The sender thread only when there is work for it: woken for nothing,
    // it would cost a wake-up per request.
    if (queued) m_sendRequest.notify_all();
    m_wayFree.notify_all();
}

bool DrvGateway::queueRequest(uint32_t channel, uint16_t functionId, int32_t wait, const void* data, uint32_t size,
                              uint64_t* requestId, SendEntry* direct, bool* handedOver, const uint32_t* service) {
    if (!m_bConnectionOK || m_closing) return false;
    const uint32_t head = service ? 4 : 0;
    if (size > 0xFFFFFFFFu - kBlockHeaderSize - head) return false;
    const uint32_t payloadSize = head + size;
    // The message is made before the locks are taken: neither queue is held
    // up while it is copied. The receive queue's limit is looked at once,
    // under both locks, where the entry is added.
    SendEntry entry;
    entry.channel = channel;
    entry.wait = wait;
    entry.size = payloadSize + static_cast<uint32_t>(kBlockHeaderSize);
    entry.buffer.reset(new uint8_t[entry.size]);
    uint8_t* payload = entry.buffer.get() + kBlockHeaderSize;
    BlockHeader header;
    header.marker = kMarkerData;
    header.functionId = functionId;
    header.channel = channel;
    header.length = payloadSize;
    writeBlockHeader(entry.buffer.get(), header);
    if (service) detail::writeU32(payload, *service);
    if (size) {
        if (data)
            std::memcpy(payload + head, data, size);
        else
            std::memset(payload + head, 0, size);
    }
    const uint32_t handle = channelHandle(channel);
    DorlinkDllGDebugOutStart(handle);
    DorlinkDllGDebugOut(handle, "DrvGateway::Send(C=%d: Send %u bytes)\n", asInt(channel), payloadSize);
    DorlinkDllGDebugOutData(handle, payload, (data || service) ? payloadSize : 0);
    DorlinkDllGDebugOutEnd(handle);
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> sendLock(m_sendLock);
        if (m_iSend >= kMaxQueueEntries || m_closing) return false;
        {
            std::lock_guard<std::mutex> receiveLock(m_receiveLock);
            if (m_iReceive >= kMaxQueueEntries) return false;
            ReceiveEntry r;
            r.id = id = m_nextEntryId++;
            r.channel = channel;
            r.wait = wait;
            m_receive.push_back(std::move(r));
            m_iReceive = static_cast<int32_t>(m_receive.size());
        }
        ++m_iSend;
        if (direct && m_send.empty() && !m_transmitting) {
            m_transmitting = true;
            *direct = std::move(entry);
            *handedOver = true;
        } else {
            m_send.push_back(std::move(entry));
        }
    }
    // After the lock is let go, so that the woken sender does not at once
    // wait for it again. A request the caller transmits itself wakes nobody.
    if (!handedOver || !*handedOver) m_sendRequest.notify_all();
    *requestId = id;
    return true;
}

int DrvGateway::findReceiveEntry(uint32_t channel) const {
    for (size_t i = 0; i < m_receive.size(); ++i)
        if (m_receive[i].channel == channel && !m_receive[i].discarded) return static_cast<int>(i);
    return -1;
}

int DrvGateway::findPendingEntry(uint32_t channel) const {
    for (size_t i = 0; i < m_receive.size(); ++i)
        if (m_receive[i].channel == channel && !m_receive[i].answered) return static_cast<int>(i);
    return -1;
}

uint32_t DrvGateway::Read(uint32_t channel, void* buffer, uint32_t size) {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    int index = findReceiveEntry(channel);
    DorlinkDllGDebugOut(channelHandle(channel), "DrvGateway::Read(C=%d, RecvEntry=%d, Send=%d, m_bConnectionOK=%d)\n",
                        asInt(channel), index, m_iSend, m_bConnectionOK.load());
    if (!m_bConnectionOK) return 0;
    if (index < 0) {
        DorlinkDllGDebugOut(channelHandle(channel), "*** DrvGateway::Read(C=%d, No entry found in receive queue)\n",
                            asInt(channel));
        return 0;
    }
    DorlinkDllGDebugOut(channelHandle(channel), "Read it\n");
    ReceiveEntry& entry = m_receive[static_cast<size_t>(index)];
    if (!entry.complete) {
        // Its reply is still to come: dropped when it does.
        entry.discarded = true;
        m_reply.notify_all();
        return 0;
    }
    uint32_t n = size < entry.size ? size : entry.size;
    if (n > 0 && buffer) std::memcpy(buffer, entry.data.get(), n);
    m_receive.erase(m_receive.begin() + index);
    m_iReceive = static_cast<int32_t>(m_receive.size());
    m_reply.notify_all();
    return n;
}

uint32_t DrvGateway::GetResultSize(uint32_t channel) {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    if (!m_bConnectionOK) return 0;
    int index = findReceiveEntry(channel);
    if (index < 0) return 0;
    const ReceiveEntry& entry = m_receive[static_cast<size_t>(index)];
    if (!entry.complete) return 0;
    DorlinkDllGDebugOut(channelHandle(channel), "DrvGateway::GetResultSize(C=%d) = %u\n", asInt(channel), entry.size);
    return entry.size;
}

void DrvGateway::RemoveReceiveEntry(int index) {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    if (index < 0 || static_cast<size_t>(index) >= m_receive.size()) return;
    DorlinkDllGDebugOut(channelHandle(m_receive[static_cast<size_t>(index)].channel),
                        "DrvGateway::RemoveReceiveEntry(C=%d, Entry=%d)\n",
                        asInt(m_receive[static_cast<size_t>(index)].channel), index);
    m_receive.erase(m_receive.begin() + index);
    m_iReceive = static_cast<int32_t>(m_receive.size());
    m_reply.notify_all();
}

void DrvGateway::ClearAll() {
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        // An entry in transit stays counted until the sender has let it go.
        m_iSend -= static_cast<int32_t>(m_send.size());
        m_send.clear();
        m_sendRequest.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_receiveLock);
    m_receive.clear();
    m_iReceive = 0;
    m_reply.notify_all();
}

// ---------------------------------------------------------------------------

DrvGatewaySharedMem::DrvGatewaySharedMem(uint32_t connection) : DrvGateway(connection) {}

DrvGatewaySharedMem::~DrvGatewaySharedMem() { Disconnect(); }

void DrvGatewaySharedMem::setHandshakeTimeoutForTest(uint32_t ms) { g_handshakeTimeoutMs = ms; }

namespace {

// Closes a handle and forgets it.
void closeAndClear(platform::Handle& h) {
    if (h != platform::kNoHandle) platform::closeHandle(h);
    h = platform::kNoHandle;
}

// The handshake objects of one attempt, closed whatever happens.
struct HandshakeObjects {
    platform::Handle mutex = platform::kNoHandle;
    platform::Handle mapping = platform::kNoHandle;
    platform::Handle start = platform::kNoHandle;
    platform::Handle answer = platform::kNoHandle;
    void* page = nullptr;
    bool owned = false;
    ~HandshakeObjects() {
        if (page) platform::unmapView(page);
        closeAndClear(start);
        closeAndClear(answer);
        closeAndClear(mapping);
        if (owned) platform::releaseNamedMutex(mutex);
        closeAndClear(mutex);
    }
};

uint32_t readMaxMessageSize() {
    auto value = platform::readSettingsDword(kClientSettingsKey, "MaxMessageSize");
    return (value && *value >= kMaxBlockPayload) ? *value : kDefaultMaxMessageSize;
}

}  // namespace

int32_t DrvGatewaySharedMem::Connect(const ConnectParameters* parameters) {
    if (m_bConnectionOK || !parameters || parameters->baseName.empty()) return 0;
    {
        std::lock_guard<std::mutex> sendLock(m_sendLock);
        std::lock_guard<std::mutex> receiveLock(m_receiveLock);
        m_iSend = 0;
        m_iReceive = 0;
    }
    const std::string& n = parameters->baseName;
    const uint32_t timeout = g_handshakeTimeoutMs;
    std::string clientName;
    {
        HandshakeObjects hs;
        hs.mutex = platform::createNamedMutex(n + kMutexAccess, false);
        if (hs.mutex == platform::kNoHandle) return 0;
        hs.mapping = platform::openFileMapping(n);
        if (hs.mapping == platform::kNoHandle) return 0;
        hs.page = platform::mapView(hs.mapping, kHandshakePageSize);
        if (!hs.page) return 0;
        hs.start = platform::createNamedEvent(n + kAccessStart, false, false);
        hs.answer = platform::createNamedEvent(n + kAccessServerData, false, false);
        if (hs.start == platform::kNoHandle || hs.answer == platform::kNoHandle) return 0;
        uint32_t got = platform::waitForObject(hs.mutex, timeout);
        if (got != platform::kWaitObject0 && got != platform::kWaitAbandoned0) {
            DorlinkDllGDebugOut(kDebugChannelApi, "DrvGatewaySharedMem::Connect(%s): handshake busy\n", n.c_str());
            return 0;
        }
        hs.owned = true;
        platform::setNamedEvent(hs.start);
        if (platform::waitForObject(hs.answer, timeout) != platform::kWaitObject0) {
            DorlinkDllGDebugOut(kDebugChannelApi, "DrvGatewaySharedMem::Connect(%s): no answer\n", n.c_str());
            return 0;
        }
        // The name must end within the page; the server's page is outside input.
        const char* page = static_cast<const char*>(hs.page);
        size_t length = strnlen(page, kHandshakePageSize);
        if (length == kHandshakePageSize) return 0;
        clientName.assign(page, length);
    }
    if (clientName.empty()) return 0;

    m_mapping = platform::openFileMapping(clientName);
    if (m_mapping == platform::kNoHandle) return 0;
    m_view = static_cast<uint8_t*>(platform::mapView(m_mapping, kClientMappingSize));
    if (!m_view) {
        closeObjects();
        return 0;
    }
    const char* suffixes[kEvCount] = {kClientData, kClientDataReady, kServerData, kServerDataReady, kCloseServer};
    for (int i = 0; i < kEvCount; ++i) {
        m_events[i] = platform::createNamedEvent(clientName + suffixes[i], false, false);
        if (m_events[i] == platform::kNoHandle) {
            closeObjects();
            return 0;
        }
    }
    m_closeClientName = clientName + kCloseClient;
    m_closeClientHint = -1;
    platform::Handle end = platform::createNamedEvent(n + kAccessEnd, false, false);
    platform::setNamedEvent(end);
    closeAndClear(end);

    m_notify = parameters->notify;
    m_lost = parameters->lost;
    m_maxMessage = readMaxMessageSize();
    m_lossHandled = 0;
    m_readyOwed = false;
    {
        std::lock_guard<std::mutex> lock(m_receiveLock);
        m_reader = Reader::None;
        m_callersReadUntil = Clock::time_point{};
        m_lossFound = false;
        m_handOff.clear();
    }
    m_closing = 0;
    m_bConnectionOK = 1;
    m_sender = std::thread([this] { SendMessage(); });
    m_receiver = std::thread([this] { ReceiveMessage(); });
    return 1;
}

void DrvGatewaySharedMem::closeObjects() {
    if (m_view) platform::unmapView(m_view);
    m_view = nullptr;
    closeAndClear(m_mapping);
    for (auto& e : m_events) closeAndClear(e);
}

bool DrvGatewaySharedMem::serverGone() {
    // The event is looked at by name each time, never held: once the server
    // has gone, nobody holds it and it is gone too.
    int hint = m_closeClientHint.load(std::memory_order_relaxed);
    const platform::NamedEventLook look = platform::lookAtNamedEvent(m_closeClientName, &hint);
    m_closeClientHint.store(hint, std::memory_order_relaxed);
    return look != platform::NamedEventLook::NotSignalled;
}

void DrvGatewaySharedMem::lossHandling() {
    if (m_lossHandled.exchange(1)) return;
    m_closing = 1;
    platform::setNamedEvent(m_events[kEvClientDataReady]);
    {
        std::unique_lock<std::mutex> lock(m_receiveLock);
        wakeReaders(lock);
    }
    ClearAll();
    DorlinkDllGDebugOut(kDebugChannelApi, "DrvGatewaySharedMem: gateway of connection %u gone\n", m_connection);
    if (m_lost) m_lost(m_connection);
}

void DrvGatewaySharedMem::SendMessage() {
    m_senderRunning = 1;
    for (;;) {
        SendEntry entry;
        {
            std::unique_lock<std::mutex> lock(m_sendLock);
            // A caller transmitting its own request holds the way; what was
            // queued meanwhile follows it.
            m_sendRequest.wait(lock, [this] { return m_closing || (!m_send.empty() && !m_transmitting); });
            if (m_closing) break;
            entry = std::move(m_send.front());
            m_send.pop_front();
            m_transmitting = true;
        }
        transmit(entry);
        endTransmission();
        if (m_closing) break;
    }
    m_senderRunning = 0;
}

bool DrvGatewaySharedMem::transmit(const SendEntry& entry) {
    const uint32_t handle = channelHandle(entry.channel);
    DorlinkDllGDebugOutStart(handle);
    DorlinkDllGDebugOut(handle, "DrvGatewaySharedMem::SendMessage(C=%d: Write %u bytes)\n", asInt(entry.channel),
                        entry.size);
    DorlinkDllGDebugOutData(handle, entry.buffer.get(), entry.size);
    DorlinkDllGDebugOutEnd(handle);
    const uint8_t* payload = entry.buffer.get() + kBlockHeaderSize;
    const size_t total = entry.size - kBlockHeaderSize;
    BlockHeader header = readBlockHeader(entry.buffer.get());
    size_t sent = 0;
    bool gone = false;
    do {
        if (m_closing) return false;
        if (m_readyOwed) {
            // The area is written again only once the server has taken the
            // block before. That wait comes here rather than right after the
            // block went out: by the time the next message follows a reply,
            // the server has long said so, and nobody sleeps for it.
            // In slices, so that a server that stopped reading never holds
            // this thread (and a disconnect) forever.
            for (;;) {
                uint32_t r = platform::waitForObject(m_events[kEvClientDataReady], kServerCheckMs);
                if (r == platform::kWaitObject0 || m_closing) break;
                if (r != platform::kWaitTimeout || serverGone()) {
                    gone = true;
                    break;
                }
            }
            if (m_closing || gone) break;
            m_readyOwed = false;
        }
        size_t length = total - sent;
        header.flags = 0;
        if (length > kMaxBlockPayload) {
            length = kMaxBlockPayload;
            header.flags = kBlockMoreFollows;
        }
        header.length = static_cast<uint32_t>(length);
        writeBlockHeader(m_view, header);
        if (length) std::memcpy(m_view + kBlockHeaderSize, payload + sent, length);
        m_readyOwed = true;
        platform::setNamedEvent(m_events[kEvClientData]);
        if (m_closing) break;
        sent += length;
    } while (sent < total);
    if (gone) lossHandling();
    return !gone && !m_closing;
}

void DrvGatewaySharedMem::wakeReaders(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    // Closing is set: a reading caller (or the receiver) wakes on the event
    // and sees it before it would read a block.
    platform::setNamedEvent(m_events[kEvServerData]);
    m_receiverWake.notify_all();
    m_reply.notify_all();
}

DrvGatewaySharedMem::ReadResult DrvGatewaySharedMem::readMessage(MessageAssembler& message) {
    const uint8_t* area = m_view + kAreaSize;
    bool started = false;
    for (;;) {
        const uint32_t r = platform::waitForObject(m_events[kEvServerData], kServerCheckMs);
        if (m_closing) return ReadResult::Closing;
        if (r != platform::kWaitObject0) {
            if (r != platform::kWaitTimeout || serverGone()) return ReadResult::Lost;
            if (!started) return ReadResult::Idle;
            continue;
        }
        if (serverGone()) return ReadResult::Lost;
        started = true;
        const BlockHeader header = readBlockHeader(area);
        const MessageAssembler::Step step = message.add(header, area + kBlockHeaderSize);
        DorlinkDllGDebugOut(channelHandle(header.channel), "DrvGatewaySharedMem::SendMessage(LastBlock=%d)\n",
                            (header.flags & kBlockMoreFollows) ? 0 : 1);
        platform::setNamedEvent(m_events[kEvServerDataReady]);
        if (step == MessageAssembler::Step::Refused) {
            // A server that breaks the protocol is treated like one that died.
            DorlinkDllGDebugOut(kDebugChannelApi,
                                "DrvGatewaySharedMem::ReceiveMessage: bad block (marker 0x%04X, length %u)\n",
                                header.marker, header.length);
            return ReadResult::Lost;
        }
        if (step == MessageAssembler::Step::Done) return ReadResult::Message;
    }
}

void DrvGatewaySharedMem::ReceiveMessage() {
    m_receiverRunning = 1;
    std::unique_lock<std::mutex> lock(m_receiveLock);
    // While one caller after another reads, the receiver looks in at every
    // kCallerReadSpan; while the same caller keeps reading (a slow reply), the
    // look is put off longer each time, up to the server check's slice.
    Clock::duration park = kCallerReadSpan;
    uint64_t readsSeen = m_callerReads;
    for (;;) {
        // What reading callers handed over, in the order they read it.
        while (!m_handOff.empty() && !m_closing) {
            const Announcement a = m_handOff.front();
            m_handOff.pop_front();
            lock.unlock();
            announce(a);
            lock.lock();
            // Callers waiting for their turn to read (or for this message).
            if (m_handOff.empty() && m_waitingForReply > 0) m_reply.notify_all();
        }
        if (m_closing) break;
        if (m_lossFound) {
            lock.unlock();
            lossHandling();
            lock.lock();
            break;
        }
        const Clock::time_point now = Clock::now();
        if (m_reader == Reader::Caller || now < m_callersReadUntil) {
            Clock::time_point until = m_callersReadUntil;
            if (m_reader == Reader::Caller) {
                if (m_callerReads != readsSeen)
                    park = kCallerReadSpan;
                else
                    park = std::min<Clock::duration>(park * 2, std::chrono::milliseconds(kServerCheckMs));
                readsSeen = m_callerReads;
                until = now + park;
            }
            m_receiverParked = true;
            m_receiverParkedUntil = until;
            m_receiverWake.wait_until(lock, until);
            m_receiverParked = false;
            continue;
        }
        park = kCallerReadSpan;
        // Back pressure: no block is read while the host leaves replies unread.
        if (m_iReceive >= kReceiveBackPressure) {
            if (m_reply.wait_for(lock, std::chrono::milliseconds(kServerCheckMs)) == std::cv_status::timeout) {
                lock.unlock();
                const bool gone = serverGone();
                if (gone) lossHandling();
                lock.lock();
                if (gone) break;
            }
            continue;
        }
        m_reader = Reader::Receiver;
        lock.unlock();
        MessageAssembler message(m_maxMessage);
        const ReadResult result = readMessage(message);
        lock.lock();
        // Routed before the reading is let go: a caller may read the next
        // message as soon as it is.
        Announcement announcement;
        if (result == ReadResult::Message) {
            const uint32_t size = static_cast<uint32_t>(message.size());
            announcement = route(message.last(), std::unique_ptr<uint8_t[]>(message.release()), size);
        }
        m_reader = Reader::None;
        if (result == ReadResult::Closing) break;
        if (result == ReadResult::Lost) {
            lock.unlock();
            lossHandling();
            lock.lock();
            break;
        }
        if (m_waitingForReply > 0) {
            // Callers wait for replies: they read the next messages themselves.
            m_callersReadUntil = Clock::now() + kCallerReadSpan;
            m_reply.notify_all();
        }
        if (announcement.kind == Announcement::Kind::None) continue;
        lock.unlock();
        announce(announcement);
        lock.lock();
    }
    lock.unlock();
    m_receiverRunning = 0;
}

bool DrvGatewaySharedMem::readWhileWaiting(std::unique_lock<std::mutex>& lock, uint64_t id) {
    // Not while another thread reads, the receiver has announcements still to
    // make (one may end this very request), or back pressure holds the
    // reading.
    if (m_reader != Reader::None || m_closing || m_lossFound || !m_handOff.empty() ||
        m_iReceive >= kReceiveBackPressure)
        return false;
    m_reader = Reader::Caller;
    ++m_callerReads;
    lock.unlock();
    readForCaller(id);
    lock.lock();
    m_reader = Reader::None;
    m_callersReadUntil = Clock::now() + kCallerReadSpan;
    // The next waiting caller reads on; Disconnect waits for the area to be let go.
    if (m_waitingForReply > 0 || m_closing) m_reply.notify_all();
    // A receiver that put its look off past the span looks in again sooner.
    if (m_receiverParked && m_receiverParkedUntil > m_callersReadUntil) m_receiverWake.notify_all();
    return true;
}

void DrvGatewaySharedMem::readForCaller(uint64_t id) {
    for (;;) {
        MessageAssembler message(m_maxMessage);
        const ReadResult result = readMessage(message);
        if (result == ReadResult::Closing || result == ReadResult::Idle) return;
        std::unique_lock<std::mutex> lock(m_receiveLock);
        if (result == ReadResult::Lost) {
            // The loss handling tells every channel: the receiver thread's work.
            m_lossFound = true;
            m_receiverWake.notify_all();
            return;
        }
        const uint32_t size = static_cast<uint32_t>(message.size());
        const Announcement announcement = route(message.last(), std::unique_ptr<uint8_t[]>(message.release()), size);
        if (announcement.kind != Announcement::Kind::None) {
            m_handOff.push_back(announcement);
            m_receiverWake.notify_all();
            m_reply.notify_all();  // a receiver held up by back pressure
            return;
        }
        const ReceiveEntry* own = nullptr;
        for (const auto& e : m_receive)
            if (e.id == id) own = &e;
        if (!own || own->discarded || own->answered || m_iReceive >= kReceiveBackPressure) return;
    }
}

uint32_t DrvGatewaySharedMem::Send(uint32_t channel, uint16_t functionId, int32_t wait, const void* data,
                                   uint32_t size) {
    const uint32_t result = DrvGateway::Send(channel, functionId, wait, data, size);
    if (!wait && result) {
        // Its reply goes to the notify function: the receiver reads from now
        // on rather than wait for callers to come back.
        std::lock_guard<std::mutex> lock(m_receiveLock);
        if (m_reader == Reader::None && m_receiverParked) {
            m_callersReadUntil = Clock::time_point{};
            m_receiverWake.notify_all();
        }
    }
    return result;
}

void DrvGateway::deliver(const BlockHeader& last, std::unique_ptr<uint8_t[]> data, uint32_t size) {
    Announcement announcement;
    {
        std::lock_guard<std::mutex> lock(m_receiveLock);
        announcement = route(last, std::move(data), size);
    }
    announce(announcement);
}

DrvGateway::Announcement DrvGateway::route(const BlockHeader& last, std::unique_ptr<uint8_t[]> data, uint32_t size) {
    Announcement announcement;
    announcement.channel = channelHandle(last.channel);
    if (last.marker == kMarkerNotification) {
        announcement.kind = Announcement::Kind::Notify;
        announcement.code = last.functionId;
        announcement.value = last.length;
        return announcement;
    }
    const int index = findPendingEntry(last.channel);
    if (index < 0) return announcement;  // nobody asked: dropped
    ReceiveEntry& entry = m_receive[static_cast<size_t>(index)];
    if (entry.discarded) {
        m_receive.erase(m_receive.begin() + index);
        m_iReceive = static_cast<int32_t>(m_receive.size());
        m_reply.notify_all();
        return announcement;
    }
    entry.answered = true;
    if (last.marker == kMarkerError) {
        // Its caller learns of the error after the notify function has.
        announcement.kind = Announcement::Kind::Error;
        announcement.code = last.functionId;
        announcement.value = last.length;
        announcement.id = entry.id;
        return announcement;
    }
    entry.size = size;
    entry.data = std::move(data);
    entry.complete = true;
    DorlinkDllGDebugOutStart(announcement.channel);
    DorlinkDllGDebugOut(announcement.channel, "C=%d: Recv %u bytes\n", asInt(entry.channel), entry.size);
    DorlinkDllGDebugOutData(announcement.channel, entry.data.get(), entry.size);
    DorlinkDllGDebugOutEnd(announcement.channel);
    m_reply.notify_all();
    if (!entry.wait) {
        announcement.kind = Announcement::Kind::Notify;
        announcement.code = 2;
        announcement.value = size;
    }
    return announcement;
}

void DrvGateway::announce(const Announcement& announcement) {
    if (announcement.kind == Announcement::Kind::None) return;
    if (m_notify) m_notify(announcement.channel, announcement.code, announcement.value);
    if (announcement.kind != Announcement::Kind::Error) return;
    std::lock_guard<std::mutex> lock(m_receiveLock);
    for (size_t i = 0; i < m_receive.size(); ++i) {
        ReceiveEntry& entry = m_receive[i];
        if (entry.id != announcement.id) continue;
        if (entry.wait && !entry.discarded) {
            entry.complete = true;  // empty: the call returns nothing
            entry.size = 0;
        } else {
            // An asynchronous request's, or one a Read dropped meanwhile:
            // no reply is left to come for it.
            m_receive.erase(m_receive.begin() + static_cast<long>(i));
            m_iReceive = static_cast<int32_t>(m_receive.size());
        }
        break;
    }
    m_reply.notify_all();
}

int32_t DrvGatewaySharedMem::Disconnect() {
    if (!m_view || !m_bConnectionOK) return 0;
    // Closing first, so that a sender waiting for a stalled server lets go
    // before the queues are cleared.
    m_closing = 1;
    platform::setNamedEvent(m_events[kEvClientDataReady]);
    {
        // Wakes whoever reads at once; a caller reading the server area lets
        // go of it (within one wait slice at most) before the view goes.
        std::unique_lock<std::mutex> lock(m_receiveLock);
        wakeReaders(lock);
        m_reply.wait(lock, [this] { return m_reader != Reader::Caller; });
    }
    ClearAll();
    {
        // A caller writing its own request lets go within one wait slice
        // (closing is set and its ready event too); the view stays until then.
        std::unique_lock<std::mutex> lock(m_sendLock);
        m_wayFree.wait(lock, [this] { return !m_transmitting; });
    }
    const auto self = std::this_thread::get_id();
    for (std::thread* t : {&m_sender, &m_receiver}) {
        if (!t->joinable()) continue;
        if (t->get_id() == self)
            t->detach();  // asked from a notification on that very thread
        else
            t->join();
    }
    platform::unmapView(m_view);
    m_view = nullptr;
    closeAndClear(m_mapping);
    platform::setNamedEvent(m_events[kEvCloseServer]);
    platform::setNamedEvent(m_events[kEvClientData]);
    for (auto& e : m_events) closeAndClear(e);
    m_bConnectionOK = 0;
    return 1;
}

}  // namespace dorlink
