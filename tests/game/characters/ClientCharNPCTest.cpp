// NPCs: contact ranges by type, objectState.xml with its state effects and
// tutors, the NPC state (standing, hiding), the scripts' quest tags and
// the greeting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CharKindsFixture.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/EffectRes.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using vexel::engine::SEMgr;

// Effect "glow" lasts until removed, "spark" ends after two seconds.
constexpr const char* kEffects = R"(<root>
  <effect effectname="glow" class="Group"/>
  <effect effectname="spark" class="Group" duration="2"/>
  <effect effectname="ring" class="Group"/>
</root>)";

// Each irregular element feeds one expectation below: a second element for NPC 3001, an NPC and a
// state without ids, an effect without a position, two tutors for job 1 and a tutor without a job.
// The tests name these ids and positions literally, so a change here changes what they must
// expect.
constexpr const char* kObjectStates = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <NPC id="3001">
    <state id="4">
      <effect effectname="glow" effectpos="1"/>
      <effect effectname="spark" effectpos="0"/>
      <effect effectname="ring"/>
    </state>
    <state id="2"><effect effectname="ring" effectpos="3"/></state>
  </NPC>
  <NPC id="3001"><state id="260"><effect effectname="ring" effectpos="7"/></state></NPC>
  <NPC><state id="1"><effect effectname="glow" effectpos="0"/></state></NPC>
  <NPC id="3002"><state><effect effectname="glow" effectpos="0"/></state></NPC>
  <tutor job="1" dbid="3001"/>
  <tutor job="1" dbid="3002"/>
  <tutor job="3" dbid="3003"/>
  <tutor dbid="3009"/>
</root>)";

// The object state tables, the effect manager and g_EffectRes are shared by the whole process, so
// whatever a test loads or starts would reach the next one unless SetUp and TearDown clear it.
class NPCTest : public CharKindsTest {
protected:
    void SetUp() override {
        CharKindsTest::SetUp();
        // Tables read by an earlier test would otherwise keep answering; after the release, the
        // next lookup reads the file written below.
        CClientCharNPC::releaseObjectStateConfig();
        config_->write("objectState.xml", kObjectStates);
        g_EffectRes.parse(kEffects);
    }
    void TearDown() override {
        // Running effects go first, before the resources that describe them are released, and the
        // base fixture goes last.
        SEMgr::getInstance()->clear();
        g_EffectRes.release();
        CClientCharNPC::releaseObjectStateConfig();
        CharKindsTest::TearDown();
    }

    // An NPC of the sample's id, shown, with a model to hang effects on.
    std::unique_ptr<CClientCharNPC> makeNPC(int32_t id = 3001) {
        auto npc = std::make_unique<CClientCharNPC>(0);
        npc->setDBID(id);
        npc->setLevelGrid(&level);
        npc->setWorldPos(centre(20, 20));
        // An ASSERT macro returns without a value and cannot stand in a function that returns the
        // NPC, hence EXPECT.
        EXPECT_TRUE(npc->loadLook(5, true));
        return npc;
    }
};

TEST_F(NPCTest, ContactRangeIsTheOwnOrElseByNpcType) {
    // Pairs of NPC type and expected cells, chosen around the edges: 106 still gives 2, 107 gives
    // 10 and 108 falls back to 5, and 210 gives 15 while 211 is back at 5. Types 0 and -1 show the
    // fallback too.
    const std::pair<int32_t, int32_t> byType[] = {{4, 2},    {101, 2},  {105, 2},  {106, 2},  {8, 10}, {107, 10},
                                                  {201, 15}, {207, 15}, {210, 15}, {211, 5},  {0, 5},  {100, 5},
                                                  {108, 5},  {200, 5},  {3, 5},    {-1, 5}};
    CClientCharNPC npc(0);
    // One NPC takes each type in turn, so a range remembered from an earlier type would fail the
    // next row.
    for (auto [type, cells] : byType) {
        npc.setNPCType(type);
        EXPECT_EQ(npc.getContactRange(), cells) << "type " << type;
    }
    npc.setNPCType(105);
    // Type 105 alone gives 2 cells, so a result of 3 can come only from the range set here.
    npc.setContactRange(3);
    EXPECT_EQ(npc.getContactRange(), 3);
}

