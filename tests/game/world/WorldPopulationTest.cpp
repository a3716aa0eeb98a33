// Other players and NPCs coming into view and leaving it, through records
// the protocol test server's tables build byte for byte: the appear
// records' fixed and variable parts and their bounds, teams and their
// formation, names within their fields, NPC records of every length,
// fades and the display rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/characters/ClientCharBase.h"
#include "engine/gui/controls/MapView.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/world/PopulationFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace ferro::test {
namespace {

class WorldPopulation : public PopulationFixture {};

// A player with every block: a team, a 3-byte state block, 4 bytes of stall
// goods, a stall name, both texts and two buffs (places 1 and 2).
const char* kFullPlayer =
    "id_key=40 dbid=777 name=\"Bo\" guild=\"Owls\" level=12 job=2 grid_x=10 grid_y=6 dest_x=14 dest_y=6 "
    "move_mode=2 speed=768 team_key=8 team_slot=0 team_name=\"Pack\" dir=2 title=3 suit=1 reputation=250 "
    "gm=0 pk1=60 pk2=120 name_colour=2 state_bytes=3 stall_bytes=4 stall_name_bytes=5 text1_bytes=2 "
    "text2_bytes=1 buffs=2 tail=\"STAgoodShop\\x00xyz\\x01ZZZZaaaa\\x02YYYYbbbb\"";

TEST_P(WorldPopulation, APlayerAppearsOnceWithEveryPartOfItsRecord) {
    enterWorld();
    send("send game OTHER_APPEAR " + std::string(kFullPlayer));
    ASSERT_TRUE(pollUntil([&] { return player(40) != nullptr; }));
    auto* bo = static_cast<CClientCharPlayer*>(player(40));
    EXPECT_EQ(bo->getName(), "Bo");
    EXPECT_EQ(bo->getGuildName(), "Owls");
    EXPECT_EQ(bo->DBID(), 777);
    EXPECT_EQ(bo->Level(), 12);
    EXPECT_EQ(bo->getJob(), 2);
    EXPECT_EQ(bo->GetGridX(), 10);
    EXPECT_EQ(bo->GetGridZ(), 6);
    EXPECT_EQ(bo->getMoveMode(), 2u);
    EXPECT_FLOAT_EQ(bo->getSpeed(2), 3.0f);
    EXPECT_EQ(bo->getLevelGrid(), &world().m_Level);
    // The parts the player keeps itself: GM value, the two extra texts
    // (properties 55 and 56) and the buff list.
    EXPECT_EQ(bo->getGMValue(), 0);
    EXPECT_STREQ(bo->getProperty55(), "xy");
    EXPECT_STREQ(bo->getProperty56(), "z");
    EXPECT_EQ(bo->getLuaBufferCount(), 2u);
    EXPECT_EQ(bo->getTitle(), 3);
    EXPECT_EQ(bo->getSuit(), 1);
    EXPECT_EQ(bo->getNameColourKind(), 2);
    EXPECT_EQ(bo->getReputation(), 250);
    EXPECT_EQ(bo->getStallText(), "Shop");
    ASSERT_NE(bo->GetTeam(), nullptr);
    EXPECT_TRUE(bo->isTeamLeader());
    EXPECT_EQ(world().FindTeam(rvMPID(8, 0)), bo->GetTeam());
    EXPECT_STREQ(bo->GetTeam()->getName(), "Pack");
    EXPECT_EQ(teamPlaces(bo->GetTeam()), (std::vector<rvMPID>{bo->MPID(), {}, {}, {}, {}}));
    // Drawn with its plate (settings bit 0x20), fading in.
    EXPECT_EQ(shown(bo), std::make_pair(true, true));
    EXPECT_EQ(world().m_mapFadeIn.count(bo), 1u);

    // The same player again: the same object, updated.
    send("send game OTHER_APPEAR id_key=40 dbid=777 name=\"Bo\" level=13 grid_x=2 grid_y=2 dest_x=2 dest_y=2");
    ASSERT_TRUE(pollUntil([&] { return bo->Level() == 13; }));
    EXPECT_EQ(player(40), bo);
    EXPECT_EQ(world().getPlayerCount(), 2u);  // the user and Bo
    EXPECT_EQ(world().FindPlayerByName("Bo"), bo);
    EXPECT_EQ(world().LookupPlayerByDBID(777), bo);
    EXPECT_EQ(world().FindPlayerByName(""), nullptr);
    EXPECT_EQ(world().FindPlayerByName(nullptr), nullptr);
}

TEST_P(WorldPopulation, TheVariablePartsMustLieWithinTheRecord) {
    enterWorld();
    // Each length at the record's end exactly, and one byte past it. The
    // records are exactly as long as their bytes, so a read past the end
    // is caught.
    struct Case {
        const char* lengths;
        size_t tail;  // bytes given after the fixed part
    };
    const Case cases[] = {
        {"state_bytes=6", 6},       {"stall_bytes=6", 6},      {"stall_name_bytes=6", 6},
        {"text1_bytes=6", 6},       {"text2_bytes=6", 6},      {"buffs=2", 18},
        {"state_bytes=65535", 65535}, {"stall_bytes=1 state_bytes=1 stall_name_bytes=1 text1_bytes=1 text2_bytes=1 buffs=1", 14},
    };
    uint32_t key = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengths);
        const std::string line = "OTHER_APPEAR id_key=" + std::to_string(key) + " " + c.lengths;
        std::vector<uint8_t> fits = record(line);
        fits.resize(fits.size() + c.tail, 'a');
        std::vector<uint8_t> past(fits.begin(), fits.end() - 1);
        ScopedLogCapture log;
        EXPECT_EQ(consume(&CGame::OnA2COtherPlayerAppear, past), -1);
        EXPECT_EQ(log.count("[CGame::OnA2COtherPlayerAppear] the record's parts need"), 1);
        EXPECT_EQ(player(key), nullptr);
        EXPECT_EQ(consume(&CGame::OnA2COtherPlayerAppear, fits), 0);
        EXPECT_NE(player(key), nullptr);
        ++key;
    }
    // Shorter than the fixed part.
    std::vector<uint8_t> shortRecord = record("OTHER_APPEAR id_key=200");
    shortRecord.pop_back();
    EXPECT_EQ(consume(&CGame::OnA2COtherPlayerAppear, shortRecord), -1);
    EXPECT_EQ(player(200), nullptr);
}

