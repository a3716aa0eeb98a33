// The script buffer messages from the protocol test server: the own
// character's list (816) with ids below and above 60 and counts the record
// cannot hold, and the removal of one buffer (951) of the user and of
// another player in view.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "game/world/PopulationFixture.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class LuaBufferServer : public PopulationFixture {};

// Records as the tail of a list: u8 id, i32 type, i32 value.
std::string records(std::initializer_list<std::array<int32_t, 3>> list) {
    std::string tail = "tail=\"";
    char byte[8];
    for (const auto& r : list) {
        std::snprintf(byte, sizeof byte, "\\x%02X", r[0] & 0xff);
        tail += byte;
        for (int32_t v : {r[1], r[2]})
            for (int i = 0; i < 4; ++i) {
                std::snprintf(byte, sizeof byte, "\\x%02X", (static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
                tail += byte;
            }
    }
    return tail + "\"";
}

TEST_P(LuaBufferServer, TheListFillsTheUserAndTheRemovalReachesPlayersInView) {
    enterWorld();
    if (HasFatalFailure()) return;
    CClientCharBase* user = world().GetUser();
    send("send game OTHER_APPEAR id_key=40 dbid=777 name=\"Bo\" level=12 grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return player(40) != nullptr; }));
    CClientCharBase* bo = player(40);

    ScopedLogCapture log;
    send("send game LUA_BUFFER_LIST count=4 " + records({{3, 68, 1}, {60, 9, 2}, {59, 9, 3}, {200, 1, 4}}));
    ASSERT_TRUE(pollUntil([&] { return user->getLuaBufferCount() == 2; }));
    EXPECT_EQ(user->getBufferCamp(), 68);
    EXPECT_TRUE(user->isEvil());
    EXPECT_EQ(log.count("[CClientCharBase::setLuaBuffers]: nIndex(60) error!"), 1);
    EXPECT_EQ(log.count("[CClientCharBase::setLuaBuffers]: nIndex(200) error!"), 1);

    // Counts the record cannot hold are refused whole.
    for (uint32_t count : {5u, 0xFFFFFFFFu, 0x1C71C71Cu}) {
        const auto before = log.count("do not fit");
        send("send game LUA_BUFFER_LIST count=" + std::to_string(count) + " " + records({{4, 1, 0}, {5, 1, 0}}));
        ASSERT_TRUE(pollUntil([&] { return log.count("do not fit") > before; })) << count;
    }
    EXPECT_EQ(user->getLuaBufferCount(), 2u);
    EXPECT_EQ(int32_t{user->getLuaBuffer(4)._nID}, 0);

    // One buffer of the user and of the other player goes.
    bo->addLuaBuffer(6, 9, 0, false);
    send("send game DEL_LUA_BUFFER id_key=40 slot=6");
    ASSERT_TRUE(pollUntil([&] { return !bo->isEvil(); }));
    send("send game DEL_LUA_BUFFER id_key=5 id_index=9 slot=59");
    ASSERT_TRUE(pollUntil([&] { return !user->isEvil(); }));
    EXPECT_EQ(user->getLuaBufferCount(), 1u);
    // An empty entry: logged, nothing else.
    send("send game DEL_LUA_BUFFER id_key=5 id_index=9 slot=59");
    ASSERT_TRUE(pollUntil([&] { return log.count("buffer(nIndex: 59) already del!") == 1; }));
    EXPECT_EQ(user->getBufferCamp(), 68);
}

INSTANTIATE_TEST_SUITE_P(Headless, LuaBufferServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
