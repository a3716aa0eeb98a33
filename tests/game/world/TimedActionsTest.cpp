// Timed work through the test server: item use, skill casts, gathering and
// crafting drive the user's wait bar (on the screen's injected clock) and
// its done requests; other players only show their state. Stalls opened,
// closed and sold from; a learned skill used on a target (message 219),
// also when a repeating skill's cast ends; records shorter than their fixed
// parts refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgWait.h"
#include "game/world/SocialFixture.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "engine/gui/display/GUIManager.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/PlayerLists.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "platform/Input.h"

namespace ferro::test {
namespace {

// One skill record of the binary skill table: id, level, property flags,
// situation (bit 1: outside a battle) and target byte (64: used at once).
std::string skillRecord(uint16_t id, uint8_t level, uint16_t property, uint8_t situation, uint16_t target) {
    std::string r(104, '\0');
    auto put = [&](size_t at, const void* bytes, size_t n) { std::memcpy(&r[at], bytes, n); };
    put(0, &id, 2);
    r[2] = static_cast<char>(level);
    put(3, "Cleave", 6);
    r[24] = 1;
    put(25, &property, 2);
    r[48] = static_cast<char>(situation);
    put(49, &target, 2);
    return r + std::string(2, '\0');  // no description
}

class TimedActions : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        // Skill 33: level 2 repeats and is used at once outside a battle,
        // level 1 neither; skill 34 is used on a player.
        host_.write("config/skillbase.bin", skillRecord(33, 1, 0, 2, 64 | 2) + skillRecord(33, 2, 0x800, 2, 64) +
                                                skillRecord(34, 1, 0, 2, 2));
        CDlgSkill::Destroy();
        host_.write("config/stringres.xml", std::string(kStrings, std::strlen(kStrings) - 8) +
                                                R"(  <string id="STRING_STALL_NAME" str="%s's stall" />
  <string id="GATHER_STOP" str="gathering stopped" />
</root>)");
        g_StringRes.clear();
    }
    void TearDown() override {
        DlgWait::Destroy();
        CDlgSystem::Destroy();
        CDlgMainToolbar::Destroy();
        CDlgSkill::Destroy();
        CQuestManage::Destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("Func = nil");
        SocialFixture::TearDown();
    }
    CClientCharUser& user() { return *world().GetUser(); }
    int32_t run(int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t), const std::string& line) {
        return consume(op, record(line));
    }
    // One world step after the clock moved on.
    void after(uint64_t ms) {
        now_ += ms;
        world().Update(0, 0.0f);
    }
    static bool waitShown() { return DlgWait::IsCreated() && DlgWait::IsShow(); }
    // The server's skill list: skill 33 level 2 in slot 4, skill 34 in 6.
    void learnSkills() {
        sendBytes(testserver::Role::Game, {216 & 0xFF, 216 >> 8, 2, 0, 4, 33, 0, 2, 0, 0, 0, 0, 6, 34, 0, 1, 0, 0, 0, 0});
        ASSERT_TRUE(pollUntil([] { return CDlgSkill::GetInstance()->findSkillSlot(34, 1) == 6; }));
    }
};

TEST_P(TimedActions, AnItemUseRunsTheWaitBarAndItsDoneRequestGoesOutOnceAtTheEnd) {
    send("send game ITEM_USE id_key=5 id_index=9 duration=2000");
    ASSERT_TRUE(pollUntil([] { return waitShown(); }));
    EXPECT_EQ(user().getState(), CGame::kStateBusy);
    EXPECT_EQ(DlgWait::GetInstance()->m_nKind, 0);
    after(1999);
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
    after(1);
    EXPECT_EQ(expectNext("ITEM_USE_DONE"), "");
    after(5000);
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "the done request goes out once";

    send("send game ITEM_USE_END id_key=5 id_index=9");
    ASSERT_TRUE(pollUntil([] { return !waitShown(); }));
    EXPECT_EQ(user().getState(), CGame::kStateIdle);
}

