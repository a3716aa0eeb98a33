// Lua array message bodies both ways on the client's Lua state: byte layouts,
// round trips through a global table, truncated and hostile bodies, and the
// buffer and its pool.
#include "game/lua/LuaMsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "game/app/MyView.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/net/ClientNetIO.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "netio/MsgQueue.h"
#include "netio/NetioClasses.h"
#include "platform/HostFiles.h"
#include "tools/testserver/Scenario.h"
#include "tools/testserver/TestServer.h"

namespace ferro::test {
namespace {

using Bytes = std::vector<uint8_t>;

class LuaMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        // Deep equality of two arrays and their nested arrays, holes included.
        run("function same(a, b)\n"
            "  if type(a) ~= type(b) then return false end\n"
            "  if type(a) ~= 'table' then return a == b end\n"
            "  for k, v in pairs(a) do if not same(v, b[k]) then return false end end\n"
            "  for k, v in pairs(b) do if a[k] == nil then return false end end\n"
            "  return true\n"
            "end");
    }
    void TearDown() override {
        // The host's state outlives the case: the globals a case set go.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("same = nil result = nil SendMsg = nil AcceptMsg = nil");
        vexel::kernel::l3Kernel_Finalize();
    }

    void run(const std::string& text) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text;
    }
    bool truth(const std::string& expression) {
        run("result = (" + expression + ") and true or false");
        lua_getglobal(L, "result");
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }
    Bytes encode(const std::string& table) {
        run("SendMsg = " + table);
        LuaBufferStream out(16);
        EXPECT_TRUE(LuaUtil::ReadSendMsg("SendMsg", out)) << table;
        return Bytes(out.data(), out.data() + out.size());
    }
    bool decode(const Bytes& body) {
        return LuaUtil::WriteSendMsg("AcceptMsg", body.data(), static_cast<int32_t>(body.size()));
    }

    lua_State* L = nullptr;
};

Bytes nested(int depth) {
    // wMsgType 7, then `depth` arrays each holding the next one; the deepest
    // holds the boolean true.
    Bytes body = {7, 0};
    for (int i = 0; i < depth; ++i) {
        body.insert(body.end(), {1, 0});
        body.push_back(i + 1 < depth ? 5 : 1);
    }
    body.push_back(1);
    return body;
}