TEST_P(WorldPopulation, NamesStayInTheirFieldsAndAnEmptyStallNameTakesTheTablesText) {
    enterWorld();
    host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root><string id="STRING_STALL_NAME" str="%s's stall" /></root>)");
    g_StringRes.clear();
    // A name and a guild name filling their 42 bytes without a terminator,
    // a team name of 21 bytes likewise.
    std::vector<uint8_t> full = record("OTHER_APPEAR id_key=50 team_key=3 team_slot=1 stall_name_bytes=3");
    std::memset(full.data() + 15, 'N', 42);
    std::memset(full.data() + 57, 'G', 42);
    std::memset(full.data() + 156, 'T', 21);
    full.insert(full.end(), 3, 0);  // an empty stall name of three bytes
    ASSERT_EQ(consume(&CGame::OnA2COtherPlayerAppear, full), 0);
    CClientCharBase* p = player(50);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), std::string(42, 'N'));
    EXPECT_EQ(p->getGuildName(), std::string(42, 'G'));
    // The team keeps 20 bytes of the 21 read.
    ASSERT_NE(p->GetTeam(), nullptr);
    EXPECT_EQ(std::string(p->GetTeam()->getName()), std::string(20, 'T'));
    EXPECT_EQ(static_cast<CClientCharPlayer*>(p)->getStallText(), std::string(42, 'N') + "'s stall");
}