TEST_P(TimedActions, ItemUsesWithoutDurationOrOfOthersOpenNoBar) {
    for (const char* line : {"ITEM_USE id_key=5 id_index=9 duration=0", "ITEM_USE id_key=21 duration=3000",
                             "ITEM_USE id_key=21 duration=0", "ITEM_USE id_key=99 duration=3000"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(&CGame::OnA2CItemUse, line), 0);
        EXPECT_FALSE(waitShown());
        EXPECT_EQ(user().getState(), CGame::kStateIdle);
    }
    EXPECT_EQ(player(21)->getState(), 1) << "another player's use changes only its action";
}

TEST_P(TimedActions, ASkillCastSendsItsDoneRequestAndItsEndUsesARepeatingSkillAgainOutsideABattle) {
    send("send game SKILL_CAST id_key=5 id_index=9 kind=1 duration=1500");
    ASSERT_TRUE(pollUntil([] { return waitShown(); }));
    EXPECT_EQ(user().getState(), CGame::kStateBusy);
    after(1500);
    EXPECT_EQ(expectNext("SKILL_CAST_DONE"), "");

    // The cast end of the user's own skill (slot kind 127) uses a repeating
    // skill again: at once, without a target; a pet's skill needs a battle
    // pet; a skill that does not repeat, or a battle, sends nothing.
    learnSkills();
    struct Case {
        int level;
        bool battle;
        int slotKind;
        const char* use;  // the use request, "" none
    };
    const Case cases[] = {
        {2, false, 127, "USE_ON_TARGET slot=4 arg=2 kind=0 id_key=0 value=255 extra=127"},
        {2, false, 3, ""},
        {1, false, 127, ""},
        {2, true, 127, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << c.battle << c.slotKind);
        if (c.battle) {
            startBattle({userFighter(2)});
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(expectNext("SCENE_READY"), "");
        }
        ASSERT_EQ(run(&CGame::OnA2CPlayerSkillCast, "SKILL_CAST id_key=5 id_index=9 kind=1 duration=800"), 0);
        EXPECT_TRUE(waitShown());
        EXPECT_EQ(run(&CGame::OnA2CPlayerSkillCastEnd, "SKILL_CAST_END id_key=5 id_index=9 skill=33 level=" +
                                                            std::to_string(c.level) +
                                                            " slot_kind=" + std::to_string(c.slotKind)),
                  0);
        EXPECT_FALSE(waitShown());
        EXPECT_EQ(user().getState(), CGame::kStateIdle);
        endBattle();
        if (c.use[0] != '\0')
            EXPECT_EQ(expectNext(c.use), "");
        else
            EXPECT_EQ(nextIdThroughMarker(), kMarker);
    }
    // Another caster's end changes nothing for the user; a missing caster
    // of a cast is refused.
    EXPECT_EQ(run(&CGame::OnA2CPlayerSkillCastEnd, "SKILL_CAST_END id_key=21 skill=33 level=2 slot_kind=127"), 0);
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
    EXPECT_EQ(run(&CGame::OnA2CPlayerSkillCast, "SKILL_CAST id_key=99 duration=800"), -1);
}

TEST_P(TimedActions, SkillEffectOneHundredGoesToTheQuestScriptsAndNothingDuringABattle) {
    // The quest scripts' Func.doExe is told (6, value 1, value 2, kind,
    // character).
    bindScriptCharacters();
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "told = {} Func = { doExe = function(code, a, b, kind) told[#told + 1] = code .. ' ' .. a .. ' ' .. b .. "
        "' ' .. kind end }"));
    auto told = [] {
        std::vector<std::string> out;
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        luabind::object list = luabind::globals(L)["told"];
        for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(list[i]));
        return out;
    };
    EXPECT_EQ(run(&CGame::OnA2CPlayerSkillEffect, "SKILL_EFFECT kind=1 id_key=21 effect=100 value1=7 value2=3"), 0);
    EXPECT_EQ(told(), std::vector<std::string>{"6 7 3 1"});
    startBattle({userFighter(2)});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run(&CGame::OnA2CPlayerSkillEffect, "SKILL_EFFECT kind=1 id_key=21 effect=100"), 0);
    endBattle();
    EXPECT_EQ(told().size(), 1u);
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("told = nil");
    EXPECT_EQ(run(&CGame::OnA2CPlayerSkillEffect, "SKILL_EFFECT id_key=99 effect=100"), -1);
}

