// The non-blocking model against small servers on 127.0.0.1.
#include "netio/NetTCPNBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/Wait.h"

namespace vexel::netio {
namespace {

using test::QueuedMessage;

// Each test gets a fresh listener and client. Most call connectPeer() first, which leaves id_
// naming the client's connection and peer_ holding the raw server end, so a test can check exact
// bytes on the wire.
class NBlockTest : public ::testing::Test {
protected:
    // Done before anything else, since events and messages reach the tests through this queue.
    void SetUp() override { ASSERT_TRUE(client_.createMsgQueue(1000, 1 << 20)); }
    // A test that closes the peer itself sets peer_ back to kInvalidSocket, so the socket is not
    // closed twice here.
    void TearDown() override {
        if (peer_ != platform::kInvalidSocket) platform::socketClose(peer_);
    }

    // Connects the client to the listener and accepts the server side.
    void connectPeer() {
        // The call returns while the connection is still being made: the id is valid at once, but
        // the state stays CONNECTING until a later receive() notices the result and queues the
        // connect event.
        client_.connect(id_, "127.0.0.1", listener_.port());
        ASSERT_NE(id_, rvMPID{});
        EXPECT_EQ(client_.getNetInfo(id_)->_nState, NETSTATE_CONNECTING);
        peer_ = listener_.accept();
        ASSERT_NE(peer_, platform::kInvalidSocket);
        std::vector<QueuedMessage> events = pollFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].isEvent());
        EXPECT_EQ(events[0].eventCode(), NEVENTTYPE_CONNECT);
        EXPECT_EQ(events[0].id, id_);
        EXPECT_EQ(client_.getNetInfo(id_)->_nState, NETSTATE_CONNECTED);
    }

    // Polls the connection like a frame loop until count messages arrived.
    std::vector<QueuedMessage> pollFor(size_t count, int timeoutMs = 5000) {
        // Nothing arrives unless receive() is called, so each round polls and then empties the
        // queue. The result can hold more than count messages, as a round takes all that is
        // queued, or fewer after a timeout; callers therefore check the size.
        std::vector<QueuedMessage> got;
        test::pumpUntil(
            [&] {
                client_.receive(id_);
                for (QueuedMessage& m : test::drain(client_)) got.push_back(std::move(m));
            },
            [&] { return got.size() >= count; }, timeoutMs);
        return got;
    }

    test::Listener listener_;
    // Declared after the listener and so destroyed before it.
    NetTCPNBlock client_;
    // Filled in by connect(); the default value rvMPID{} stands for no connection.
    rvMPID id_;
    platform::SocketHandle peer_ = platform::kInvalidSocket;
};

TEST_F(NBlockTest, ExchangesMessagesBothWays) {
    connectPeer();
    const std::string a = test::message(12, 40), b = test::message(13, 3);
    ASSERT_TRUE(client_.send(id_, a.data(), static_cast<uint32_t>(a.size())));
    void* buffer = nullptr;
    // The two-step form: send_begin() provides room for the payload, the caller fills it, and
    // send_end() sends it. On the wire it must look the same as a plain send().
    void* handle = client_.send_begin(id_, &buffer, static_cast<uint32_t>(b.size()));
    ASSERT_NE(handle, nullptr);
    std::memcpy(buffer, b.data(), b.size());
    ASSERT_TRUE(client_.send_end(id_, handle));
    EXPECT_EQ(test::readRaw(peer_, 4 + a.size() + 4 + b.size()), test::frame(a) + test::frame(b));
    EXPECT_EQ(client_.getNetInfo(id_)->_nSendMsgs, 2u);

    // Both frames go out in one write, so the client has to find the boundary itself, and the
    // 5004-byte frame may reach it in several pieces.
    test::sendRaw(peer_, test::frame(test::message(20, 10)) + test::frame(test::message(21, 5000)));
    std::vector<QueuedMessage> got = pollFor(2);
    ASSERT_EQ(got.size(), 2u);
    // The signal was released (it holds at most one count).
    EXPECT_EQ(platform::waitForObject(client_.getMsgSignal(), 0), platform::kWaitObject0);
    // Two messages arrived but one wait used up the signal. A reader therefore has to empty the
    // queue after each wake-up instead of waiting once per message.
    EXPECT_EQ(platform::waitForObject(client_.getMsgSignal(), 0), platform::kWaitTimeout);
    EXPECT_EQ(got[0].payload, test::message(20, 10));
    EXPECT_EQ(got[1].payload, test::message(21, 5000));
    // The state was CONNECTED after the connect event and is ACTIVE now that messages have come
    // in.
    EXPECT_EQ(client_.getNetInfo(id_)->_nState, NETSTATE_ACTIVE);
    // Headers count as received bytes: 4 + 10 and 4 + 5000.
    EXPECT_EQ(client_.getNetInfo(id_)->_nRecvBytes, 14u + 5004u);
}