TEST_F(NPCTest, ObjectStateTablesKeepFileOrderJoinRepeatsAndSkipIncompleteElements) {
    // No NPC exists in this test: the static lookup is enough to get the tables loaded.
    const std::vector<NPCStateEffect>* four = CClientCharNPC::stateEffectList(3001, 4);
    ASSERT_NE(four, nullptr);
    // "ring" without a position is skipped; state 260 is state 4's low byte.
    ASSERT_EQ(four->size(), 3u);
    EXPECT_EQ((*four)[0].name, "glow");
    EXPECT_EQ((*four)[0].position, 1);
    EXPECT_EQ((*four)[1].name, "spark");
    EXPECT_EQ((*four)[2].name, "ring");
    // Position 7 identifies the ring of the second element for NPC 3001. Its state is 260 = 256 +
    // 4, so it is appended to the list of state 4 instead of starting or replacing one.
    EXPECT_EQ((*four)[2].position, 7);
    ASSERT_NE(CClientCharNPC::stateEffectList(3001, 2), nullptr);
    // State 1 occurs only under the NPC without an id, so it may turn up neither under 3001 nor
    // under id 0.
    EXPECT_EQ(CClientCharNPC::stateEffectList(3001, 1), nullptr);
    EXPECT_EQ(CClientCharNPC::stateEffectList(0, 1), nullptr) << "an NPC without id is skipped";
    // Null and an empty list are both accepted, so the test does not fix whether an NPC without a
    // usable state gets an entry.
    const std::vector<NPCStateEffect>* none = CClientCharNPC::stateEffectList(3002, 0);
    EXPECT_TRUE(none == nullptr || none->empty()) << "a state without id is skipped";

    EXPECT_EQ(CClientCharNPC::getTutorDBID(1), 3002) << "a later tutor of a job replaces the earlier";
    EXPECT_EQ(CClientCharNPC::getTutorDBID(3), 3003);
    EXPECT_EQ(CClientCharNPC::getTutorDBID(0), 3009) << "a missing job reads as 0";
    // No element names job 2, and 0 stands for no tutor.
    EXPECT_EQ(CClientCharNPC::getTutorDBID(2), 0);
}

TEST_F(NPCTest, AMissingOrBrokenFileGivesNoEffectsAndNoTutors) {
    // An empty file, XML that breaks off inside a state, a well-formed document with another root
    // and, through the marker word, no file at all.
    for (const char* text : {"", "<root><NPC id=\"3001\"><state id=\"4\">", "<other/>", "missing"}) {
        CClientCharNPC::releaseObjectStateConfig();
        if (std::string(text) == "missing")
            std::filesystem::remove(config_->host().path() / "config" / "objectState.xml");
        else
            config_->write("objectState.xml", text);
        // The capture starts before the NPC is made, so the load message is counted whichever of
        // the calls below causes the load.
        ScopedLogCapture log;
        auto npc = makeNPC();
        npc->setNPCState(4);
        EXPECT_TRUE(npc->getStateEffects().empty()) << text;
        EXPECT_EQ(CClientCharNPC::getTutorDBID(1), 0) << text;
        EXPECT_FALSE(npc->isShown()) << "state 4 hides the NPC all the same";
        // The state change and the tutor lookup both need the tables, yet one line is logged: a
        // failed load is not tried again until the next release.
        EXPECT_EQ(log.count("[CClientCharNPC::loadObjectState]"), 1) << text;
    }
}

TEST_F(NPCTest, State4AddsItsEffectsAndHidesAndState0RemovesTheLastingOnes) {
    auto npc = makeNPC();
    EXPECT_TRUE(npc->isShown());
    npc->setNPCState(4);
    EXPECT_EQ(npc->getNPCState(), 4);
    EXPECT_FALSE(npc->isShown());
    // glow and ring last; spark is timed and not kept.
    ASSERT_EQ(npc->getStateEffects().size(), 2u);
    // A copy, because the NPC empties its own list in state 0 and the old ids are still needed to
    // look the effects up.
    const std::vector<int32_t> lasting = npc->getStateEffects();
    SEMgr* effects = SEMgr::getInstance();
    // The NPC does not list spark, so its id is worked out from the order of starting. If glow got
    // 1, spark got 2 and ring 3, the last id is 3 and spark is 3 - 1 = 2. This holds only while
    // ids rise by one and ring is the last effect started.
    const int32_t spark = effects->getLastId() - 1;  // started between glow and ring
    for (int32_t id : lasting) {
        ASSERT_NE(effects->findEffect(id), nullptr);
        EXPECT_EQ(effects->findEffect(id)->transform->getParent(), npc->GetTransform());
    }
    ASSERT_NE(effects->findEffect(spark), nullptr);

    npc->setNPCState(4);  // the same state: nothing removed or made again
    EXPECT_EQ(npc->getStateEffects(), lasting);
    for (int32_t id : lasting) EXPECT_NE(effects->findEffect(id), nullptr);

    npc->setNPCState(0);
    EXPECT_TRUE(npc->getStateEffects().empty());
    for (int32_t id : lasting) EXPECT_EQ(effects->findEffect(id), nullptr);
    EXPECT_NE(effects->findEffect(spark), nullptr) << "a timed effect runs out by itself";
    EXPECT_FALSE(npc->isShown()) << "no state shows the NPC again";
}

