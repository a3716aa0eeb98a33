// The select-thread model as a server and as a client, on 127.0.0.1.
#include "netio/NetTCPSelect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "netio/NetTCPNBlock.h"
#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

using test::QueuedMessage;
using test::waitFor;

// A select server listening on an ephemeral port of 127.0.0.1.
struct SelectServer {
    SelectServer() {
        EXPECT_TRUE(server.createMsgQueue(1000, 1 << 20));
        port = test::closedPort();
        EXPECT_TRUE(server.listen("127.0.0.1", port, 128));
        EXPECT_TRUE(server.receive());
    }
    NetTCPSelect server;
    uint16_t port = 0;
};

// Covers a whole connection: connect, messages both ways with fragments, disconnect, and removal
// of the server's record.
TEST(SelectTest, ServesANonBlockingClient) {
    SelectServer s;
    NetTCPNBlock client;
    ASSERT_TRUE(client.createMsgQueue(1000, 1 << 16));
    rvMPID clientId;
    client.connect(clientId, "127.0.0.1", s.port);
    ASSERT_NE(clientId, rvMPID{});

    std::vector<QueuedMessage> events = waitFor(s.server, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventCode(), NEVENTTYPE_CONNECT);
    const rvMPID serverId = events[0].id;
    EXPECT_EQ(s.server.getNetInfo(serverId)->_nState, NETSTATE_IDLE);  // accepted connections stay idle

    // The client has no thread of its own in this case, so the test itself calls receive until the
    // state leaves NETSTATE_CONNECTING, and sends only then.
    test::pumpUntil([&] { client.receive(clientId); }, [&] { return client.getNetInfo(clientId)->_nState != NETSTATE_CONNECTING; });
    const std::string a = test::message(100, 30), b = test::message(101, 20000);
    ASSERT_TRUE(client.send(clientId, a.data(), static_cast<uint32_t>(a.size())));
    ASSERT_TRUE(client.send(clientId, b.data(), static_cast<uint32_t>(b.size())));  // two fragments
    std::vector<QueuedMessage> got = waitFor(s.server, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].payload, a);
    EXPECT_EQ(got[0].id, serverId);
    EXPECT_EQ(got[1].word, kMoreFragmentsBit | kMaxFramePayload);
    // Each fragment starts with the 2-byte id, so the second holds 20000 - 16382 = 3618 bytes: the
    // id again and the 3616 bytes left after the first 16384.
    EXPECT_EQ(got[2].payload.size(), b.size() - 16382);

    const std::string reply = test::message(200, 17000);  // fragmented by the server too
    ASSERT_TRUE(s.server.send(serverId, reply.data(), static_cast<uint32_t>(reply.size())));
    std::vector<QueuedMessage> back;
    test::pumpUntil(
        [&] {
            client.receive(clientId);
            // The client's queue was not drained before, so its own connect event is still there
            // and comes out first, ahead of the two fragments of the reply.
            for (QueuedMessage& m : test::drain(client)) back.push_back(std::move(m));
        },
        [&] { return back.size() >= 3; });
    ASSERT_EQ(back.size(), 3u);  // connect event + two fragments
    EXPECT_EQ(back[1].payload.substr(2) + back[2].payload.substr(2), reply.substr(2));

    // The client goes away: one disconnect, then the record can be destroyed.
    client.closeNetInfo(clientId);
    std::vector<QueuedMessage> closed = waitFor(s.server, 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].eventCode(), NEVENTTYPE_DISCONNECT);
    EXPECT_TRUE(s.server.postDestroyNetInfo(serverId));
    // The record may outlive the call that posts its destruction, so the lookup is polled until it
    // gives nullptr; the step is empty because the server's thread does the work.
    EXPECT_TRUE(test::pumpUntil([] {}, [&] { return s.server.getNetInfo(serverId) == nullptr; }));
}

