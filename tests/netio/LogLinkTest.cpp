// The log-server link against a fake log server on 127.0.0.1.
#include "netio/NetIOToLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

// Expected record bytes, written field by field.
struct Bytes {
    // Expected payload; its size is fixed by the constructor and the setters overwrite in place.
    std::string b;
    // The buffer starts zeroed and the id goes into bytes 0 and 1, so a byte that no setter writes
    // is expected to be zero. That is how padding and string terminators get checked.
    explicit Bytes(uint16_t id, size_t size) : b(size, '\0') { u16(0, id); }
    Bytes& u8(size_t at, uint8_t v) {
        b[at] = static_cast<char>(v);
        return *this;
    }
    // Low byte first, whatever the host's byte order: 0xA1B2 at offset 7 puts B2 at 7 and A1 at 8.
    Bytes& u16(size_t at, uint16_t v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    Bytes& u32(size_t at, uint32_t v) { return u16(at, v & 0xFFFF).u16(at + 2, v >> 16); }
    // Overwrites t.size() bytes and adds no terminator. The text has to end within the record, or
    // the string would grow and the size comparison would fail.
    Bytes& text(size_t at, const std::string& t) {
        b.replace(at, t.size(), t);
        return *this;
    }
};

// Reads one frame: a 4-byte little-endian word whose masked bits give the payload length, then
// that many bytes. A short header gives an empty string, which fails the caller's size check.
std::string readFrame(platform::SocketHandle s) {
    const std::string header = test::readRaw(s, 4);
    if (header.size() != 4) return "";
    return test::readRaw(s, getLE32(reinterpret_cast<const uint8_t*>(header.data())) & kPackSizeMask);
}

TEST(LogLinkTest, RecordsLeaveInOrderWithTheirExactBytes) {
    platform::DebugOutputCapture log;
    test::Listener listener;
    NetIOToLog link;
    // The listener exists before Init, so the connection can complete before the test accepts it.
    ASSERT_TRUE(link.Init("127.0.0.1", listener.port(), "NetTCPSelect", false, 0, false, false));
    platform::SocketHandle server = listener.accept();
    ASSERT_NE(server, platform::kInvalidSocket);

    std::vector<std::string> expected;
    link.SendLog541(0x01020304, 5, 0xA1B2, "abc");
    // The flag argument 5 is expected as 1 at offset 6, not as its own value.
    expected.push_back(Bytes(541, 25).u32(2, 0x01020304).u8(6, 1).u16(7, 0xA1B2).text(9, "abc").b);
    // The text field runs from offset 9 to 25, which is 16 bytes. Sixteen characters would leave
    // no room for a terminator, and the field is expected empty rather than cut.
    link.SendLog541(1, 0, 2, "0123456789abcdef");  // 16 characters: left zero
    expected.push_back(Bytes(541, 25).u32(2, 1).u16(7, 2).b);
    std::string blob(150, 'q');
    // The first two arguments swap places in the record, 22 at offset 2 and 11 at offset 6. The
    // 150-byte blob is limited to 100, as the length byte at 52 says, and the last of those 100
    // bytes is zero, so 99 characters remain.
    link.SendLog544(11, 22, 3, 44, 55, 6, "seven", nullptr, blob.data(), 150, 0xDEADBEEF);
    expected.push_back(Bytes(544, 157).u32(2, 22).u32(6, 11).u8(10, 3).u32(11, 44).u32(15, 55).u8(19, 6)
                           .text(20, "seven").u8(52, 100).u32(53, 0xDEADBEEF).text(57, std::string(99, 'q')).b);
    const uint32_t words[4] = {1, 2, 3, 4};
    // No entry goes into the expected list here. If a record did leave, each later comparison
    // would be off by one.
    link.SendLog734(9, words, nullptr, 5);  // nothing is sent
    link.SendLog734(9, words, "hello", 5);
    expected.push_back(Bytes(734, 29).u32(2, 9).u32(6, 1).u32(10, 2).u32(14, 3).u32(18, 4).u16(22, 5)
                           .text(24, "hello").b);
    link.SendLog929(7, 8, 9, 0);
    expected.push_back(Bytes(929, 12).u32(2, 9).u8(6, 7).u32(7, 8).u8(11, 1).b);
    // The text field is 256 bytes (272 - 16), so 300 characters are cut to 255 and a zero.
    link.SendLog940(1, 2, 3, 4, std::string(300, 't').c_str());
    expected.push_back(Bytes(940, 272).u32(2, 1).u16(6, 2).u32(8, 3).u32(12, 4).text(16, std::string(255, 't')).b);
    // Unlike the text fields above, this one is filled completely: 128 of the 200 bytes with no
    // terminator, and the length at offset 131 gives the reduced count.
    link.SendLog972(1, std::string(200, 'r').data(), 200);
    expected.push_back(Bytes(972, 135).u8(2, 1).text(3, std::string(128, 'r')).u32(131, 128).b);
    link.SendGuildWarResultLog(3, -1, 7);
    expected.push_back(Bytes(971, 11).u8(2, 3).u32(3, 0xFFFFFFFFu).u32(7, 7).b);
    // Negative values are expected in two's complement at the width of their field: -2 in 32 bits,
    // -3 as 0xFFFD in 16.
    link.SendEnchantItemProcessLog(-2, 5, std::string(40, 'e').c_str(), -3, 65535);
    expected.push_back(Bytes(986, 46).u32(2, 0xFFFFFFFEu).u32(6, 5).text(10, std::string(31, 'e')).u16(42, 0xFFFD)
                           .u16(44, 65535).b);
    link.SendLog966(1, 2, 3, "name", 5, 6, 7, 8, 9, 10, 11, 12, 13);
    expected.push_back(Bytes(966, 91).u32(2, 1).u8(6, 2).u8(7, 3).text(8, "name").u32(58, 5).u32(62, 6).u32(66, 7)
                           .u32(70, 8).u32(74, 9).u32(78, 10).u32(82, 11).u32(86, 12).u8(90, 13).b);
    // The last argument comes third in the record, at offset 7, ahead of the five single bytes.
    link.SendLog543(1, 2, 3, 4, 5, 6, 7, 0x0809);
    expected.push_back(Bytes(543, 14).u32(2, 1).u8(6, 2).u16(7, 0x0809).u8(9, 3).u8(10, 4).u8(11, 5).u8(12, 6)
                           .u8(13, 7).b);
    link.SendRaw(nullptr, 10);  // nothing
    const std::string big = test::message(999, 4001);
    // One byte above the limit: the record is cut to 4000 bytes and still sent, and the cut is
    // logged.
    link.SendRaw(big.data(), 4001);
    expected.push_back(big.substr(0, 4000));

    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string got = readFrame(server);
        // A wrong size stops the test, while differing bytes let the remaining records be
        // compared. The plain == inside EXPECT_TRUE keeps binary data out of the failure output.
        ASSERT_EQ(got.size(), expected[i].size()) << "record " << i;
        EXPECT_TRUE(got == expected[i]) << "record " << i;
    }
    EXPECT_NE(log.text().find("[NetIOToLog::send]:nSize is bigger than max buffer size!"), std::string::npos);
    EXPECT_EQ(link.pendingCount(), 0u);
    platform::socketClose(server);
}

