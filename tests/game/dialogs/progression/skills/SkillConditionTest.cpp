// May a skill be learned, may it be used now (the scripts' extra
// conditions on the game's Lua state), and the skill and buff tool tips.
#include "SkillPageFixture.h"

#include "engine/gui/popups/Prompt.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/HintFormat.h"
#include "game/support/WorldPlayers.h"
#include "game/support/LuaChunks.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

std::vector<std::string> lines(const vexel::engine::QePrompt& prompt) {
    std::vector<std::string> out;
    for (const auto& line : prompt.getLines())
        out.push_back(platform::fromUtf16(line.text, platform::CodePage::Utf8).value_or("?"));
    return out;
}

// A key's text formatted as a hint with these values shows it.
template <class... Args>
std::string skillHint(const char* key, Args... args) {
    const game::FormatArg list[] = {game::FormatArg(args)..., game::FormatArg(0)};
    std::string out;
    EXPECT_EQ(game::formatChecked(g_StringRes.GetString(key), std::span(list, sizeof...(Args)), 512, out),
              game::FormatResult::Ok)
        << key;
    return out;
}

TEST_P(SkillPage, CanLearnSkillFollowsTheLearnedLevelsTheRoomAndTheConditions) {
    // The user of level 3 in the world, whose record the equipment page
    // keeps: the learn conditions are tested on it.
    CClientCharUser user{0};
    user.setMPID(vexel::kernel::rvMPID(7, 7));
    WorldPlayers players;
    players.enter(user);
    CDlgEquip::GetInstance()->getPlayerData()->Level = 3;
    // Sample skill 1: level 2 needs level 2, level 3 needs level 4. Two
    // skills of this case: 7 needs level 3 and skill 1 at level 1; 8 needs
    // level 9 and skill 1 at level 3.
    ASSERT_TRUE(page_->tables().hasSkillRecord(1, 1)) << "the sample table read first";
    ASSERT_TRUE(page_->tables().loadSkillBaseXml(R"(<skills>
    <skill id="7" level="1" name="x" learnlimit1="1" learnlimitpara1="3" learnlimit2="6" learnlimitpara2="65537" />
    <skill id="8" level="1" name="y" learnlimit1="1" learnlimitpara1="9" learnlimit2="6" learnlimitpara2="65539" />
</skills>)", "test"));
    const std::string needSkill1 = skillHint("STRING_NEED_SKILL", cp936("斩击"), 1);
    const struct {
        std::vector<Learned> learned;
        uint16_t id;
        int32_t level;
        bool result;
        std::string hint;  // "": no hint
    } cases[] = {
        {{}, 7, 1, false, needSkill1},
        {{{0, 1, 1}}, 7, 1, true, ""},
        {{}, 1, 2, false, g_StringRes.GetString("SKILL_NEED_LEARN_LOW")},
        {{{0, 1, 1}}, 1, 1, false, g_StringRes.GetString("SKILL_ALREADY_LEARN")},
        {{{0, 1, 1}}, 1, 2, true, ""},
        {{{0, 1, 1}}, 1, 3, false, g_StringRes.GetString("SKILL_NEED_LEARN_LOW")},
        {{{0, 1, 2}}, 1, 3, false, g_StringRes.GetString("STRING_NEED_LVL")},  // level 4 needed
        {{}, 77, 1, false, g_StringRes.GetString("SKILL_INFO_ERROR")},          // no record
        {{{0, 1, 3}}, 1, 4, false, g_StringRes.GetString("SKILL_INFO_ERROR")},  // no record of that level
        // The first failing condition ends the test: its hint only.
        {{}, 8, 1, false, g_StringRes.GetString("STRING_NEED_LVL")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(consume(skillList(c.learned)), 0);
        clearShownTexts();
        EXPECT_EQ(page_->canLearnSkill(c.id, c.level, true), c.result) << c.id << " " << c.level;
        const std::vector<std::string> expected =
            !c.hint.empty() ? std::vector<std::string>{c.hint} : std::vector<std::string>{};
        EXPECT_EQ(shownTexts(), expected) << c.id << " " << c.level;
        // Without showHint nothing is shown.
        clearShownTexts();
        EXPECT_EQ(page_->canLearnSkill(c.id, c.level, false), c.result) << c.id << " " << c.level;
        EXPECT_TRUE(shownTexts().empty()) << c.id << " " << c.level;
    }
    // The room full: twelve learned skills and a new one.
    std::vector<Learned> full = {{0, 1, 1}};
    for (uint8_t i = 1; i < 12; ++i) full.push_back({i, uint16_t(100 + i), 1});
    ASSERT_EQ(consume(skillList(full)), 0);
    EXPECT_FALSE(page_->canLearnSkill(7, 1, true));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString("SKILL_ROOM_FULL")});
    setExtraSlots(1);
    EXPECT_TRUE(page_->canLearnSkill(7, 1, false));
}