TEST(SelectTest, OutgoingConnectionIsConnectedAtOnce) {
    test::Listener listener;
    NetTCPSelect client;
    ASSERT_TRUE(client.createMsgQueue(1000, 1 << 16));
    ASSERT_TRUE(client.receive());
    EXPECT_FALSE(client.receive());  // the thread runs once
    rvMPID id;
    client.connect(id, "127.0.0.1", listener.port());
    ASSERT_NE(id, rvMPID{});
    // No wait stands between connect and this check: the connection is already complete when
    // connect returns, unlike that of the non-blocking client.
    EXPECT_EQ(client.getNetInfo(id)->_nState, NETSTATE_CONNECTED);
    platform::SocketHandle peer = listener.accept();
    test::sendRaw(peer, test::frame(test::message(7, 9)));
    std::vector<QueuedMessage> got = waitFor(client, 1);
    ASSERT_EQ(got.size(), 1u);  // no connect event for outgoing connections
    EXPECT_EQ(got[0].payload, test::message(7, 9));
    platform::socketClose(peer);

    rvMPID failed;
    client.connect(failed, "127.0.0.1", test::closedPort());
    EXPECT_EQ(failed, rvMPID{});
}

// The set holds 64 sockets and the listening one takes a place, so 63 of the 64 clients fit. The
// last one is still accepted and gets its connect event, but what it sends is not read.
TEST(SelectTest, SocketsBeyondSixtyFourAreNeverRead) {
    platform::DebugOutputCapture quiet;
    SelectServer s;
    std::vector<platform::SocketHandle> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(test::connectRaw(s.port));
        ASSERT_NE(clients.back(), platform::kInvalidSocket);
    }
    std::vector<QueuedMessage> events = waitFor(s.server, 64);
    ASSERT_EQ(events.size(), 64u);
    EXPECT_EQ(s.server.socketSetSize(), 64u);  // the listening socket and 63 connections
    const rvMPID unread = events.back().id;
    for (size_t i = 0; i < clients.size(); ++i) test::sendRaw(clients[i], test::frame(test::message(1, 4)));
    std::vector<QueuedMessage> got = waitFor(s.server, 63);
    EXPECT_EQ(got.size(), 63u);
    std::set<rvMPID> from;
    for (const QueuedMessage& m : got) from.insert(m.id);
    EXPECT_EQ(from.size(), 63u);
    EXPECT_EQ(from.count(unread), 0u);
    // A further 200 ms without a message shows that the 64th is left unread and not merely late.
    EXPECT_TRUE(waitFor(s.server, 1, 200).empty());
    for (platform::SocketHandle c : clients) platform::socketClose(c);
}

