// What a character coming into view refreshes besides itself: an NPC's
// appear refreshes that NPC's own marks and leaves the other NPCs' small-map
// dots as they are, and a player's appear uses the effect table as it is,
// read once, not read again from its file for every player.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/gui/controls/MapView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/world/PopulationFixture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

class WorldAppearRefresh : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        // No quest script marks an NPC here: the process's Lua state may hold
        // the sample's quest table from an earlier case.
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil"));
        // The dot styles the small map uses, so that a dot keeps its style's name.
        std::string dots;
        for (const char* style : {"user_r", "npc_normal", "npc_bank", "npc_post"})
            dots += std::string("<style name=\"") + style + "\"><render mode=\"null\" /></style>";
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="dot">)" + dots + "</gui>");
    }
    void TearDown() override {
        CDlgSamllMap::Destroy();
        // The next use reads both tables from their files again.
        g_EffectRes.release();
        CClientCharBase::releaseEmbedEffectConfig();
        PopulationFixture::TearDown();
    }
    std::string dotStyle(int32_t key) {
        const vexel::engine::GUI_dot* dot = CDlgSamllMap::GetInstance()->getDotMap()->getDot(key);
        return dot != nullptr ? dot->getStyleName() : "(no dot)";
    }
};

TEST_P(WorldAppearRefresh, AnNpcAppearingLeavesTheOtherNpcsDotsAsTheyAre) {
    enterWorld();
    vexel::engine::GUI_dotmap* dots = CDlgSamllMap::GetInstance()->getDotMap();
    ASSERT_NE(dots, nullptr);
    catalogue(3001, 3, "Banker");
    catalogue(3002, 2, "Smith");
    ASSERT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=21 dbid=3001 grid_x=4 grid_y=5")), 0);
    EXPECT_EQ(dotStyle(21), "npc_bank");

    // A style the refresh of every NPC would set back.
    dots->setDotStyle(21, "npc_post");
    ASSERT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=22 dbid=3002 grid_x=6 grid_y=5")), 0);
    EXPECT_EQ(dotStyle(22), "npc_normal");
    EXPECT_EQ(dotStyle(21), "npc_post");

    world().RefreshNPCMapDots(nullptr);
    EXPECT_EQ(dotStyle(21), "npc_bank");
    EXPECT_EQ(dotStyle(22), "npc_normal");
}

TEST_P(WorldAppearRefresh, PlayersAppearingReadTheEffectTableOnce) {
    enterWorld();
    // The sample's gem glows and effect table.
    const std::filesystem::path config = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site" / "config";
    for (const char* name : {"embed_effect.xml", "texiao.xml"})
        std::filesystem::copy_file(config / name, host_.path() / "config" / name,
                                   std::filesystem::copy_options::overwrite_existing);
    CClientCharBase::releaseEmbedEffectConfig();
    g_EffectRes.release();
    ASSERT_EQ(appear("id_key=40 dbid=777 name=\"Bo\" grid_x=10 grid_y=6 dest_x=10 dest_y=6"), 0);
    ASSERT_NE(player(40), nullptr);
    // The gem glows of the first player read the table from its file.
    ASSERT_FALSE(g_EffectRes.effects().empty());
    ASSERT_EQ(g_EffectRes.effects().count("only"), 0u);

    // A table that no file holds stays in place through further appears.
    g_EffectRes.parse("<root><effect effectname=\"only\" duration=\"1\"/></root>");
    ASSERT_EQ(appear("id_key=41 dbid=778 name=\"Cy\" grid_x=12 grid_y=6 dest_x=12 dest_y=6"), 0);
    ASSERT_EQ(appear("id_key=40 dbid=777 name=\"Bo\" level=13 grid_x=2 grid_y=2 dest_x=2 dest_y=2"), 0);
    ASSERT_NE(player(41), nullptr);
    EXPECT_EQ(g_EffectRes.effects().size(), 1u);
    EXPECT_EQ(g_EffectRes.effects().count("only"), 1u);

    // Released, the table is read from its file again at the next appear.
    g_EffectRes.release();
    ASSERT_EQ(appear("id_key=42 dbid=779 name=\"Di\" grid_x=14 grid_y=6 dest_x=14 dest_y=6"), 0);
    EXPECT_GT(g_EffectRes.effects().size(), 1u);
    EXPECT_EQ(g_EffectRes.effects().count("only"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldAppearRefresh, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
