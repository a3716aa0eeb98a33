#pragma once
// The process-wide pool of the download library's TCP connections: a socket
// handed back without error stays connected and idle, and the next request
// to the same IPv4 endpoint gets it again. A keep-alive thread (started by the
// first require) probes idle connections and closes those that stop
// answering or stay idle too long. Thread-safe.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Wait.h"

class ConnectionPool {
public:
    // Limits and times; the defaults are the system's. Tests shorten them.
    struct Settings {
        uint32_t maxSocketsPerEndpoint = 20;
        uint32_t receiveTimeoutMs = 2000;  // each recv on a pool socket
        uint32_t connectAttempts = 10;     // a new socket each, 100 ms apart
        uint32_t connectTimeoutMs = 2000;  // one attempt
        uint32_t passIntervalMs = 1000;    // keep-alive thread
        uint32_t probeAfterMs = 5000;      // idle time before the first probe
        uint32_t idleLimitMs = 60000;      // idle time after which a socket closes
        // The millisecond tick idle times are measured with (null: the
        // platform's tickCount); tests set their own to step time.
        uint32_t (*clock)() = nullptr;
    };

    ConnectionPool();
    ~ConnectionPool();  // stops the keep-alive thread and closes every socket
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The library's pool (lives until the process ends; shutdown() stops its
    // thread and closes its idle sockets).
    static ConnectionPool& instance();

    // A connected socket to the endpoint, or -1. Waits while the endpoint
    // already has maxSocketsPerEndpoint sockets open and none is idle.
    int require(uint32_t address, uint16_t port, const std::string& hostName);
    // Gives a socket back. A non-zero lastError (or a response not read to its
    // end, which callers report as an error) closes it. Unknown sockets are
    // left alone.
    void release(int socket, int lastError);

    void setSettings(const Settings& settings);
    Settings settings() const;

    // Sockets of the endpoint that are open (idle and in use) / idle.
    uint32_t openCount(uint32_t address, uint16_t port) const;
    uint32_t idleCount(uint32_t address, uint16_t port) const;
    // Stops the keep-alive thread (cooperatively, joined) and closes every
    // idle socket; the pool starts the thread again at the next require.
    void shutdown();

private:
    struct Connection {
        int socket = -1;
        uint32_t idleSince = 0;  // tickCount ms
        uint32_t lastProbe = 0;
        std::string hostName;
        uint32_t address = 0;
        uint16_t port = 0;
    };
    struct Endpoint {
        std::deque<Connection> idle;  // oldest handed back first
        uint32_t open = 0;
    };
    using Key = std::pair<uint32_t, uint16_t>;

    int connectNew(uint32_t address, uint16_t port);
    void keepAliveLoop();
    bool probe(const Connection& c) const;
    void closeConnectionLocked(const Connection& c);
    uint32_t nowLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a socket came back or closed
    std::condition_variable stopWake_;
    std::map<Key, Endpoint> endpoints_;
    std::map<int, Connection> inUse_;
    Settings settings_;
    platform::Handle keepAlive_ = platform::kNoHandle;
    bool stopping_ = false;
};