TEST(SelectTest, FailedSendIsCachedAndResentInOrder) {
    platform::DebugOutputCapture log;
    test::Listener listener;
    NetTCPSelect client;
    ASSERT_TRUE(client.createMsgQueue(1000, 1 << 16));
    rvMPID id;
    client.connect(id, "127.0.0.1", listener.port());
    ASSERT_NE(id, rvMPID{});
    platform::SocketHandle peer = listener.accept();
    // Small buffers on both ends and a peer that does not read let the connection fill up soon;
    // the 20 ms send wait then makes the blocked send fail quickly.
    platform::socketSetBufferSizes(client.getNetInfo(id)->_socket, 16384, 16384);
    platform::socketSetBufferSizes(peer, 16384, 16384);
    client.setSendWaitMs(20);

    std::string expected;
    int sent = 0;
    bool failed = false;
    while (!failed && sent < 500) {
        const std::string m = test::message(static_cast<uint16_t>(sent), 5000);
        // Added before the outcome is known: the message whose send fails is cached, not dropped,
        // so its frame still has to reach the peer.
        expected += test::frame(m);
        failed = !client.send(id, m.data(), static_cast<uint32_t>(m.size()));
        ++sent;
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(client.overloaded());
    EXPECT_NE(log.text().find("maybee overload now"), std::string::npos);
    EXPECT_NE(log.text().find("pushMsgCache"), std::string::npos);

    std::string received;
    const std::string last = test::message(60000, 100);
    expected += test::frame(last);
    // The reader must run before the next send, which has to get the cached bytes out first and
    // needs the peer to empty its buffer for that. The last frame is added before the thread
    // starts, since the thread reads the size of expected.
    std::thread reader([&] { received = test::readRaw(peer, expected.size()); });
    client.setSendWaitMs(5000);
    EXPECT_TRUE(client.send(id, last.data(), static_cast<uint32_t>(last.size())));
    reader.join();
    EXPECT_TRUE(received == expected);  // nothing lost, nothing doubled, in order
    EXPECT_FALSE(client.overloaded());
    EXPECT_NE(log.text().find("maybee normal now"), std::string::npos);
    EXPECT_NE(log.text().find("popMsgCache"), std::string::npos);
    platform::socketClose(peer);
}

TEST(SelectTest, PostDestroyOfAnOpenConnectionIsFatal) {
    platform::DebugOutputCapture log;
    test::Listener listener;
    NetTCPSelect client;
    ASSERT_TRUE(client.createMsgQueue(1000, 1 << 16));
    rvMPID id;
    client.connect(id, "127.0.0.1", listener.port());
    ASSERT_NE(id, rvMPID{});
    // The record still owns an open socket, so destroying it is refused by throwing an int; an
    // unknown id, as below, only gives false.
    EXPECT_THROW(client.postDestroyNetInfo(id), int);
    EXPECT_NE(log.text().find("should be INVALID_SOCKET"), std::string::npos);
    EXPECT_FALSE(client.postDestroyNetInfo(rvMPID{77, 0}));
    EXPECT_TRUE(client.closeNetInfo(id));
    // A second close succeeds too but queues nothing, which the single disconnect event below
    // shows.
    EXPECT_TRUE(client.closeNetInfo(id));  // once only
    // receive was not called, so no thread runs here: closeNetInfo itself queued the event, and
    // one drain finds it.
    std::vector<QueuedMessage> got = test::drain(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_DISCONNECT);
    EXPECT_TRUE(client.postDestroyNetInfo(id));
}

TEST(SelectTest, BroadcastReachesTheListAndRefusesOversize) {
    platform::DebugOutputCapture quiet;
    test::Listener listener;
    NetTCPSelect hub;
    ASSERT_TRUE(hub.createMsgQueue(1000, 1 << 16));
    rvMPID a, b;
    hub.connect(a, "127.0.0.1", listener.port());
    platform::SocketHandle peerA = listener.accept();
    hub.connect(b, "127.0.0.1", listener.port());
    platform::SocketHandle peerB = listener.accept();

    const std::string big(16381, 'x');
    hub.addBroadcastTarget(a);
    // Broadcast does not split a message as send does: 16381 bytes are refused, and the refusal
    // empties the target list as well.
    EXPECT_FALSE(hub.broadcast(big.data(), static_cast<uint32_t>(big.size())));
    const std::string m = test::message(5, 50);
    EXPECT_TRUE(hub.broadcast(m.data(), static_cast<uint32_t>(m.size())));  // the list was emptied: nobody gets it

    hub.addBroadcastTarget(a);
    hub.addBroadcastTarget(b);
    EXPECT_TRUE(hub.broadcast(m.data(), static_cast<uint32_t>(m.size())));
    void* buffer = nullptr;
    // Each broadcast uses up the list, so b has to be added again and is the only target of the
    // next one.
    hub.addBroadcastTarget(b);
    void* handle = hub.broadcast_begin(&buffer, 3);
    ASSERT_NE(handle, nullptr);
    std::memcpy(buffer, "\x06\x00!", 3);
    EXPECT_TRUE(hub.broadcast_end(handle));

    EXPECT_EQ(test::readRaw(peerA, 54), test::frame(m));
    // A 4-byte header and 50 bytes make 54; peerB gets 4 + 3 = 7 more. The string's length is
    // given because the payload holds a zero byte.
    EXPECT_EQ(test::readRaw(peerB, 54 + 7), test::frame(m) + test::frame(std::string("\x06\x00!", 3)));
    platform::socketClose(peerA);
    platform::socketClose(peerB);
}

TEST(SelectTest, ForeignHandleAtSendEndReleasesTheSendLock) {
    platform::DebugOutputCapture log;
    SelectServer s;
    platform::SocketHandle peer = test::connectRaw(s.port);
    ASSERT_NE(peer, platform::kInvalidSocket);
    std::vector<QueuedMessage> events = waitFor(s.server, 1);
    ASSERT_EQ(events.size(), 1u);
    const rvMPID id = events[0].id;
    const std::string m = test::message(9, 30);
    bool sent = false;
    const bool finished = test::sendFromAnotherThreadAfterForeignHandle(
        s.server, id, [&] { return s.server.send(id, m.data(), static_cast<uint32_t>(m.size())); }, &sent);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(sent);
    EXPECT_NE(log.text().find("[NetTCPSelect::send_end]"), std::string::npos);
    // The first bytes at the peer are those of m: the frame begun with "xx" and ended with the
    // wrong handle was not sent ahead of it.
    EXPECT_EQ(test::readRaw(peer, 4 + m.size()), test::frame(m));
    platform::socketClose(peer);
}

}  // namespace
}  // namespace vexel::netio
