// The skill presentation scripts: base turns, the modifications of a res
// entry, and the stage list built from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/DlgTestSupport.h"
#include "game/dialogs/progression/skills/SkillTables.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// Base turn 1 has three stages A, B, C (told apart by para 1, 2, 3).
constexpr const char* kScripts = R"(<skillres>
  <turn id="1" name="melee">
    <stage func="gototarget" para="1" duration="0.5" limit="none">
      <effect type="eff_on_actor" pos="2" start="0.1" duration="0.3" name="dust"/>
    </stage>
    <stage func="setaction" para="2" duration="1.25" result="0.75" affectedaction="5" diemode="1"/>
    <stage func="goback" para="3" limit="counterstrike"/>
  </turn>
  <turn id="2" name="odd">
    <stage func="fly" limit="sometimes"/>
  </turn>
  <res id="0"><turnmod turn="1"/></res>
  <res id="10">
    <turnmod turn="1">
      <stage index="1" operate="modify" duration="2.5"><effect type="cam_on_target" name="zoom"/></stage>
      <stage index="0" operate="insert" func="escape" para="9"><effect type="snd_on_actor" name="whoosh"/></stage>
      <stage index="2" operate="append" func="tame" para="8"><effect type="eff_on_all" name="glow"/></stage>
      <stage index="4" operate="append" func="tame_success"/>
    </turnmod>
    <turnmod turn="1" type="1">
      <stage index="0" operate="delete"/>
      <stage index="0" operate="delete"/>
    </turnmod>
  </res>
  <res id="11"><turnmod turn="1" type="1">
    <stage index="3" operate="delete"/><stage index="3" operate="append" func="tame"/></turnmod></res>
  <res id="12"><turnmod turn="1"><stage index="0" operate="jump" func="none" diemode="4"/></turnmod></res>
  <res id="13"><turnmod turn="99"/></res>
</skillres>)";

class SkillResTest : public DataMountDlgFixture {
protected:
    void SetUp() override {
        DataMountDlgFixture::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/skillres.xml", kScripts);
    }
    std::vector<SkillStage> build(uint16_t id, bool alternate) {
        std::vector<SkillStage> out(1);  // the list is emptied first
        tables.BuildSkillStages(id, out, alternate);
        return out;
    }
    static std::vector<int32_t> paras(const std::vector<SkillStage>& stages) {
        std::vector<int32_t> out;
        for (const SkillStage& s : stages) out.push_back(s.para);
        return out;
    }
    static std::vector<int32_t> origins(const std::vector<SkillStage>& stages) {
        std::vector<int32_t> out;
        for (const SkillStage& s : stages) out.push_back(s.origin);
        return out;
    }
    static std::vector<std::string> effectNames(const SkillStage& stage) {
        std::vector<std::string> out;
        for (const SkillEffect& e : stage.effects) out.push_back(e.name);
        return out;
    }
    SkillTables tables;
};

TEST_F(SkillResTest, BaseTurnsKeepEveryStageFieldAndTheirDefaults) {
    const std::vector<SkillStage> stages = build(0, false);
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages[0].func, 1);
    EXPECT_FLOAT_EQ(stages[0].duration, 0.5f);
    EXPECT_FLOAT_EQ(stages[0].result, -1.0f);
    EXPECT_EQ(stages[0].limit, 0);
    ASSERT_EQ(stages[0].effects.size(), 1u);
    EXPECT_EQ(stages[0].effects[0].type, 0);
    EXPECT_EQ(stages[0].effects[0].pos, 2);
    EXPECT_FLOAT_EQ(stages[0].effects[0].start, 0.1f);
    EXPECT_FLOAT_EQ(stages[0].effects[0].duration, 0.3f);
    EXPECT_EQ(stages[0].effects[0].name, "dust");
    EXPECT_EQ(stages[1].func, 4);
    EXPECT_FLOAT_EQ(stages[1].duration, 1.25f);
    EXPECT_FLOAT_EQ(stages[1].result, 0.75f);
    EXPECT_EQ(stages[1].affectedAction, 5);
    EXPECT_EQ(stages[1].dieMode, 1);
    EXPECT_EQ(stages[2].func, 2);
    EXPECT_EQ(stages[2].limit, 1);
    EXPECT_EQ(origins(stages), (std::vector<int32_t>{4, 4, 4}));
}

