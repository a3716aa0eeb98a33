/*
 * Checks that a message reaches the handler registered for the 16-bit id in its first two bytes,
 * low byte first, and that a message which cannot be routed is refused. The dispatch helper passes
 * a byte string and a size word to process, and Recorder keeps what its handler was given. The
 * table holds plain pointers to handlers that are locals of the test, so they must stay alive
 * while messages are dispatched.
 */
#include "netio/Dispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"
#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

struct Recorder : rvNMsgProcedurer {
    int calls = 0;
    NetInfo* lastContext = nullptr;
    std::string lastMessage;
    bool OnMessage(NetInfo* context, const uint8_t* message, uint32_t* size) override {
        ++calls;
        lastContext = context;
        // The top two bits of the size word are flags: 0x40000003 & 0x3FFFFFFF gives a length of
        // 3.
        lastMessage.assign(reinterpret_cast<const char*>(message), *size & 0x3FFFFFFF);
        return true;
    }
};

bool dispatch(const std::string& bytes, uint32_t word) {
    uint32_t size = word;
    return rvNMsgDispatcher::process(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), &size);
}

// The table is process-wide: these cases run in one test to keep its story,
// on an emptied table.
TEST(DispatcherTest, RoutesByIdAndRefusesWhatHasNoHandler) {
    test::ScopedDispatcherTable emptied;
    platform::DebugOutputCapture log;
    Recorder five, nineHundred, zero, replacement;
    rvNMsgDispatcher::registerProcedurer(5, &five);
    rvNMsgProcedurerTable& table = rvNMsgDispatcher::GetProcedurerTable();
    EXPECT_EQ(table.capacity(), 768u);
    // Id 5 fits the first 768 slots, while 900 lies past them and makes the table double to 1536.
    rvNMsgDispatcher::registerProcedurer(900, &nineHundred);
    EXPECT_EQ(table.capacity(), 1536u);
    EXPECT_NE(log.text().find("start grow ArrayEx 768 to 1536"), std::string::npos);
    rvNMsgDispatcher::registerProcedurer(0, &zero);

    // The length is given to std::string explicitly because the id contains a zero byte, which
    // would end a plain literal.
    EXPECT_TRUE(dispatch(std::string("\x05\x00xyz", 5), 5));
    EXPECT_EQ(five.lastMessage, std::string("\x05\x00xyz", 5));
    // 0x84 + 0x03 * 256 = 132 + 768 = 900.
    EXPECT_TRUE(dispatch(std::string("\x84\x03", 2), 2));  // 900
    EXPECT_EQ(nineHundred.calls, 1);

    // A system event reaches the handler of id 0; bit 30 does not count as length.
    EXPECT_TRUE(dispatch(std::string("\x00\x00\x01", 3), 0x40000003u));
    EXPECT_EQ(zero.lastMessage, std::string("\x00\x00\x01", 3));

    struct Case {
        std::string bytes;
        uint32_t word;
        const char* logText;
    };
    // The size word decides, not the bytes present: the third row has a registered id but a length
    // of 0. In the last row a single byte cannot hold the id.
    const Case refused[] = {
        {std::string("\x06\x00", 2), 2, "the packet 6 havn't register"},
        {std::string("\x10\x27", 2), 2, "the packet 10000 havn't register"},  // beyond the table
        {std::string("\x05\x00", 2), 0, "receive a empty packet"},
        {std::string("\x05", 1), 1, "too short for its id"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(dispatch(c.bytes, c.word)) << c.logText;
        EXPECT_NE(log.text().find(c.logText), std::string::npos) << c.logText;
    }
    uint32_t size = 2;
    EXPECT_FALSE(rvNMsgDispatcher::process(nullptr, nullptr, &size));

    // A second registration for an id replaces the first, so the new handler gets the message and
    // five stays at one call.
    rvNMsgDispatcher::registerProcedurer(5, &replacement);
    EXPECT_TRUE(dispatch(std::string("\x05\x00", 2), 2));
    EXPECT_EQ(replacement.calls, 1);
    EXPECT_EQ(five.calls, 1);
}

}  // namespace
}  // namespace vexel::netio
