// Cutting a byte stream into frames, driven directly with chosen chunkings
// (deterministic), and the refusals of bad length headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "netio/NetTCPNBlock.h"
#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

using test::frame;
using test::headerOnly;
using test::message;

// Drives combineLogicMessage without any network traffic: bytes are copied into the record's
// receive buffer just as a read would leave them. The socket is never connected, so the state is
// set to active by hand. The record belongs to transport_, and record_ only points to it.
class FramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(transport_.createMsgQueue(1000, 4096));
        transport_._createNetInfo(id_, platform::socketTcp());
        ASSERT_NE(id_, rvMPID{});
        record_ = transport_.getNetInfo(id_);
        record_->_nState = NETSTATE_ACTIVE;
    }

    // Feeds the stream in chunks of the given sizes, the rest in reads as big
    // as the buffer allows (as a model reads).
    bool feed(const std::string& stream, const std::vector<size_t>& chunks) {
        size_t offset = 0;
        bool ok = true;
        auto push = [&](size_t n) {
            // A chunk larger than the free room is shortened, and the bytes left over go out with
            // later pushes, so the copy never runs past the buffer.
            n = std::min<size_t>(n, record_->readRoom());
            std::memcpy(record_->fillPointer(), stream.data() + offset, n);
            offset += n;
            // The call stands before "&& ok" so that it is always made, while an earlier failure
            // still keeps the result false.
            ok = NetTCP::combineLogicMessage(&transport_, record_, static_cast<uint32_t>(n)) && ok;
        };
        for (size_t n : chunks) {
            // Chunk lists may add up to more than the stream; feeding stops at its end or at the
            // first refusal.
            if (!ok || offset >= stream.size()) break;
            push(std::min(n, stream.size() - offset));
        }
        while (ok && offset < stream.size()) push(stream.size() - offset);
        return ok;
    }

    NetTCPNBlock transport_;
    rvMPID id_;
    NetInfo* record_ = nullptr;
};

TEST_F(FramingTest, FramesSplitAndJoinedAcrossReads) {
    const std::string a = message(7, 2);
    const std::string b = message(300, 5000);
    const std::string c = message(65535, 16384);  // the largest payload
    // The frames take 6, 5004 and 16388 bytes, 21398 together. That is more than the 16388 bytes a
    // single read may bring, so even the "all at once" case is cut.
    const std::string stream = frame(a) + frame(b, 0x80000000u) + frame(c);
    struct Case {
        const char* name;
        std::vector<size_t> chunks;
    };
    // The chunks put read borders at awkward places. With {6, 2000, 3000} the first read ends
    // exactly with the first frame, and the next two bring 5000 of the second frame's 5004 bytes,
    // so its last 4 arrive together with the third frame.
    const Case cases[] = {
        {"all at once", {stream.size()}},
        {"byte by byte header", {1, 1, 1, 1, 1}},
        {"header split 3+1", {3, 1}},
        {"first frame plus part of the second", {10, 100}},
        {"three reads for one frame", {6, 2000, 3000}},
        {"reads of 16388", {16388, 16388}},
        {"odd sizes", {7, 13, 4099, 1, 12000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(feed(stream, k.chunks));
        const std::vector<test::QueuedMessage> got = test::drain(transport_);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].payload, a);
        EXPECT_EQ(got[1].payload, b);
        EXPECT_EQ(got[1].word, 0x80000000u | 5000u);  // bit 31 travels into the queue
        EXPECT_EQ(got[2].payload, c);
        EXPECT_EQ(got[0].id, id_);
        // No bytes may remain in the buffer after the last frame, or they would be taken for the
        // start of the next case.
        EXPECT_EQ(record_->_nRecvFill, 0u);
    }
    // All cases use the same record, so its message counter adds up over them.
    EXPECT_EQ(record_->_nRecvMsgs, 3u * std::size(cases));
}

TEST_F(FramingTest, IncompleteFrameWaitsForTheRest) {
    const std::string f = frame(message(9, 100));
    EXPECT_TRUE(feed(f.substr(0, 50), {}));
    EXPECT_TRUE(test::drain(transport_).empty());
    // The frame is 104 bytes long. The 50 bytes received so far stay in the buffer, nothing is
    // queued, and the call still succeeds, since an incomplete frame is no error.
    EXPECT_EQ(record_->_nRecvFill, 50u);
    EXPECT_TRUE(feed(f.substr(50), {}));
    EXPECT_EQ(test::drain(transport_).size(), 1u);
}