TEST_P(WorldPopulation, TeamMembersStandInFormationUnlessTheCellIsBlocked) {
    enterWorld();
    // Index 2, direction 1: two steps of (1, 1).
    ASSERT_EQ(appear("id_key=60 team_key=4 team_slot=2 dir=1 grid_x=10 grid_y=10 dest_x=10 dest_y=10"), 0);
    EXPECT_EQ(player(60)->GetGridX(), 12);
    EXPECT_EQ(player(60)->GetGridZ(), 12);
    EXPECT_EQ(teamPlaces(team(4)), (std::vector<rvMPID>{{}, {}, player(60)->MPID(), {}, {}}));
    // The same with (12, 12) blocked: the received cell stays.
    world().m_Level.setCell(12, 12, CLevel::kBlocked);
    ASSERT_EQ(appear("id_key=61 team_key=4 team_slot=3 dir=3 grid_x=10 grid_y=10 dest_x=10 dest_y=10"), 0);
    EXPECT_EQ(player(61)->GetGridX(), 7);  // 10 - 3 * 1
    EXPECT_EQ(player(61)->GetGridZ(), 13);
    ASSERT_EQ(appear("id_key=62 team_key=4 team_slot=2 dir=1 grid_x=10 grid_y=10 dest_x=10 dest_y=10"), 0);
    EXPECT_EQ(player(62)->GetGridX(), 10);
    EXPECT_EQ(player(62)->GetGridZ(), 10);

    // Index 5 is outside the five places: refused whole.
    ScopedLogCapture log;
    EXPECT_EQ(appear("id_key=63 team_key=4 team_slot=5"), -1);
    EXPECT_EQ(player(63), nullptr);
    EXPECT_EQ(log.count("team member index 5 is outside the team"), 1);
    // Without a team the index byte means nothing.
    EXPECT_EQ(appear("id_key=64 team_slot=9"), 0);
    EXPECT_EQ(player(64)->GetTeam(), nullptr);

    // The last member leaving deletes its team.
    for (uint32_t key : {60u, 61u, 62u})
        send("send game PLAYER_DISAPPEAR id_key=" + std::to_string(key));
    ASSERT_TRUE(pollUntil([&] { return player(62) == nullptr; }));
    EXPECT_EQ(world().FindTeam(rvMPID(4, 0)), nullptr);
    EXPECT_TRUE(world().m_mapTeams.empty());
}

TEST_P(WorldPopulation, RecordsOutsideTheWorldAreLoggedAndIgnored) {
    // No login yet: the select screen is current.
    ScopedLogCapture log;
    EXPECT_EQ(appear("id_key=70"), 0);
    EXPECT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=71 dbid=3")), 0);
    EXPECT_EQ(consume(&CGame::OnA2COtherPlayerDisappear, record("PLAYER_DISAPPEAR id_key=70")), 0);
    EXPECT_EQ(log.count("GameStage != GAMESTAGE_GAME, ignore this msg.\r\n"), 3);
    EXPECT_EQ(world().getPlayerCount(), 0u);
    EXPECT_TRUE(world().m_mapNPCs.empty());
}

TEST_P(WorldPopulation, PlayersFadeInAndOutAndASlowFrameEndsEveryFade) {
    enterWorld();
    CGame& w = world();
    ASSERT_EQ(appear("id_key=80 grid_x=5 grid_y=5 dest_x=5 dest_y=5"), 0);
    CClientCharBase* a = player(80);
    // In steps of 0.1 s: a third, two thirds, whole, then out of the table.
    for (float expected : {1.0f / 3.0f, 2.0f / 3.0f}) {
        w.updateFades(0.1f);
        EXPECT_NEAR(alphaOf(a), expected, 1e-4f);
    }
    w.updateFades(0.15f);
    EXPECT_FLOAT_EQ(alphaOf(a), 1.0f);
    EXPECT_EQ(w.m_mapFadeIn.count(a), 0u);

    // The user's own id does not go; an unknown id answers 1.
    EXPECT_EQ(consume(&CGame::OnA2COtherPlayerDisappear, record("PLAYER_DISAPPEAR id_key=5 id_index=9")), 0);
    EXPECT_EQ(w.FindPlayer(rvMPID(5, 9)), w.GetUser());
    EXPECT_EQ(consume(&CGame::OnA2COtherPlayerDisappear, record("PLAYER_DISAPPEAR id_key=81")), 1);

    // Leaving: out of the table at once, under the cursor no more, its
    // small-map dot gone, fading.
    CDlgSamllMap* small = CDlgSamllMap::GetInstance();
    ASSERT_NE(small->getDotMap(), nullptr);
    small->getDotMap()->addDot(80, 1, 1, 8, 8, "user_r", "");  // the map keys a character's dot by its id
    w.m_pMouseOnChar = a;
    send("send game PLAYER_DISAPPEAR id_key=80");
    ASSERT_TRUE(pollUntil([&] { return player(80) == nullptr; }));
    EXPECT_EQ(w.m_pMouseOnChar, nullptr);
    EXPECT_EQ(small->getDotMap()->getDot(80), nullptr);
    CDlgSamllMap::Destroy();
    ASSERT_EQ(w.m_listFadeOut.size(), 1u);
    w.updateFades(0.15f);
    EXPECT_NEAR(alphaOf(a), 0.5f, 1e-4f);
    w.updateFades(0.2f);
    EXPECT_TRUE(w.m_listFadeOut.empty());

    // Two leave in ordinary frames; a third in a frame of a second goes at
    // once, and so do the two still fading.
    for (uint32_t key : {82u, 83u, 84u, 85u}) ASSERT_EQ(appear("id_key=" + std::to_string(key)), 0);
    w.updateFades(0.1f);
    EXPECT_NEAR(alphaOf(player(85)), 1.0f / 3.0f, 1e-4f);
    for (const char* key : {"82", "83"})
        ASSERT_EQ(consume(&CGame::OnA2COtherPlayerDisappear, record(std::string("PLAYER_DISAPPEAR id_key=") + key)),
                  0);
    EXPECT_EQ(w.m_listFadeOut.size(), 2u);
    theView().setFrameDelta(1.0f);
    ASSERT_EQ(consume(&CGame::OnA2COtherPlayerDisappear, record("PLAYER_DISAPPEAR id_key=84")), 0);
    EXPECT_TRUE(w.m_listFadeOut.empty());
    // After a slow frame a newcomer is drawn whole, and so is every one
    // still fading in.
    ASSERT_EQ(appear("id_key=86"), 0);
    EXPECT_TRUE(w.m_mapFadeIn.empty());
    EXPECT_FLOAT_EQ(alphaOf(player(85)), 1.0f);
}