TEST_F(SkillResTest, ModifyInsertAndAppendPutTheirEffectsOnTheStageAtTheIndex) {
    const std::vector<SkillStage> stages = build(10, false);
    // A B C -> B modified -> X inserted before A -> Y appended (index 2
    // names B) -> Z appended (index 4 names Y, which exists by then).
    ASSERT_EQ(paras(stages), (std::vector<int32_t>{9, 1, 2, 3, 8, 0}));
    EXPECT_EQ(origins(stages), (std::vector<int32_t>{1, 4, 0, 4, 2, 2}));
    // The modify changed only the duration of B and marked it.
    EXPECT_EQ(stages[2].func, 4);
    EXPECT_FLOAT_EQ(stages[2].duration, 2.5f);
    EXPECT_FLOAT_EQ(stages[2].result, 0.75f);
    EXPECT_EQ(stages[2].dieMode, 1);
    // The inserted copy carries its own effect; A (at the insert's index)
    // gets the effect too. The append's index named B.
    EXPECT_EQ(effectNames(stages[0]), (std::vector<std::string>{"whoosh"}));
    EXPECT_EQ(effectNames(stages[1]), (std::vector<std::string>{"dust", "whoosh"}));
    EXPECT_EQ(effectNames(stages[2]), (std::vector<std::string>{"zoom", "glow"}));
    EXPECT_EQ(effectNames(stages[4]), (std::vector<std::string>{"glow"}));
    EXPECT_EQ(stages[2].effects[0].type, 12);
    EXPECT_EQ(stages[0].func, 3);
    EXPECT_EQ(stages[5].func, 20);
    EXPECT_FLOAT_EQ(stages[5].result, -1.0f);
}

TEST_F(SkillResTest, AlternateSlotsAndIndexesAtTheEnd) {
    // Two deletes at index 0 remove the first two base stages.
    EXPECT_EQ(paras(build(10, true)), (std::vector<int32_t>{3}));
    // Only an alternate: the normal request yields nothing; a delete and an
    // append whose index equals the stage count are both skipped.
    EXPECT_TRUE(build(11, false).empty());
    EXPECT_EQ(paras(build(11, true)), (std::vector<int32_t>{1, 2, 3}));
    // No alternate: the alternate request gives the normal stages.
    EXPECT_EQ(paras(build(0, true)), (std::vector<int32_t>{1, 2, 3}));
    // A missing base turn: no stages, nothing logged.
    ScopedLogCapture log;
    EXPECT_TRUE(build(13, false).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SkillResTest, UnknownIdsFallBackToResZeroWithOneLogLine) {
    ScopedLogCapture log;
    EXPECT_EQ(paras(build(500, false)), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(log.count("Can't find skillres(500)."), 1);
    EXPECT_EQ(log.count("Can't find skillres("), 1);
}

TEST_F(SkillResTest, WithoutResZeroAnUnknownIdLogsTwiceAndYieldsNothing) {
    host_.write("config/skillres.xml", R"(<skillres><turn id="1"><stage para="1"/></turn>
        <res id="5"><turnmod turn="1"/></res></skillres>)");
    ScopedLogCapture log;
    EXPECT_TRUE(build(500, false).empty());
    EXPECT_EQ(log.count("Can't find skillres(500)."), 1);
    EXPECT_EQ(log.count("Can't find skillres(0)."), 1);
}

TEST_F(SkillResTest, UnknownNamesAreLoggedAndKeepTheirDefaults) {
    ScopedLogCapture log;
    ASSERT_TRUE(tables.LoadSkillRes());
    EXPECT_EQ(log.count("[CDlgSkill::LoadSkillRes]Unknown stage func=fly"), 1);
    EXPECT_EQ(log.count("[CDlgSkill::LoadSkillRes]Unknown stage limit=sometimes"), 1);
    EXPECT_EQ(log.count("[CDlgSkill::LoadSkillRes]Unknown stage operate=jump"), 1);
    const SkillTurn* odd = tables.FindSkillTurn(2);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->stages[0].func, 0);
    EXPECT_EQ(odd->stages[0].limit, 0);
    // An unknown operation stays a modify; its flags still name what the
    // element carried.
    const SkillRes* res = tables.FindSkillRes(12);
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(res->normal.mods.size(), 1u);
    EXPECT_EQ(res->normal.mods[0].operate, 0);
    EXPECT_EQ(res->normal.mods[0].fields, uint32_t(SkillStageMod::kFunc | SkillStageMod::kDieMode));
    const std::vector<SkillStage> stages = build(12, false);
    EXPECT_EQ(stages[0].dieMode, 4);
    EXPECT_EQ(stages[0].origin, 0);
}

TEST_F(SkillResTest, ReloadReplacesTheScriptsAndAFileWithoutItsRootLeavesThemEmpty) {
    ASSERT_NE(tables.FindSkillRes(10), nullptr);
    host_.write("config/skillres.xml", R"(<skills><res id="10"/></skills>)");
    ScopedLogCapture log;
    EXPECT_FALSE(tables.LoadSkillRes());
    EXPECT_EQ(log.count("[CDlgSkill::LoadSkillRes]</data/config/skillres.xml> is invalid, no root <skills>"), 1);
    EXPECT_EQ(tables.FindSkillTurn(1), nullptr);
    std::filesystem::remove(host_.path() / "config" / "skillres.xml");
    EXPECT_EQ(tables.FindSkillRes(10), nullptr);
    EXPECT_EQ(log.count("[CDlgSkill::LoadSkillRes]open /data/config/skillres.xml failed"), 1);
}

}  // namespace
}  // namespace ferro::test
