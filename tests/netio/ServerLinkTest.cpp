// The server link against a fake server on 127.0.0.1 that scrambles and
// unscrambles with the inverse tables.
#include "netio/NetIOBase.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "netio/Dispatcher.h"
#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

// Handler that keeps a copy of what the dispatcher hands it. Messages arrive while the test thread
// polls, so each access to the list takes the lock.
struct Collector : rvNMsgProcedurer {
    std::mutex lock;
    std::vector<std::string> messages;
    bool OnMessage(NetInfo*, const uint8_t* message, uint32_t* size) override {
        std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(reinterpret_cast<const char*>(message), *size & kPackSizeMask);
        return true;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
    // Returns a copy, since a later message may move the stored strings once the lock is released.
    std::string at(size_t i) {
        std::lock_guard<std::mutex> guard(lock);
        return messages.at(i);
    }
};

// The server's side of the scrambling.
struct Peer {
    const ScrambleTables& t = ScrambleTables::defaults();
    uint8_t invSend[256];
    uint8_t invRecv[256];
    uint32_t sequence = 0;  // the link's receive sequence
    Peer() {
        // Inverts both substitution tables; this needs each to be a permutation of 0 to 255, or
        // some inverse entries would stay unset.
        for (int i = 0; i < 256; ++i) {
            invSend[t.sendSubst[i]] = static_cast<uint8_t>(i);
            invRecv[t.recvSubst[i]] = static_cast<uint8_t>(i);
        }
    }
    // Undoes the link's sending side. The first two bytes are the seed s, low byte first; it sets
    // the start in the key and the offset: for s = 5 the first body byte is XORed with
    // sendKey[15], then 15 is added before the inverse lookup. The payload must hold the seed, so
    // the test checks the size first.
    std::string unscramble(const std::string& payload) const {
        const uint32_t s = static_cast<uint8_t>(payload[0]) | (static_cast<uint8_t>(payload[1]) << 8);
        std::string out;
        for (size_t j = 2; j < payload.size(); ++j) {
            const uint8_t x = static_cast<uint8_t>(payload[j]) ^ t.sendKey[(3 * s + (j - 2)) % 1024];
            out += static_cast<char>(invSend[(x + 3 * s) & 255]);
        }
        return out;
    }
    // Builds what the link can unscramble. Each call advances sequence, which enters the key
    // position and the offset, so messages must be sent in the order they are scrambled. The
    // second reply has s = 77 and c = 1: its key starts at 3 * 77 + 4 = 235, and 3 + 231 = 234 is
    // subtracted modulo 256.
    std::string scramble(const std::string& plain, uint16_t s) {
        std::string out(2, '\0');
        out[0] = static_cast<char>(s & 0xFF);
        out[1] = static_cast<char>(s >> 8);
        const uint32_t c = sequence++;
        for (size_t j = 0; j < plain.size(); ++j) {
            const uint8_t b1 = static_cast<uint8_t>(invRecv[static_cast<uint8_t>(plain[j])] - 3 * c - 3 * s);
            out += static_cast<char>(b1 ^ t.recvKey[(j + 3 * s + 4 * c) % 1024]);
        }
        return out;
    }
};

class ServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        rvNMsgDispatcher::registerProcedurer(0, &events_);
        rvNMsgDispatcher::registerProcedurer(0x0321, &data_);
    }
    // Reads one frame's payload from the server side.
    static std::string readFrame(platform::SocketHandle s) {
        const std::string header = test::readRaw(s, 4);
        if (header.size() != 4) return "";
        const uint32_t n = getLE32(reinterpret_cast<const uint8_t*>(header.data())) & kPackSizeMask;
        return test::readRaw(s, n);
    }

    Collector events_, data_;
    // Declared after the handlers: the table lets go of them before they die.
    test::ScopedDispatcherTable table_;
    test::Listener listener_;
    Peer peer_;
};

