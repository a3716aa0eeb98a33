#pragma once
// One stream of requests and replies between this process and the gateway
// server. `DrvGateway` keeps the queues and matches replies to requests;
// `DrvGatewaySharedMem` does the handshake and moves blocks through the
// server's shared memory on a sender and a receiver thread; a caller that
// waits for its reply writes its request itself when nothing is ahead of it,
// and reads the server's messages itself while it waits (see below).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/transport/BlockProtocol.h"
#include "platform/Wait.h"

namespace dorlink {

// Called on the receiver thread with the full channel handle (connection
// number in bits 24-31), a code and a value.
using NotifyFunction = void (*)(uint32_t channel, uint32_t code, uint32_t value);
// Called on the receiver thread when the server has gone away.
using LostFunction = void (*)(uint32_t connection);

struct ConnectParameters {
    NotifyFunction notify = nullptr;
    LostFunction lost = nullptr;
    std::string baseName;  // N: the server's handshake objects
};

// Queue limits; a request past them is refused.
inline constexpr int32_t kMaxQueueEntries = 256;
// The receiver reads no block while this many replies wait to be read.
inline constexpr int32_t kReceiveBackPressure = 255;
// Default for the "MaxMessageSize" setting: the largest message the server
// may send, in bytes.
inline constexpr uint32_t kDefaultMaxMessageSize = 256u * 1024u * 1024u;

class DrvGateway {
public:
    explicit DrvGateway(uint32_t connection);
    virtual ~DrvGateway();
    DrvGateway(const DrvGateway&) = delete;
    DrvGateway& operator=(const DrvGateway&) = delete;

    virtual int32_t Connect(const ConnectParameters* parameters) = 0;
    virtual int32_t Disconnect() = 0;
    // Queues one request of size bytes on the 24-bit channel (or
    // kServiceChannel). Without wait: size, or 0 when refused. With wait:
    // blocks until the reply has come and returns its size, 0 when the
    // transport closed or was lost first.
    virtual uint32_t Send(uint32_t channel, uint16_t functionId, int32_t wait, const void* data, uint32_t size);
    // Takes the oldest reply entry of the channel: copies at most size bytes
    // and drops the entry with the rest. A request still without reply is
    // dropped too (its reply is discarded when it comes). Bytes copied.
    virtual uint32_t Read(uint32_t channel, void* buffer, uint32_t size);
    // Size of the oldest reply of the channel (0 when none or not yet come).
    virtual uint32_t GetResultSize(uint32_t channel);
    // Sends a request and takes its own reply, whatever else is queued on the
    // channel. False when the transport closed or was lost first.
    bool Request(uint32_t channel, uint16_t functionId, const void* data, uint32_t size, std::vector<uint8_t>* reply);
    // A waiting Send and a Request of a service on kServiceChannel: the
    // request is the u32 service id (little-endian), then size bytes of data
    // (zeros when data is null), put together in the message itself.
    uint32_t SendService(uint32_t service, const void* data, uint32_t size);
    bool RequestService(uint32_t service, const void* data, uint32_t size, std::vector<uint8_t>* reply);

    bool connectionOK() const { return m_bConnectionOK.load() != 0; }
    bool closing() const { return m_closing.load() != 0; }
    uint32_t connection() const { return m_connection; }
    // The full channel handle a notification carries.
    uint32_t channelHandle(uint32_t channel) const { return (m_connection << 24) | (channel & 0x00FFFFFFu); }

protected:
    struct SendEntry {
        uint32_t channel;
        int32_t wait;
        uint32_t size;  // header included
        std::unique_ptr<uint8_t[]> buffer;
    };
    struct ReceiveEntry {
        uint64_t id;
        uint32_t channel;
        int32_t wait;
        bool answered = false;   // its reply (or error) has been read: the channel's next replies are not its
        bool complete = false;   // its caller (or Read) may take it
        bool discarded = false;  // read before its reply came: the reply is dropped
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> data;
    };

    // What is left of a message from the server once it has been matched to
    // its request: a call of the notify function, made on the receiver
    // thread, and for an error reply the end of its request after the call.
    struct Announcement {
        enum class Kind { None, Notify, Error };
        Kind kind = Kind::None;
        uint32_t channel = 0;  // the full channel handle
        uint32_t code = 0;
        uint32_t value = 0;
        uint64_t id = 0;  // Error: the request it ends
    };

    virtual void SendMessage() = 0;
    virtual void ReceiveMessage() = 0;

