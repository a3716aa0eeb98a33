/*
 * Hands out connected sockets per address and port and takes them back for reuse. require() moves
 * a connection from the endpoint's idle queue to inUse_ or opens a new one, and release() moves it
 * back or closes it. mutex_ guards the maps, the settings and the stop flag, but it is let go for
 * slow network work: connecting, probing and joining the thread. An endpoint's open count covers
 * idle and in-use sockets, connects under way and connections being probed, so the limit holds
 * while the lock is free. Threads waiting for a socket sleep on changed_, the keep-alive thread on
 * stopWake_.
 */
#include "vfs/http/ConnectionPool.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace {

constexpr int kSendBufferBytes = 32768;
constexpr int kReceiveBufferBytes = 1048576;
constexpr uint32_t kKeepAliveMs = 5000;
constexpr uint32_t kConnectRetryMs = 100;
constexpr uint32_t kProbeTries = 10;
constexpr uint32_t kProbeRetryMs = 100;
constexpr size_t kProbeHeaderLimit = 16384;

// A blocking connect bounded in time; the socket is blocking again afterwards.
int connectWithTimeout(int s, uint32_t address, uint16_t port, uint32_t timeoutMs) {
    // A failure here returns with the socket in an unknown mode; connectNew() closes the socket
    // after a non-OK result, so it is not used again.
    if (!platform::socketSetNonBlocking(s, true)) return platform::socketLastError();
    int rc = platform::socketConnect(s, address, port);
    if (rc == platform::kSocketWouldBlock) {
        // The wait is given in microseconds: 2000 ms become 2000000. Widening before the
        // multiplication keeps timeouts above 4294967 ms from wrapping in 32 bits.
        int ready = platform::socketPoll(s, platform::kPollWrite, static_cast<int64_t>(timeoutMs) * 1000);
        rc = ready > 0 ? platform::socketConnectResult(s) : platform::kSocketTimedOut;
        // A connect still pending after the poll counts as timed out, so the caller sees either
        // success or a final error.
        if (rc == platform::kSocketWouldBlock) rc = platform::kSocketTimedOut;
    }
    platform::socketSetNonBlocking(s, false);
    return rc;
}

}  // namespace

ConnectionPool::ConnectionPool() = default;

ConnectionPool::~ConnectionPool() {
    // shutdown() locks mutex_ itself, so it has to run before the lock below is taken. It also
    // joins the thread that would otherwise use the maps while they are destroyed.
    shutdown();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [socket, c] : inUse_) platform::socketClose(socket);
    inUse_.clear();
}

ConnectionPool& ConnectionPool::instance() {
    // Never destroyed: its keep-alive thread may still run while the
    // platform's own statics go away at exit. Owners stop it with shutdown().
    static ConnectionPool* pool = new ConnectionPool;
    return *pool;
}

void ConnectionPool::setSettings(const Settings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    // With a limit of zero the wait in require() could not end for an endpoint without idle
    // sockets, and with zero attempts connectNew() would fail without trying.
    if (settings_.maxSocketsPerEndpoint == 0) settings_.maxSocketsPerEndpoint = 1;
    if (settings_.connectAttempts == 0) settings_.connectAttempts = 1;
    stopWake_.notify_all();
}

ConnectionPool::Settings ConnectionPool::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

uint32_t ConnectionPool::openCount(uint32_t address, uint16_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // find() instead of operator[] keeps a mere query from adding an endpoint to the map.
    auto it = endpoints_.find({address, port});
    return it == endpoints_.end() ? 0 : it->second.open;
}

uint32_t ConnectionPool::idleCount(uint32_t address, uint16_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find({address, port});
    return it == endpoints_.end() ? 0 : static_cast<uint32_t>(it->second.idle.size());
}

