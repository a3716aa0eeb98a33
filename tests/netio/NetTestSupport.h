#pragma once
// Loopback helpers for the transport tests: a listening socket on an
// ephemeral port of 127.0.0.1, raw peers, and queue readers.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"
#include "platform/Socket.h"

namespace vexel::netio::test {

constexpr uint32_t kLoopback = 0x7F000001u;

// The dispatcher's table is process-wide and its handlers are never taken
// out: a case that registers handlers of its own holds one of these, so it
// starts from an empty table and leaves the table as it found it (none of
// its handlers, which die with the case, stay registered).
class ScopedDispatcherTable {
public:
    ScopedDispatcherTable() {
        rvNMsgProcedurerTable& table = rvNMsgDispatcher::GetProcedurerTable();
        saved_.assign(table.data(), table.data() + table.count());
        table.clear();
    }
    ~ScopedDispatcherTable() {
        rvNMsgDispatcher::GetProcedurerTable().clear();
        for (size_t id = 0; id < saved_.size(); ++id) {
            if (saved_[id] != nullptr) rvNMsgDispatcher::registerProcedurer(static_cast<uint16_t>(id), saved_[id]);
        }
    }
    ScopedDispatcherTable(const ScopedDispatcherTable&) = delete;
    ScopedDispatcherTable& operator=(const ScopedDispatcherTable&) = delete;

private:
    std::vector<rvNMsgProcedurer*> saved_;
};

// A listening socket on 127.0.0.1 with a port chosen by the system.
class Listener {
public:
    // port 0: one chosen by the system.
    explicit Listener(uint16_t port = 0) {
        socket_ = platform::socketTcp();
        platform::socketSetReuseAddress(socket_, true);
        platform::socketBind(socket_, kLoopback, port);
        platform::socketListen(socket_, 64);
        platform::socketLocalAddress(socket_, nullptr, &port_);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }
    void close() {
        if (socket_ != platform::kInvalidSocket) platform::socketClose(socket_);
        socket_ = platform::kInvalidSocket;
    }
    // The next connection, or kInvalidSocket after timeoutMs.
    platform::SocketHandle accept(int timeoutMs = 5000) {
        const int ready = platform::socketPoll(socket_, platform::kPollRead, int64_t{timeoutMs} * 1000);
        if (ready <= 0) return platform::kInvalidSocket;
        return platform::socketAccept(socket_);
    }

private:
    platform::SocketHandle socket_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
};

// A port with nobody listening: bound once, then closed.
inline uint16_t closedPort() {
    Listener l;
    const uint16_t port = l.port();
    l.close();
    return port;
}

// A blocking client socket connected to 127.0.0.1:port.
inline platform::SocketHandle connectRaw(uint16_t port) {
    platform::SocketHandle s = platform::socketTcp();
    if (platform::socketConnect(s, kLoopback, port) != platform::kSocketOk) {
        platform::socketClose(s);
        return platform::kInvalidSocket;
    }
    return s;
}

inline void sendRaw(platform::SocketHandle s, const std::string& bytes) {
    platform::ConstBuffer piece{bytes.data(), bytes.size()};
    platform::socketSendAll(s, &piece, 1, 5000);
}

// Reads exactly n bytes (blocking, 5 s time-out); fewer when the peer closed.
inline std::string readRaw(platform::SocketHandle s, size_t n) {
    platform::socketSetReceiveTimeout(s, 5000);
    std::string out;
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        const int64_t r = platform::socketReceive(s, out.data() + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

// A frame: little-endian header word, then the payload.
inline std::string frame(const std::string& payload, uint32_t extraBits = 0) {
    std::string out(4, '\0');
    const uint32_t word = static_cast<uint32_t>(payload.size()) | extraBits;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
    return out + payload;
}

inline std::string headerOnly(uint32_t word) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
    return out;
}

// A payload with the 16-bit id first and a recognisable body.
inline std::string message(uint16_t id, size_t length) {
    std::string out(length, '\0');
    if (length > 0) out[0] = static_cast<char>(id & 0xFF);
    if (length > 1) out[1] = static_cast<char>(id >> 8);
    for (size_t i = 2; i < length; ++i) out[i] = static_cast<char>((i * 7 + id) & 0xFF);
    return out;
}

struct QueuedMessage {
    uint32_t word = 0;
    rvMPID id;
    std::string payload;
    bool isEvent() const { return (word & kSystemEventBit) != 0; }
    uint8_t eventCode() const { return payload.size() == 3 ? static_cast<uint8_t>(payload[2]) : 0xFF; }
};

// Everything queued so far.
inline std::vector<QueuedMessage> drain(NetTCP& transport) {
    std::vector<QueuedMessage> out;
    std::vector<uint8_t> buffer(kMaxFramePayload);
    tsMemoryQueueEx* queue = transport.getMsgQueue();
    if (queue == nullptr) return out;
    for (;;) {
        QueuedMessage m;
        const uint32_t word = queue->read(&m.word, buffer.data(), static_cast<uint32_t>(buffer.size()), &m.id);
        if (word == 0) break;
        m.payload.assign(reinterpret_cast<const char*>(buffer.data()), word & kPackSizeMask);
        out.push_back(std::move(m));
    }
    return out;
}

// Calls step until done() holds or timeoutMs passes; true when it held.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Collects what a threaded transport queues until count items arrived.
inline std::vector<QueuedMessage> waitFor(NetTCP& transport, size_t count, int timeoutMs = 5000) {
    std::vector<QueuedMessage> got;
    pumpUntil(
        [&] {
            for (QueuedMessage& m : drain(transport)) got.push_back(std::move(m));
        },
        [&] { return got.size() >= count; }, timeoutMs);
    return got;
}

// Begins a frame on `id`, ends it with a handle that is not the frame (which
// must fail), then runs `otherSend` on another thread. True when that send
// finished within 5 s; false when it stayed blocked on the connection's send
// lock, which is then released with the right handle so the thread can end.
inline bool sendFromAnotherThreadAfterForeignHandle(NetTCP& transport, const rvMPID& id,
                                                    const std::function<bool()>& otherSend, bool* otherResult) {
    void* buffer = nullptr;
    void* handle = transport.send_begin(id, &buffer, 2);
    if (handle == nullptr) return false;
    std::memcpy(buffer, "xx", 2);
    char foreign[8] = {};
    if (transport.send_end(id, foreign)) return false;
    std::packaged_task<bool()> task(otherSend);
    std::future<bool> result = task.get_future();
    std::thread sender(std::move(task));
    const bool finished = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished) transport.send_end(id, handle);
    sender.join();
    *otherResult = result.get();
    return finished;
}

}  // namespace vexel::netio::test
