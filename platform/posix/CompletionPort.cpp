// The completion port over epoll. One I/O thread owned by the port waits in
// epoll_wait, performs the reads and writes the sockets are ready for and
// queues their completions; get() takes completions from that queue, so any
// number of threads may wait on one port. Operations are tried at once when
// they are started, so a socket with data or room never waits for the thread.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Socket.h"

namespace platform {

namespace {

// Sizes both the array in each SendOp and the iovec array on the stack in trySends, so startSend
// must refuse longer lists.
constexpr size_t kMaxSendPieces = 16;

// One queued send. It copies the piece descriptors but not the bytes they point to, so the
// caller's data must stay in place until the completion arrives. trySends moves the descriptors
// forward as the socket takes bytes.
struct SendOp {
    ConstBuffer pieces[kMaxSendPieces];
    size_t count = 0;
    size_t first = 0;     // first piece not fully sent
    uint32_t total = 0;   // bytes sent so far
    void* context = nullptr;
};

// What the port knows of one associated socket. Its mutex guards the pending operations, gone and
// interest, and is held across the system calls on the socket. It is taken before queueMutex,
// since completions are pushed under it, so code holding queueMutex must not lock a socket.
struct PortSocket {
    int fd = -1;
    uint64_t key = 0;
    std::mutex mutex;
    bool gone = false;       // dissociated: nothing more happens on it
    uint32_t interest = 0;   // the events epoll watches; 0 = not registered
    bool receivePending = false;
    void* receiveBuffer = nullptr;
    size_t receiveSize = 0;
    void* receiveContext = nullptr;
    std::deque<SendOp> sends;
};

int errnoToSocketError(int e) {
    // Reuse the mapping of the socket calls: a failing recv leaves it in
    // socketLastError(); here only the common cases matter.
    switch (e) {
        case ECONNRESET: case EPIPE: return kSocketConnectionReset;
        case ETIMEDOUT: return kSocketTimedOut;
        case ENOTCONN: return kSocketNotConnected;
        case EBADF: case ENOTSOCK: return kSocketNotSocket;
        case ECONNABORTED: return kSocketConnectionAborted;
        case ECONNREFUSED: return kSocketConnectionRefused;
        default: return kSocketUnknownError;
    }
}

bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

}  // namespace

struct CompletionPort::State {
    int epoll = -1;
    int wake = -1;
    std::thread io;

    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<PortCompletion> done;
    bool closed = false;

    std::mutex socketsMutex;
    std::unordered_map<int, std::shared_ptr<PortSocket>> sockets;