TEST_F(LuaMsgTest, EncodesTheDocumentedByteLayouts) {
    struct Case {
        const char* table;
        Bytes bytes;
    } cases[] = {
        {"{wMsgType = 0x1234, {true}}", {0x34, 0x12, 1, 0, 5, 1, 0, 1, 1}},
        {"{wMsgType = 2}", {2, 0, 0, 0}},
        {"{wMsgType = 3, 1, nil, 'x'}", {3, 0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 4, 1, 0, 'x'}},
        {"{wMsgType = 4, false, true, wMsgNote = 'not sent', [7] = 'not sent'}", {4, 0, 2, 0, 1, 0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.table), c.bytes) << c.table;
}

TEST_F(LuaMsgTest, RoundTripsNestedArraysHolesAndScalars) {
    const char* tables[] = {
        "{wMsgType = 65535, {1, {2, {3, {'deep'}}}}, {}, 'tail'}",
        "{wMsgType = 1, 1, nil, 'x'}",
        "{wMsgType = 9, true, false, 0.1, -1e300, 2^53, -0.0, 1/0}",
        "{wMsgType = 5, '', 'a\\0b', string.rep('z', 65535)}",
    };
    for (const char* table : tables) {
        const Bytes body = encode(table);
        ASSERT_TRUE(decode(body)) << table;
        EXPECT_TRUE(truth("same(SendMsg, AcceptMsg)")) << table;
    }
    // A hole decodes back to nothing at its index.
    ASSERT_TRUE(decode(encode("{wMsgType = 1, 1, nil, 'x'}")));
    EXPECT_TRUE(truth("AcceptMsg[1] == 1 and AcceptMsg[2] == nil and AcceptMsg[3] == 'x'"));
}

TEST_F(LuaMsgTest, DecodesShortBodiesTrailingBytesAndUnknownTypeBytes) {
    ScopedLogCapture log;
    run("AcceptMsg = {wMsgType = 1, 'old'}");
    ASSERT_TRUE(decode({0x21, 0x00}));
    EXPECT_TRUE(truth("AcceptMsg.wMsgType == 33 and next(AcceptMsg, next(AcceptMsg)) == nil and AcceptMsg[1] == nil"));

    // One byte after the array: the table is still delivered, and the size
    // line says so.
    ASSERT_TRUE(decode({2, 0, 1, 0, 1, 1, 0xEE}));
    EXPECT_TRUE(truth("AcceptMsg[1] == true"));
    EXPECT_EQ(log.count("[LuaUtil::WriteSendMsg]:wMsgType:2 size error! \r\n"), 1);

    // Type byte 9 has no payload: the next type byte follows at once.
    ASSERT_TRUE(decode({3, 0, 3, 0, 9, 4, 2, 0, 'h', 'i', 1, 0}));
    EXPECT_TRUE(truth("AcceptMsg[1] == nil and AcceptMsg[2] == 'hi' and AcceptMsg[3] == false"));
}

TEST_F(LuaMsgTest, RefusesTruncatedAndUncarriableBodiesWithOneLine) {
    struct Case {
        Bytes body;
        const char* line;
    } cases[] = {
        {{5}, "[LuaUtil::WriteSendMsg]: buff leng(1) not enough! \r\n"},
        {{5, 0, 1}, "ReadSize(4) over range(3)! when read parameter count!"},
        {{5, 0, 2, 0, 1, 1}, "ReadSize(7) over range(6)! when read parameter(2)'s type!"},
        {{5, 0, 1, 0, 1}, "LUA_TBOOLEAN: ReadSize(6) over range(5)! when read parameter(1)!"},
        {{5, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0}, "LUA_TNUMBER: ReadSize(13) over range(12)! when read parameter(1)!"},
        {{5, 0, 1, 0, 4, 3}, "LUA_TSTRING: ReadSize(7) over range(6)! when read parameter(1)'s length!"},
        {{5, 0, 1, 0, 4, 3, 0, 'a', 'b'}, "LUA_TSTRING: ReadSize(10) over range(9)! when read parameter(1)'s length!"},
        {{5, 0, 1, 0, 6}, "Table(AcceptMsg): when read parameter(1)'s type(6) cannot send!"},
        {{5, 0, 1, 0, 5, 1, 0, 7}, "Table(AcceptMsg[1]): when read parameter(1)'s type(7) cannot send!"},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log;
        EXPECT_FALSE(decode(c.body)) << c.line;
        EXPECT_EQ(log.count(c.line), 1) << c.line;
    }
    // Fields read before the failure stay.
    ASSERT_FALSE(decode({5, 0, 2, 0, 1, 1, 6}));
    EXPECT_TRUE(truth("AcceptMsg[1] == true"));

    ScopedLogCapture log;
    EXPECT_FALSE(LuaUtil::WriteSendMsg("", Bytes{1, 0}.data(), 2));
    EXPECT_EQ(log.count("[LuaUtil::WriteSendMsg]: sAcceptMsgTableName is null! \r\n"), 1);
}

TEST_F(LuaMsgTest, NestingIsBoundedBothWays) {
    const int top = lua_gettop(L);
    ASSERT_TRUE(decode(nested(32)));
    std::string path = "AcceptMsg";
    for (int i = 0; i < 31; ++i) path += "[1]";
    EXPECT_TRUE(truth(path + "[1] == true"));
    {
        ScopedLogCapture log;
        EXPECT_FALSE(decode(nested(33)));
        EXPECT_EQ(log.count("nested deeper than 32"), 1);
    }
    // Server data of its full size, nested as deep as it can be.
    Bytes deep = {1, 0};
    while (deep.size() < 16284) deep.insert(deep.end(), {1, 0, 5});
    EXPECT_FALSE(decode(deep));

    // A table that holds itself is refused instead of recursing forever.
    run("SendMsg = {wMsgType = 1}; SendMsg[1] = SendMsg");
    LuaBufferStream out(16);
    ScopedLogCapture log;
    EXPECT_FALSE(LuaUtil::ReadSendMsg("SendMsg", out));
    EXPECT_EQ(log.count("[LuaUtil::ReadSendMsg]:wMsgType: encodeTable() error! \r\n"), 1);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaMsgTest, EncodeRefusesWhatCannotTravel) {
    struct Case {
        const char* table;
        const char* line;
    } cases[] = {
        {"{wMsgType = 1, string.rep('z', 65536)}", "parameter(1) string len(65536) < 0 or overrange(65535)!"},
        {"{wMsgType = 1, 2, print}", "SendMsg[2]'s type(function) cannot send!"},
        {"{wMsgType = 1, {newproxy()}}", "Table(SendMsg[1]): SendMsg[1]'s type(userdata) cannot send!"},
        {"{wMsgType = 'x'}", "[LuaUtil::ReadSendMsg]: Table.wMsgType is not number! \r\n"},
        {"5", "LuaUtil::ReadSendMsg"},
    };
    for (const Case& c : cases) {
        run(std::string("SendMsg = ") + c.table);
        LuaBufferStream out(16);
        ScopedLogCapture log;
        EXPECT_FALSE(LuaUtil::ReadSendMsg("SendMsg", out)) << c.table;
        EXPECT_GE(log.count(c.line), 1) << c.table;
    }
    // A failed encode keeps what it appended before the failure.
    run("SendMsg = {wMsgType = 1, true, print}");
    LuaBufferStream out(16);
    EXPECT_FALSE(LuaUtil::ReadSendMsg("SendMsg", out));
    EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), (Bytes{1, 0, 2, 0, 1, 1, 6}));
}