TEST_F(NBlockTest, ConnectToAClosedPortFailsWithinAFewPolls) {
    client_.connect(id_, "127.0.0.1", test::closedPort());
    ASSERT_NE(id_, rvMPID{});
    std::vector<QueuedMessage> got = pollFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_CONNECTFAILED);
    NetInfo* record = client_.getNetInfo(id_);
    ASSERT_NE(record, nullptr);
    // A failed connect closes the socket but keeps the record, so the id can still be looked up
    // until postDestroyNetInfo() removes it.
    EXPECT_EQ(record->_nState, NETSTATE_CLOSED);
    EXPECT_EQ(record->_socket, platform::kInvalidSocket);
    EXPECT_TRUE(client_.postDestroyNetInfo(id_));
    EXPECT_EQ(client_.getNetInfo(id_), nullptr);
}

// A null address, port 0 and text that is no address each leave the id at its empty value, and no
// connection is started.
TEST_F(NBlockTest, InvalidConnectArguments) {
    platform::DebugOutputCapture log;
    client_.connect(id_, nullptr, 80);
    EXPECT_EQ(id_, rvMPID{});
    client_.connect(id_, "127.0.0.1", 0);
    EXPECT_EQ(id_, rvMPID{});
    client_.connect(id_, "not-an-address", 80);
    EXPECT_EQ(id_, rvMPID{});
    EXPECT_NE(log.text().find("[NetTCPNBlock::connect]: Invalid params."), std::string::npos);
}

TEST_F(NBlockTest, PeerCloseGivesExactlyOneDisconnect) {
    connectPeer();
    // The message is sent right before the close, so it has to be delivered ahead of the
    // disconnect event and not be lost with the connection.
    test::sendRaw(peer_, test::frame(test::message(3, 8)));
    platform::socketClose(peer_);
    peer_ = platform::kInvalidSocket;
    std::vector<QueuedMessage> got = pollFor(2);
    // Further polls of the closed connection would bring out a repeated disconnect event.
    for (int i = 0; i < 20; ++i) client_.receive(id_);
    for (QueuedMessage& m : test::drain(client_)) got.push_back(std::move(m));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, test::message(3, 8));
    EXPECT_EQ(got[1].eventCode(), NEVENTTYPE_DISCONNECT);
    EXPECT_FALSE(client_.receive(id_));
    // A second close reports nothing new and answers true.
    EXPECT_TRUE(client_.closeNetInfo(id_));
    EXPECT_TRUE(test::drain(client_).empty());
}

TEST_F(NBlockTest, BadHeaderFromThePeerClosesTheConnection) {
    platform::DebugOutputCapture log;
    connectPeer();
    // The announced payload is one byte over the 16384 limit; with the 4-byte header that makes
    // the 16389 against 16388 in the log. Just 64 bytes follow, so the refusal must come from the
    // header without waiting for the payload.
    test::sendRaw(peer_, test::headerOnly(16385) + std::string(64, 'z'));
    std::vector<QueuedMessage> got = pollFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_DISCONNECT);
    EXPECT_NE(log.text().find("package size = 16389 (MaxSize=16388)"), std::string::npos);
    EXPECT_NE(log.text().find("combineLogicMessage failed"), std::string::npos);
    // The peer sees the close.
    EXPECT_EQ(test::readRaw(peer_, 1), "");
}

