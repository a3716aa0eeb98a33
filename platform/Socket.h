#pragma once
// IPv4 TCP sockets and a completion port. Addresses are 32-bit IPv4 values in
// host order (127.0.0.1 is 0x7F000001), ports are host order too. Calls that
// fail return false / -1 / kInvalidSocket and leave the reason in
// socketLastError(), numbered as the Winsock error codes callers compare.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Error codes (Winsock numbers).
constexpr int kSocketOk = 0;
constexpr int kSocketInterrupted = 10004;
constexpr int kSocketAccessDenied = 10013;
constexpr int kSocketInvalidArgument = 10022;
constexpr int kSocketTooManyOpen = 10024;
constexpr int kSocketWouldBlock = 10035;  // also a non-blocking connect under way
constexpr int kSocketAlready = 10037;
constexpr int kSocketNotSocket = 10038;
constexpr int kSocketMessageSize = 10040;
constexpr int kSocketAddressInUse = 10048;
constexpr int kSocketAddressNotAvailable = 10049;
constexpr int kSocketNetworkDown = 10050;
constexpr int kSocketNetworkUnreachable = 10051;
constexpr int kSocketConnectionAborted = 10053;
constexpr int kSocketConnectionReset = 10054;
constexpr int kSocketNoBuffers = 10055;
constexpr int kSocketIsConnected = 10056;
constexpr int kSocketNotConnected = 10057;
constexpr int kSocketShutDown = 10058;
constexpr int kSocketTimedOut = 10060;
constexpr int kSocketConnectionRefused = 10061;
constexpr int kSocketHostUnreachable = 10065;
constexpr int kSocketHostNotFound = 11001;
constexpr int kSocketOperationAborted = 995;  // a pending port operation cancelled
constexpr int kSocketUnknownError = 10000;

// The error of the calling thread's last failed socket call (0 after none).
int socketLastError();

// One contiguous piece of a gathered send.
struct ConstBuffer {
    const void* data;
    size_t size;
};

// A new blocking TCP socket, kInvalidSocket on failure. Never inherited by
// child processes.
SocketHandle socketTcp();
// Closes at once without waiting for unsent data (never a blocking linger).
bool socketClose(SocketHandle s);
enum class ShutdownHow { Receive, Send, Both };
bool socketShutdown(SocketHandle s, ShutdownHow how);

bool socketSetNonBlocking(SocketHandle s, bool nonBlocking);
bool socketIsNonBlocking(SocketHandle s);
// Must come before bind to have an effect.
bool socketSetReuseAddress(SocketHandle s, bool on);
// idle and interval in ms (0 keeps the system's value).
bool socketSetKeepAlive(SocketHandle s, bool on, uint32_t idleMs = 0, uint32_t intervalMs = 0);
// Blocking receives/sends give up after ms (0 = never) with kSocketTimedOut.
bool socketSetReceiveTimeout(SocketHandle s, uint32_t ms);
bool socketSetSendTimeout(SocketHandle s, uint32_t ms);
bool socketSetNoDelay(SocketHandle s, bool on);
// Kernel buffer sizes in bytes; the system may round them.
bool socketSetBufferSizes(SocketHandle s, int sendBytes, int receiveBytes);

bool socketBind(SocketHandle s, uint32_t address, uint16_t port);
bool socketListen(SocketHandle s, int backlog);
// The accepted socket (blocking) and the peer's address; kInvalidSocket on
// failure (kSocketWouldBlock on a non-blocking socket with nothing pending).
SocketHandle socketAccept(SocketHandle s, uint32_t* peerAddress = nullptr, uint16_t* peerPort = nullptr);

// Connects. Returns kSocketOk when connected, kSocketWouldBlock when a
// non-blocking connect is under way (finish it with socketConnectResult),
// or the error.
int socketConnect(SocketHandle s, uint32_t address, uint16_t port);
// After a non-blocking connect: kSocketOk once connected, kSocketWouldBlock
// while still under way, else the reason it failed (from SO_ERROR: a failed
// connect also shows as writable, so writability alone proves nothing).
int socketConnectResult(SocketHandle s);

// Readiness bits for socketPoll.
constexpr uint32_t kPollRead = 1;    // data, a connection to accept, or the peer's close
constexpr uint32_t kPollWrite = 2;   // room in the send buffer
constexpr uint32_t kPollError = 4;   // an error is pending (always reported)
constexpr uint32_t kPollHangup = 8;  // both directions closed (always reported)

