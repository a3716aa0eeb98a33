/*
 * Runs the socket layer against itself over loopback, so each test holds both ends of its
 * connections. A test usually starts a Server, which listens on a port the system picks, and
 * passes it to connectedPair for a client and its accepted peer. The later tests go on to wakers,
 * address parsing and a completion port, where operations are started first and their results
 * collected with get. Only the Server closes itself; the other sockets are closed by the test that
 * made them.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// The listener is open before the constructor body runs. Binding to port 0 lets the system choose
// a free port, so the real number can be read back only after the bind.
struct Server {
    SocketHandle listener = socketTcp();
    uint16_t port = 0;
    Server() {
        socketSetReuseAddress(listener, true);
        EXPECT_TRUE(socketBind(listener, kLoopback, 0));
        EXPECT_TRUE(socketListen(listener, 8));
        EXPECT_TRUE(socketLocalAddress(listener, nullptr, &port));
    }
    ~Server() { socketClose(listener); }
};

// A connected pair over loopback: {client, accepted}.
std::pair<SocketHandle, SocketHandle> connectedPair(Server& server) {
    SocketHandle c = socketTcp();
    // One thread can connect and then accept, because the system completes the connection into the
    // listen queue without waiting for the accept. The caller owns both returned sockets.
    EXPECT_EQ(socketConnect(c, kLoopback, server.port), kSocketOk);
    SocketHandle a = socketAccept(server.listener);
    EXPECT_NE(a, kInvalidSocket);
    return {c, a};
}

TEST(SocketTest, FailedNonBlockingConnectIsReadFromTheSocketError) {
    uint16_t port;
    {
        // The inner scope closes the listener at its end, which leaves a port number that was just
        // valid and now has nobody listening on it.
        Server closed;
        port = closed.port;
    }
    SocketHandle s = socketTcp();
    ASSERT_TRUE(socketSetNonBlocking(s, true));
    const int started = socketConnect(s, kLoopback, port);
    // Loopback may refuse at once or only after the call has returned, so both outcomes are
    // accepted; just the second needs the poll.
    ASSERT_TRUE(started == kSocketWouldBlock || started == kSocketConnectionRefused) << started;
    if (started == kSocketWouldBlock) {
        const int ready = socketPoll(s, kPollWrite, 2000000);
        ASSERT_GT(ready, 0);
        EXPECT_EQ(socketConnectResult(s), kSocketConnectionRefused);  // writable, yet not connected
    }
    socketClose(s);
}

TEST(SocketTest, ReceiveTimeOutAndWouldBlockKeepTheirCodes) {
    Server server;
    auto [c, a] = connectedPair(server);
    char byte;
    ASSERT_TRUE(socketSetReceiveTimeout(c, 30));
    // The socket still blocks here, so the receive waits out its time limit and reports a
    // time-out. The call with the extra true argument does not wait and reports would-block on the
    // same socket.
    EXPECT_EQ(socketReceive(c, &byte, 1), -1);
    EXPECT_EQ(socketLastError(), kSocketTimedOut);
    // The literal pins the number behind the name, which is the Winsock code, as 10035 is for
    // would-block.
    EXPECT_EQ(socketLastError(), 10060);
    EXPECT_EQ(socketReceive(c, &byte, 1, true), -1);
    EXPECT_EQ(socketLastError(), kSocketWouldBlock);
    ASSERT_TRUE(socketSetNonBlocking(a, true));
    EXPECT_EQ(socketReceive(a, &byte, 1), -1);
    EXPECT_EQ(socketLastError(), 10035);
    EXPECT_TRUE(socketSetKeepAlive(c, true, 10000, 2000));
    EXPECT_TRUE(socketSetNoDelay(c, true));
    socketClose(c);
    socketClose(a);
}

TEST(SocketTest, SendingToAClosedPeerFailsWithoutASignal) {
    Server server;
    auto [c, a] = connectedPair(server);
    socketClose(a);
    std::string data(65536, 'x');
    ConstBuffer piece{data.data(), data.size()};
    int result = kSocketOk;
    // The first sends can succeed, since the system takes the data before the peer's reset
    // arrives. The loop repeats until one fails, with a short pause for the reset to come in.
    for (int i = 0; i < 50 && result == kSocketOk; ++i) {
        result = socketSendAll(c, &piece, 1, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, kSocketConnectionReset);  // and the process is still here
    socketClose(c);
}

TEST(SocketTest, SendAllFinishesPartialSendsInOrder) {
    Server server;
    auto [c, a] = connectedPair(server);
    socketSetBufferSizes(c, 16384, 16384);
    socketSetBufferSizes(a, 16384, 16384);
    ASSERT_TRUE(socketSetNonBlocking(c, true));
    std::string data(300000, '\0');
    // The bytes follow a pattern that repeats every 256, so most lost or misplaced stretches would
    // show in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    std::string got;
    // The reader has to run alongside the send: 300000 bytes are far more than the small buffers
    // are asked to hold, so sending would stall without it. Its receive time-out lets the join
    // return even if the data stops early.
    std::thread reader([&, a = a] {
        char buffer[8192];
        socketSetReceiveTimeout(a, 5000);
        while (got.size() < data.size()) {
            const int64_t n = socketReceive(a, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    // 1 + 100000 + 199999 = 300000 bytes in uneven pieces, so a partial send can end inside a
    // piece and has to resume from there.
    const ConstBuffer pieces[3] = {{data.data(), 1}, {data.data() + 1, 100000}, {data.data() + 100001, 199999}};
    size_t sent = 0;
    EXPECT_EQ(socketSendAll(c, pieces, 3, 10000, &sent), kSocketOk);
    EXPECT_EQ(sent, data.size());
    // The join must come before got is read, as the reader appends to it without a lock.
    reader.join();
    EXPECT_TRUE(got == data);
    socketClose(c);
    socketClose(a);
}

// A thread waiting on its sockets without a time-out leaves the wait when
// another thread wakes it, and the waker stays readable after that; a
// socket that became readable at the same time is still reported.
TEST(SocketTest, AWakerEndsAWaitThatHasNoTimeOut) {
    Server server;
    auto [client, accepted] = connectedPair(server);
    const SocketHandle waker = socketWakerCreate();
    ASSERT_NE(waker, kInvalidSocket);

    SocketPollEntry idle[] = {{accepted, kPollRead, 0}, {waker, kPollRead, 0}};
    ASSERT_EQ(socketPollMany(idle, 2, 0), 0) << "nothing is ready before the wake";

    // The wake may land before or during the wait below; either way that wait must end with one
    // ready entry.
    std::thread wake([waker = waker] { EXPECT_TRUE(socketWake(waker)); });
    SocketPollEntry entries[] = {{accepted, kPollRead, 0}, {waker, kPollRead, 0}};
    EXPECT_EQ(socketPollMany(entries, 2, -1), 1);
    wake.join();
    EXPECT_EQ(entries[0].ready, 0u);
    EXPECT_EQ(entries[1].ready & kPollRead, kPollRead);

    const char byte = 'x';
    const ConstBuffer piece{&byte, 1};
    ASSERT_EQ(socketSend(client, &piece, 1), 1);
    EXPECT_TRUE(socketWake(waker)) << "waking twice is no error";
    SocketPollEntry both[] = {{accepted, kPollRead, 0}, {waker, kPollRead, 0}};
    EXPECT_EQ(socketPollMany(both, 2, -1), 2);
    EXPECT_EQ(both[0].ready & kPollRead, kPollRead);

    EXPECT_TRUE(socketWakerClose(waker));
    EXPECT_FALSE(socketWakerClose(kInvalidSocket));
    socketClose(client);
    socketClose(accepted);
}

TEST(SocketTest, NamesAndAddresses) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
    };
    const Case cases[] = {{"127.0.0.1", true, 0x7F000001u}, {"10.1.2.3", true, 0x0A010203u},
                          {"127.1", true, 0x7F000001u},     {"256.0.0.1", false, 0},
                          {"abc", false, 0},                {"", false, 0}};
    for (const Case& k : cases) {
        uint32_t a = 0;
        EXPECT_EQ(parseIPv4(k.text, &a), k.ok) << k.text;
        if (k.ok) {
            EXPECT_EQ(a, k.address) << k.text;
        }
    }
    uint32_t a = 0;
    EXPECT_TRUE(resolveIPv4("localhost", &a));
    EXPECT_EQ(a, 0x7F000001u);
    EXPECT_FALSE(resolveIPv4("no-such-host.invalid", &a));
    EXPECT_EQ(socketLastError(), kSocketHostNotFound);
    // The top byte of an address is its first octet, so this rejects all of 127.x.x.x from the
    // local list.
    for (uint32_t local : localIPv4Addresses()) EXPECT_NE(local >> 24, 127u);
}

TEST(SocketTest, CompletionPortReceivesSendsPostsAndAborts) {
    Server server;
    auto [c, a] = connectedPair(server);
    CompletionPort port;
    ASSERT_TRUE(port.valid());
    ASSERT_TRUE(port.associate(a, 42));
    PortCompletion done;
    // get gives 1 for a completion, 0 when none came in time and -1 once the port is closed.
    EXPECT_EQ(port.get(&done, 0), 0);

    char buffer[64];
    int tag = 0;
    ASSERT_EQ(port.startReceive(a, buffer, sizeof buffer, &tag), kSocketOk);
    // A socket takes one pending receive at a time; the second start is refused and the first
    // stays in force.
    EXPECT_EQ(port.startReceive(a, buffer, sizeof buffer, &tag), kSocketAlready);
    ConstBuffer hello{"hello", 5};
    ASSERT_EQ(socketSendAll(c, &hello, 1, 1000), kSocketOk);
    ASSERT_EQ(port.get(&done, 5000), 1);
    EXPECT_EQ(done.key, 42u);
    // The context comes back as the same pointer, so the address of tag identifies the operation
    // and its value is never used.
    EXPECT_EQ(done.context, &tag);
    EXPECT_EQ(done.bytes, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    const ConstBuffer pieces[2] = {{"ab", 2}, {"cde", 3}};
    int sendTag = 0;
    ASSERT_EQ(port.startSend(a, pieces, 2, &sendTag), kSocketOk);
    // Both pieces finish as one completion that carries their total, 2 + 3 = 5 bytes.
    ASSERT_EQ(port.get(&done, 5000), 1);
    EXPECT_EQ(done.context, &sendTag);
    EXPECT_EQ(done.bytes, 5u);
    char back[5];
    socketSetReceiveTimeout(c, 5000);
    EXPECT_EQ(socketReceive(c, back, 5), 5);
    EXPECT_EQ(std::string(back, 5), "abcde");

    // A posted entry needs no socket; its key and byte count come out of get as they were given.
    ASSERT_TRUE(port.post(7, nullptr, 99));
    ASSERT_EQ(port.get(&done, 5000), 1);
    EXPECT_EQ(done.key, 7u);
    EXPECT_EQ(done.bytes, 99u);

    // A pending receive is aborted when the socket leaves the port.
    ASSERT_EQ(port.startReceive(a, buffer, sizeof buffer, &tag), kSocketOk);
    port.dissociate(a);
    // The aborted receive still arrives through the port, so whoever owns the buffer learns that
    // the operation is over.
    ASSERT_EQ(port.get(&done, 5000), 1);
    EXPECT_EQ(done.error, kSocketOperationAborted);

    // The peer's close completes a receive with 0 bytes.
    ASSERT_TRUE(port.associate(a, 43));
    ASSERT_EQ(port.startReceive(a, buffer, sizeof buffer, &tag), kSocketOk);
    socketClose(c);
    ASSERT_EQ(port.get(&done, 5000), 1);
    // Key 43 rather than 42 shows that the new association is the one in use.
    EXPECT_EQ(done.key, 43u);
    EXPECT_EQ(done.bytes, 0u);
    EXPECT_EQ(done.error, kSocketOk);

    std::thread waiter([&] { EXPECT_EQ(port.get(&done, -1), -1); });
    // The pause gives the thread time to block in get, so that close has a sleeping waiter to
    // release.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.close();
    waiter.join();
    port.dissociate(a);
    socketClose(a);
}

}  // namespace
}  // namespace platform
