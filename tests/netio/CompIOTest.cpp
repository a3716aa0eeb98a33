// The completion-port model as a server for loopback clients.
#include "netio/NetTCPCompIO.h"

#include <gtest/gtest.h>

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

// Each test gets its own server, listening on a loopback port, with an empty queue of its own.
// Tests read that queue in steps, so every wait must take exactly the events of its step, or
// leftovers are counted in the next one.
class CompIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.createMsgQueue(1000, 1 << 20));
        port_ = test::closedPort();
        ASSERT_TRUE(server_.listen("127.0.0.1", port_, 128));
        EXPECT_GE(server_.workThreadCount(), 2u);
    }

    // A raw client and the server's id for it.
    std::pair<platform::SocketHandle, rvMPID> accept() {
        // Waits for a single event, so the queue must be empty when this is called. Taking the
        // connect event here lets a test call accept several times and pair each socket with its
        // own id.
        platform::SocketHandle c = test::connectRaw(port_);
        std::vector<QueuedMessage> got = waitFor(server_, 1);
        EXPECT_EQ(got.size(), 1u);
        // EXPECT_EQ does not stop the function, so this return keeps got[0] from being read on an
        // empty vector. The caller then sees the default id.
        if (got.empty()) return {c, rvMPID{}};
        EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_CONNECT);
        EXPECT_EQ(server_.getNetInfo(got[0].id)->_nState, NETSTATE_CONNECTED);
        return {c, got[0].id};
    }

    // Declared before server_, because members are built in order of declaration: the capture is
    // active when the server's constructor logs, and it is destroyed after the server.
    platform::DebugOutputCapture quiet_;  // pool-size lines of the constructor
    NetTCPCompIO server_;
    uint16_t port_ = 0;
};

TEST_F(CompIOTest, ExchangesMessagesWithANonBlockingClient) {
    NetTCPNBlock client;
    ASSERT_TRUE(client.createMsgQueue(1000, 1 << 16));
    rvMPID clientId;
    client.connect(clientId, "127.0.0.1", port_);
    std::vector<QueuedMessage> accepted = waitFor(server_, 1);
    ASSERT_EQ(accepted.size(), 1u);
    const rvMPID serverId = accepted[0].id;
    // connect returns before the connection is settled. The client only moves on when receive is
    // called, so it is pumped until the state leaves NETSTATE_CONNECTING.
    test::pumpUntil([&] { client.receive(clientId); },
                    [&] { return client.getNetInfo(clientId)->_nState != NETSTATE_CONNECTING; });

    const std::string a = test::message(40, 100), b = test::message(41, 16384);
    ASSERT_TRUE(client.send(clientId, a.data(), static_cast<uint32_t>(a.size())));
    ASSERT_TRUE(client.send(clientId, b.data(), static_cast<uint32_t>(b.size())));
    std::vector<QueuedMessage> got = waitFor(server_, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, a);
    EXPECT_EQ(got[1].payload, b);
    EXPECT_EQ(got[1].id, serverId);

    // A long reply goes out as independent messages, none marked by bit 31.
    const std::string reply = test::message(50, 20000);
    ASSERT_TRUE(server_.send(serverId, reply.data(), static_cast<uint32_t>(reply.size())));
    std::vector<QueuedMessage> back;
    test::pumpUntil(
        [&] {
            // The client's queue has not been drained before this loop, so an entry from
            // connecting comes first and the two parts of the reply sit at indexes 1 and 2. That
            // is why three entries are awaited.
            client.receive(clientId);
            for (QueuedMessage& m : test::drain(client)) back.push_back(std::move(m));
        },
        [&] { return back.size() >= 3; });
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].word, 16384u);
    // The first message holds 16384 bytes of the reply, its 2-byte id included. The remaining 3616
    // bytes follow behind a repeated id, which makes 3618 = 20000 - 16382. Dropping the id from
    // both parts leaves 16382 + 3616 = 19998 bytes, the reply without its own id.
    EXPECT_EQ(back[2].word, 20000u - 16382u);
    EXPECT_EQ(back[1].payload.substr(2) + back[2].payload.substr(2), reply.substr(2));
    // Send blocks are given back when the sends complete, which may be after the client has read
    // the data, so the count is polled rather than checked once.
    EXPECT_TRUE(test::pumpUntil([] {}, [&] { return server_.sendBlocksInUse() == 0; }));

    client.closeNetInfo(clientId);
    std::vector<QueuedMessage> closed = waitFor(server_, 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].eventCode(), NEVENTTYPE_DISCONNECT);
    // The disconnect event does not remove the record. It stays reachable by id until
    // postDestroyNetInfo, after which the lookup gives null.
    EXPECT_TRUE(server_.postDestroyNetInfo(serverId));
    EXPECT_EQ(server_.getNetInfo(serverId), nullptr);
}

TEST_F(CompIOTest, SendClasses) {
    // The 4-byte header counts toward the class: 2044 + 4 = 2048 just fills class 0, and one byte
    // more needs class 1. 16380 + 4 = 16384 is eight times 2048 and falls in class 7, whose frame
    // has 4 further bytes so that a 16384-byte payload fits as well.
    EXPECT_EQ(NetTCPCompIO::sendClassFor(2044), 0u);
    EXPECT_EQ(NetTCPCompIO::sendClassFor(2045), 1u);
    EXPECT_EQ(NetTCPCompIO::sendClassFor(16380), 7u);
    EXPECT_EQ(NetTCPCompIO::sendClassFor(16384), 7u);  // the largest class holds the header too
    EXPECT_EQ(sizeof(PerIODataSend7::_frame), 16388u);
    EXPECT_EQ(sizeof(PerIODataSend0::_frame), 2048u);
}

