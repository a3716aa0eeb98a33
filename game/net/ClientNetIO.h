#pragma once
// CClientNetIO_M: the game's one network client. It owns one non-blocking
// transport and at most two connections, the current one and the previous
// one (kept open while the client moves from the login server to the select
// server and on to the game server). It sends the handshake of the server
// kind once a connection is made, scrambles the game's requests when the
// kind's switch is on, and once a frame pumps both connections and hands
// every queued message and connection event to the message dispatcher.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/util/MPID.h"
#include "netio/MsgQueue.h"
#include "netio/NetTCP.h"
#include "netio/NetioClasses.h"

using vexel::kernel::rvMPID;
using vexel::netio::NetInfo;

// Server kinds of the current and previous connection.
constexpr uint32_t kServerNone = 0;
constexpr uint32_t kServerLogin = 1;
constexpr uint32_t kServerSelect = 2;
constexpr uint32_t kServerGame = 3;
// Kinds asked of ConnectToServer.
constexpr uint32_t kConnectLogin = 0;
constexpr uint32_t kConnectSelect = 1;
constexpr uint32_t kConnectGame = 2;

// Handshake ids and sizes.
constexpr uint16_t kMsgLoginHandshake = 1;
constexpr uint16_t kMsgSelectHandshake = 9;
constexpr uint16_t kMsgGameHandshake = 22;
constexpr uint32_t kLoginHandshakeSize = 48;
constexpr uint32_t kSelectHandshakeSize = 64;
constexpr uint32_t kGameHandshakeSize = 65;

// Data every client shares.
class CClientNetIO {
public:
    virtual ~CClientNetIO() = default;
    virtual bool Init(const char* localAddress) = 0;
    virtual void Poll() = 0;
    virtual bool ConnectToServer(uint32_t kind, uint32_t unused) = 0;
    virtual void Disconnect() = 0;
    virtual void ClosePrevious() = 0;
    virtual bool Send(const void* record, uint32_t length) = 0;
    virtual bool IsCurrentConnection(const NetInfo* record) const = 0;
    virtual void OnClosed(NetInfo* record) = 0;
    virtual void OnConnected(NetInfo* record) = 0;
    virtual NetInfo* GetConnection() = 0;
    virtual NetInfo* GetPreviousConnection() = 0;

    uint32_t version = 0;  // a.b.c.d packed as a<<24 | b<<16 | c<<8 | d
    uint32_t ticket = 0;
    std::string loginHost, selectHost, gameHost;
    uint16_t loginPort = 0, selectPort = 0, gamePort = 0;
    char account[21] = {};
    uint8_t passwordDigest[21] = {};  // 16-byte digest, five zero bytes
    rvMPID mpidSM;
    uint32_t serverKey = 0;
    rvMPID keyConnection;
};

class CClientNetIO_M : public CClientNetIO {
public:
    static constexpr uint32_t kReceiveBufferSize = 16384;
    static constexpr uint32_t kQueueBytes = 1u << 20;
    static constexpr uint32_t kBigQueueBytes = 2u << 20;

    CClientNetIO_M() = default;
    ~CClientNetIO_M() override;
    CClientNetIO_M(const CClientNetIO_M&) = delete;
    CClientNetIO_M& operator=(const CClientNetIO_M&) = delete;

    // The process-wide instance, built on first use.
    static CClientNetIO_M& GetInstance();

    bool Init(const char* localAddress) override;
    // Closes both connections and lets the transport go (what the end of
    // the process does); Init sets the client up again.
    void Release();
    void Poll() override;
    bool ConnectToServer(uint32_t kind, uint32_t unused) override;
    void Disconnect() override;
    void ClosePrevious() override;
    bool Send(const void* record, uint32_t length) override;
    bool IsCurrentConnection(const NetInfo* record) const override;
    void OnClosed(NetInfo* record) override;
    void OnConnected(NetInfo* record) override;
    NetInfo* GetConnection() override;
    NetInfo* GetPreviousConnection() override;

    vexel::netio::NetTCP* transport() const { return transport_.get(); }
    const rvMPID& currentConnection() const { return current_; }
    const rvMPID& previousConnection() const { return previous_; }
    uint32_t currentKind() const { return currentKind_; }
    uint32_t previousKind() const { return previousKind_; }
    uint32_t requestedKind() const { return requestedKind_; }
    const std::string& localAddress() const { return localAddress_; }
    // Switch of a server kind (1 login, 2 select, 3 game); kind 0 never scrambles.
    bool scrambling(uint32_t kind) const;
    void setScrambling(uint32_t kind, bool on);

    // The handshake records as they are sent (exposed for their byte tests).
    void buildLoginHandshake(uint8_t out[kLoginHandshakeSize]) const;
    void buildSelectHandshake(uint8_t out[kSelectHandshakeSize]) const;
    void buildGameHandshake(uint8_t out[kGameHandshakeSize]) const;

    // Undoes the scrambling of one received payload in place for a
    // connection's record; the message's new length, or 0 when the payload
    // is too short to hold a message (logged; the caller drops it).
    uint32_t unscrambleReceived(NetInfo* record, uint8_t* payload, uint32_t length);

private:
    bool scrambledSend(const uint8_t* record, uint32_t length);
    void dispatchData(NetInfo* record, uint32_t length);

    vexel::netio::TransportPtr transport_;
    rvMPID current_;
    rvMPID previous_;
    uint32_t currentKind_ = kServerNone;
    uint32_t previousKind_ = kServerNone;
    uint8_t receiveBuffer_[kReceiveBufferSize] = {};
    // The records Poll drains from the queue and how far they were handed
    // out, kept from poll to poll: a poll made from a handler goes on with
    // the records of the poll that called the handler.
    vexel::netio::tsMemoryQueueEx::DrainBlock drained_;
    std::string localAddress_;
    uint32_t requestedKind_ = kConnectLogin;
    bool scrambleGame_ = false;
    bool scrambleSelect_ = false;
    bool scrambleLogin_ = false;
};