int ConnectionPool::require(uint32_t address, uint16_t port, const std::string& hostName) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (keepAlive_ == platform::kNoHandle) {
        // Cleared before the thread starts, since a flag left over from shutdown() would end the
        // new loop at once.
        stopping_ = false;
        keepAlive_ = platform::startThread([this] {
            keepAliveLoop();
            return 0u;
        });
    }
    // The reference stays valid while the wait gives up the lock: std::map does not move its
    // nodes, and endpoints are not erased.
    Endpoint& ep = endpoints_[{address, port}];
    // Wait only while a socket can still come back: when in-use sockets are
    // closed instead of returned, the count drops and a new one is opened.
    changed_.wait(lock, [&] { return !ep.idle.empty() || ep.open < settings_.maxSocketsPerEndpoint; });
    if (!ep.idle.empty()) {
        // A reused connection keeps the host name it was opened with, which probe() sends; the
        // hostName argument counts for a new connection.
        Connection c = std::move(ep.idle.front());
        ep.idle.pop_front();
        int s = c.socket;
        inUse_[s] = std::move(c);
        return s;
    }
    // Reserves the place before the lock is released. With a limit of 20 and 19 open, this caller
    // makes it 20, and a second one waits instead of opening a 21st socket.
    ++ep.open;
    lock.unlock();
    int s = connectNew(address, port);
    lock.lock();
    if (s < 0) {
        Endpoint& again = endpoints_[{address, port}];
        // Gives the reserved place back, and the notification lets a waiting thread try in its
        // turn.
        if (again.open > 0) --again.open;
        changed_.notify_all();
        return -1;
    }
    Connection c;
    c.socket = s;
    c.hostName = hostName;
    c.address = address;
    c.port = port;
    inUse_[s] = std::move(c);
    return s;
}

// Must be called without mutex_, because settings() locks it. With the default settings an
// unreachable host can take about 21 seconds: ten attempts of 2000 ms and nine pauses of 100 ms.
int ConnectionPool::connectNew(uint32_t address, uint16_t port) {
    Settings st = settings();
    for (uint32_t attempt = 0; attempt < st.connectAttempts; ++attempt) {
        // A thread asked to stop (a client closing) tries no more.
        if (attempt > 0 && platform::threadStopRequested()) return -1;
        if (attempt > 0) platform::sleepMs(kConnectRetryMs);
        // A failed connect leaves a socket unusable, so every attempt gets a new one.
        int s = platform::socketTcp();
        if (s < 0) {
            platform::debugOutput("[Initialize]create socket failed!\r\n");
            return -1;
        }
        platform::socketSetBufferSizes(s, kSendBufferBytes, kReceiveBufferBytes);
        platform::socketSetReceiveTimeout(s, st.receiveTimeoutMs);
        int rc = connectWithTimeout(s, address, port, st.connectTimeoutMs);
        if (rc == platform::kSocketOk) {
            // A connection without TCP keep-alive still works, so a failure is logged and the
            // socket is used.
            if (!platform::socketSetKeepAlive(s, true, kKeepAliveMs, kKeepAliveMs))
                platform::debugOutput("[ConnectionPool]WSAIoctl set keeplive failed!\r\n");
            return s;
        }
        platform::socketClose(s);
    }
    return -1;
}

void ConnectionPool::release(int socket, int lastError) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = inUse_.find(socket);
    // A second release of the same socket also ends here, because the first one erased its entry.
    if (it == inUse_.end()) return;
    Connection c = std::move(it->second);
    inUse_.erase(it);
    if (lastError != 0) {
        closeConnectionLocked(c);
    } else {
        // Both times start at the hand-back, so the idle limit and the first probe are measured
        // from the end of the last use.
        c.idleSince = c.lastProbe = nowLocked();
        endpoints_[{c.address, c.port}].idle.push_back(std::move(c));
    }
    // Waiters for different endpoints share this condition, so waking just one could pick a thread
    // this socket does not help.
    changed_.notify_all();
}

// Reads settings_, so the caller must hold mutex_.
uint32_t ConnectionPool::nowLocked() const { return settings_.clock ? settings_.clock() : platform::tickCount(); }

void ConnectionPool::closeConnectionLocked(const Connection& c) {
    platform::socketClose(c.socket);
    auto ep = endpoints_.find({c.address, c.port});
    if (ep != endpoints_.end() && ep->second.open > 0) --ep->second.open;
}