// A message over 16384 bytes leaves as several frames. Bit 31 of the header word marks a frame
// that has a successor, and each frame repeats the 2-byte message id, which leaves room for 16382
// body bytes.
TEST_F(NBlockTest, BigMessagesAreCutIntoFragments) {
    connectPeer();
    struct Case {
        uint32_t length;
        std::vector<uint32_t> frameWords;  // header word of each frame
    };
    // For 40000 bytes the body is 39998. Two full frames carry 32764 of it, and the remaining 7234
    // plus the id make a last frame of 7236 without bit 31.
    const Case cases[] = {
        {16384, {16384}},
        {16385, {0x80004000u, 3}},        // 16382 + 1 body bytes after the repeated id
        {32766, {0x80004000u, 16384}},    // exactly two full frames
        {40000, {0x80004000u, 0x80004000u, 40000 - 2 - 2 * 16382 + 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        const std::string m = test::message(0x1234, k.length);
        // Sending runs on its own thread so that the reads below can empty the socket while a
        // large message is still going out.
        std::thread writer([&] { EXPECT_TRUE(client_.send(id_, m.data(), k.length)); });
        std::string body;
        for (uint32_t word : k.frameWords) {
            const std::string header = test::readRaw(peer_, 4);
            ASSERT_EQ(header, test::headerOnly(word));
            const std::string payload = test::readRaw(peer_, word & kPackSizeMask);
            ASSERT_EQ(payload.substr(0, 2), m.substr(0, 2));  // the id in every frame
            // The repeated id is dropped from each frame, so the joined pieces must equal the
            // message after its own id.
            body += payload.substr(2);
        }
        writer.join();
        EXPECT_EQ(body, m.substr(2));
    }
}

TEST_F(NBlockTest, SendBeginRefusesOversizeAndUnknownIds) {
    platform::DebugOutputCapture log;
    connectPeer();
    void* buffer = nullptr;
    // send_begin() prepares a single frame and does not split, so 16385 is refused here although
    // send() accepts that length.
    EXPECT_EQ(client_.send_begin(id_, &buffer, 16385), nullptr);
    EXPECT_NE(log.text().find("[NetTCPNBlock::send_begin] size must<= 16384"), std::string::npos);
    EXPECT_EQ(client_.send_begin(rvMPID{12345, 0}, &buffer, 4), nullptr);
    EXPECT_NE(log.text().find("hNet is invalid"), std::string::npos);
    EXPECT_FALSE(client_.send(id_, nullptr, 4));
    EXPECT_FALSE(client_.send(rvMPID{999, 0}, "ab", 2));
}

TEST_F(NBlockTest, ForeignHandleAtSendEndReleasesTheSendLock) {
    platform::DebugOutputCapture log;
    connectPeer();
    const std::string m = test::message(7, 12);
    bool sent = false;
    // The first handle given to send_end() is not the one send_begin() returned. That call must
    // fail and still give up the send lock, or the other thread's send_begin() would wait for it
    // and the message would not go out.
    ASSERT_TRUE(test::sendFromAnotherThreadAfterForeignHandle(
        client_, id_,
        [&] {
            void* buffer = nullptr;
            void* handle = client_.send_begin(id_, &buffer, static_cast<uint32_t>(m.size()));
            if (handle == nullptr) return false;
            std::memcpy(buffer, m.data(), m.size());
            return client_.send_end(id_, handle);
        },
        &sent));
    EXPECT_TRUE(sent);
    EXPECT_NE(log.text().find("[NetTCPNBlock::send_end]"), std::string::npos);
    // Only the other thread's frame went out; the refused one was dropped.
    EXPECT_EQ(test::readRaw(peer_, 4 + m.size()), test::frame(m));
    // A foreign handle from a thread that began nothing releases nothing.
    char foreign[4] = {};
    EXPECT_FALSE(client_.send_end(id_, foreign));
    // After the refused handle this thread can still send, so the lock is free for it too.
    EXPECT_TRUE(client_.send(id_, m.data(), static_cast<uint32_t>(m.size())));
}

TEST_F(NBlockTest, PartialSendsUnderAFullBufferArriveWholeAndInOrder) {
    connectPeer();
    // Small buffers on both ends, against about 300 KB of traffic, make the socket accept some
    // frames only in part. The sender must then continue from the right byte.
    platform::socketSetBufferSizes(client_.getNetInfo(id_)->_socket, 16384, 16384);
    platform::socketSetBufferSizes(peer_, 16384, 16384);
    constexpr int kMessages = 30;
    std::atomic<bool> started{false};
    std::string received;
    std::thread reader([&] {
        // The reader starts late, so the sender meets a full socket buffer.
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        size_t total = 0;
        // Each message is one byte longer than the one before, plus its 4-byte header; the total
        // is 300555 bytes.
        for (int i = 0; i < kMessages; ++i) total += 4 + 10000 + i;
        received = test::readRaw(peer_, total);
    });
    std::string expected;
    for (int i = 0; i < kMessages; ++i) {
        const std::string m = test::message(static_cast<uint16_t>(i), 10000 + i);
        expected += test::frame(m);
        // Set before the first send, so the reader's 100 ms pause overlaps the sending.
        started = true;
        // A full socket buffer must make send() wait for the reader, not fail.
        ASSERT_TRUE(client_.send(id_, m.data(), static_cast<uint32_t>(m.size()))) << i;
    }
    reader.join();
    EXPECT_TRUE(received == expected);
}

TEST_F(NBlockTest, SendTimesOutAgainstAPeerThatNeverReads) {
    platform::DebugOutputCapture log;
    connectPeer();
    platform::socketSetBufferSizes(client_.getNetInfo(id_)->_socket, 4096, 4096);
    platform::socketSetBufferSizes(peer_, 4096, 4096);
    // A short wait keeps the test quick, as the peer reads nothing and the failing send has to sit
    // it out.
    client_.setSendWaitMs(50);
    const std::string m = test::message(1, 16000);
    bool failed = false;
    // How many sends succeed first depends on how much the system buffers, so the loop goes on
    // until one fails. Its limit of 200 sends is about 3.2 MB.
    for (int i = 0; i < 200 && !failed; ++i) failed = !client_.send(id_, m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_TRUE(failed);
    EXPECT_NE(log.text().find("[NetTCPNBlock::send]"), std::string::npos);
}

TEST_F(NBlockTest, StaleIdFailsAfterItsSlotIsReused) {
    platform::DebugOutputCapture log;
    rvMPID first;
    // Records are made directly around unconnected sockets, as slot reuse needs no peer.
    client_._createNetInfo(first, platform::socketTcp());
    client_.destroyNetInfo(first);
    rvMPID second;
    client_._createNetInfo(second, platform::socketTcp());
    // The freed slot is handed out again at the same index, and the key alone tells the two ids
    // apart. Without that difference a stale id would reach the new connection.
    EXPECT_EQ(first.Index, second.Index);
    EXPECT_NE(first.Key, second.Key);
    EXPECT_EQ(client_.getNetInfo(first), nullptr);
    EXPECT_NE(client_.getNetInfo(second), nullptr);
    EXPECT_FALSE(client_.receive(first));
    EXPECT_NE(log.text().find("getNetInfo(0x"), std::string::npos);
}

TEST_F(NBlockTest, CreateNetInfoBindsWhenGivenAPort) {
    platform::DebugOutputCapture log;
    rvMPID id;
    // Port 5 needs an address to bind to, so a null one is refused and the id stays empty.
    client_.createNetInfo(id, nullptr, 5);
    EXPECT_EQ(id, rvMPID{});
    EXPECT_NE(log.text().find("nPort is not 0, so sIP can not be NULL"), std::string::npos);
    const uint16_t port = test::closedPort();
    client_.createNetInfo(id, "127.0.0.1", port);
    ASSERT_NE(id, rvMPID{});
    uint32_t address = 0;
    uint16_t boundPort = 0;
    // Asking the socket for its local address shows that the bind really took place.
    EXPECT_TRUE(NetTCP::getLocalAddr(client_.getNetInfo(id), &address, &boundPort));
    EXPECT_EQ(address, test::kLoopback);
    EXPECT_EQ(boundPort, port);
    rvMPID bad;
    client_.createNetInfo(bad, "not an address", port);
    EXPECT_EQ(bad, rvMPID{});
    // Type 12 is accepted until setAcceptMsgType(7) is called; afterwards 12 is refused and 7
    // passes.
    EXPECT_TRUE(client_.acceptMsgType(12));
    client_.setAcceptMsgType(7);
    EXPECT_FALSE(client_.acceptMsgType(12));
    EXPECT_TRUE(client_.acceptMsgType(7));
}

// listen() and broadcast() throw a pointer to the transport, so a handler must catch NetTCP* and
// not an exception class. The other two calls report failure through their return value.
TEST_F(NBlockTest, UnsupportedOperationsThrowTheTransport) {
    NetTCP* base = &client_;
    EXPECT_THROW(base->listen("127.0.0.1", 1, 1), NetTCP*);
    EXPECT_THROW(base->broadcast("ab", 2), NetTCP*);
    EXPECT_EQ(base->broadcast_begin(nullptr, 4), nullptr);
    EXPECT_FALSE(base->receive());
}

}  // namespace
}  // namespace vexel::netio