class SkillUse : public SkillPage {
protected:
    void SetUp() override {
        SkillPage::SetUp();
        if (HasFatalFailure()) return;
        CDlgEquip::GetInstance()->getPlayerData()->nHP = 300;
        target_.setHP(800);
        run(R"(
SkillManager = { SkillExtraLuaInfo = {
    [1] = { condition1 = 1, conditionvalue1 = 400 },
    [3] = { condition1 = 3, conditionvalue1 = 2 },
    [4] = { condition1 = 4, conditionvalue1 = 500 },
    [6] = { condition1 = 6, conditionvalue1 = 2 },
    [30] = { condition1 = 30, conditionvalue1 = 1, condition2 = 4, conditionvalue2 = 1 },
    [41] = { condition1 = 1, conditionvalue1 = 100 },
    [50] = { condition1 = "1", conditionvalue1 = 100, condition2 = 257, conditionvalue2 = 100 },
} })");
        // Condition 30 asks the quest scripts (caller code 12): value,
        // hint flag, phase and actor kind, then the target kind and target.
        run(R"(
SkillCalls = {}
Func = { doExe = function(code, value, hint, phase, actor, kind, target)
    SkillCalls[#SkillCalls + 1] = table.concat({ code, value, hint, phase, actor, kind, type(target) }, " ")
    return value == 1
end })");
        luabind::module(vexel::kernel::l3Kernel_GetLuaManager()->state())[luabind::class_<CClientCharBase>("ClientChar")];
    }
    void TearDown() override {
        run("SkillManager = nil Func = nil SkillCalls = nil");
        SkillPage::TearDown();
    }
    bool test(uint16_t skill, uint8_t phase, CClientCharBase* target, uint8_t targetKind = 1) {
        return page_->testConditionBySkillID(skill, 1, true, phase, 1, targetKind, target, 0);
    }
    CClientCharBase target_{0};
};

TEST_P(SkillUse, PhasesChooseWhichConditionKindsAreTested) {
    // kinds 1 (own HP at most 400: 300 passes; skill 41: at most 100 fails),
    // 3 (round at least 2: no battle, round 0 fails), 4 (target HP at most
    // 500: 800 fails), 6 (target kind 1 needs value 1: 2 fails), 30 passes.
    const struct {
        uint16_t skill;
        bool phase1, phase2, phase0;
    } cases[] = {
        {1, true, true, true},     {41, false, true, false}, {3, false, true, false},
        {4, true, false, false},   {6, true, false, false},  {30, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test(c.skill, 1, &target_), c.phase1) << c.skill;
        EXPECT_EQ(test(c.skill, 2, &target_), c.phase2) << c.skill;
        EXPECT_EQ(test(c.skill, 0, &target_), c.phase0) << c.skill;
    }
    EXPECT_EQ(showLuaValue(vexel::kernel::l3Kernel_GetLuaManager()->state(), "SkillCalls[1]"),
              "12 1 1 1 1 1 userdata");
    EXPECT_EQ(showLuaValue(vexel::kernel::l3Kernel_GetLuaManager()->state(), "#SkillCalls"), "3");
    // Without an entry: passes. A pair that is not two numbers is skipped;
    // kind 257 is kind 1 as a byte (own HP at most 100: 300 fails).
    EXPECT_TRUE(test(2, 0, &target_));
    EXPECT_FALSE(test(50, 0, &target_));
    CDlgEquip::GetInstance()->getPlayerData()->nHP = 90;
    EXPECT_TRUE(test(50, 0, &target_));
}

TEST_P(SkillUse, TargetConditionsLookAtTheTargetKind) {
    ScopedLogCapture log;
    EXPECT_FALSE(test(4, 2, nullptr));
    EXPECT_FALSE(test(6, 2, nullptr));
    EXPECT_EQ(log.count("[CDlgSkill::testCondition_Target_HP]: pTarget is NULL!"), 2);
    EXPECT_TRUE(test(4, 2, &target_, 0));   // the player's own 300
    EXPECT_FALSE(test(4, 2, &target_, 5));  // the pet's 800
    EXPECT_TRUE(test(4, 2, &target_, 2));   // a monster: not tested
    EXPECT_TRUE(test(6, 2, &target_, 5));   // a pet needs value 2
    EXPECT_FALSE(test(6, 2, &target_, 6));
    EXPECT_FALSE(page_->testConditionBySkillID(41, 1, false, 0, 3, 1, &target_, 0));  // another actor kind
    EXPECT_TRUE(page_->testConditionBySkillID(41, 1, false, 0, 2, 1, &target_, 0));
}

TEST_P(SkillUse, AScriptErrorLetsTheSkillPassWithOneLogLine) {
    run(R"(SkillManager.SkillExtraLuaInfo = setmetatable({}, { __index = function() error("broken table") end }))");
    ScopedLogCapture log;
    EXPECT_TRUE(test(1, 0, &target_));
    EXPECT_EQ(log.count("[LUA]error occurred when call CDlgSkill::testConditionBySkillID"), 1);
    EXPECT_EQ(log.count("broken table"), 1);
}

TEST_P(SkillPage, SkillPromptsShowKindNameCostsEnchantmentAndDescription) {
    ASSERT_EQ(consume(skillList({{0, 1, 3, 4, 155}, {1, 5, 1}})), 0);
    vexel::engine::QePrompt active;
    EXPECT_TRUE(page_->CreateSkillPrompt(1, 3, active));
    EXPECT_EQ(lines(active), (std::vector<std::string>{"主动技能", "斩击 3级", "消耗法力12", "消耗怒气2",
                                                       "附魔：威力提高15%", "挥刀砍向敌人。"}));
    vexel::engine::QePrompt passive;
    page_->CreateSkillPrompt(2, 1, passive);
    EXPECT_EQ(lines(passive), (std::vector<std::string>{"被动技能", "铁壁 1级", "被动：防御提高。"}));
    vexel::engine::QePrompt couple;
    page_->CreateSkillPrompt(60001, 1, couple);
    EXPECT_EQ(lines(couple).front(), "夫妻技能");
    // The enchant description is data: "%s" stays as it stands.
    page_->tables().loadSkillBaseXml(R"(<skills><skill id="4" level="0" desc="%s %d %x"/></skills>)", "test");
    vexel::engine::QePrompt odd;
    page_->CreateSkillPrompt(1, 3, odd);
    EXPECT_EQ(lines(odd)[4], "%s 15 %x");
}

TEST_P(SkillPage, BuffPromptsForAKnownAndAnUnknownBuff) {
    vexel::engine::QePrompt known;
    EXPECT_TRUE(CDlgSkill::CreateBuffPrompt(3, known, 4));
    EXPECT_EQ(lines(known), (std::vector<std::string>{"中毒", "剩余4回合"}));
    vexel::engine::QePrompt unknown;
    ScopedLogCapture log;
    EXPECT_FALSE(CDlgSkill::CreateBuffPrompt(99, unknown, 4));
    EXPECT_EQ(lines(unknown), std::vector<std::string>{"Can't find buffinfo(id: 99)!"});
    EXPECT_EQ(log.count("[CDlgSkill::CreateBuffPrompt]: buffinfo(id: 99) not find!"), 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, SkillUse, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