TEST_F(FramingTest, BadLengthHeadersAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* logText;
        bool closes;  // closed by the framing itself (else by the model)
    };
    // The logged size is the length without its top two bits, plus the 4-byte header: 16385 gives
    // 16389, and 0xFFFFFFFF gives 1073741823 + 4. Bit 30 is dropped in the same way, so the third
    // row is refused for its 20000 bytes and not for the flag.
    const Case cases[] = {
        {"payload 16385", headerOnly(16385) + std::string(100, 'x'), "package size = 16389 (MaxSize=16388)", false},
        {"all bits set", headerOnly(0xFFFFFFFFu), "package size = 1073741827 (MaxSize=16388)", false},
        {"bit 30 on the wire", headerOnly(0x40000000u | 20000u), "package size = 20004", false},
        {"zero length", headerOnly(0), "(pHead->_nPackSize = 0)", true},
        {"zero length fragment", headerOnly(0x80000000u), "(pHead->_nPackSize = 0)", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        platform::DebugOutputCapture log;
        // Each case has its own transport and log, so the events and text found belong to that
        // case alone.
        NetTCPNBlock transport;
        ASSERT_TRUE(transport.createMsgQueue(1000, 4096));
        rvMPID id;
        transport._createNetInfo(id, platform::socketTcp());
        NetInfo* record = transport.getNetInfo(id);
        record->_nState = NETSTATE_ACTIVE;
        // A good frame first: it is delivered; the bad bytes are dropped.
        const std::string stream = frame(message(1, 4)) + k.bytes;
        std::memcpy(record->fillPointer(), stream.data(), stream.size());
        EXPECT_FALSE(NetTCP::combineLogicMessage(&transport, record, static_cast<uint32_t>(stream.size())));
        EXPECT_NE(log.text().find(k.logText), std::string::npos) << log.text();
        // The refused bytes are discarded at once and do not stay behind as a partial frame.
        EXPECT_EQ(record->_nRecvFill, 0u);
        // The frames queued before the refusal were signalled to the consumer.
        EXPECT_EQ(platform::waitForObject(transport.getMsgSignal(), 0), platform::kWaitObject0);
        const std::vector<test::QueuedMessage> got = test::drain(transport);
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0].payload, message(1, 4));
        // For a zero length the framing closes the connection itself and a disconnect follows the
        // good frame. For an oversized one it only returns false, and closing is left to the
        // caller.
        EXPECT_EQ(got.size(), k.closes ? 2u : 1u);
        if (k.closes) {
            EXPECT_EQ(got[1].eventCode(), NEVENTTYPE_DISCONNECT);
        }
    }
}

TEST_F(FramingTest, ReadSizesOutsideTheBufferCloseTheConnection) {
    platform::DebugOutputCapture log;
    // 0 and 16389 lie just outside the valid range of 1 to 16388. No bytes are copied in, so the
    // size alone must lead to the refusal.
    for (uint32_t n : {0u, 16389u}) {
        NetTCPNBlock transport;
        ASSERT_TRUE(transport.createMsgQueue(1000, 4096));
        rvMPID id;
        transport._createNetInfo(id, platform::socketTcp());
        EXPECT_FALSE(NetTCP::combineLogicMessage(&transport, transport.getNetInfo(id), n));
        const std::vector<test::QueuedMessage> got = test::drain(transport);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].eventCode(), NEVENTTYPE_DISCONNECT);
    }
    EXPECT_NE(log.text().find("nRecvSize invalid"), std::string::npos);
}

// createMsgQueue is not called, so a disconnect event has nowhere to go and the closed state is
// read from the record instead.
TEST_F(FramingTest, NoQueueClosesTheConnection) {
    platform::DebugOutputCapture log;
    NetTCPNBlock transport;
    rvMPID id;
    transport._createNetInfo(id, platform::socketTcp());
    EXPECT_FALSE(NetTCP::combineLogicMessage(&transport, transport.getNetInfo(id), 4));
    EXPECT_NE(log.text().find("MsgQueue = NULL"), std::string::npos);
    EXPECT_EQ(transport.getNetInfo(id)->_nState, NETSTATE_CLOSED);
}

