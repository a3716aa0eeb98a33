#pragma once
// NetIOBase: a reusable client link to one server. It creates a socket model
// by class name, owns its queue, and can run a worker thread that drains the
// queue and hands every message to the process-wide dispatcher.
// NetIoTOServer adds the connection, a send that reconnects once, and an
// optional payload scrambling.
#include <atomic>
#include <cstdint>

#include "kernel/util/MPID.h"
#include "netio/NetioClasses.h"
#include "netio/NetTCP.h"
#include "platform/Wait.h"

namespace vexel::netio {

// Scrambling tables of a link: for sending, a substitution and a key stream;
// for receiving, the same pair of the other direction. They must match the
// peer's.
struct ScrambleTables {
    uint8_t sendSubst[256];
    uint8_t sendKey[1024];
    uint8_t recvSubst[256];
    uint8_t recvKey[1024];
    // The built-in tables.
    static const ScrambleTables& defaults();
    // A set drawn from a seed: the same bytes on every build and machine.
    static ScrambleTables fromSeed(uint32_t seed);
};

class NetIOBase {
public:
    static constexpr uint32_t kReceiveBufferSize = 16384;
    static constexpr uint16_t kDefaultPort = 9004;

    NetIOBase();
    virtual ~NetIOBase();
    NetIOBase(const NetIOBase&) = delete;
    NetIOBase& operator=(const NetIOBase&) = delete;

    // The base has no connection of its own and throws its address.
    virtual bool connect();

    // Creates the model className and its queue, starts the worker when
    // useThread and startWorker are both set, and connects. Host texts over
    // 15 characters and class names over 27 are refused.
    bool Init(const char* host, uint16_t port, const char* className, bool useThread, uint16_t tag, bool scramble,
              bool startWorker);

    NetTCP* transport() const { return transport_.get(); }
    const rvMPID& connectionId() const { return id_; }
    bool scrambling() const { return scramble_; }
    // Replaces the scrambling tables of this link (the built-in ones by default).
    void setScrambleTables(const ScrambleTables& tables) { tables_ = tables; }

protected:
    // Closes the signal, stops listening, joins the worker, drops the model.
    void stopTransport();
    void workerThread();
    // Undoes the peer's scrambling in place; false for a payload too short
    // to hold a seed and a message id.
    bool unscramble(NetInfo* record, uint8_t* payload, uint32_t* length);

    uint8_t receiveBuffer_[kReceiveBufferSize] = {};
    uint32_t headerWord_ = 0;
    rvMPID messageId_;
    uint32_t lastWait_ = 0;
    platform::UniqueHandle worker_;
    TransportPtr transport_;
    rvMPID id_;
    char host_[16] = {};
    uint16_t port_ = kDefaultPort;
    char className_[28] = {};
    uint16_t reserved_ = 0;
    bool useThread_ = false;
    // Per link: a second link must not switch a running link's scrambling.
    bool scramble_ = false;
    ScrambleTables tables_;
};

class NetIoTOServer : public NetIOBase {
public:
    NetIoTOServer() = default;
    ~NetIoTOServer() override = default;

    bool connect() override;
    bool isConnected() const { return id_ != rvMPID{}; }
    bool disconnect();
    // Sends; reconnects when not connected, and once more after a failure.
    bool send(const void* data, uint32_t length);
    bool sendWithoutReconnect(const void* data, uint32_t length);

private:
    bool sendOnce(const void* data, uint32_t length);
    // Drops the current connection before a new one is made.
    void dropConnection();
};

}  // namespace vexel::netio