TEST_P(TimedActions, GatheringRunsItsBarSendsTheNextRoundAndEscapeCancelsIt) {
    catalogue(700, 101, "Ore");
    send("send game NPC_APPEAR id_key=70 dbid=700 grid_x=4 grid_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(70, 0)) != nullptr; }));
    user().setContactNPC(rvMPID(70, 0), 700);
    // A pick for ore (gathering tool 42 of the NPC kind 101) in slot 7.
    g_ItemDB->parseItemXml("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                           "<item id=\"505\" name=\"Pick\" type=\"1\" func1=\"42\" valuex1=\"101\"/>\n</root>\n");
    giveItem(7, 505);
    ASSERT_FALSE(HasFatalFailure());
    send("send game GATHER_STARTED id_key=5 id_index=9 npc_key=70 kind=3 duration=4000");
    ASSERT_TRUE(pollUntil([] { return waitShown(); }));
    DlgWait* wait = DlgWait::GetInstance();
    EXPECT_EQ(wait->m_nKind, DlgWait::kGathering);
    EXPECT_EQ(wait->m_nSoundGroup, 3);
    EXPECT_EQ(user().getState(), CGame::kStateGathering);
    after(4000);
    EXPECT_EQ(expectNext("GATHER_CONTINUE tool=7"), "");

    // Escape on the bar: the user stops gathering and says so.
    wait->Start(4000);
    EXPECT_EQ(wait->ProcessKeyDown(6), 2);
    EXPECT_EQ(expectNext("GATHER_STOP"), "");
    EXPECT_FALSE(waitShown());
    EXPECT_EQ(user().getState(), CGame::kStateIdle);
    ASSERT_FALSE(chatLines().empty());
    EXPECT_EQ(chatLines().back(), "gathering stopped");

    // Another player gathers and is stopped.
    EXPECT_EQ(run(&CGame::OnA2CPlayerBeginGather, "GATHER_STARTED id_key=21 npc_key=70 kind=2 duration=900"), 0);
    EXPECT_EQ(player(21)->getState(), CGame::kStateGathering);
    EXPECT_FALSE(waitShown());
    EXPECT_EQ(run(&CGame::OnA2CPlayerStopGather, "GATHER_STOPPED id_key=21"), 0);
    EXPECT_EQ(player(21)->getState(), CGame::kStateIdle);

    // The server stops the user.
    user().setState(CGame::kStateGathering);
    EXPECT_EQ(run(&CGame::OnA2CPlayerStopGather, "GATHER_STOPPED id_key=5 id_index=9 reason=0"), 0);
    EXPECT_EQ(user().getState(), CGame::kStateIdle);
}

// Escape pressed at the window reaches the wait bar: during a gathering it
// cancels it (the stop request goes out, the bar hides, the user is idle);
// during an item use the bar takes it without cancelling anything, so the
// use runs to its done request; neither opens the system menu.
TEST_P(TimedActions, EscapeAtTheWindowCancelsAGatheringAndLeavesAnItemUseRunning) {
    catalogue(700, 101, "Ore");
    send("send game NPC_APPEAR id_key=70 dbid=700 grid_x=4 grid_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(70, 0)) != nullptr; }));
    user().setContactNPC(rvMPID(70, 0), 700);
    send("send game GATHER_STARTED id_key=5 id_index=9 npc_key=70 kind=101 duration=4000");
    ASSERT_TRUE(pollUntil([] { return waitShown(); }));
    ASSERT_EQ(user().getState(), CGame::kStateGathering);
    after(1000);
    key(platform::VK_ESCAPE);
    EXPECT_EQ(expectNext("GATHER_STOP"), "");
    EXPECT_FALSE(waitShown());
    EXPECT_EQ(user().getState(), CGame::kStateIdle);
    ASSERT_FALSE(chatLines().empty());
    EXPECT_EQ(chatLines().back(), "gathering stopped");
    EXPECT_FALSE(CDlgSystem::IsCreated() && CDlgSystem::IsShow());
    after(4000);
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "a cancelled gathering asks for no next round";

    send("send game ITEM_USE id_key=5 id_index=9 duration=2000");
    ASSERT_TRUE(pollUntil([] { return waitShown(); }));
    after(500);
    key(platform::VK_ESCAPE);
    EXPECT_TRUE(waitShown());
    EXPECT_EQ(user().getState(), CGame::kStateBusy);
    EXPECT_FALSE(CDlgSystem::IsCreated() && CDlgSystem::IsShow());
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
    after(1500);
    EXPECT_EQ(expectNext("ITEM_USE_DONE"), "");
}

TEST_P(TimedActions, GatheringRefusalsShowTheirHintAndAnExhaustedResourceGoes) {
    const std::pair<int, const char*> cases[] = {
        {1, "GATHER_ERROR_NPC"},        {8, "GATHER_ERROR_DITANCE"},     {11, "GATHER_ERROR_ITEMGRID_FULL"},
        {12, "GATHER_ERROR_NOSUCCESSD"}, {0, "GATHER_ERROR_NOSUCCESSD"}, {255, "GATHER_ERROR_NOSUCCESSD"},
    };
    for (const auto& [error, key] : cases) {
        SCOPED_TRACE(error);
        user().setState(CGame::kStateGathering);
        EXPECT_EQ(run(&CGame::OnA2CPlayerApplyErrorGather, "GATHER_ERROR error=" + std::to_string(error)), 0);
        ASSERT_FALSE(chatLines().empty());
        EXPECT_EQ(chatLines().back(), std::string("Can't find string: ") + key);
        EXPECT_EQ(user().getState(), CGame::kStateIdle);
    }
    catalogue(700, 101, "Ore");
    send("send game NPC_APPEAR id_key=70 dbid=700 grid_x=4 grid_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(70, 0)) != nullptr; }));
    user().setContactNPC(rvMPID(70, 0), 700);
    user().setState(CGame::kStateGathering);
    EXPECT_EQ(run(&CGame::OnA2CPlayerApplyErrorGather, "GATHER_ERROR error=5"), 0);
    EXPECT_EQ(world().FindNPC(rvMPID(70, 0)), nullptr);
    EXPECT_EQ(chatLines().back(), "Can't find string: GATHER_ERROR_NORESOURCE");
}

TEST_P(TimedActions, CraftingStartsBusyTheUserTellsItsDialogAndTheStopEndsIt) {
    struct Case {
        int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t);
        const char* line;
        bool enchantWait;  // the inventory's enchanting runs the wait bar
        const char* sound;  // the action sound of the record's number ("": the enchant sound)
    };
    const Case cases[] = {
        {&CGame::OnA2CEnchantStart, "ENCHANT_START id_key=5 id_index=9", true, ""},
        {&CGame::OnA2CMakeStart, "MAKE_START id_key=5 id_index=9 sound=7", false, "1007"},
        {&CGame::OnA2CDisenchantStart, "DISENCHANT_START id_key=5 id_index=9 sound=2", false, "1002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        {
            // The fixture has no sound table: the sound asked for is named
            // in the line that says so.
            ScopedLogCapture log;
            EXPECT_EQ(run(c.op, c.line), 0);
            if (c.sound[0]) {
                EXPECT_EQ(log.count(std::string("can't find sound ") + c.sound + "."), 1);
            }
            // The making's record reached the crafting window, which
            // refuses this short one.
            EXPECT_EQ(log.count("[CDlgManufacture::onMakeStart] a record of 12 bytes"),
                      c.op == &CGame::OnA2CMakeStart ? 1 : 0);
        }
        EXPECT_EQ(waitShown() && DlgWait::GetInstance()->m_nKind == DlgWait::kEnchant, c.enchantWait);
        EXPECT_EQ(user().getState(), CGame::kStateBusy);
        user().setContactNPC(rvMPID(70, 0), 700);
        DlgWait::GetInstance()->Start(3000);
        EXPECT_EQ(run(&CGame::OnA2CProfessionStop, "PROFESSION_STOP id_key=5 id_index=9 result=1"), 0);
        EXPECT_EQ(user().getState(), CGame::kStateIdle);
        EXPECT_FALSE(waitShown());
        EXPECT_EQ(user().getContactNPC(), rvMPID());
    }
    // Another player becomes busy once; its stop makes it idle.
    EXPECT_EQ(run(&CGame::OnA2CMakeStart, "MAKE_START id_key=21 sound=7"), 0);
    EXPECT_EQ(player(21)->getState(), CGame::kStateBusy);
    EXPECT_EQ(run(&CGame::OnA2CProfessionStop, "PROFESSION_STOP id_key=21 result=0"), 0);
    EXPECT_EQ(player(21)->getState(), CGame::kStateIdle);
    EXPECT_FALSE(waitShown()) << "another player's work shows no bar";
}

TEST_P(TimedActions, ProfessionValuesReachTheProfessionDialog) {
    giveProfessions({professionOf(3, 0, 0)});
    EXPECT_EQ(run(&CGame::OnA2CPlayerProfessionExp, "PROFESSION_EXP profession=3 value=120"), 0);
    EXPECT_EQ(run(&CGame::OnA2CPlayerProfessionExpLimit, "PROFESSION_EXP_LIMIT profession=3 value=400"), 0);
    EXPECT_EQ(run(&CGame::OnA2CPlayerProfessionSubtype, "PROFESSION_SUBTYPE profession=3 value=2"), 0);
    EXPECT_EQ(run(&CGame::OnA2CPlayerProfessionAddRecipe, "PROFESSION_RECIPE profession=3 recipe=44"), 0);
    const CDlgProfession* store = CDlgProfession::GetInstance();
    EXPECT_EQ(store->getExp(3), 120u);
    EXPECT_EQ(store->getExpLimit(3), 400u);
    uint32_t subType = 0;
    ASSERT_TRUE(store->getSubType(3, &subType));
    EXPECT_EQ(subType, 2u);
    EXPECT_TRUE(store->isRecipeLearned(3, 44));
    EXPECT_FALSE(store->isRecipeLearned(3, 43));
    CDlgProfession::Destroy();
}

TEST_P(TimedActions, StallsOpenWithTheirNameOrTheKeepersAndClose) {
    EXPECT_EQ(run(&CGame::OnA2CStallStart, "STALL_START id_key=21 length=0"), 0);
    EXPECT_TRUE(player(21)->isStallKeeper());
    EXPECT_EQ(player(21)->getStallText(), "Bo's stall");
    EXPECT_EQ(consume(&CGame::OnA2CStallStart, record("STALL_START id_key=22 length=5 tail=\"Wares\"")), 0);
    EXPECT_EQ(player(22)->getStallText(), "Wares");
    EXPECT_FALSE(CDlgStall::IsCreated() && CDlgStall::GetInstance()->isRunning());
    EXPECT_EQ(run(&CGame::OnA2CStallStart, "STALL_START id_key=5 id_index=9 length=0"), 0);
    EXPECT_TRUE(CDlgStall::GetInstance()->isRunning());

    // A name running past the record and an unknown keeper are refused.
    EXPECT_EQ(consume(&CGame::OnA2CStallStart, record("STALL_START id_key=21 length=6 tail=\"Wares\"")), -1);
    EXPECT_EQ(player(21)->getStallText(), "Bo's stall");
    EXPECT_EQ(run(&CGame::OnA2CStallStart, "STALL_START id_key=99 length=0"), -1);

    // A click on a stall sign: another keeper's within ten cells asks for
    // the goods; the own one shows the own stall; none is no stall.
    ASSERT_NE(player(21)->getStallSign(), nullptr);
    // The click the GUI queues for the sign reaches the world in the
    // view's frame, before any dialog sees it.
    ASSERT_EQ(screenState(), kScreenWorld);
    vexel::engine::GUIManager::getInstance()->postEvent(vexel::engine::GUIEVENT_MOUSECLICK, 0, 0,
                                                         player(21)->getStallSign());
    theView().OnIdle();
    EXPECT_EQ(expectNext("STALL_GOODS_ASK id_key=21"), "");
    EXPECT_TRUE(vexel::engine::GUIManager::getInstance()->events().empty());
    EXPECT_TRUE(world().openStallOf(user().getStallSign()));
    ASSERT_TRUE(CDlgStallBuy::IsShow());
    EXPECT_TRUE(CDlgStallBuy::GetInstance()->showsOwnStall());
    EXPECT_FALSE(world().openStallOf(nullptr));

    // Another keeper's stall closing leaves the view of the own one; the
    // own stall closing ends the stall and hides its view.
    EXPECT_EQ(run(&CGame::OnA2CStallCancel, "STALL_CANCEL id_key=21"), 0);
    EXPECT_FALSE(player(21)->isStallKeeper());
    EXPECT_TRUE(CDlgStallBuy::IsShow());
    EXPECT_EQ(run(&CGame::OnA2CStallCancel, "STALL_CANCEL id_key=5 id_index=9"), 0);
    EXPECT_FALSE(CDlgStall::GetInstance()->isRunning());
    EXPECT_FALSE(CDlgStallBuy::IsShow());
    EXPECT_EQ(run(&CGame::OnA2CStallCancel, "STALL_CANCEL id_key=99"), -1);
}

TEST_P(TimedActions, AStallSaleGoesToTheSideTheUserIsOn) {
    // The seller's side reports the sale (kind 11: an item); the buyer's
    // side takes the good off a view of that stall (none is shown here).
    struct Case {
        const char* fields;
        int32_t result;
        const char* hint;
    };
    const Case cases[] = {
        {"seller_key=5 seller_index=9 buyer_key=21 slot=11 count=2 value=150", 0,
         "Can't find string: STRING_STALL_SALEOUT_ITEM"},
        {"seller_key=21 buyer_key=5 buyer_index=9 slot=11 count=1", 0, ""},
        {"seller_key=21 buyer_key=22 slot=4 count=1", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        clearChatLines();
        EXPECT_EQ(run(&CGame::OnA2CStallSaleOut, std::string("STALL_SALE ") + c.fields), c.result);
        EXPECT_EQ(chatLines(), c.hint[0] ? std::vector<std::string>{c.hint} : std::vector<std::string>{});
    }
}

TEST_P(TimedActions, ASkillUsedOnATargetSendsItsRecordWhenTheTargetKindIsAllowed) {
    learnSkills();
    world().m_wTargetUseID = 0x106;
    world().m_wTargetUseArg = 1;
    world().m_cTargetUseFlags = 2;
    world().m_cTargetUseExtra = 3;
    EXPECT_FALSE(world().useSkillOnTarget(player(21), 6)) << "slot 262 holds no skill";
    world().m_wTargetUseID = 6;
    EXPECT_TRUE(world().useSkillOnTarget(player(21), 6));
    EXPECT_EQ(expectNext("USE_ON_TARGET slot=6 arg=1 kind=1 id_key=21 value=6 extra=3"), "");
    EXPECT_TRUE(world().useSkillOnTarget(nullptr, 1));
    EXPECT_EQ(expectNext("USE_ON_TARGET slot=6 arg=1 kind=0 id_key=0 value=1 extra=3"), "");

    catalogue(700, 101, "Ore");
    send("send game NPC_APPEAR id_key=70 dbid=700 grid_x=4 grid_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(70, 0)) != nullptr; }));
    EXPECT_FALSE(world().useSkillOnTarget(world().FindNPC(rvMPID(70, 0)), 1));
    EXPECT_EQ(chatLines().back(), "Can't find string: TARGET_NO_MONSTER");
    world().m_cTargetUseFlags = 8;
    EXPECT_TRUE(world().useSkillOnTarget(world().FindNPC(rvMPID(70, 0)), 1));
    EXPECT_EQ(expectNext("USE_ON_TARGET slot=6 arg=1 kind=2 id_key=70 value=1 extra=3"), "");
    EXPECT_FALSE(world().useSkillOnTarget(player(21), 1));
    EXPECT_EQ(chatLines().back(), "Can't find string: TARGET_NO_PLAYER");
    // A level the skill table has no record of, and a slot without a
    // skill, send nothing.
    world().m_cTargetUseFlags = 2;
    world().m_wTargetUseArg = 9;
    EXPECT_FALSE(world().useSkillOnTarget(player(21), 1));
    world().m_wTargetUseID = 5;
    world().m_wTargetUseArg = 1;
    EXPECT_FALSE(world().useSkillOnTarget(player(21), 1));
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
}

// Every record is checked against its fixed part before a field is read.
TEST_P(TimedActions, RecordsShorterThanTheirFixedPartAreRefused) {
    using Op = int32_t (CGame::*)(vexel::netio::NetInfo*, const uint8_t*, uint32_t);
    const std::pair<Op, uint32_t> cases[] = {
        {&CGame::OnA2CItemUse, 23},          {&CGame::OnA2CItemUseEnd, 18},
        {&CGame::OnA2CPlayerSkillCast, 27},  {&CGame::OnA2CPlayerSkillCastEnd, 14},
        {&CGame::OnA2CPlayerSkillEffect, 21}, {&CGame::OnA2CPlayerBeginGather, 21},
        {&CGame::OnA2CPlayerStopGather, 11}, {&CGame::OnA2CPlayerApplyErrorGather, 3},
        {&CGame::OnA2CPlayerProfessionExp, 8}, {&CGame::OnA2CPlayerProfessionAddRecipe, 6},
        {&CGame::OnA2CEnchantStart, 10},     {&CGame::OnA2CMakeStart, 12},
        {&CGame::OnA2CDisenchantStart, 12},  {&CGame::OnA2CProfessionStop, 11},
        {&CGame::OnA2CStallStart, 11},       {&CGame::OnA2CStallCancel, 10},
        {&CGame::OnA2CStallSaleOut, 24},     {&CGame::OnA2CBattleInfo, 10},
        {&CGame::OnA2CPlayerFightState, 11},
    };
    // The user's id where most records carry their character, so that a
    // read past the cut would find someone.
    std::vector<uint8_t> bytes(64, 0);
    bytes[2] = 5;
    bytes[6] = 9;
    for (const auto& [op, size] : cases) {
        SCOPED_TRACE(size);
        ScopedLogCapture log;
        const int32_t state = user().getState();
        EXPECT_EQ((world().*op)(nullptr, bytes.data(), size - 1), -1);
        EXPECT_EQ(log.count("is shorter than"), 1);
        EXPECT_EQ(user().getState(), state);
        EXPECT_FALSE(waitShown());
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, TimedActions, ::testing::Values(false));

// The sample scenario played by the server on a thread of its own: the
// item use's done request, and the goods of a stall the user clicks.
class TimedRoad : public TimedActions {
protected:
    bool entersWorld() const override { return false; }
};

TEST_P(TimedRoad, AnItemUsedAndAStallsGoodsAskedFor) {
    std::atomic<bool> played{false}, passed{false};
    std::thread runner;
    playSample("timed.scn", runner, played, passed);
    ASSERT_FALSE(HasFatalFailure());
    const bool using_ = waitForClient([] { return waitShown(); });
    if (using_) after(500);
    const bool stall = waitForClient([&] { return player(21) != nullptr && player(21)->isStallKeeper(); });
    if (stall) {
        EXPECT_TRUE(world().openStallOf(player(21)->getStallSign()));
    }
    if (!waitForClient([&] { return played.load(); })) server_->closeRole(testserver::Role::Game);
    runner.join();
    ASSERT_TRUE(using_);
    ASSERT_TRUE(stall);
    EXPECT_TRUE(passed) << server_->failure();
    EXPECT_EQ(server_->marks().back(), "stall-asked");
}

INSTANTIATE_TEST_SUITE_P(Headless, TimedRoad, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
