// Characters already in view announced again, and the fade-in of many
// characters at once: an appear updates the character in place, stands it
// on its cell when the destination is that cell, places its root where the
// whole record leaves it, shows its plate lines as the last record leaves
// them, and starts its fade-in again; fading characters leave the fade in
// any order, and the world's
// end takes those still fading. Everything comes through the protocol test
// server as the client receives it.
#include <gtest/gtest.h>

#include <string>

#include "engine/nodes/text/Ntextsegment.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "game/world/PopulationFixture.h"

namespace ferro::test {
namespace {

class WorldAppearAgain : public PopulationFixture {
protected:
    // The world point of a cell of the fixture level.
    vexel::math::vec3 cellPoint(int32_t column, int32_t row) {
        float x = 0, y = 0, z = 0;
        EXPECT_TRUE(world().m_Level.MapGrid2World(column, row, x, y, z));
        return vexel::math::vec3(x, y, z);
    }
    static void expectAt(const CClientCharBase* c, const vexel::math::vec3& point) {
        EXPECT_FLOAT_EQ(c->getPosition()[0], point[0]);
        EXPECT_FLOAT_EQ(c->getPosition()[2], point[2]);
    }
    static std::string plateText(const CClientCharBase* c, int32_t slot) {
        const vexel::engine::Ntextsegment* line = c->getPlateLine(slot);
        return line != nullptr ? line->getText() : "(no line)";
    }
};

TEST_P(WorldAppearAgain, APlayerInViewIsUpdatedInPlaceAndFadesInAgain) {
    enterWorld();
    CGame& w = world();
    send("send game OTHER_APPEAR id_key=80 name=\"Bo\" guild=\"Owls\" title=255 grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return player(80) != nullptr; }));
    CClientCharBase* bo = player(80);
    for (int i = 0; i < 4; ++i) w.updateFades(0.1f);
    ASSERT_FLOAT_EQ(alphaOf(bo), 1.0f);
    ASSERT_EQ(w.m_mapFadeIn.count(bo), 0u);
    EXPECT_EQ(plateText(bo, CClientCharBase::kPlateName), "Bo");
    EXPECT_EQ(plateText(bo, CClientCharBase::kPlateGuild), "Owls");

    // Announced again with a new level, name and guild: the same object,
    // its plates showing the new texts, its fade started from nothing again.
    send("send game OTHER_APPEAR id_key=80 name=\"Bob\" guild=\"Larks\" title=255 level=13 grid_x=6 grid_y=5 "
         "dest_x=6 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return bo->Level() == 13; }));
    EXPECT_EQ(player(80), bo);
    EXPECT_EQ(plateText(bo, CClientCharBase::kPlateName), "Bob");
    EXPECT_EQ(plateText(bo, CClientCharBase::kPlateGuild), "Larks");
    EXPECT_TRUE(bo->isNameVisible());
    EXPECT_EQ(w.m_mapFadeIn.size(), 1u);
    w.updateFades(0.1f);
    EXPECT_NEAR(alphaOf(bo), 1.0f / 3.0f, 1e-4f);

    // Again while it fades: back to the start, still one entry.
    send("send game OTHER_APPEAR id_key=80 name=\"Bob\" level=14 grid_x=6 grid_y=5 dest_x=6 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return bo->Level() == 14; }));
    EXPECT_EQ(w.m_mapFadeIn.size(), 1u);
    w.updateFades(0.1f);
    EXPECT_NEAR(alphaOf(bo), 1.0f / 3.0f, 1e-4f);
    w.updateFades(0.25f);
    EXPECT_FLOAT_EQ(alphaOf(bo), 1.0f);
    EXPECT_TRUE(w.m_mapFadeIn.empty());
}

TEST_P(WorldAppearAgain, AnAppearWhoseDestinationIsItsCellStandsTheCharacterThere) {
    enterWorld();
    send("send game OTHER_APPEAR id_key=90 grid_x=10 grid_y=6 dest_x=10 dest_y=6");
    ASSERT_TRUE(pollUntil([&] { return player(90) != nullptr; }));
    CClientCharBase* cy = player(90);
    EXPECT_FALSE(cy->isMoving());
    EXPECT_TRUE(cy->getPath().empty());
    expectAt(cy, cellPoint(10, 6));

    // Walking off, then announced on a cell of its way with that cell as
    // its destination: it stops there, on the cell's point.
    send("send game OTHER_APPEAR id_key=90 level=2 grid_x=10 grid_y=6 dest_x=14 dest_y=6");
    ASSERT_TRUE(pollUntil([&] { return cy->Level() == 2; }));
    EXPECT_TRUE(cy->isMoving());
    world().updatePlayers(0.1f);
    EXPECT_NE(cy->getPosition()[0], cellPoint(10, 6)[0]);
    send("send game OTHER_APPEAR id_key=90 level=3 grid_x=12 grid_y=6 dest_x=12 dest_y=6");
    ASSERT_TRUE(pollUntil([&] { return cy->Level() == 3; }));
    EXPECT_FALSE(cy->isMoving());
    EXPECT_TRUE(cy->getPath().empty());
    EXPECT_EQ(cy->GetGridX(), 12);
    expectAt(cy, cellPoint(12, 6));
    expectAt(cy, cy->getTargetPosition());
    world().updatePlayers(0.1f);
    expectAt(cy, cellPoint(12, 6));
}

TEST_P(WorldAppearAgain, FadingCharactersLeaveInAnyOrderAndTheWorldsEndTakesTheRest) {
    enterWorld();
    CGame& w = world();
    catalogue(3001, 2, "Smith");
    // A, then B and the NPC N a tenth of a second later, then C.
    ASSERT_EQ(appear("id_key=101 grid_x=3 grid_y=3 dest_x=3 dest_y=3"), 0);
    w.updateFades(0.1f);
    ASSERT_EQ(appear("id_key=102 grid_x=4 grid_y=3 dest_x=4 dest_y=3"), 0);
    send("send game NPC_APPEAR id_key=201 dbid=3001 grid_x=6 grid_y=3 dest_x=6 dest_y=3");
    ASSERT_TRUE(pollUntil([&] { return w.FindNPC(rvMPID(201, 0)) != nullptr; }));
    CClientCharBase* npc = w.FindNPC(rvMPID(201, 0));
    w.updateFades(0.1f);
    ASSERT_EQ(appear("id_key=103 grid_x=5 grid_y=3 dest_x=5 dest_y=3"), 0);
    CClientCharBase* b = player(102);
    CClientCharBase* c = player(103);
    ASSERT_EQ(w.m_mapFadeIn.size(), 4u);

    // The first to come and the NPC leave while fading, then C, which took
    // a place they freed; B goes on alone.
    send("send game PLAYER_DISAPPEAR id_key=101");
    send("send game NPC_DISAPPEAR id_key=201");
    ASSERT_TRUE(pollUntil([&] { return player(101) == nullptr && w.FindNPC(rvMPID(201, 0)) == nullptr; }));
    EXPECT_EQ(w.m_mapFadeIn.size(), 2u);
    EXPECT_EQ(w.m_mapFadeIn.count(npc), 0u);
    w.updateFades(0.1f);  // B at 0.2 s, C at 0.1 s
    EXPECT_NEAR(alphaOf(b), 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(alphaOf(c), 1.0f / 3.0f, 1e-4f);
    send("send game PLAYER_DISAPPEAR id_key=103");
    ASSERT_TRUE(pollUntil([&] { return player(103) == nullptr; }));
    EXPECT_EQ(w.m_mapFadeIn.size(), 1u);
    EXPECT_EQ(w.m_mapFadeIn.count(b), 1u);
    w.updateFades(0.05f);  // B at 0.25 s
    EXPECT_NEAR(alphaOf(b), 0.25f / 0.3f, 1e-4f);
    w.updateFades(0.3f);  // B past 0.3 s leaves the table; C has faded out and is gone
    EXPECT_FLOAT_EQ(alphaOf(b), 1.0f);
    EXPECT_TRUE(w.m_mapFadeIn.empty());
    EXPECT_TRUE(w.m_listFadeOut.empty());

    // The world ends with two newcomers still fading: it deletes them, and
    // their entries go first (nothing may reach into a deleted one).
    ASSERT_EQ(appear("id_key=104 grid_x=7 grid_y=3 dest_x=7 dest_y=3"), 0);
    ASSERT_EQ(appear("id_key=105 grid_x=8 grid_y=3 dest_x=8 dest_y=3"), 0);
    ASSERT_EQ(w.m_mapFadeIn.size(), 2u);
    w.ClearWorld(true);
    EXPECT_TRUE(w.m_mapFadeIn.empty());
    EXPECT_EQ(player(104), nullptr);
    EXPECT_EQ(player(105), nullptr);
    w.updateFades(0.1f);
}

// The root transform stands where the whole record leaves the character
// and faces its direction: a new player, the same player moved and turned,
// one walking off its cell and a team member put behind its leader.
TEST_P(WorldAppearAgain, TheRootStandsWhereTheRecordLeavesTheCharacter) {
    enterWorld();
    struct Case {
        const char* fields;
        int32_t column, row;  // the cell it stands on
        float facingX, facingZ;
    };
    const float diagonal = 0.70710677f;
    const Case cases[] = {
        {"level=1 dir=0 grid_x=5 grid_y=5 dest_x=5 dest_y=5", 5, 5, 1.0f, 0.0f},
        {"level=2 dir=4 grid_x=7 grid_y=5 dest_x=7 dest_y=5", 7, 5, -1.0f, 0.0f},
        {"level=3 dir=2 grid_x=7 grid_y=5 dest_x=12 dest_y=5", 7, 5, 0.0f, 1.0f},
        {"level=4 dir=1 team_key=4 team_slot=2 grid_x=10 grid_y=10 dest_x=10 dest_y=10", 12, 12, diagonal,
         diagonal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const int32_t level = c.fields[6] - '0';
        send(std::string("send game OTHER_APPEAR id_key=70 ") + c.fields);
        ASSERT_TRUE(pollUntil([&] { return player(70) != nullptr && player(70)->Level() == level; }));
        const CClientCharBase* p = player(70);
        ASSERT_NE(p->GetTransform(), nullptr);
        EXPECT_EQ(std::make_pair(p->GetGridX(), p->GetGridZ()), std::make_pair(c.column, c.row));
        const vexel::math::mat44& m = p->GetTransform()->getLocalMatrix();
        const vexel::math::vec3 point = cellPoint(c.column, c.row);
        EXPECT_FLOAT_EQ(m.m[12], point[0]);
        EXPECT_FLOAT_EQ(m.m[13], p->getPosition()[1]);
        EXPECT_FLOAT_EQ(m.m[14], point[2]);
        EXPECT_NEAR(m.m[8], c.facingX, 1e-5f);
        EXPECT_NEAR(m.m[10], c.facingZ, 1e-5f);
        EXPECT_TRUE(m.equals44(p->getWorldMatrix()));
    }
}

// The plate lines show what the last appear leaves, whatever came before:
// hidden by the display options and shown again, and a name changed and
// changed back while hidden.
TEST_P(WorldAppearAgain, PlateLinesFollowEveryAppearBackAndForth) {
    enterWorld();
    using Slot = CClientCharBase::PlateSlot;
    auto lineShown = [&](Slot slot) {
        const vexel::engine::Ntextsegment* line = player(80)->getPlateLine(slot);
        return line != nullptr && line->getShow() != 0;
    };
    struct Case {
        uint32_t switches;  // the user's display options
        const char* name;
        const char* guild;
        bool shown;
    };
    const Case cases[] = {
        {0x20, "Bo", "Owls", true}, {0x00, "Bo", "Owls", false}, {0x20, "Bo", "Owls", true},
        {0x20, "Cy", "Larks", true}, {0x00, "Bo", "Owls", false}, {0x20, "Bo", "Owls", true},
    };
    int32_t level = 0;
    for (const Case& c : cases) {
        ++level;
        SCOPED_TRACE(std::to_string(level) + ": " + c.name);
        setDisplaySwitches(c.switches);
        send("send game OTHER_APPEAR id_key=80 title=255 name=\"" + std::string(c.name) + "\" guild=\"" + c.guild +
             "\" level=" + std::to_string(level) + " grid_x=5 grid_y=5 dest_x=5 dest_y=5");
        ASSERT_TRUE(pollUntil([&] { return player(80) != nullptr && player(80)->Level() == level; }));
        EXPECT_EQ(player(80)->isNameVisible(), c.shown);
        EXPECT_EQ(lineShown(CClientCharBase::kPlateName), c.shown);
        EXPECT_EQ(lineShown(CClientCharBase::kPlateGuild), c.shown);
        if (!c.shown) continue;  // a hidden line keeps what it showed
        EXPECT_EQ(plateText(player(80), CClientCharBase::kPlateName), c.name);
        EXPECT_EQ(plateText(player(80), CClientCharBase::kPlateGuild), c.guild);
    }
}

// The scripts are handed one object per character: the same one each time
// the character comes again, with the fields a script gave it; a character
// that has gone leaves an object that no longer converts, and the next one
// gets an object of its own.
TEST_P(WorldAppearAgain, ScriptsSeeOneObjectPerCharacterAndNoneOfAGoneOne) {
    enterWorld();
    CGame& w = world();
    bindScriptCharacters();
    vexel::kernel::LuaManager& lua = *vexel::kernel::l3Kernel_GetLuaManager();
    // The case's own Char table stands in for the process's until it ends.
    ASSERT_TRUE(lua.DoString("seenCharBefore = Char"));
    struct Restore {
        vexel::kernel::LuaManager& lua;
        ~Restore() { lua.DoString("Char = seenCharBefore seenCharBefore = nil seen = nil"); }
    } restore{lua};
    // Each initialize keeps the object and the mark it carried, then marks it.
    ASSERT_TRUE(lua.DoString("Char = {} seen = {} "
                             "function Char.initialize(c) seen[#seen + 1] = { object = c, mark = c.mark } "
                             "c.mark = #seen return true end"));
    lua_State* L = lua.state();
    auto seen = [&](int i) { return luabind::globals(L)["seen"][i]; };
    auto seenCount = [&] { return lua.getTableCount(luabind::globals(L)["seen"]); };
    auto characterOf = [&](int i) {
        return luabind::object_cast_nothrow<CClientCharBase*>(luabind::object(seen(i)["object"]));
    };

    send("send game OTHER_APPEAR id_key=80 name=\"Bo\" grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return player(80) != nullptr; }));
    send("send game OTHER_APPEAR id_key=80 name=\"Bo\" level=2 grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return player(80)->Level() == 2; }));
    ASSERT_EQ(seenCount(), 2);
    EXPECT_EQ(luabind::type(seen(1)["mark"]), LUA_TNIL);
    EXPECT_TRUE(seen(1)["object"] == seen(2)["object"]);
    EXPECT_EQ(luabind::object_cast<int>(seen(2)["mark"]), 1);
    EXPECT_EQ(characterOf(2), player(80));

    // Bo leaves and Cy comes: a new object, unmarked, that is Cy; Bo's, which
    // the script kept, converts to nothing.
    send("send game PLAYER_DISAPPEAR id_key=80");
    ASSERT_TRUE(pollUntil([&] { return player(80) == nullptr; }));
    w.updateFades(1.0f);
    ASSERT_TRUE(w.m_listFadeOut.empty());
    send("send game OTHER_APPEAR id_key=81 name=\"Cy\" grid_x=6 grid_y=5 dest_x=6 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return player(81) != nullptr; }));
    ASSERT_EQ(seenCount(), 3);
    EXPECT_EQ(luabind::type(seen(3)["mark"]), LUA_TNIL);
    EXPECT_FALSE(seen(1)["object"] == seen(3)["object"]);
    EXPECT_EQ(characterOf(3), player(81));
    EXPECT_FALSE(characterOf(1).has_value());
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldAppearAgain, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