TEST_P(WorldPopulation, DisplayRulesFollowTheSwitchesTheTeamAndTheSettings) {
    enterWorld();
    CGame& w = world();
    ASSERT_EQ(appear("id_key=90"), 0);
    ASSERT_EQ(appear("id_key=91 team_key=5 team_slot=1"), 0);
    // The user is in team 5 too.
    CClientTeam* team = w.FindTeam(rvMPID(5, 0));
    ASSERT_NE(team, nullptr);
    w.GetUser()->setTeam(team);
    w.setShowOtherPlayers(false);
    EXPECT_EQ(shown(player(90)), std::make_pair(false, false));
    EXPECT_EQ(shown(player(91)), std::make_pair(true, true));
    // A GM is always drawn.
    ASSERT_EQ(appear("id_key=92 gm=1"), 0);
    EXPECT_EQ(static_cast<CClientCharPlayer*>(player(92))->getGMValue(), 1);
    EXPECT_TRUE(player(92)->isShown());
    ASSERT_EQ(appear("id_key=93 gm=0"), 0);
    EXPECT_FALSE(player(93)->isShown());
    // The user is drawn, its plate by settings bit 3.
    setDisplaySwitches(0x20);
    w.applyPlayerDisplay(w.GetUser());
    EXPECT_EQ(shown(w.GetUser()), std::make_pair(true, false));
    w.setShowOtherPlayers(true);
    EXPECT_EQ(shown(player(90)), std::make_pair(true, true));
    w.GetUser()->setTeam(nullptr);
}