    // Once the port is closed the completion is dropped. The lock is released before notifying, so
    // the woken thread does not run straight into a held mutex.
    void push(const PortCompletion& c) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (closed) return;
            done.push_back(c);
        }
        queueReady.notify_one();
    }

    // The shared pointer keeps the entry alive after dissociate() erases it from the map; callers
    // then lock the entry and check gone.
    std::shared_ptr<PortSocket> find(int fd) {
        std::lock_guard<std::mutex> lock(socketsMutex);
        auto it = sockets.find(fd);
        return it == sockets.end() ? nullptr : it->second;
    }

    // Makes epoll watch what the socket's pending operations need. Sockets
    // with nothing pending leave epoll, or a hung-up socket would wake the
    // thread for ever. Called with the socket's lock held.
    void rearm(PortSocket& s) {
        uint32_t wanted = 0;
        if (s.receivePending) wanted |= EPOLLIN;
        if (!s.sends.empty()) wanted |= EPOLLOUT;
        if (wanted == s.interest) return;
        epoll_event ev{};
        ev.events = wanted;
        ev.data.fd = s.fd;
        // epoll refuses to add a descriptor twice or to modify one it does not hold, so the
        // previous interest chooses the call. A receive pending alone adds EPOLLIN; a send queued
        // next to it modifies the set to both events; when both finish, the socket is deleted.
        if (wanted == 0) {
            epoll_ctl(epoll, EPOLL_CTL_DEL, s.fd, &ev);
        } else if (s.interest == 0) {
            epoll_ctl(epoll, EPOLL_CTL_ADD, s.fd, &ev);
        } else {
            epoll_ctl(epoll, EPOLL_CTL_MOD, s.fd, &ev);
        }
        s.interest = wanted;
    }

    // Tries the pending receive; true when it completed. Socket lock held.
    bool tryReceive(PortSocket& s) {
        ssize_t n;
        do {
            n = ::recv(s.fd, s.receiveBuffer, s.receiveSize, 0);
        } while (n < 0 && errno == EINTR);
        // Nothing has arrived: the receive stays pending, and the caller's rearm() has epoll watch
        // for input.
        if (n < 0 && wouldBlock(errno)) return false;
        PortCompletion c;
        c.key = s.key;
        c.context = s.receiveContext;
        if (n < 0) {
            c.error = errnoToSocketError(errno);
        } else {
            // Zero is a result too: on a stream socket it means the peer has finished sending, and
            // it completes the receive with 0 bytes.
            c.bytes = static_cast<uint32_t>(n);
        }
        s.receivePending = false;
        push(c);
        return true;
    }

    // Sends as much of the queued sends as the socket takes, completing each
    // that finishes. Socket lock held.
    void trySends(PortSocket& s) {
        while (!s.sends.empty()) {
            SendOp& op = s.sends.front();
            iovec iov[kMaxSendPieces];
            size_t used = 0;
            for (size_t i = op.first; i < op.count; ++i) {
                iov[used++] = iovec{const_cast<void*>(op.pieces[i].data), op.pieces[i].size};
            }
            ssize_t n = 0;
            // A send with no pieces skips the system call and completes with 0 bytes, still in its
            // turn.
            if (used > 0) {
                msghdr msg{};
                msg.msg_iov = iov;
                msg.msg_iovlen = used;
                do {
                    n = ::sendmsg(s.fd, &msg, MSG_NOSIGNAL);
                } while (n < 0 && errno == EINTR);
                // The operation stays at the front with its progress recorded, to be resumed when
                // epoll reports room.
                if (n < 0 && wouldBlock(errno)) return;
                if (n < 0) {
                    // The connection is broken: every queued send fails.
                    const int error = errnoToSocketError(errno);
                    // Each failed send reports the bytes it had sent itself; those behind the
                    // front one had not started and report 0.
                    for (SendOp& failed : s.sends) {
                        PortCompletion c;
                        c.key = s.key;
                        c.context = failed.context;
                        c.bytes = failed.total;
                        c.error = error;
                        push(c);
                    }
                    s.sends.clear();
                    return;
                }
            }
            op.total += static_cast<uint32_t>(n);
            size_t taken = static_cast<size_t>(n);
            // Steps over the pieces that went out whole. With pieces of 100 and 50 bytes and 120
            // taken, the first is passed, 20 remain, and the second becomes its last 30 bytes.
            // Empty pieces are passed as well, since taken is at least 0.
            while (op.first < op.count && taken >= op.pieces[op.first].size) {
                taken -= op.pieces[op.first].size;
                ++op.first;
            }
            if (op.first < op.count) {
                op.pieces[op.first].data = static_cast<const char*>(op.pieces[op.first].data) + taken;
                op.pieces[op.first].size -= taken;
                continue;  // the socket took part: try again, it answers "would block" when full
            }
            PortCompletion c;
            c.key = s.key;
            c.context = op.context;
            c.bytes = op.total;
            push(c);
            s.sends.pop_front();
        }
    }

    void run() {
        epoll_event events[64];
        for (;;) {
            // The events are level-triggered: a socket that is still ready, or did not fit in the
            // 64 entries, is reported by a later wait.
            const int n = epoll_wait(epoll, events, 64, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == wake) {
                    // Reading resets the eventfd counter, which would otherwise keep waking the
                    // loop.
                    uint64_t value;
                    (void)!::read(wake, &value, sizeof value);
                    std::lock_guard<std::mutex> lock(queueMutex);
                    if (closed) return;
                    continue;
                }
                std::shared_ptr<PortSocket> s = find(events[i].data.fd);
                if (!s) continue;
                std::lock_guard<std::mutex> lock(s->mutex);
                // dissociate() may have run between find() and the lock; its aborted completions
                // are already queued, so the socket must not be touched.
                if (s->gone) continue;
                const uint32_t ev = events[i].events;
                // Errors and hang-ups also lead to an attempt, because the system call itself
                // yields the error or the end of the stream to report.
                if (s->receivePending && (ev & (EPOLLIN | EPOLLERR | EPOLLHUP))) tryReceive(*s);
                if (!s->sends.empty() && (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP))) trySends(*s);
                rearm(*s);
            }
        }
    }
};

// The I/O thread starts last, when both descriptors exist and the wake event is registered. Any
// failure returns early without a thread, which is what valid() tests.
CompletionPort::CompletionPort() : state_(std::make_unique<State>()) {
    state_->epoll = epoll_create1(EPOLL_CLOEXEC);
    state_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->epoll < 0 || state_->wake < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = state_->wake;
    if (epoll_ctl(state_->epoll, EPOLL_CTL_ADD, state_->wake, &ev) != 0) return;
    state_->io = std::thread([state = state_.get()] { state->run(); });
}

// close() joins the I/O thread first, so the descriptors are no longer in use there when they are
// closed.
CompletionPort::~CompletionPort() {
    close();
    if (state_->epoll >= 0) ::close(state_->epoll);
    if (state_->wake >= 0) ::close(state_->wake);
}

bool CompletionPort::valid() const { return state_->io.joinable(); }