TEST(LuaBufferStreamTest, GrowsByItsStepAndKeepsWhatWasWritten) {
    LuaBufferStream buffer(4);
    buffer.append("abc", 3);
    EXPECT_EQ(buffer.capacity(), 4);
    buffer.append("defg", 4);  // 3 + 4 does not fit 4: 3 + 4 + 4
    EXPECT_EQ(buffer.capacity(), 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()), "abcdefg");
    EXPECT_EQ(buffer.data()[7], 0);
    buffer.reset();
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_EQ(buffer.data()[0], 0);
    EXPECT_EQ(buffer.capacity(), 11);
}

TEST(LuaBufferStreamTest, PoolKeepsOneBufferPerKeyAndReusesReleasedOnes) {
    LuaMsgBufferPool pool;
    const vexel::kernel::rvMPID a(1, 0), b(1, 1);
    LuaBufferStream& first = pool.get(a);
    EXPECT_EQ(first.capacity(), LuaMsgBufferPool::kBufferCapacity);
    first.append("x", 1);
    EXPECT_EQ(&pool.get(a), &first);
    EXPECT_NE(&pool.get(b), &first);
    pool.release(a);
    pool.release(a);
    EXPECT_EQ(pool.freeCount(), 1u);
    LuaBufferStream& reused = pool.get(vexel::kernel::rvMPID(2, 0));
    EXPECT_EQ(&reused, &first);
    EXPECT_EQ(reused.size(), 0);
    EXPECT_EQ(pool.inUse(), 2u);
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// The game client's road to the test server, on no screen (a closed
// connection then ends nothing but itself); the client's transport goes
// before the kernel tear-down frees its objects, and the quest manager that
// took the messages goes with the case, with what the case gave its scripts.
struct ServerRoad {
    ServerRoad() : screen(screenState()) { screenState() = 0; }
    ~ServerRoad() {
        if (runner.joinable()) runner.join();
        CClientNetIO_M::GetInstance().Release();
        server.reset();
        CQuestManage::luaBuffer().clear();
        CQuestManage::Destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("NMSG_Accept = nil accepted = nil AcceptMsg = nil");
        screenState() = screen;
    }
    int32_t screen;
    std::unique_ptr<testserver::TestServer> server;
    std::thread runner;
};

TEST_F(LuaMsgTest, TheServersScriptMessagesReachAcceptMsg) {
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/luamsg.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "luamsg.scn", scenario, error)) << error;

    // The game's own consumers take the records: the application's for the
    // connection events, the quest manager's for the script messages, which
    // hands each whole body to "AcceptMsg" and then calls "NMSG_Accept".
    ServerRoad road;
    run("accepted = 0 function NMSG_Accept() accepted = accepted + 1 return true end");
    ScopedLogCapture log;
    const char* const refused = "[CQuestManage::onA2CLuaMsg]: pack length check error!";
    testserver::ServerOptions options;
    for (bool& on : options.scramble) on = false;
    road.server = std::make_unique<testserver::TestServer>(options);
    ASSERT_TRUE(road.server->start());
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    vexel::netio::registerNetioClasses();
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    ASSERT_TRUE(client.Init("127.0.0.1"));
    for (uint32_t kind = 1; kind <= 3; ++kind) client.setScrambling(kind, false);
    client.gameHost = "127.0.0.1";
    client.gamePort = road.server->port(testserver::Role::Game);
    // The server plays the scenario on its own thread: it waits for the
    // client's handshake, then sends both records over the connection.
    std::atomic<bool> played{false};
    road.runner = std::thread([&] { played = road.server->run(scenario); });
    ASSERT_TRUE(client.ConnectToServer(kConnectGame, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.count(refused) == 0 && std::chrono::steady_clock::now() < deadline) {
        client.Poll();
        std::this_thread::yield();
    }
    road.runner.join();
    EXPECT_TRUE(played.load()) << road.server->failure();

    // The nested body was delivered; the record whose length field is one
    // byte short was refused before it reached the scripts, so the table
    // still holds the first body.
    EXPECT_EQ(log.count(refused), 1);
    EXPECT_TRUE(truth("accepted == 1"));
    EXPECT_TRUE(truth("AcceptMsg.wMsgType == 41 and AcceptMsg[1] == 1 and AcceptMsg[2] == 2 and "
                      "same(AcceptMsg[3], {{10, 2}, nil, {20, 5}}) and AcceptMsg[4] == true and "
                      "AcceptMsg[5] == 'river rats driven off'"));
}

}  // namespace
}  // namespace ferro::test