TEST_F(NPCTest, AnNpcInAnotherStateThan0StandsStill) {
    // The sample has no element for 3050, so state 2 brings no effects and the test is about
    // movement alone.
    auto npc = makeNPC(3050);
    // The walk is ordered before the state changes. No second order follows, so reaching column 24
    // at the end shows that the path was held and not dropped.
    npc->moveToGrid(24, 20);
    npc->setNPCState(2);
    const vexel::math::vec3 start = npc->getPosition();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(npc->update(0.1f, 5.0f, true));
    EXPECT_EQ(npc->getPosition()[0], start[0]);
    npc->setNPCState(0);
    walk(*npc);
    EXPECT_EQ(npc->GetGridX(), 24);
}

TEST_F(NPCTest, QuestTagsFollowTheScriptsAnswer) {
    // The reply is read from a global, so later steps change it by setting answer alone. A
    // negative number makes the handler return false instead of a number.
    run("answer = 5 Task = {} function Task.onNPCShowTag(user, npc) seen = npc if answer < 0 then return false end "
        "return answer end");
    auto npc = makeNPC(3001);
    npc->refreshQuestTag();
    EXPECT_EQ(seen(), "3001");
    EXPECT_EQ(npc->getQuestTag(), 5);
    EXPECT_TRUE(npc->isShownTag(5));

    run("answer = 3");
    npc->refreshQuestTag();
    EXPECT_EQ(npc->getQuestTag(), 3);
    // The new tag replaces the old one: tag 5 must go when 3 comes.
    EXPECT_FALSE(npc->isShownTag(5));
    EXPECT_TRUE(npc->isShownTag(3));

    run("answer = -1");
    npc->refreshQuestTag();
    // The script's false is kept as -1, and the tag shown before is taken away.
    EXPECT_EQ(npc->getQuestTag(), -1);
    for (int tag = 0; tag < 10; ++tag) EXPECT_FALSE(npc->isShownTag(tag)) << tag;

    int32_t out = 0;
    run("answer = 7");
    // The static query needs only an id, here one for which no NPC was made, and gives its answer
    // both as the result and through out.
    EXPECT_EQ(CClientCharNPC::queryQuestTag(3010, out), 7);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(seen(), "3010");
    run("Task = nil");
    EXPECT_EQ(CClientCharNPC::queryQuestTag(3010, out), -1);
    // Without a script table out is overwritten with -1 and does not keep the 7 of the query
    // before.
    EXPECT_EQ(out, -1);
}

TEST_F(NPCTest, OnNpcClickAsksTheScriptsWithTheNpcsId) {
    // The handler answers with a string for 3001 and with false for other ids; the string becomes
    // the text and a true result, while false becomes a false result.
    run("Task = {} function Task.onNPCClick(user, npc) seen = npc if npc == 3001 then return 'Hello' end "
        "return false end");
    auto npc = makeNPC(3001);
    std::string text;
    EXPECT_TRUE(npc->onNPCClick(text));
    EXPECT_EQ(text, "Hello");
    // The id is read at the click, so the same NPC now asks as 3002.
    npc->setDBID(3002);
    EXPECT_FALSE(npc->onNPCClick(text));
    EXPECT_EQ(seen(), "3002");
}

TEST_F(NPCTest, AGreetingStartedTwiceRestoresTheFacingFromBeforeTheFirst) {
    auto npc = makeNPC(3001);
    CClientCharPlayer east(0), north(0);
    east.setLevelGrid(&level);
    east.setWorldPos(centre(26, 20));
    north.setLevelGrid(&level);
    north.setWorldPos(centre(20, 26));
    // The NPC at column 20 looks along -x while the clicker stands at column 26, so turning to
    // them swings x from -1 to about +1 and cannot be missed.
    npc->setFaceDirXZ(-1.0f, 0.0f);
    const vexel::math::vec3 before = npc->getFaceDir();

    npc->beginGreeting(&east);  // not allowed: nothing
    EXPECT_FALSE(npc->isGreeting());
    EXPECT_EQ(npc->getFaceDir()[0], before[0]);

    npc->setGreetingAllowed(true);
    npc->beginGreeting(nullptr);
    EXPECT_FALSE(npc->isGreeting());
    npc->beginGreeting(&east);
    EXPECT_TRUE(npc->isGreeting());
    EXPECT_GT(npc->getFaceDir()[0], 0.9f) << "faces the clicker";
    npc->beginGreeting(&north);  // already greeting: neither saved nor turned
    EXPECT_GT(npc->getFaceDir()[0], 0.9f);

    npc->endGreeting();
    EXPECT_FALSE(npc->isGreeting());
    // Had the second call saved the facing again, x would come back as about +1, the direction of
    // the first clicker, instead of -1.
    EXPECT_FLOAT_EQ(npc->getFaceDir()[0], before[0]);
    EXPECT_FLOAT_EQ(npc->getFaceDir()[2], before[2]);
    npc->endGreeting();  // not greeting: nothing
    EXPECT_FLOAT_EQ(npc->getFaceDir()[0], before[0]);
}

}  // namespace
}  // namespace ferro::test