TEST_F(CompIOTest, CloseWithSendsOutstandingReportsAfterTheyComplete) {
    auto [peer, id] = accept();
    ASSERT_NE(id, rvMPID{});
    // Both ends get small buffers so that the 16 sends, 256000 bytes of payload, cannot all be
    // absorbed by the sockets.
    platform::socketSetBufferSizes(peer, 4096, 4096);
    auto* record = static_cast<NetInfoIOCP*>(server_.getNetInfo(id));
    platform::socketSetBufferSizes(record->_socket, 4096, 4096);
    // The peer reads nothing, so sends stay outstanding once the buffers fill.
    const std::string m = test::message(9, 16000);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(server_.send(id, m.data(), static_cast<uint32_t>(m.size())));
    EXPECT_GT(record->_nOutstanding.load(), 2);  // the receive and at least two sends
    EXPECT_TRUE(server_.closeNetInfo(id));
    // The disconnect is expected only after the last outstanding operation has finished, so both
    // counters must already be zero when the event is read. The record pointer may still be used
    // here because the record is destroyed only further down.
    std::vector<QueuedMessage> got = waitFor(server_, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_DISCONNECT);
    EXPECT_EQ(record->_nOutstanding.load(), 0);
    EXPECT_EQ(server_.sendBlocksInUse(), 0u);
    EXPECT_TRUE(server_.postDestroyNetInfo(id));
    platform::socketClose(peer);
}

TEST_F(CompIOTest, BroadcastSkipsAClosedConnectionAndFreesItsBlock) {
    auto [p1, a] = accept();
    auto [p2, b] = accept();
    auto [p3, c] = accept();
    server_.closeNetInfo(c);
    // Waiting for the event makes sure that c is closed before it joins the list. Its record has
    // not been destroyed, so the broadcast meets a known id whose connection is gone.
    ASSERT_EQ(waitFor(server_, 1).size(), 1u);
    server_.addBroadcastTarget(a);
    server_.addBroadcastTarget(b);
    server_.addBroadcastTarget(c);
    const std::string m = test::message(77, 300);
    EXPECT_TRUE(server_.broadcast(m.data(), static_cast<uint32_t>(m.size())));
    // 304 is the 300-byte message plus its 4-byte header.
    EXPECT_EQ(test::readRaw(p1, 304), test::frame(m));
    EXPECT_EQ(test::readRaw(p2, 304), test::frame(m));
    // The block can be freed only once the sends to both open peers are done, so this is polled
    // too.
    EXPECT_TRUE(test::pumpUntil([] {}, [&] { return server_.sendBlocksInUse() == 0; }));
    EXPECT_FALSE(server_.broadcast(m.data(), static_cast<uint32_t>(m.size())));  // the list was emptied
    for (auto s : {p1, p2, p3}) platform::socketClose(s);
}

TEST_F(CompIOTest, BadFrameFromAPeerClosesItsConnection) {
    platform::DebugOutputCapture log;
    auto [peer, id] = accept();
    // Both frames go out in one write. The good one has to be queued ahead of the disconnect
    // caused by the bad length, hence two events in this order.
    test::sendRaw(peer, test::frame(test::message(3, 10)) + test::headerOnly(0xFFFFFFFFu));
    std::vector<QueuedMessage> got = waitFor(server_, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, test::message(3, 10));
    EXPECT_EQ(got[1].eventCode(), NEVENTTYPE_DISCONNECT);
    EXPECT_NE(log.text().find("package size"), std::string::npos);
    // An empty read shows that the server really closed the socket, besides reporting it.
    EXPECT_EQ(test::readRaw(peer, 1), "");
    platform::socketClose(peer);
}

TEST_F(CompIOTest, ListenOnceAndClosingReportsListenClosed) {
    platform::DebugOutputCapture log;
    // SetUp has already made this server listen, so a second call on the same object is refused.
    EXPECT_FALSE(server_.listen("127.0.0.1", port_, 4));
    EXPECT_NE(log.text().find("can only listen once"), std::string::npos);
    EXPECT_TRUE(server_.closeListen());
    std::vector<QueuedMessage> got = waitFor(server_, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_LISTENCLOSED);
    // The event concerns the listening socket and no connection, so it carries the default id.
    EXPECT_EQ(got[0].id, rvMPID{});
}

TEST_F(CompIOTest, ManyClients) {
    constexpr int kClients = 100;
    std::vector<platform::SocketHandle> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(test::connectRaw(port_));
    // All connect events are taken before the first message is sent, so the next wait counts
    // messages alone. Only totals are compared, as the order across connections is not fixed.
    std::vector<QueuedMessage> connected = waitFor(server_, kClients);
    ASSERT_EQ(connected.size(), static_cast<size_t>(kClients));
    for (int i = 0; i < kClients; ++i) {
        test::sendRaw(clients[i], test::frame(test::message(static_cast<uint16_t>(i), 64)));
    }
    std::vector<QueuedMessage> got = waitFor(server_, kClients);
    EXPECT_EQ(got.size(), static_cast<size_t>(kClients));
    for (platform::SocketHandle c : clients) platform::socketClose(c);
    EXPECT_EQ(waitFor(server_, kClients).size(), static_cast<size_t>(kClients));  // one close each
}

}  // namespace
}  // namespace vexel::netio
