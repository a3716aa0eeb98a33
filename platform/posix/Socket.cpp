/*
 * Wraps IPv4 stream sockets, readiness polling, wake-up descriptors and name lookup behind plain
 * functions that take and give addresses and ports in host byte order. A failing system call has
 * its errno translated by mapErrno, and the code is kept per thread for socketLastError to read.
 * System calls that a signal interrupts are mostly repeated here, so callers seldom see an
 * interruption. A non-blocking connect takes three steps: socketConnect reports "would block", the
 * caller polls for writing, then socketConnectResult tells the outcome. socketSendAll builds on
 * socketSend and socketPoll to push out a whole list of pieces against one deadline.
 */
#include "platform/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace {

// Success does not reset this, so it means something only right after a call reported failure. A
// socketSendAll that had to wait, for example, can succeed and leave kSocketWouldBlock here.
thread_local int t_lastError = 0;

// Several errno values share one code, so the exact errno cannot be recovered from the result.
int mapErrno(int e) {
    switch (e) {
        case 0: return kSocketOk;
        case EINTR: return kSocketInterrupted;
        case EACCES: case EPERM: return kSocketAccessDenied;
        case EINVAL: case EFAULT: return kSocketInvalidArgument;
        case EMFILE: case ENFILE: return kSocketTooManyOpen;
#if EAGAIN != EWOULDBLOCK
        // Compiled only where the two values differ; where they are equal, a second label with the
        // same value would be rejected.
        case EAGAIN:
#endif
        // EINPROGRESS belongs here because a non-blocking connect that has just started is
        // reported the same way as a read or write that must wait.
        case EWOULDBLOCK: case EINPROGRESS: return kSocketWouldBlock;
        case EALREADY: return kSocketAlready;
        case EBADF: case ENOTSOCK: return kSocketNotSocket;
        case EMSGSIZE: return kSocketMessageSize;
        case EADDRINUSE: return kSocketAddressInUse;
        case EADDRNOTAVAIL: return kSocketAddressNotAvailable;
        case ENETDOWN: return kSocketNetworkDown;
        case ENETUNREACH: return kSocketNetworkUnreachable;
        case ECONNABORTED: return kSocketConnectionAborted;
        // Sending on a connection that is already closed gives EPIPE rather than a signal, thanks
        // to MSG_NOSIGNAL in socketSend, and counts as a reset.
        case ECONNRESET: case EPIPE: return kSocketConnectionReset;
        case ENOBUFS: case ENOMEM: return kSocketNoBuffers;
        case EISCONN: return kSocketIsConnected;
        case ENOTCONN: return kSocketNotConnected;
        case ESHUTDOWN: return kSocketShutDown;
        case ETIMEDOUT: return kSocketTimedOut;
        case ECONNREFUSED: return kSocketConnectionRefused;
        case EHOSTUNREACH: case EHOSTDOWN: return kSocketHostUnreachable;
        default: return kSocketUnknownError;
    }
}

// Records errno as the thread's socket error and returns the mapped code.
int fail(int e) {
    t_lastError = mapErrno(e);
    return t_lastError;
}

// For conditions that have no errno, such as a passed deadline. It takes a code that is already
// mapped; an errno value must go through fail instead.
int failWith(int code) {
    t_lastError = code;
    return code;
}

sockaddr_in makeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// The steady clock keeps deadlines right when the wall clock is set. Its values are only good for
// differences.
int64_t nowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Errors and hang-ups need no request: poll reports them whatever was asked for.
short toPollEvents(uint32_t events) {
    short e = 0;
    if (events & kPollRead) e |= POLLIN;
    if (events & kPollWrite) e |= POLLOUT;
    return e;
}

// An invalid descriptor becomes kPollError here. This matters for socketPollMany, since socketPoll
// turns that case into a failure before it gets this far.
uint32_t fromPollEvents(short revents) {
    uint32_t r = 0;
    if (revents & (POLLIN | POLLPRI)) r |= kPollRead;
    if (revents & POLLOUT) r |= kPollWrite;
    if (revents & (POLLERR | POLLNVAL)) r |= kPollError;
    if (revents & POLLHUP) r |= kPollHangup;
    return r;
}