TEST(NetTCPAddressTest, TextForms) {
    char text[32];
    NetTCP::addrToString(0x7F000001u, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1");
    // The address is passed in host order but the port with its bytes swapped: 9004 is 0x232C and
    // goes in as 0x2C23. parseAddress below hands the port back unswapped.
    NetTCP::addrPortToString(0xC0A80102u, static_cast<uint16_t>((9004 >> 8) | ((9004 & 0xFF) << 8)), text,
                             sizeof text);
    EXPECT_STREQ(text, "192.168.1.2:9004");
    EXPECT_EQ(NetTCP::addrFromString("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(NetTCP::addrFromString("not an address"), 0xFFFFFFFFu);

    struct Private {
        uint32_t address;
        bool isPrivate;
    };
    const Private table[] = {{0x0A000000u, true},  {0x0AFFFFFFu, true},  {0x0B000000u, false},
                             {0xAC0F0000u, false}, {0xAC100000u, true},  {0xAC1FFFFFu, true},
                             {0xAC200000u, false}, {0xC0A80000u, true},  {0xC0A9FFFFu, false},
                             {0x7F000001u, false}};
    for (const Private& p : table) EXPECT_EQ(NetTCP::isPrivateAddr(p.address), p.isPrivate) << std::hex << p.address;

    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(NetTCP::parseAddress("127.0.0.1:9004", &address, &port));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 9004);
    EXPECT_TRUE(NetTCP::parseAddress("localhost:80", &address, &port));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 80);
    // A port is required, a numeric address needs four parts, and each part must fit in a byte.
    EXPECT_FALSE(NetTCP::parseAddress("localhost", &address, &port));
    EXPECT_FALSE(NetTCP::parseAddress("1.2.3:4", &address, &port));
    EXPECT_FALSE(NetTCP::parseAddress("300.2.3.4:5", &address, &port));
    // Numbers read as "%d" reads them, but one too long for an int is out of
    // range rather than wrapped into it.
    struct Dotted {
        const char* text;
        bool ok;
        uint32_t address;
        uint16_t port;
    };
    // Blanks, a plus sign and leading zeros before a number are accepted, as is text after the
    // port, but not a blank before the colon. 4294967297 is 2^32 + 1 and 4294967376 is 2^32 + 80;
    // wrapped to 32 bits they would pass as 1 and 80.
    const Dotted dotted[] = {{" 10. +2.003.4:80 ;#", true, 0x0A020304u, 80},
                             {"-0.0.0.0:0", true, 0u, 0},
                             {"4294967297.0.0.1:80", false, 0, 0},
                             {"1.0.0.1:4294967376", false, 0, 0},
                             {"1.2.3.4:-1", false, 0, 0},
                             {"1.2.3.4:65536", false, 0, 0},
                             {"1.2.3.4:", false, 0, 0},
                             {"1.2.3.4 :5", false, 0, 0}};
    for (const Dotted& d : dotted) {
        // Cleared for each row, so the zeros expected after a refusal show that no partial result
        // was stored.
        address = 0;
        port = 0;
        EXPECT_EQ(NetTCP::parseAddress(d.text, &address, &port), d.ok) << d.text;
        EXPECT_EQ(address, d.address) << d.text;
        EXPECT_EQ(port, d.port) << d.text;
    }

    platform::DebugOutputCapture log;
    EXPECT_EQ(NetTCP::getAddrByName(nullptr), 0u);
    // The top-level name "invalid" is reserved and never resolves. A failed lookup gives 0.
    EXPECT_EQ(NetTCP::getAddrByName("no-such-host.invalid"), 0u);
    EXPECT_NE(log.text().find("Can't parse the name<no-such-host.invalid>"), std::string::npos);
    EXPECT_FALSE(NetTCP::getAddr(nullptr, &address, &port));
    EXPECT_NE(log.text().find("[NetTCP::getAddr]: Invalid params."), std::string::npos);
}

TEST(NetTCPAddressTest, DumpHexStaysWithinOneLine) {
    platform::DebugOutputCapture log;
    // 600 bytes would need 1200 hex digits, far more than the 512 characters allowed for the line,
    // so the dump has to be cut and still end with its line break.
    std::vector<uint8_t> bytes(600, 0xAB);
    NetTCP::dumpHex("data:", bytes.data(), static_cast<uint32_t>(bytes.size()));
    const std::string text = log.text();
    const size_t start = text.find("data:");
    ASSERT_NE(start, std::string::npos);
    const std::string line = text.substr(start);
    EXPECT_LE(line.size(), 512u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    // The label takes 5 characters, so the digits start at index 5.
    EXPECT_EQ(line.substr(5, 4), "ABAB");
}

}  // namespace
}  // namespace vexel::netio
