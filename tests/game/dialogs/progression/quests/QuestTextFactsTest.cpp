// The facts the mission texts read as the game holds them: the world's user
// as the player (sex and name) and the quest scripts' gold of a task's step,
// each reaching the transform's codes; without a user, no sex, no name and
// no gold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/data/ConfigFolder.h"
#include "game/data/TextFixtures.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/MissionText.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "game/support/WorldPlayers.h"
#include "game/world/Game.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {
namespace {

void runFactsLua(const char* text) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text, std::strlen(text), "quest text facts test"));
}

class QuestTextFacts : public ::testing::Test {
protected:
    QuestTextFacts() {
        config_.write("missionstr.xml", cp936(R"(<misres><mis id="2" str="他|她"/></misres>)"));
        // The player the texts name is the world's user, whom the quest
        // scripts get as the game's registration binds it.
        luabind::open(vexel::kernel::l3Kernel_GetLuaManager()->state());
        game::registerGameLua();
        worldBefore_ = theView().peekGame() != nullptr;
        user_.setSex(1);
        user_.setName("\xC0\xEE\xCB\xC4");  // 李四 in code page 936
        players_.enter(user_);
        // The quest manager's gold of a task's step comes from the scripts;
        // the quest dialog shows no task (0, step 0).
        runFactsLua("Task = { calcWidgetCostGold = function(user, task, step) return task * 1000 + step + 7 end }");
    }
    ~QuestTextFacts() override {
        players_.release();
        if (!worldBefore_) theView().endWorld();
        // The quest dialog the quest manager asked for its task, and the
        // manager.
        CDlgQuest::Destroy();
        CQuestManage::Destroy();
        runFactsLua("Task = nil");
    }

    std::u16string transform(const std::string& text) {
        return transform_.TransformStr(text.c_str(), questTextFacts());
    }

    ConfigFolder config_;
    CStringTransform transform_;
    CClientCharUser user_{0};
    WorldPlayers players_;
    bool worldBefore_ = false;
};

TEST_F(QuestTextFacts, TheWorldsUserAndTheQuestScriptsGold) {
    const struct {
        const char* input;  // UTF-8, converted to code page 936
        const char16_t* output;
    } cases[] = {
        {"|a2|", u"她"},  // sex 1: the second wording
        {"|g0|", u"7"},
        {"|g305|", u"3012"},
        {"|n0|!", u"李四!"},
    };
    for (const auto& c : cases) EXPECT_EQ(transform(cp936(c.input)), c.output) << c.input;
    user_.setSex(2);
    EXPECT_EQ(transform(cp936("|a2|")), u"他");

    // Without a user: sex 0 (the second wording) and no name; the scripts'
    // gold gets a nil user.
    players_.release();
    EXPECT_EQ(transform(cp936("|a2|")), u"她");
    EXPECT_EQ(transform("[|n0|]"), u"[]");
    EXPECT_EQ(transform("|g305|"), u"3012");
}

}  // namespace
}  // namespace ferro::test