TEST_F(ServerLinkTest, ScrambledExchangeThroughTheWorkerAndTheDispatcher) {
    platform::DebugOutputCapture quiet;
    NetIoTOServer link;
    // The true after the tag 7 turns scrambling on; the reconnect case passes false there and
    // reads its message plain.
    ASSERT_TRUE(link.Init("127.0.0.1", listener_.port(), "NetTCPSelect", true, 7, true, true));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.transport()->tag(), 7);
    platform::SocketHandle server = listener_.accept();
    ASSERT_NE(server, platform::kInvalidSocket);

    const std::string request = test::message(0x0500, 33);
    ASSERT_TRUE(link.send(request.data(), static_cast<uint32_t>(request.size())));
    const std::string wire = readFrame(server);
    ASSERT_EQ(wire.size(), request.size() + 2);
    EXPECT_NE(wire.substr(2), request);
    EXPECT_EQ(peer_.unscramble(wire), request);

    const std::string reply1 = test::message(0x0321, 40), reply2 = test::message(0x0321, 3);
    const std::string wire1 = test::frame(peer_.scramble(reply1, 0x1111));
    const std::string wire2 = test::frame(peer_.scramble(reply2, 77));
    // Both frames go out in one write, so the link has to split the stream by the header lengths.
    test::sendRaw(server, wire1 + wire2);
    // Too short to hold a seed and an id: dropped, the link goes on.
    test::sendRaw(server, test::frame(std::string("\x01\x00\x05", 3)));
    ASSERT_TRUE(test::pumpUntil([] {}, [&] { return data_.count() >= 2; }));
    EXPECT_EQ(data_.at(0), reply1);
    EXPECT_EQ(data_.at(1), reply2);

    // The server goes away: the close event reaches handler 0 as it is.
    platform::socketClose(server);
    ASSERT_TRUE(test::pumpUntil([] {}, [&] { return events_.count() >= 1; }));
    EXPECT_EQ(events_.at(0), std::string("\x00\x00\x00", 3));
    // The short frame came before the close on the same connection, so it has been handled by the
    // time the close event is here, and no third message was made of it.
    EXPECT_EQ(data_.count(), 2u);
}

TEST_F(ServerLinkTest, SendReconnectsOnceAfterTheServerWentAway) {
    platform::DebugOutputCapture log;
    NetIoTOServer link;
    ASSERT_TRUE(link.Init("127.0.0.1", listener_.port(), "NetTCPSelect", true, 0, false, true));
    platform::SocketHandle first = listener_.accept();
    platform::socketClose(first);
    // Without this wait the old socket could still accept the send, as TCP may take a write after
    // the peer has closed, and no reconnect would happen.
    ASSERT_TRUE(test::pumpUntil([] {}, [&] { return events_.count() >= 1; }));  // the link saw the close

    const std::string m = test::message(0x0500, 10);
    ASSERT_TRUE(link.send(m.data(), static_cast<uint32_t>(m.size())));
    platform::SocketHandle second = listener_.accept();
    ASSERT_NE(second, platform::kInvalidSocket);
    EXPECT_EQ(readFrame(second), m);
    platform::socketClose(second);
    ASSERT_TRUE(test::pumpUntil([] {}, [&] { return events_.count() >= 2; }));

    // With nobody listening, the reconnect fails and so does the send.
    listener_.close();
    EXPECT_FALSE(link.send(m.data(), static_cast<uint32_t>(m.size())));
    EXPECT_FALSE(link.isConnected());
    EXPECT_FALSE(link.send(m.data(), static_cast<uint32_t>(m.size())));
    EXPECT_NE(log.text().find("reconnection failed ,[NetIoTOServer::send] will exit"), std::string::npos);
    EXPECT_FALSE(link.sendWithoutReconnect(m.data(), static_cast<uint32_t>(m.size())));
    EXPECT_NE(log.text().find("please connect first"), std::string::npos);
}

TEST_F(ServerLinkTest, InitRefusesWhatDoesNotFit) {
    platform::DebugOutputCapture log;
    NetIoTOServer link;
    EXPECT_FALSE(link.Init("127.000.000.0001", 1, "NetTCPSelect", false, 0, false, false));  // 16 characters
    EXPECT_FALSE(link.Init("127.0.0.1", 1, "NoSuchTransport", false, 0, false, false));
    // The listener is open, so the refusal is due to the name, which starts with a valid one: a
    // copy cut short could otherwise match.
    EXPECT_FALSE(link.Init("127.0.0.1", listener_.port(), "NetTCPSelectWithAVeryLongName", false, 0, false, false));
    NetIOBase base;
    EXPECT_THROW(base.connect(), NetIOBase*);
}

}  // namespace
}  // namespace vexel::netio