// The socket must not block, because reads and writes run with its lock held, some of them on the
// I/O thread. Nothing is registered with epoll yet; rearm() does that once an operation has to
// wait. The port does not take over closing the socket.
bool CompletionPort::associate(SocketHandle s, uint64_t key) {
    if (!valid() || s < 0 || !socketSetNonBlocking(s, true)) return false;
    auto entry = std::make_shared<PortSocket>();
    entry->fd = s;
    entry->key = key;
    std::lock_guard<std::mutex> lock(state_->socketsMutex);
    state_->sockets[s] = entry;
    return true;
}

// Each pending operation still gets its completion, marked as aborted, so the caller can release
// its context; a send reports the bytes that had already gone out. The socket itself stays open.
void CompletionPort::dissociate(SocketHandle s) {
    std::shared_ptr<PortSocket> entry;
    {
        std::lock_guard<std::mutex> lock(state_->socketsMutex);
        auto it = state_->sockets.find(s);
        if (it == state_->sockets.end()) return;
        entry = it->second;
        state_->sockets.erase(it);
    }
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->gone = true;
    if (entry->interest != 0) {
        epoll_event ev{};
        epoll_ctl(state_->epoll, EPOLL_CTL_DEL, entry->fd, &ev);
        entry->interest = 0;
    }
    if (entry->receivePending) {
        entry->receivePending = false;
        state_->push(PortCompletion{entry->key, entry->receiveContext, 0, kSocketOperationAborted});
    }
    for (SendOp& op : entry->sends) {
        state_->push(PortCompletion{entry->key, op.context, op.total, kSocketOperationAborted});
    }
    entry->sends.clear();
}

// At most one receive may be pending for each socket. The fields are filled in before the attempt,
// since tryReceive() works from them and clears receivePending on completion. Even a receive that
// finishes at once, or fails, reports through the queue, so kSocketOk only means it was accepted.
// The buffer must stay valid until then.
int CompletionPort::startReceive(SocketHandle s, void* buffer, size_t size, void* context) {
    std::shared_ptr<PortSocket> entry = state_->find(s);
    if (!entry) return kSocketNotSocket;
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->gone) return kSocketNotSocket;
    if (entry->receivePending) return kSocketAlready;
    entry->receivePending = true;
    entry->receiveBuffer = buffer;
    entry->receiveSize = size;
    entry->receiveContext = context;
    state_->tryReceive(*entry);
    state_->rearm(*entry);
    return kSocketOk;
}

int CompletionPort::startSend(SocketHandle s, const ConstBuffer* pieces, size_t count, void* context) {
    if (count > kMaxSendPieces) return kSocketInvalidArgument;
    std::shared_ptr<PortSocket> entry = state_->find(s);
    if (!entry) return kSocketNotSocket;
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->gone) return kSocketNotSocket;
    SendOp op;
    for (size_t i = 0; i < count; ++i) op.pieces[i] = pieces[i];
    op.count = count;
    op.context = context;
    // Only a send that finds the queue empty is tried here. Otherwise an earlier one is waiting
    // for room, and this one follows it, which keeps the bytes in order.
    const bool idle = entry->sends.empty();
    entry->sends.push_back(op);
    if (idle) state_->trySends(*entry);
    state_->rearm(*entry);
    return kSocketOk;
}

// Queues a completion of the caller's own, with no socket behind it; false once the port is
// closed.
bool CompletionPort::post(uint64_t key, void* context, uint32_t bytes) {
    {
        std::lock_guard<std::mutex> lock(state_->queueMutex);
        if (state_->closed) return false;
        state_->done.push_back(PortCompletion{key, context, bytes, kSocketOk});
    }
    state_->queueReady.notify_one();
    return true;
}

// Returns 1 with a completion, 0 when the time runs out and -1 once the port is closed. A negative
// timeout waits without limit, and 0 only looks. The predicate is checked again after each wakeup,
// so a completion taken by another thread does not end the wait.
int CompletionPort::get(PortCompletion* out, int64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(state_->queueMutex);
    auto ready = [this] { return state_->closed || !state_->done.empty(); };
    if (timeoutMs < 0) {
        state_->queueReady.wait(lock, ready);
    } else if (!state_->queueReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return 0;
    }
    if (state_->closed) return -1;
    *out = state_->done.front();
    state_->done.pop_front();
    return 1;
}

// Discards the completions not yet taken and wakes every thread waiting in get(). Only the first
// call does the work; later ones return at once.
void CompletionPort::close() {
    {
        std::lock_guard<std::mutex> lock(state_->queueMutex);
        if (state_->closed) return;
        state_->closed = true;
        state_->done.clear();
    }
    state_->queueReady.notify_all();
    if (state_->wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(state_->wake, &one, sizeof one);
    }
    // Joined without queueMutex held, because the I/O thread needs that lock to push completions
    // and to see closed.
    if (state_->io.joinable()) state_->io.join();
}

}  // namespace platform