    // Hands one whole message from the server (its last block's header, the
    // gathered payload of size bytes) to where it belongs (route), then makes
    // its announcement. Receiver thread; takes m_receiveLock itself.
    void deliver(const BlockHeader& last, std::unique_ptr<uint8_t[]> data, uint32_t size);
    // Under m_receiveLock, by the thread that read the message, before anyone
    // reads the next one. The server answers a channel's requests in order,
    // and nothing in a reply names its request: a reply or an error belongs
    // to the oldest request of its channel not yet answered, so replies are
    // matched in the very order they were read, or a later reply could take
    // an earlier one's request (and with it the place of a dropped request,
    // whose late reply would then go to the next caller). A reply to a
    // request dropped by Read is discarded with it; one nobody asked for is
    // dropped. Notifications, error replies and replies to asynchronous
    // requests leave an announcement.
    Announcement route(const BlockHeader& last, std::unique_ptr<uint8_t[]> data, uint32_t size);
    // Calls the notify function for a routed message; ends an error's
    // request after it. Receiver thread, m_receiveLock not held.
    void announce(const Announcement& announcement);

    // Queues the request and its receive entry. With direct given, a request
    // that finds nothing queued or on the way is not queued for the sender
    // thread: it is moved to *direct, counted as on the way, and *handedOver
    // is set; the caller then transmits it (sendOnCaller).
    // With service given, the request is that u32 and then the data (see
    // SendService); size counts the data only.
    bool queueRequest(uint32_t channel, uint16_t functionId, int32_t wait, const void* data, uint32_t size,
                      uint64_t* requestId, SendEntry* direct = nullptr, bool* handedOver = nullptr,
                      const uint32_t* service = nullptr);
    // Queues a waiting request, and transmits it on the calling thread when
    // the way to the server is free: the caller waits for the reply anyway,
    // so the hop through the sender thread would only add a wake-up.
    bool queueWaitingRequest(uint32_t channel, uint16_t functionId, const void* data, uint32_t size,
                             uint64_t* requestId, const uint32_t* service = nullptr);
    // The reply of entry id, taken out of the queue into *reply (under
    // m_receiveLock, after waitForEntry found it complete).
    bool takeReply(uint64_t id, std::vector<uint8_t>* reply);
    // Writes one message to the server on the calling thread (the sender
    // thread, or a caller given the message by queueRequest) while it holds
    // the way. False when the transport closed or the server went away
    // first; a transport that found the server gone has run its loss handling.
    // The base class has no server: it transmits nothing.
    virtual bool transmit(const SendEntry& entry) {
        (void)entry;
        return false;
    }
    // Whether waiting callers may transmit their requests themselves.
    virtual bool sendsOnCaller() const { return false; }
    // Gives the way back after a transmission (the entry is no longer counted)
    // and wakes the sender thread when requests queued up meanwhile.
    void endTransmission();
    // Under m_receiveLock: the entry once its reply has come, null when it
    // was dropped or the transport closed.
    const ReceiveEntry* waitForEntry(std::unique_lock<std::mutex>& lock, uint64_t id);
    // Under m_receiveLock, from waitForEntry while entry id waits for its
    // reply: lets the waiting caller read the server's messages itself.
    // True when it did (the entry may have changed; lock held again), false
    // to sleep on m_reply instead. The base class has no server.
    virtual bool readWhileWaiting(std::unique_lock<std::mutex>& lock, uint64_t id) {
        (void)lock;
        (void)id;
        return false;
    }
    // Under m_receiveLock: the oldest entry of the channel a reader sees, or
    // the oldest one not yet answered (the next reply's target). -1 when none.
    int findReceiveEntry(uint32_t channel) const;
    int findPendingEntry(uint32_t channel) const;
    void RemoveReceiveEntry(int index);
    // Frees every queued request and reply; waiting senders return 0.
    void ClearAll();

    std::atomic<int32_t> m_senderRunning{0};
    std::atomic<int32_t> m_receiverRunning{0};
    std::deque<SendEntry> m_send;
    int32_t m_iSend = 0;  // queued plus the one in transit
    // With m_sendLock: a message is being written to the server (by the
    // sender thread or by a caller), so nobody else may write one.
    bool m_transmitting = false;
    std::deque<ReceiveEntry> m_receive;
    int32_t m_iReceive = 0;
    std::atomic<int32_t> m_bConnectionOK{0};
    std::atomic<int32_t> m_closing{0};
    std::atomic<int32_t> m_lossHandled{0};  // the loss handling runs once per connect
    // Lock order: send before receive.
    std::mutex m_sendLock;
    std::mutex m_receiveLock;
    std::condition_variable m_sendRequest;  // with m_sendLock: work for the sender
    std::condition_variable m_wayFree;      // with m_sendLock: a transmission ended
    std::condition_variable m_reply;        // with m_receiveLock: an entry completed or vanished
    int32_t m_waitingForReply = 0;          // with m_receiveLock: callers asleep on m_reply
    uint64_t m_nextEntryId = 1;
    NotifyFunction m_notify = nullptr;
    LostFunction m_lost = nullptr;
    uint32_t m_connection;
};

class DrvGatewaySharedMem final : public DrvGateway {
public:
    explicit DrvGatewaySharedMem(uint32_t connection);
    ~DrvGatewaySharedMem() override;

