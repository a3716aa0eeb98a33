// The scripts' player lookups against players the protocol test server
// shows: by object id (an MPID object, also one whose key does not fit a
// Lua number), by database id and by name, with nil for unknown players,
// for NPCs and without a world.
#include <gtest/gtest.h>

#include <string>

#include "game/characters/ClientCharBase.h"
#include "game/app/GameTables.h"
#include "game/world/Game.h"
#include "game/world/PlayerLookupLua.h"
#include "game/world/PopulationFixture.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {
namespace {

class PlayerLookupLua : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        using luabind::class_;
        luabind::module(L)[(class_<CClientCharBase>("ClientChar"),
                            class_<CClientCharPlayer, CClientCharBase>("ClientPlayer"),
                            class_<CClientCharUser, CClientCharPlayer>("ClientUser"))];
        registerPlayerLookupLua(L);
    }
    void TearDown() override {
        if (L != nullptr) run("found = nil");
        PopulationFixture::TearDown();
    }

    void run(const std::string& chunk) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(chunk.c_str())) << chunk;
    }
    // What the chunk left in the global "found": the player, or null for
    // nil.
    CClientCharPlayer* found(const std::string& call) {
        run("found = " + call);
        luabind::object value = luabind::globals(L)["found"];
        if (luabind::type(value) == LUA_TNIL) return nullptr;
        auto player = luabind::object_cast_nothrow<CClientCharPlayer*>(value);
        EXPECT_TRUE(player.has_value()) << call << " gave no player";
        return player.value_or(nullptr);
    }

    lua_State* L = nullptr;
};

TEST_P(PlayerLookupLua, ScriptsFindThePlayersInViewByIdDatabaseIdAndName) {
    enterWorld();
    send("send game OTHER_APPEAR id_key=40 dbid=777 name=\"Bo\" grid_x=10 grid_y=6 dest_x=10 dest_y=6");
    send("send game OTHER_APPEAR id_key=4294967295 id_index=3 dbid=4000000000 name=\"Cy\" grid_x=12 grid_y=6 "
         "dest_x=12 dest_y=6");
    catalogue(3001, 1, "Elder");
    send("send game NPC_APPEAR id_key=71 dbid=3001 grid_x=4 grid_y=5 dest_x=4 dest_y=5");
    ASSERT_TRUE(pollUntil([&] {
        return player(40) != nullptr && world().FindPlayer(rvMPID(0xFFFFFFFFu, 3)) != nullptr &&
               world().FindNPC(rvMPID(71, 0)) != nullptr;
    }));
    CClientCharBase* bo = player(40);
    CClientCharBase* cy = world().FindPlayer(rvMPID(0xFFFFFFFFu, 3));

    const struct {
        const char* call;
        CClientCharBase* want;
    } cases[] = {
        {"LookupPlayer(MPID(40, 0))", bo},
        {"LookupPlayer(MPID(4294967295, 3))", cy},
        {"LookupPlayer(MPID(4294967295, 0))", nullptr},
        {"LookupPlayer(MPID(71, 0))", nullptr},  // the NPC
        {"LookupPlayer(MPID(5, 9))", world().GetUser()},
        {"LookupPlayerByDBID(777)", bo},
        {"LookupPlayerByDBID(4000000000)", cy},
        {"LookupPlayerByDBID(778)", nullptr},
        {"LookupPlayerByName('Cy')", cy},
        {"LookupPlayerByName('cy')", nullptr},
        {"LookupPlayerByName('')", nullptr},
        {"LookupPlayerByName('Elder')", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.call), c.want) << c.call;

    // Without a world every lookup gives nil.
    theView().endWorld();
    EXPECT_EQ(found("LookupPlayerByDBID(777)"), nullptr);
}

// With the client classes of the game's registration: an id whose key has
// every bit set goes from "MPID" to "LookupPlayer" and back whole, and the
// user's world questions reach the world.
TEST_P(PlayerLookupLua, IdsRoundTripAndTheUserAsksTheWorld) {
    enterWorld();
    game::registerGameLua();
    send("send game OTHER_APPEAR id_key=4294967295 id_index=4294967295 dbid=9 name=\"Di\" grid_x=12 grid_y=6 "
         "dest_x=12 dest_y=6");
    catalogue(3001, 1, "Elder");
    send("send game NPC_APPEAR id_key=71 dbid=3001 grid_x=4 grid_y=5 dest_x=4 dest_y=5");
    ASSERT_TRUE(pollUntil([&] {
        return world().FindPlayer(rvMPID(0xFFFFFFFFu, 0xFFFFFFFFu)) != nullptr &&
               world().FindNPC(rvMPID(71, 0)) != nullptr;
    }));
    CClientCharBase* di = world().FindPlayer(rvMPID(0xFFFFFFFFu, 0xFFFFFFFFu));
    run("id = LookupPlayerByName('Di').MPID");
    EXPECT_EQ(found("LookupPlayer(id)"), di);
    run("key, index, text = id._Key, id._Index, tostring(id)");
    luabind::object globals = luabind::globals(L);
    EXPECT_EQ(luabind::object_cast<double>(globals["key"]), 4294967295.0);
    EXPECT_EQ(luabind::object_cast<double>(globals["index"]), 4294967295.0);
    EXPECT_EQ(luabind::object_cast<std::string>(globals["text"]), "18446744073709551615");
    // One word less is another id.
    EXPECT_EQ(found("LookupPlayer(MPID(4294967295, 4294967294))"), nullptr);

    CClientCharUser* user = world().GetUser();
    luabind::globals(L)["me"] = user;
    run("mapId, npc = me:getMapID(), me:getDialogNpc()");
    EXPECT_EQ(luabind::object_cast<int32_t>(globals["mapId"]), world().getMapID());
    EXPECT_EQ(luabind::object_cast<int32_t>(globals["npc"]), 0);
    user->setContactNPC(rvMPID(71, 0), 3001);
    run("npc, same = me:getDialogNpc(), me:getCurrContactNPCDBID()");
    EXPECT_EQ(luabind::object_cast<int32_t>(globals["npc"]), 3001);
    EXPECT_EQ(luabind::object_cast<int32_t>(globals["same"]), 3001);
    user->setContactNPC(rvMPID(), 0);
    run("id, key, index, text, mapId, npc, same, me = nil, nil, nil, nil, nil, nil, nil, nil");
}

INSTANTIATE_TEST_SUITE_P(Headless, PlayerLookupLua, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