void ConnectionPool::shutdown() {
    platform::Handle thread;
    {
        // The handle is taken out under the lock but joined outside it, because the loop needs
        // mutex_ to see stopping_ and finish.
        std::lock_guard<std::mutex> lock(mutex_);
        thread = keepAlive_;
        keepAlive_ = platform::kNoHandle;
        stopping_ = true;
        stopWake_.notify_all();
    }
    if (thread != platform::kNoHandle) {
        platform::joinThread(thread);
        platform::closeHandle(thread);
    }
    // Idle sockets are closed after the join, when the loop can no longer put probed connections
    // back. Sockets in use stay open and counted until their users release them.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, ep] : endpoints_) {
        for (Connection& c : ep.idle) {
            platform::socketClose(c.socket);
            if (ep.open > 0) --ep.open;
        }
        ep.idle.clear();
    }
    changed_.notify_all();
}

// A harmless HEAD on the idle connection; true when a complete answer header
// came back and nothing else (so the connection carries no stale bytes).
bool ConnectionPool::probe(const Connection& c) const {
    char request[1024];
    int n = std::snprintf(request, sizeof request,
                          "HEAD %s HTTP/1.1\r\nHost: %s:%d\r\nAccept: */*\r\nUser-Agent: GeneralDownloadApplication\r\n"
                          "Connection: Keep-Alive\r\n\r\n",
                          "/dummy.dummy", c.hostName.c_str(), c.port);
    // snprintf returns the length it needed, so a host name too long for the buffer is noticed
    // here and the connection counts as dead rather than getting half a request.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof request) return false;
    platform::ConstBuffer piece{request, static_cast<size_t>(n)};
    if (platform::socketSendAll(c.socket, &piece, 1, 2000) != platform::kSocketOk) return false;
    std::string answer;
    char buffer[512];
    uint32_t timeouts = 0;
    while (timeouts < kProbeTries && answer.size() < kProbeHeaderLimit) {
        int64_t got = platform::socketReceive(c.socket, buffer, sizeof buffer);
        if (got > 0) {
            answer.append(buffer, static_cast<size_t>(got));
            size_t end = answer.find("\r\n\r\n");
            // If the blank line starts at byte 116, an answer of 120 bytes passes and one of 121
            // fails, as the extra byte would be read as the start of the next answer.
            if (end != std::string::npos) return end + 4 == answer.size();
            continue;
        }
        // Only timeouts are retried. A closed connection (0 bytes) or another error ends the probe
        // at once.
        if (got < 0 && platform::socketLastError() == platform::kSocketTimedOut) {
            ++timeouts;
            platform::sleepMs(kProbeRetryMs);
            continue;
        }
        return false;
    }
    return false;
}

void ConnectionPool::keepAliveLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        stopWake_.wait_for(lock, std::chrono::milliseconds(settings_.passIntervalMs), [this] { return stopping_; });
        if (stopping_) break;
        uint32_t now = nowLocked();
        std::vector<Connection> toProbe;
        for (auto& [key, ep] : endpoints_) {
            for (auto it = ep.idle.begin(); it != ep.idle.end();) {
                // Unsigned subtraction stays right when the tick wraps: idle since 4294967290 and
                // now 5 gives 11 ms.
                if (now - it->idleSince >= settings_.idleLimitMs) {
                    platform::socketClose(it->socket);
                    if (ep.open > 0) --ep.open;
                    it = ep.idle.erase(it);
                } else if (now - it->lastProbe >= settings_.probeAfterMs) {
                    // Probed outside the lock: requests must not wait for the network.
                    toProbe.push_back(std::move(*it));
                    it = ep.idle.erase(it);
                } else {
                    ++it;
                }
            }
        }
        changed_.notify_all();
        if (toProbe.empty()) continue;
        lock.unlock();
        std::vector<bool> alive;
        // Meanwhile these connections are in neither idle nor inUse_, so no request can get one,
        // yet they still count as open.
        for (const Connection& c : toProbe) alive.push_back(probe(c));
        lock.lock();
        for (size_t i = 0; i < toProbe.size(); ++i) {
            // idleSince is kept too, so a connection that answers its probes still reaches the
            // idle limit. After a stop, probed connections are closed here, since shutdown() only
            // closes those in the idle queues.
            if (alive[i] && !stopping_) {
                // The probe time stays, so a probed connection is probed on every pass.
                endpoints_[{toProbe[i].address, toProbe[i].port}].idle.push_back(std::move(toProbe[i]));
            } else {
                closeConnectionLocked(toProbe[i]);
            }
        }
        changed_.notify_all();
    }
}