// Atomic because the test moves the clock while the link's sender thread reads it.
std::atomic<uint32_t> g_fakeTick{10000000};
std::atomic<uint32_t> g_tickReads{0};

TEST(LogLinkTest, UnreachableServerIsRetriedOncePerMinuteAndGetsTheRecordsInOrder) {
    platform::DebugOutputCapture log;
    // Every flush of an unconnected link reads the clock once, and the one
    // sender thread runs flushes one after another: counting the reads tells
    // when an earlier flush (with its connection attempt) has finished.
    NetIOToLog::setTickSource([] {
        ++g_tickReads;
        return g_fakeTick.load();
    });
    g_fakeTick += 10000000;  // far from any earlier attempt of this process
    const uint16_t port = test::closedPort();
    NetIOToLog link;
    EXPECT_FALSE(link.Init("127.0.0.1", port, "NetTCPSelect", false, 0, false, false));
    // Taken after Init, so that the counts awaited below belong to the flushes of the records
    // alone.
    const uint32_t reads = g_tickReads.load();

    link.SendLog545(1, 1);  // the attempt of this minute fails
    link.SendLog545(2, 2);  // within the same minute: no attempt
    // The second read means that the first flush, with its failed attempt, is over. Opening the
    // listener earlier could let that attempt succeed.
    ASSERT_TRUE(test::pumpUntil([] {}, [&] { return g_tickReads.load() >= reads + 2; }));
    test::Listener listener(port);
    link.SendLog545(3, 3);  // still the same minute: no attempt, though the server now listens
    ASSERT_TRUE(test::pumpUntil([] {}, [&] { return g_tickReads.load() >= reads + 3; }));
    EXPECT_EQ(listener.accept(200), platform::kInvalidSocket);
    EXPECT_EQ(link.pendingCount(), 3u);

    // One past the interval, so the result does not depend on whether the limit itself counts as
    // elapsed.
    g_fakeTick += NetIOToLog::kReconnectIntervalMs + 1;
    link.SendLog545(4, 4);
    platform::SocketHandle server = listener.accept();
    ASSERT_NE(server, platform::kInvalidSocket);
    // The three records kept during the outage must come before the one that triggered the
    // reconnect.
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_EQ(readFrame(server), Bytes(545, 10).u32(2, i).u32(6, i).b);
    EXPECT_NE(log.text().find("Reconnected to log server!"), std::string::npos);
    platform::socketClose(server);
    // The tick source is static and so shared by all links of the process; the fake one must not
    // outlive this test.
    NetIOToLog::setTickSource(nullptr);
}

}  // namespace
}  // namespace vexel::netio