    // Handshake with the server named by parameters->baseName, then starts the
    // two threads. 1, or 0 when anything fails (all opened again closed).
    int32_t Connect(const ConnectParameters* parameters) override;
    // 1 when it closed a connected transport; returns within a bounded time
    // even when the server has stopped reading.
    int32_t Disconnect() override;

    // Takes the server as gone (when the other transport of the connection
    // found it so): the same as finding it gone here. Once per connect.
    void markLost() {
        if (m_bConnectionOK) lossHandling();
    }

    // How long the handshake waits for the server's mutex and answer.
    static void setHandshakeTimeoutForTest(uint32_t ms);

    uint32_t Send(uint32_t channel, uint16_t functionId, int32_t wait, const void* data, uint32_t size) override;

private:
    enum EventIndex { kEvClientData, kEvClientDataReady, kEvServerData, kEvServerDataReady, kEvCloseServer, kEvCount };

    // Who reads the server area. One thread at a time waits for the server's
    // blocks: the receiver thread, or a caller waiting for its reply, which
    // then sleeps on the server's event itself and takes its reply without a
    // hop through the receiver. Whoever reads a message routes it before it
    // lets go of the reading; the announcements of what a caller read
    // (notifications, error replies, replies to asynchronous requests: they
    // go to the notify function, on the receiver thread) it hands to the
    // receiver thread, in order. After callers have read, the receiver
    // leaves the reading to them until none has for kCallerReadSpan, so that
    // a series of calls costs it no wake-up per call.
    enum class Reader { None, Receiver, Caller };
    enum class ReadResult { Message, Idle, Closing, Lost };
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kCallerReadSpan = std::chrono::milliseconds(5);

    void SendMessage() override;
    void ReceiveMessage() override;
    bool transmit(const SendEntry& entry) override;
    bool sendsOnCaller() const override { return true; }
    bool readWhileWaiting(std::unique_lock<std::mutex>& lock, uint64_t id) override;
    // Reads one whole message (the calling thread holds the reading). Idle
    // when a wait slice passed before its first block; Lost when the server
    // is gone or broke the protocol.
    ReadResult readMessage(MessageAssembler& message);
    // A caller's reading until its own entry is answered or gone, or it has to
    // stop (a slice passed, an announcement handed over, closing, the server
    // lost).
    void readForCaller(uint64_t id);
    // Under m_receiveLock: closing or loss: every reader and the receiver
    // thread look at the state again.
    void wakeReaders(std::unique_lock<std::mutex>& lock);
    // True when the server has dropped this client or has gone away.
    bool serverGone();
    // The server is gone (or broke the protocol): close down and tell every
    // channel of the connection.
    void lossHandling();
    void closeObjects();

    platform::Handle m_mapping = platform::kNoHandle;
    platform::Handle m_events[kEvCount] = {};
    std::string m_closeClientName;
    std::atomic<int> m_closeClientHint{-1};  // where the server check found that event last
    uint8_t* m_view = nullptr;
    std::thread m_sender;
    std::thread m_receiver;
    size_t m_maxMessage = kDefaultMaxMessageSize;
    // The server has yet to take the block last written (its ready event is
    // still to be waited for). Only the thread holding the way touches it.
    bool m_readyOwed = false;
    // With m_receiveLock: the reading (see Reader above).
    Reader m_reader = Reader::None;
    uint64_t m_callerReads = 0;              // times a caller took the reading
    Clock::time_point m_callersReadUntil{};  // the receiver leaves the reading to callers until then
    bool m_receiverParked = false;           // the receiver sleeps on m_receiverWake...
    Clock::time_point m_receiverParkedUntil{};  // ...until then at the latest
    bool m_lossFound = false;                // a reading caller found the server gone
    std::deque<Announcement> m_handOff;      // of messages callers read, for the receiver thread
    std::condition_variable m_receiverWake;
};

}  // namespace dorlink
