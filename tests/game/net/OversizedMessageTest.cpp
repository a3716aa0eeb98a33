// A message longer than the client's receive buffer among the chat lines
// the game server sent, through the client's own frames: the frame whose
// poll meets it skips it with the queue's lines and hands out nothing after
// it; the messages behind it come in the next frame, in their order, before
// any that arrived later.
//
// The transport never queues such a message from the wire (it refuses a
// frame of more than 16,384 payload bytes and closes the connection, and
// hands on the fragments of a longer message one by one), so the case puts
// it into the transport's queue itself, between records that came from the
// server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/world/SocialFixture.h"
#include "kernel/LogCapture.h"
#include "netio/MsgQueue.h"
#include "netio/NetTCP.h"

namespace ferro::test {
namespace {

using testserver::Role;

class OversizedMessage : public SocialFixture {
protected:
    static std::vector<uint8_t> chat(const std::string& text) {
        return record("PLAYER_CHAT channel=0 speaker_key=21 name=\"Bo\" length=" + std::to_string(text.size()) +
                      " tail=\"" + text + "\"");
    }
    static std::string said(const std::string& text) { return "say Bo(Bo): " + text; }
    static vexel::netio::tsMemoryQueueEx& queue() {
        return *CClientNetIO_M::GetInstance().transport()->getMsgQueue();
    }
    static uint32_t queuedBytes() { return queue().capacity() - queue().freeBytes(); }
    // The server sends the records; the transport reads them from the
    // game connection into the client's queue (as a poll's start does)
    // until all of them are there, and no poll hands them out yet.
    void arrive(const std::vector<std::vector<uint8_t>>& records) {
        uint32_t expected = queuedBytes();
        for (const std::vector<uint8_t>& r : records) {
            sendBytes(Role::Game, r);
            expected += vexel::netio::kQueueRecordHeaderSize + uint32_t(r.size());
        }
        CClientNetIO_M& client = CClientNetIO_M::GetInstance();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queuedBytes() < expected && std::chrono::steady_clock::now() < deadline)
            client.transport()->receive(client.currentConnection());
        ASSERT_EQ(queuedBytes(), expected);
    }
};

TEST_P(OversizedMessage, EndsTheFramesPollAndTheRestFollowsNextFrame) {
    ASSERT_TRUE(pollUntil([] { return queue().empty(); }));
    clearChatLines();
    arrive({chat("one")});
    ASSERT_FALSE(HasFatalFailure());
    // A chat line with its text run on to 17,000 bytes, one byte for each
    // byte of the receive buffer and more.
    std::vector<uint8_t> oversized = chat("lost");
    oversized.resize(17000, 'x');
    queue().write(oversized.data(), uint32_t(oversized.size()), CClientNetIO_M::GetInstance().currentConnection(), 0);
    arrive({chat("two"), chat("three")});
    ASSERT_FALSE(HasFatalFailure());

    ScopedLogCapture log;
    theView().OnIdle();
    EXPECT_EQ(log.count("This msg will be ignored."), 1);
    // The frame handed out what came before it only.
    EXPECT_EQ(chatLines(), std::vector<std::string>{said("one")});

    // A line that came since is handed out by the next frame after the two
    // left behind.
    arrive({chat("four")});
    ASSERT_FALSE(HasFatalFailure());
    theView().OnIdle();
    EXPECT_EQ(chatLines(), (std::vector<std::string>{said("one"), said("two"), said("three"), said("four")}));
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(log.count("This msg will be ignored."), 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, OversizedMessage, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
