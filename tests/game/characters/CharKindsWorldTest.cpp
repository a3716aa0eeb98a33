// Players and NPCs in the world, driven through the protocol test server:
// NPCs appear with their quest marks and change state (241), another
// player's string properties arrive, one entry cut off (370).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/effectbase/SEMgr.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/world/Game.h"
#include "game/world/PopulationFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

class CharKindsWorld : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/objectState.xml", R"(<root>
  <NPC id="3001"><state id="4">
    <effect effectname="glow" effectpos="1"/><effect effectname="spark" effectpos="0"/>
  </state></NPC>
</root>)");
        CClientCharNPC::releaseObjectStateConfig();
        g_EffectRes.parse(R"(<root>
  <effect effectname="glow" class="Group"/>
  <effect effectname="spark" class="Group" duration="2"/>
</root>)");
        // The scripts are handed the user and the characters.
        bindScriptCharacters();
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "tags = {[3002] = 5} Task = {} function Task.onNPCShowTag(user, npc) return tags[npc] or false end"));
    }
    void TearDown() override {
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil tags = nil");
        vexel::engine::SEMgr::getInstance()->clear();
        g_EffectRes.release();
        CClientCharNPC::releaseObjectStateConfig();
        PopulationFixture::TearDown();
    }

    CClientCharNPC* npc(uint32_t key) {
        return static_cast<CClientCharNPC*>(world().FindNPC(rvMPID(key, 0)));
    }
    // The world's consumer of a message id with an exact-size copy of the
    // record, so that a read past its end shows.
    int32_t deliver(uint16_t id, std::vector<uint8_t> bytes) {
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        uint32_t length = static_cast<uint32_t>(bytes.size());
        return slot.operation(slot.getter(), nullptr, bytes.data(), &length);
    }
};

TEST_P(CharKindsWorld, NpcStatesHideTheNpcAndQuestMarksFollowTheScripts) {
    enterWorld();
    catalogue(3001, 1, "Ferryman");
    catalogue(3002, 1, "Elder");
    send("send game NPC_APPEAR id_key=71 dbid=3001 grid_x=4 grid_y=5 dest_x=4 dest_y=5 value=2");
    send("send game NPC_APPEAR id_key=72 dbid=3002 grid_x=6 grid_y=5 dest_x=6 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return npc(71) != nullptr && npc(72) != nullptr; }));
    CClientCharNPC* ferryman = npc(71);
    CClientCharNPC* elder = npc(72);
    EXPECT_EQ(ferryman->GetDBID(), 3001);
    EXPECT_EQ(ferryman->getCamp(), 2);
    EXPECT_EQ(elder->getQuestTag(), 5);
    EXPECT_TRUE(elder->isShownTag(5));
    EXPECT_EQ(ferryman->getQuestTag(), -1);

    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("tags[3002] = 3"));
    elder->refreshQuestTag();
    EXPECT_FALSE(elder->isShownTag(5));
    EXPECT_TRUE(elder->isShownTag(3));

    send("send game NPC_STATE id_key=71 state=4");
    ASSERT_TRUE(pollUntil([&] { return ferryman->getNPCState() == 4; }));
    EXPECT_FALSE(ferryman->isShown());
    ASSERT_EQ(ferryman->getStateEffects().size(), 1u) << "the lasting glow; the timed spark is not kept";
    const int32_t glow = ferryman->getStateEffects()[0];
    EXPECT_NE(vexel::engine::SEMgr::getInstance()->findEffect(glow), nullptr);

    send("send game NPC_STATE id_key=71 state=0");
    ASSERT_TRUE(pollUntil([&] { return ferryman->getNPCState() == 0; }));
    EXPECT_TRUE(ferryman->getStateEffects().empty());
    EXPECT_EQ(vexel::engine::SEMgr::getInstance()->findEffect(glow), nullptr);
    EXPECT_FALSE(ferryman->isShown()) << "no state shows it again";

    // A short record is refused; an unknown NPC's state is passed over.
    EXPECT_EQ(deliver(241, record("NPC_STATE id_key=71 state=4 size=10")), -1);
    EXPECT_EQ(deliver(241, record("NPC_STATE id_key=99 state=4")), 1);
    EXPECT_EQ(ferryman->getNPCState(), 0);
}

TEST_P(CharKindsWorld, AnotherPlayersStringPropertiesWithACutEntryAreRefusedWhole) {
    enterWorld();
    send("send game OTHER_APPEAR id_key=40 dbid=777 name=\"Bo\" grid_x=10 grid_y=6 dest_x=10 dest_y=6");
    ASSERT_TRUE(pollUntil([&] { return player(40) != nullptr; }));
    auto* bo = static_cast<CClientCharPlayer*>(player(40));

    send("send game PROPERTY_STRING id_key=40 count=1 tail=\"\\x37\\x04east\"");
    ASSERT_TRUE(pollUntil([&] { return std::string(bo->getProperty55()) == "east"; }));
    ScopedLogCapture log;
    // The second entry says 9 bytes and the record holds 4 of them: the
    // first entry is not applied either.
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=40 count=2 tail=\"\\x37\\x04west\\x38\\x09west\"")), -1);
    EXPECT_STREQ(bo->getProperty55(), "east");
    EXPECT_STREQ(bo->getProperty56(), "");
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerPropertyString] entry 1 of 2 runs past the record"), 1);

    // A count far beyond the record, a text over 20 bytes, a short record,
    // a player not in view.
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=40 count=255 tail=\"\\x38\\x05north\"")), -1);
    EXPECT_STREQ(bo->getProperty56(), "");
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=40 count=1 tail=\"\\x38\\x05north\"")), 0);
    EXPECT_STREQ(bo->getProperty56(), "north");
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=40 count=1 "
                                  "tail=\"\\x37\\x15abcdefghijklmnopqrstu\"")),
              0);
    EXPECT_STREQ(bo->getProperty55(), "east") << "refused whole";
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=40 size=9")), -1);
    EXPECT_EQ(deliver(370, record("PROPERTY_STRING id_key=41 count=1 tail=\"\\x37\\x01x\"")), -1);
}

INSTANTIATE_TEST_SUITE_P(Headless, CharKindsWorld, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
