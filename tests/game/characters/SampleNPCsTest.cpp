// The sample game's NPC states and character script answers
// (scripts/sample/npcs.py) read through the game's paths: objectState.xml
// with the sample effect table, and the script set the players, pets and
// NPCs ask, run in the client's Lua state.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "CharKindsFixture.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/EffectRes.h"
#include "game/data/MobLevelRes.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

namespace fs = std::filesystem;

// Runs the sample's own data and scripts in the Lua state and static tables that other cases
// share, so whatever SetUp loads, TearDown has to take out again.
class SampleNPCs : public CharKindsTest {
protected:
    void SetUp() override {
        CharKindsTest::SetUp();
        // Let go before the mount below, since "/data" is about to hold the sample site instead.
        config_.reset();  // the sample's own configuration folder instead
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  dataPath("../data/sample/site").string().c_str()));
        // The state configuration belongs to the class, not to one NPC, so a copy read by an
        // earlier case would otherwise outlive the change of folder.
        CClientCharNPC::releaseObjectStateConfig();
        g_EffectRes.LoadTeXiaoConfig();
        // Notes the global names that exist before the scripts run. The table is assigned before
        // the loop starts, so it lists itself too.
        run("__before = {} for k in pairs(_G) do __before[k] = true end");
        // The client's scripts in name order, formula.lua first.
        const fs::path folder = dataPath("../data/sample/site/script/client");
        // A directory iterator gives no fixed order; the set sorts the names, so each run loads
        // the scripts in the same sequence.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".lua" && entry.path().filename() != "entry.lua")
                names.insert(entry.path().filename().string());
        // Taken out of the set so that it runs once, ahead of the rest.
        names.erase("formula.lua");
        runFile(folder / "formula.lua");
        for (const std::string& name : names) runFile(folder / name);
    }
    void TearDown() override {
        // Clears just the names missing from the snapshot: a global that existed before and was
        // reassigned by a script keeps its new value, and __before itself stays.
        run("local drop = {} for k in pairs(_G) do if not __before[k] then drop[#drop + 1] = k end end "
            "for _, k in ipairs(drop) do _G[k] = nil end");
        vexel::engine::SEMgr::getInstance()->clear();
        g_EffectRes.release();
        CClientCharNPC::releaseObjectStateConfig();
        vexel::kernel::l3Kernel_Unmount("/data");
        CharKindsTest::TearDown();
    }

    // A failed read ends only this helper, not its caller, so SetUp goes on to the next script
    // with the failure recorded.
    void runFile(const fs::path& path) {
        std::string text;
        ASSERT_TRUE(platform::readWholeFile(path.string(), &text)) << path;
        EXPECT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(),
                                                                      path.filename().string().c_str()))
            << path;
    }
    // The expression is pasted into tostring(), so it must be a single Lua expression; a nil
    // result comes back as the text "nil".
    std::string eval(const std::string& expression) {
        run("seen = tostring(" + expression + ")");
        return seen();
    }
};

TEST_F(SampleNPCs, TheFerrymansState4KeepsItsAuraAndTheElderTeachesJob1) {
    EXPECT_EQ(CClientCharNPC::getTutorDBID(1), 3002);
    EXPECT_EQ(CClientCharNPC::getTutorDBID(2), 0);
    CClientCharNPC ferryman(0);
    ferryman.setDBID(3001);
    ferryman.setLevelGrid(&level);
    ferryman.setWorldPos(centre(8, 8));
    ASSERT_TRUE(ferryman.loadLook(5, true));
    // Read after the look is loaded, so the difference counts only the effects that the state
    // change starts.
    const int32_t before = vexel::engine::SEMgr::getInstance()->getLastId();
    ferryman.setNPCState(4);
    EXPECT_EQ(vexel::engine::SEMgr::getInstance()->getLastId(), before + 2) << "aura and levelup started";
    ASSERT_EQ(ferryman.getStateEffects().size(), 1u) << "only the lasting aura is kept";
    EXPECT_FALSE(ferryman.isShown());
}

TEST_F(SampleNPCs, TheScriptsAnswerForPlayersPetsAndNpcs) {
    // The elder's mark: a task to take, then one to hand in.
    CClientCharNPC elder(0);
    elder.setDBID(3002);
    elder.refreshQuestTag();
    EXPECT_EQ(elder.getQuestTag(), 5);
    run("Task.npcTags[3002] = 3");
    elder.refreshQuestTag();
    EXPECT_EQ(elder.getQuestTag(), 3);
    EXPECT_TRUE(elder.isShownTag(3));
    EXPECT_FALSE(elder.isShownTag(5));

    CClientCharPlayer player(0);
    player.setReputation(-300);
    player.setReputation(10);
    // Each entry is a pair: the first call records -300 twice, the second records the earlier -300
    // beside the new 10.
    EXPECT_EQ(eval("Player.reputationChanges[1][1] .. ' ' .. Player.reputationChanges[1][2] .. ' ' .. "
                   "Player.reputationChanges[2][1] .. ' ' .. Player.reputationChanges[2][2]"),
              "-300 -300 -300 10");
    EXPECT_TRUE(player.canItemTrade(3));
    run("CallBack.noTradeSlots[3] = true");
    EXPECT_FALSE(player.canItemTrade(3));
    EXPECT_TRUE(player.canItemTrade(4));

    tarrow::MobBaseInfo record{};
    record.lookId = 5;
    player.showPet(record, 1, 1, 3, "Biter", nullptr);
    // The loop takes the value without knowing its key. Were the table empty, seen would still
    // hold the reputation text and the comparison with "3" would fail.
    run("for _, star in pairs(ClientPet_ExtDataInLua.starIcons) do seen = star end");
    EXPECT_EQ(seen(), "3");
    player.storePet();
    // next returns nil only for an empty table, so this shows that storing the pet removed its
    // entry.
    EXPECT_EQ(eval("next(ClientPet_ExtDataInLua.starIcons)"), "nil");
}

}  // namespace
}  // namespace ferro::test
