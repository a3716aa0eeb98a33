// The transport's queues without a server: who writes a request, and in
// which order the requests leave.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/transport/BlockProtocol.h"
#include "gateway/transport/DrvGateway.h"
#include "support/TestSupport.h"

namespace {

using dorlink::BlockHeader;

// A connected transport whose "server" is the test: it records what is
// written, and the test plays the sender thread and the receiver.
class RecordingTransport final : public dorlink::DrvGateway {
public:
    RecordingTransport() : DrvGateway(1) { m_bConnectionOK = 1; }
    ~RecordingTransport() override {
        m_closing = 1;
        ClearAll();
    }
    int32_t Connect(const dorlink::ConnectParameters*) override { return 0; }
    int32_t Disconnect() override { return 0; }

    // Payloads written so far, in order, each with the thread that wrote it.
    struct Written {
        std::string payload;
        bool byCaller;
    };
    std::vector<Written> written() {
        std::lock_guard<std::mutex> lock(m_writtenLock);
        return m_written;
    }
    size_t queued() {
        std::lock_guard<std::mutex> lock(m_sendLock);
        return m_send.size();
    }
    // Does what the sender thread does with every queued request.
    void sendQueued() {
        for (;;) {
            SendEntry entry;
            {
                std::lock_guard<std::mutex> lock(m_sendLock);
                if (m_send.empty() || m_transmitting) return;
                entry = std::move(m_send.front());
                m_send.pop_front();
                m_transmitting = true;
            }
            transmit(entry);
            endTransmission();
        }
    }
    // A data reply on the channel.
    void reply(uint32_t channel, const std::string& data) {
        BlockHeader header;
        header.channel = channel;
        header.length = static_cast<uint32_t>(data.size());
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[data.size()]);
        std::memcpy(bytes.get(), data.data(), data.size());
        deliver(header, std::move(bytes), static_cast<uint32_t>(data.size()));
    }

private:
    bool sendsOnCaller() const override { return true; }
    bool transmit(const SendEntry& entry) override {
        std::lock_guard<std::mutex> lock(m_writtenLock);
        const auto* payload = reinterpret_cast<const char*>(entry.buffer.get()) + dorlink::kBlockHeaderSize;
        m_written.push_back({std::string(payload, entry.size - dorlink::kBlockHeaderSize),
                             std::this_thread::get_id() != m_testThread});
        return true;
    }
    void SendMessage() override {}
    void ReceiveMessage() override {}

    std::mutex m_writtenLock;
    std::vector<Written> m_written;
    // The test's thread plays the sender thread; any other writer is a caller.
    const std::thread::id m_testThread = std::this_thread::get_id();
};

TEST(GatewayTransportQueue, AWaitingRequestWithTheWayFreeIsWrittenByItsCaller) {
    RecordingTransport t;
    auto call = std::async(std::launch::async, [&] { return t.Send(7, 0, 1, "ask", 3); });
    ASSERT_TRUE(ferro::test::eventually([&] { return t.written().size() == 1; }));
    EXPECT_EQ(t.queued(), 0u);
    t.reply(7, "answer");
    EXPECT_EQ(call.get(), 6u);
    const auto written = t.written();
    EXPECT_EQ(written[0].payload, "ask");
    EXPECT_TRUE(written[0].byCaller);
    // Asynchronous writes are always the sender thread's.
    EXPECT_EQ(t.Send(7, 0, 0, "later", 5), 5u);
    EXPECT_EQ(t.queued(), 1u);
    EXPECT_EQ(t.written().size(), 1u);
}

TEST(GatewayTransportQueue, AWaitingRequestQueuesBehindEarlierWritesAndTakesItsOwnReply) {
    RecordingTransport t;
    EXPECT_EQ(t.Send(7, 0, 0, "first", 5), 5u);
    EXPECT_EQ(t.Send(7, 0, 0, "second", 6), 6u);
    auto call = std::async(std::launch::async, [&] { return t.Send(7, 0, 1, "wait", 4); });
    // The waiting request is queued or written; nothing is written yet but
    // by the caller, so a written one would have overtaken the others.
    ASSERT_TRUE(ferro::test::eventually([&] { return t.queued() + t.written().size() == 3; }));
    t.sendQueued();
    const auto written = t.written();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].payload, "first");
    EXPECT_EQ(written[1].payload, "second");
    EXPECT_EQ(written[2].payload, "wait");
    EXPECT_FALSE(written[2].byCaller);
    t.reply(7, "1");
    t.reply(7, "22");
    t.reply(7, "333");
    EXPECT_EQ(call.get(), 3u);
}

}  // namespace