// An appear sets name, guild, title, name colour and display in turn; the
// plates show the values the record leaves, for a new player, the same
// player updated in place, and an NPC.
TEST_P(WorldPopulation, PlatesShowWhatTheRecordLeaves) {
    enterWorld();
    // Colours of the plain and the third name kind, the guild and the NPCs,
    // all apart; the table is read again from the configuration after.
    ASSERT_TRUE(CClientCharBase::parseCharTagConfig(R"(<root>
  <fontcolor id="0" r="255" g="255" b="160" />
  <fontcolor id="1" r="255" g="255" b="255" />
  <fontcolor id="3" r="255" g="160" b="40" />
  <fontcolor id="19" r="160" g="255" b="160" />
</root>)"));
    struct Release {
        ~Release() { CClientCharBase::releaseCharTagConfig(); }
    } release;
    using Slot = CClientCharBase::PlateSlot;
    auto text = [](CClientCharBase* c, Slot slot) {
        const vexel::engine::Ntextsegment* line = c->getPlateLine(slot);
        return line != nullptr ? line->getText() : std::string("<no line>");
    };
    auto colour = [](CClientCharBase* c, Slot slot) {
        const vexel::engine::Ntextsegment* line = c->getPlateLine(slot);
        if (line == nullptr) return std::vector<float>{};
        const auto& m = line->getColor().m;
        return std::vector<float>{m[0], m[1], m[2], m[3]};
    };
    auto table = [](int32_t id) {
        const float* c = CClientCharBase::plateColour(id);
        return std::vector<float>{c[0], c[1], c[2], c[3]};
    };
    struct Case {
        const char* fields;
        const char* name;
        const char* guild;
        int32_t nameColour;  // chartag.xml's id
    };
    const Case cases[] = {
        {"id_key=60 name=\"Bo\" guild=\"Owls\" name_colour=2", "Bo", "Owls", 3},
        {"id_key=60 name=\"Cy\" guild=\"Larks\" name_colour=0", "Cy", "Larks", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        ASSERT_EQ(appear(c.fields), 0);
        CClientCharBase* p = player(60);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(shown(p), std::make_pair(true, true));
        EXPECT_EQ(text(p, CClientCharBase::kPlateName), p->displayName());
        EXPECT_NE(p->displayName().find(c.name), std::string::npos);
        EXPECT_EQ(text(p, CClientCharBase::kPlateGuild), c.guild);
        EXPECT_EQ(colour(p, CClientCharBase::kPlateName), table(c.nameColour));
        EXPECT_EQ(colour(p, CClientCharBase::kPlateGuild), table(19));
    }

    catalogue(3001, 2, "Smith");
    ASSERT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=30 dbid=3001 grid_x=4 grid_y=5")), 0);
    CClientCharBase* npc = world().FindNPC(rvMPID(30, 0));
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(shown(npc), std::make_pair(true, true));
    EXPECT_EQ(text(npc, CClientCharBase::kPlateName), "Smith");
    EXPECT_EQ(colour(npc, CClientCharBase::kPlateName), table(0));
}

TEST_P(WorldPopulation, NpcRecordsOfEveryLength) {
    enterWorld();
    CGame& w = world();
    catalogue(3001, 2, "Smith");
    ScopedLogCapture log;
    // Unknown to the catalogue: nothing made.
    EXPECT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=1 dbid=9999")), 0);
    EXPECT_TRUE(w.m_mapNPCs.empty());
    EXPECT_EQ(log.count("npc can't be found here"), 1);

    struct Case {
        uint32_t size;
        bool walks;
        int32_t value;
    };
    // 47 bytes: placed and shown, no walk, no value, no script event.
    const Case cases[] = {{47, false, 0}, {48, true, 44}, {60, true, 44}};
    uint32_t key = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        population().npcEvents.clear();
        const std::string line = "NPC_APPEAR id_key=" + std::to_string(key) +
                                 " dbid=3001 grid_x=4 grid_y=5 dest_x=8 dest_y=5 travel=250 value=44 mode=3 size=" +
                                 std::to_string(c.size);
        ASSERT_EQ(consume(&CGame::OnA2CNPCAppear, record(line)), 0);
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        CClientCharBase* npc = w.FindNPC(rvMPID(key, 0));
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(npc->getName(), "Smith");
        EXPECT_EQ(npc->GetGridX(), 4);
        EXPECT_EQ(npc->GetGridZ(), 5);
        EXPECT_EQ(npc->isMoving(), c.walks);
        EXPECT_EQ(static_cast<CClientCharNPC*>(npc)->getCamp(), c.value);
        EXPECT_EQ(population().npcEvents, c.walks ? std::vector<int32_t>{3001} : std::vector<int32_t>{});
        EXPECT_EQ(static_cast<CClientCharNPC*>(npc)->GetDBID(), 3001);
        EXPECT_EQ(static_cast<CClientCharNPC*>(npc)->getNPCType(), 2);
        if (c.walks) {
            EXPECT_FLOAT_EQ(npc->getSpeed(0), 2.0f);  // 500 / 250 per cell
        }
        ++key;
    }
    EXPECT_EQ(w.LookupNpcByDbID(3001), w.FindNPC(rvMPID(10, 0)));
    // Not even the cell: refused.
    EXPECT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=20 dbid=3001 size=25")), -1);
    EXPECT_EQ(w.FindNPC(rvMPID(20, 0)), nullptr);

    // Byte 27 of 100 or more: it walks all the same.
    ASSERT_EQ(consume(&CGame::OnA2CNPCAppear, record("NPC_APPEAR id_key=21 dbid=3001 grid_x=4 grid_y=5 dest_x=8 "
                                                     "dest_y=5 idle=100")),
              0);
    EXPECT_TRUE(w.FindNPC(rvMPID(21, 0))->isMoving());
    w.updateNPCs(0.05f);
    EXPECT_GT(w.FindNPC(rvMPID(21, 0))->getPosition()[0], 2.25f);

    // Leaving: the cursor's NPC cleared; an unknown id changes nothing.
    w.m_pMouseOnChar = w.FindNPC(rvMPID(21, 0));
    send("send game NPC_DISAPPEAR id_key=21");
    ASSERT_TRUE(pollUntil([&] { return w.FindNPC(rvMPID(21, 0)) == nullptr; }));
    EXPECT_EQ(w.m_pMouseOnChar, nullptr);
    EXPECT_EQ(consume(&CGame::OnA2CNPCDisappear, record("NPC_DISAPPEAR id_key=77")), 0);
    EXPECT_EQ(w.m_mapNPCs.size(), 3u);
}

TEST_P(WorldPopulation, CellsOffTheLevelAreRefusedBeforeAnythingMovesOrIsMade) {
    // The fixture level has 32 x 16 cells. A cell at the 32-bit limit once
    // overflowed the walk's cell arithmetic; every record that names one
    // is dropped with a line naming its handler.
    enterWorld();
    CGame& w = world();
    catalogue(3001, 2, "Smith");
    ASSERT_EQ(appear("id_key=80 grid_x=3 grid_y=3 dest_x=3 dest_y=3"), 0);
    ASSERT_EQ(consume(&CGame::OnA2CNPCAppear,
                      record("NPC_APPEAR id_key=81 dbid=3001 grid_x=4 grid_y=5 dest_x=4 dest_y=5 travel=250")),
              0);
    struct Case {
        int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t);
        const char* line;
        const char* handler;
    };
    const Case cases[] = {
        {&CGame::OnA2COtherPlayerAppear, "OTHER_APPEAR id_key=90 grid_x=32", "OnA2COtherPlayerAppear"},
        {&CGame::OnA2COtherPlayerAppear, "OTHER_APPEAR id_key=91 dest_y=16", "OnA2COtherPlayerAppear"},
        {&CGame::OnA2COtherPlayerAppear, "OTHER_APPEAR id_key=92 grid_y=4294967295", "OnA2COtherPlayerAppear"},
        {&CGame::OnA2CNPCAppear, "NPC_APPEAR id_key=93 dbid=3001 grid_x=2147483648", "OnA2CNPCAppear"},
        {&CGame::OnA2CNPCAppear, "NPC_APPEAR id_key=94 dbid=3001 grid_x=4 grid_y=5 dest_x=2147483648 dest_y=5",
         "OnA2CNPCAppear"},
        {&CGame::OnA2CNPCAction, "NPC_ACTION_MOVE id_key=81 dest_x=2147483647 dest_y=5", "OnA2CNPCAction"},
        {&CGame::OnA2CNPCAction, "NPC_ACTION_MOVE id_key=81 dest_x=4 dest_y=4294967295", "OnA2CNPCAction"},
        {&CGame::OnA2COtherMove, "OTHER_MOVE id_key=80 dest_x=2147483648 dest_y=3", "OnA2COtherMove"},
        {&CGame::OnA2CPlayerPointFix, "POINT_FIX id_key=80 grid_x=3 grid_y=16", "OnA2CPlayerPointFix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScopedLogCapture log;
        EXPECT_EQ(consume(c.op, record(c.line)), -1);
        EXPECT_EQ(log.count(std::string("[CGame::") + c.handler + "] the cell ("), 1);
        EXPECT_EQ(log.count("is off the level's 32 x 16 grid; the record is refused."), 1);
    }
    for (uint32_t key : {90u, 91u, 92u}) EXPECT_EQ(player(key), nullptr) << key;
    EXPECT_EQ(w.FindNPC(rvMPID(93, 0)), nullptr);
    EXPECT_EQ(w.FindNPC(rvMPID(94, 0)), nullptr);
    // Those already there stay where they stood.
    CClientCharBase* npc = w.FindNPC(rvMPID(81, 0));
    ASSERT_NE(npc, nullptr);
    EXPECT_FALSE(npc->isMoving());
    EXPECT_EQ(std::make_pair(npc->GetGridX(), npc->GetGridZ()), std::make_pair(4, 5));
    EXPECT_FALSE(player(80)->isMoving());
    EXPECT_EQ(std::make_pair(player(80)->GetGridX(), player(80)->GetGridZ()), std::make_pair(3, 3));
}

TEST_P(WorldPopulation, AnUnknownNpcIdGetsAZeroRowThatStays) {
    CGame& w = world();
    NPCInfo* row = w.GetNPCInfo(4242);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nType, 0);
    EXPECT_EQ(row->szName[0], '\0');
    EXPECT_EQ(w.m_mapNPCInfo.count(4242), 1u);
    row->nType = 3;
    EXPECT_EQ(w.GetNPCInfo(4242)->nType, 3);
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldPopulation, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