bool setIntOption(SocketHandle s, int level, int name, int value) {
    if (::setsockopt(s, level, name, &value, sizeof value) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. Zero switches
// the time-out off, so the calls wait without limit.
bool setTimeoutOption(SocketHandle s, int name, uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(s, SOL_SOCKET, name, &tv, sizeof tv) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

// At most this many pieces go into one sendmsg; more are sent in turns.
constexpr size_t kMaxPieces = 64;

}  // namespace

int socketLastError() { return t_lastError; }

SocketHandle socketTcp() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        fail(errno);
        return kInvalidSocket;
    }
    return s;
}

bool socketClose(SocketHandle s) {
    if (s < 0) {
        failWith(kSocketNotSocket);
        return false;
    }
    // A linger switched on elsewhere would make close() wait; turn it off so
    // unsent data leaves in the background instead.
    linger off{};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could
    // hit the same number newly given to another thread.
    if (::close(s) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool socketShutdown(SocketHandle s, ShutdownHow how) {
    // Every value other than Receive and Send shuts down both directions.
    const int h = how == ShutdownHow::Receive ? SHUT_RD : how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(s, h) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool socketSetNonBlocking(SocketHandle s, bool nonBlocking) {
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) {
        fail(errno);
        return false;
    }
    // The other status flags are carried over, and the second fcntl is skipped when the mode is
    // already the wanted one.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

// A failed query also reads as "blocking" and leaves the thread's socket error alone.
bool socketIsNonBlocking(SocketHandle s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

bool socketSetReuseAddress(SocketHandle s, bool on) { return setIntOption(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

// A time of 0 keeps the system's own value, and both times are ignored when switching off.
bool socketSetKeepAlive(SocketHandle s, bool on, uint32_t idleMs, uint32_t intervalMs) {
    if (!setIntOption(s, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) return false;
    if (!on) return true;
    // The option counts whole seconds and refuses 0, so the time is rounded up: 1 ms becomes 1 s,
    // 1500 ms becomes 2 s.
    if (idleMs != 0 && !setIntOption(s, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>((idleMs + 999) / 1000))) {
        return false;
    }
    if (intervalMs != 0 &&
        !setIntOption(s, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>((intervalMs + 999) / 1000))) {
        return false;
    }
    return true;
}

bool socketSetReceiveTimeout(SocketHandle s, uint32_t ms) { return setTimeoutOption(s, SO_RCVTIMEO, ms); }
bool socketSetSendTimeout(SocketHandle s, uint32_t ms) { return setTimeoutOption(s, SO_SNDTIMEO, ms); }
bool socketSetNoDelay(SocketHandle s, bool on) { return setIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool socketSetBufferSizes(SocketHandle s, int sendBytes, int receiveBytes) {
    // If the send size is refused, the receive size is not tried.
    return setIntOption(s, SOL_SOCKET, SO_SNDBUF, sendBytes) && setIntOption(s, SOL_SOCKET, SO_RCVBUF, receiveBytes);
}

// Port 0 lets the system choose one; socketLocalAddress then tells which.
bool socketBind(SocketHandle s, uint32_t address, uint16_t port) {
    const sockaddr_in sa = makeAddress(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool socketListen(SocketHandle s, int backlog) {
    if (::listen(s, backlog) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

// The new socket starts out blocking, whatever the mode of the listening one, because accept4 is
// asked for close-on-exec only. Either output may be null.
SocketHandle socketAccept(SocketHandle s, uint32_t* peerAddress, uint16_t* peerPort) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    int c;
    do {
        c = ::accept4(s, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c < 0) {
        fail(errno);
        return kInvalidSocket;
    }
    if (peerAddress) *peerAddress = ntohl(sa.sin_addr.s_addr);
    if (peerPort) *peerPort = ntohs(sa.sin_port);
    return c;
}

int socketConnect(SocketHandle s, uint32_t address, uint16_t port) {
    const sockaddr_in sa = makeAddress(address, port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return kSocketOk;
    // Calling connect again after an interruption would report EALREADY instead of finishing, so a
    // blocking socket waits until it is writable.
    if (errno == EINTR && !socketIsNonBlocking(s)) {
        // The connect goes on in the background; wait for its outcome.
        pollfd p{s, POLLOUT, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        const int r = socketConnectResult(s);
        // Recorded again because socketConnectResult can return kSocketWouldBlock without storing
        // it.
        return r == kSocketOk ? r : failWith(r);
    }
    return fail(errno);
}

// Does not wait: while the connect is still running it returns kSocketWouldBlock and leaves the
// thread's error unchanged.
int socketConnectResult(SocketHandle s) {
    pollfd p{s, POLLOUT, 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0) return fail(errno);
    if (n == 0) return kSocketWouldBlock;
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a failure is delivered here once and a second call will
    // not find the same error.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(errno);
    if (error != 0) return fail(error);
    // Writable without an error can still mean "not connected" after a reset.
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &saLength) != 0) return fail(errno);
    return kSocketOk;
}

// Returns the ready kPoll bits, 0 when the time is up, or -1 on failure. A negative time-out waits
// without limit.
int socketPoll(SocketHandle s, uint32_t events, int64_t timeoutMicroseconds) {
    pollfd p{s, toPollEvents(events), 0};
    // Fixed once before the loop, so that signals cannot stretch the total wait.
    const int64_t deadline = timeoutMicroseconds < 0 ? -1 : nowMicroseconds() + timeoutMicroseconds;
    for (;;) {
        timespec ts{};
        timespec* tsp = nullptr;
        if (deadline >= 0) {
            // Clamped because ppoll rejects a negative time; a deadline already passed still gets
            // one check without waiting. 1500000 us left becomes 1 s and 500000000 ns.
            const int64_t left = std::max<int64_t>(0, deadline - nowMicroseconds());
            ts.tv_sec = static_cast<time_t>(left / 1000000);
            ts.tv_nsec = static_cast<long>((left % 1000000) * 1000);
            tsp = &ts;
        }
        const int n = ::ppoll(&p, 1, tsp, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(errno);
            return -1;
        }
        if (p.revents & POLLNVAL) {
            failWith(kSocketNotSocket);
            return -1;
        }
        return n == 0 ? 0 : static_cast<int>(fromPollEvents(p.revents));
    }
}

// Returns how many entries have something to report. On success each entry's ready is rewritten,
// to 0 where nothing happened; on failure none is touched. A closed descriptor does not fail the
// call but shows as kPollError in its own entry.
int socketPollMany(SocketPollEntry* entries, size_t count, int timeoutMs) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) fds[i] = pollfd{entries[i].socket, toPollEvents(entries[i].events), 0};
    int n;
    do {
        n = ::poll(fds.data(), static_cast<nfds_t>(count), timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail(errno);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) entries[i].ready = fromPollEvents(fds[i].revents);
    return n;
}

// An event counter that can be polled for kPollRead beside real sockets. It stays readable until
// its counter is read, so several wake-ups before that merge into one. Being non-blocking, it
// cannot hold up the thread that wakes.
SocketHandle socketWakerCreate() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        fail(errno);
        return kInvalidSocket;
    }
    return fd;
}

bool socketWake(SocketHandle waker) {
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(waker, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    // A counter at its limit is still readable: already awake.
    if (n < 0 && errno != EAGAIN) {
        fail(errno);
        return false;
    }
    return true;
}

bool socketWakerClose(SocketHandle waker) {
    if (waker < 0 || ::close(waker) != 0) {
        // With a negative handle close() is not called and errno would be stale, so EBADF is
        // supplied.
        fail(waker < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

// May send less than asked, either because the socket took only part or because count exceeds
// kMaxPieces. The caller must go by the returned byte count, as socketSendAll does.
int64_t socketSend(SocketHandle s, const ConstBuffer* pieces, size_t count) {
    iovec iov[kMaxPieces];
    const size_t used = std::min(count, kMaxPieces);
    // iovec has no const form; sendmsg only reads through these pointers.
    for (size_t i = 0; i < used; ++i) iov[i] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = used;
    ssize_t n;
    do {
        n = ::sendmsg(s, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail(errno);
        return -1;
    }
    return n;
}

// The deadline is looked at only when the socket says it would block. On failure, sent still holds
// the bytes that went out before it.
int socketSendAll(SocketHandle s, const ConstBuffer* pieces, size_t count, int64_t timeoutMs, size_t* sent) {
    size_t total = 0;
    if (sent) *sent = 0;
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMicroseconds() + timeoutMs * 1000;
    // A copy, because partly sent pieces are trimmed in place and the caller's array must stay as
    // it was.
    std::vector<ConstBuffer> rest(pieces, pieces + count);
    size_t first = 0;
    while (first < rest.size()) {
        // Without this skip, a remainder of empty pieces would send 0 bytes and the loop would
        // never advance.
        if (rest[first].size == 0) {
            ++first;
            continue;
        }
        const int64_t n = socketSend(s, rest.data() + first, rest.size() - first);
        if (n < 0) {
            const int error = socketLastError();
            // Other errors are already recorded by socketSend.
            if (error != kSocketWouldBlock) return error;
            const int64_t left = deadline < 0 ? -1 : deadline - nowMicroseconds();
            if (deadline >= 0 && left <= 0) return failWith(kSocketTimedOut);
            const int ready = socketPoll(s, kPollWrite, left);
            if (ready < 0) return socketLastError();
            if (ready == 0) return failWith(kSocketTimedOut);
            continue;
        }
        total += static_cast<size_t>(n);
        if (sent) *sent = total;
        // Drop what went out: whole pieces, then the front of a partial one.
        size_t taken = static_cast<size_t>(n);
        while (taken > 0 && first < rest.size()) {
            // With pieces of 10 and 20 bytes and 15 sent, the first is dropped and the second
            // moves on by 5, leaving 15 for the next turn.
            if (taken >= rest[first].size) {
                taken -= rest[first].size;
                ++first;
            } else {
                rest[first].data = static_cast<const char*>(rest[first].data) + taken;
                rest[first].size -= taken;
                taken = 0;
            }
        }
    }
    return kSocketOk;
}

// Returns 0 when the peer has closed its sending side, and -1 on failure. dontWait makes this one
// call non-blocking without changing the socket's mode.
int64_t socketReceive(SocketHandle s, void* buffer, size_t size, bool dontWait) {
    ssize_t n;
    do {
        n = ::recv(s, buffer, size, dontWait ? MSG_DONTWAIT : 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Saved first, since the fcntl inside socketIsNonBlocking may overwrite errno.
        const int e = errno;
        // A blocking socket only says "would block" when its receive time-out passed.
        if ((e == EAGAIN || e == EWOULDBLOCK) && !dontWait && !socketIsNonBlocking(s)) {
            failWith(kSocketTimedOut);
        } else {
            fail(e);
        }
        return -1;
    }
    return n;
}

bool socketPeerAddress(SocketHandle s, uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        fail(errno);
        return false;
    }
    if (address) *address = ntohl(sa.sin_addr.s_addr);
    if (port) *port = ntohs(sa.sin_port);
    return true;
}

bool socketLocalAddress(SocketHandle s, uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        fail(errno);
        return false;
    }
    if (address) *address = ntohl(sa.sin_addr.s_addr);
    if (port) *port = ntohs(sa.sin_port);
    return true;
}

// inet_aton also takes short and hexadecimal forms: "127.1" gives 0x7F000001. A failure is not
// recorded as a socket error.
bool parseIPv4(const char* text, uint32_t* address) {
    in_addr a{};
    if (text == nullptr || ::inet_aton(text, &a) == 0) return false;
    if (address) *address = ntohl(a.s_addr);
    return true;
}

bool resolveIPv4(const char* hostName, uint32_t* address) {
    if (hostName == nullptr) {
        failWith(kSocketInvalidArgument);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps an address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // getaddrinfo reports through its own codes, not reliably through errno, so every failure
    // becomes kSocketHostNotFound, even a temporary one.
    if (::getaddrinfo(hostName, nullptr, &hints, &list) != 0 || list == nullptr) {
        failWith(kSocketHostNotFound);
        return false;
    }
    bool found = false;
    for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr != nullptr) {
            // The first IPv4 entry wins; the resolver's order decides which one that is.
            if (address) *address = ntohl(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    if (!found) failWith(kSocketHostNotFound);
    return found;
}

// An empty list means either that no interface qualified or that the query failed; only the latter
// records an error.
std::vector<uint32_t> localIPv4Addresses() {
    std::vector<uint32_t> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        fail(errno);
        return result;
    }
    for (ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
        if ((p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) continue;
        result.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return result;
}

}  // namespace platform
