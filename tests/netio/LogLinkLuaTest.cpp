// The log-server link's report builders called by a script: each reaches
// its builder with the script's numbers converted as the builder's
// parameters take them.
#include "netio/NetIOToLogLua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "library/luabind/luabind.h"
#include "netio/NetIOToLog.h"

namespace vexel::netio {
namespace {

// Builds the expected bytes of a record from explicit offsets. The size covers the 2-byte id at
// offset 0, and bytes that are not set stay zero, which also supplies the padding of text fields.
// The setters return the object for chaining and do not check offsets, so each value has to fit
// within the size given.
struct ReportBytes {
    std::string b;
    ReportBytes(uint16_t id, size_t size) : b(size, '\0') { u16(0, id); }
    ReportBytes& u8(size_t at, uint8_t v) {
        b[at] = static_cast<char>(v);
        return *this;
    }
    // Low byte first; u32 is put together from two of these, so the layout does not depend on the
    // machine's byte order.
    ReportBytes& u16(size_t at, uint16_t v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    ReportBytes& u32(size_t at, uint32_t v) { return u16(at, v & 0xFFFF).u16(at + 2, v >> 16); }
    ReportBytes& text(size_t at, const std::string& t) {
        b.replace(at, t.size(), t);
        return *this;
    }
};

std::string readReportFrame(platform::SocketHandle s) {
    // The header's flag bits are masked off before the length is used. A short header yields an
    // empty string, which then fails the size check in the test.
    const std::string header = test::readRaw(s, 4);
    if (header.size() != 4) return "";
    return test::readRaw(s, getLE32(reinterpret_cast<const uint8_t*>(header.data())) & kPackSizeMask);
}

TEST(LogLinkLuaTest, TheThirteenReportsOfAScriptReachTheLogServerWithTheirBytes) {
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua->state();
    ASSERT_NE(L, nullptr);
    luabind::open(L);
    // The binding goes into the Lua state of the shared manager, after luabind itself has been
    // opened in it.
    registerNetIOToLogLua(L);

    test::Listener listener;
    NetIOToLog link;
    ASSERT_TRUE(link.Init("127.0.0.1", listener.port(), "NetTCPSelect", false, 0, false, false));
    platform::SocketHandle server = listener.accept();
    ASSERT_NE(server, platform::kInvalidSocket);

    // The script gets a pointer to a local object, so this global must not outlive the test.
    luabind::globals(L)["LogLink"] = &link;
    const std::string script =
        "local l = LogLink\n"
        "LogResults = {\n"
        "  l:SendGuildWarResultLog(3, -1, 7),\n"
        "  l:SendGuildWarTurnOnLog(4, 5),\n"
        "  l:SendGuildWarTurnOffLog(6, -1),\n"
        "  l:SendRoleContributeChangeLog(-2, 8, 9),\n"
        "  l:SendRoleRpChangeLog(10, 11, 12),\n"
        "  l:SendGuildRpChangeLog(13, 14, 15),\n"
        "  l:SendHomePayByItem(16, 17, 18, 19, 20),\n"
        "  l:SendEnchantItemProcessLog(21, 22, string.rep('e', 40), -3, 65535),\n"
        "  l:SendEnchantItemOverMaxLog(23, 24, 'sword', 25, 26),\n"
        "  l:SendEnchantMapTeleportLog(27, 28),\n"
        "  l:SendRoleUseRpChangeLog(29, 30, 31, 32, 33),\n"
        "  l:SendRoleContributeChangeRPLog(34, 35, 36, 37, 38),\n"
        "  l:SendRoleTradeByContributeLog(39, 40, 41),\n"
        "}\n";
    ASSERT_TRUE(lua->DoBuffer(script.data(), script.size(), "reports"));
    luabind::object results = luabind::globals(L)["LogResults"];
    // Lua tables count from 1. A result that is missing or not a boolean is taken as false and
    // fails its check.
    for (int i = 1; i <= 13; ++i) EXPECT_TRUE(luabind::object_cast_nothrow<bool>(results[i]).value_or(false)) << i;

    // Fields are packed without gaps: the first record is 2 + 1 + 4 + 4 = 11 bytes. Negative
    // numbers appear in two's complement, so -1 becomes 0xFFFFFFFF, and -3 in a 16-bit field
    // becomes 0xFFFD. In record 986 the 40 letters are cut to 31, so the 32-byte field from offset
    // 10 to 41 still ends in a zero.
    const std::vector<std::string> expected = {
        ReportBytes(971, 11).u8(2, 3).u32(3, 0xFFFFFFFFu).u32(7, 7).b,
        ReportBytes(973, 7).u8(2, 4).u32(3, 5).b,
        ReportBytes(974, 7).u8(2, 6).u32(3, 0xFFFFFFFFu).b,
        ReportBytes(975, 14).u32(2, 0xFFFFFFFEu).u32(6, 8).u32(10, 9).b,
        ReportBytes(976, 14).u32(2, 10).u32(6, 11).u32(10, 12).b,
        ReportBytes(977, 14).u32(2, 13).u32(6, 14).u32(10, 15).b,
        ReportBytes(978, 22).u32(2, 16).u32(6, 17).u32(10, 18).u32(14, 19).u32(18, 20).b,
        ReportBytes(986, 46).u32(2, 21).u32(6, 22).text(10, std::string(31, 'e')).u16(42, 0xFFFD).u16(44, 65535).b,
        ReportBytes(987, 46).u32(2, 23).u32(6, 24).text(10, "sword").u16(42, 25).u16(44, 26).b,
        ReportBytes(988, 10).u32(2, 27).u32(6, 28).b,
        ReportBytes(989, 22).u32(2, 29).u32(6, 30).u32(10, 31).u32(14, 32).u32(18, 33).b,
        ReportBytes(990, 22).u32(2, 34).u32(6, 35).u32(10, 36).u32(14, 37).u32(18, 38).b,
        ReportBytes(991, 14).u32(2, 39).u32(6, 40).u32(10, 41).b,
    };
    // All reports travel over one connection, so they arrive in the order of the script's calls
    // and can be compared by index.
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string got = readReportFrame(server);
        ASSERT_EQ(got.size(), expected[i].size()) << "record " << i;
        EXPECT_TRUE(got == expected[i]) << "record " << i;
    }
    platform::socketClose(server);
    // Assigning an empty object sets the global to nil. The Lua state lives on after the test,
    // while link does not.
    luabind::globals(L)["LogLink"] = luabind::object();
    luabind::globals(L)["LogResults"] = luabind::object();
    luabind::globals(L)["NetIOToLog"] = luabind::object();
}

}  // namespace
}  // namespace vexel::netio