// Waits until one of the events holds or the time-out (microseconds; < 0 =
// forever) passes; returns the bits that hold (0 on time-out), -1 on failure.
int socketPoll(SocketHandle s, uint32_t events, int64_t timeoutMicroseconds);

struct SocketPollEntry {
    SocketHandle socket;
    uint32_t events;   // asked
    uint32_t ready;    // set by socketPollMany
};
// Polls many sockets at once; returns how many have ready bits, 0 on time-out,
// -1 on failure. timeoutMs < 0 waits forever.
int socketPollMany(SocketPollEntry* entries, size_t count, int timeoutMs);

// A waker: a handle that polls as readable (kPollRead) once socketWake was
// called on it, so a thread asked to stop leaves a long socketPollMany at
// once instead of at its time-out. It stays readable; close it with
// socketWakerClose. kInvalidSocket on failure.
SocketHandle socketWakerCreate();
bool socketWake(SocketHandle waker);
bool socketWakerClose(SocketHandle waker);

// One send of the gathered pieces (no SIGPIPE). Returns the bytes taken,
// which may be fewer than asked; -1 on failure.
int64_t socketSend(SocketHandle s, const ConstBuffer* pieces, size_t count);
// Sends every byte of the pieces in order, waiting for room up to timeoutMs
// in all (< 0 = forever). Returns kSocketOk or the error (kSocketTimedOut);
// *sent (may be null) gets the bytes taken, which the peer will receive.
int socketSendAll(SocketHandle s, const ConstBuffer* pieces, size_t count, int64_t timeoutMs,
                  size_t* sent = nullptr);
// Returns the bytes read (> 0), 0 when the peer closed, -1 on failure
// (kSocketWouldBlock: nothing there yet; kSocketTimedOut: the receive
// time-out of a blocking socket passed). dontWait makes this one call
// non-blocking on a blocking socket.
int64_t socketReceive(SocketHandle s, void* buffer, size_t size, bool dontWait = false);

bool socketPeerAddress(SocketHandle s, uint32_t* address, uint16_t* port);
bool socketLocalAddress(SocketHandle s, uint32_t* address, uint16_t* port);

// Dotted IPv4 text (with the short forms "127.1" of the classic parser) to
// an address. False for anything else.
bool parseIPv4(const char* text, uint32_t* address);
// The first IPv4 address of a host name (getaddrinfo); false with
// kSocketHostNotFound when there is none.
bool resolveIPv4(const char* hostName, uint32_t* address);
// The IPv4 addresses of the machine's interfaces that are up, loopback
// excluded, in interface order.
std::vector<uint32_t> localIPv4Addresses();

// Completion port: sockets are associated with a key; receives and sends
// started on them finish in the background and their completions are taken
// by any number of threads with get. Posted packets (stop requests) come out
// of get like completions.
struct PortCompletion {
    uint64_t key = 0;         // the socket's key, or the posted key
    void* context = nullptr;  // as given to start / post
    uint32_t bytes = 0;       // bytes moved; 0 for a receive means the peer closed
    int error = kSocketOk;    // the reason an operation failed
};

class CompletionPort {
public:
    CompletionPort();
    ~CompletionPort();  // closes the port: pending operations are dropped
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    bool valid() const;
    // The socket becomes non-blocking and is served by the port.
    bool associate(SocketHandle s, uint64_t key);
    // Stops serving the socket before it is closed: its pending operations
    // complete with kSocketOperationAborted.
    void dissociate(SocketHandle s);

    // Starts a receive into buffer (kept alive by the caller until it
    // completes). Returns kSocketOk when started (one completion follows),
    // or the error (no completion follows). One receive per socket at a time.
    int startReceive(SocketHandle s, void* buffer, size_t size, void* context);
    // Starts sending every byte of the pieces (at most 16, memory kept alive
    // until completion); sends on one socket complete in the order started.
    int startSend(SocketHandle s, const ConstBuffer* pieces, size_t count, void* context);
    // Queues a packet that get hands out as it is.
    bool post(uint64_t key, void* context, uint32_t bytes);

    // Waits up to timeoutMs (< 0 = forever) for a completion: 1 with *out
    // filled, 0 on time-out, -1 once the port is closed.
    int get(PortCompletion* out, int64_t timeoutMs);
    // Wakes every waiter with -1 and refuses further work.
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
