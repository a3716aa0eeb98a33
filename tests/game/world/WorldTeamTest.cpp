// Team records from the test server reaching the world: teams made and
// filled by index, refused indices, members out of view, departures down
// to the team's dismissal, names, members' hit points and team notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/ResultCodes.h"
#include "game/characters/ClientTeam.h"
#include "game/world/SocialFixture.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class WorldTeam : public SocialFixture {
protected:
    int32_t consume(int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t),
                    const std::string& line) {
        return PopulationFixture::consume(op, record(line));
    }
    // The members of the world's team of id key 9, as id keys (0 empty;
    // none without the team).
    std::vector<uint32_t> members(uint32_t teamKey = 9) {
        std::vector<uint32_t> keys;
        for (const rvMPID& id : teamPlaces(team(teamKey))) keys.push_back(id.Key);
        return keys;
    }
    // The other members the party portraits show, as id keys.
    static std::vector<uint32_t> portraits() {
        std::vector<uint32_t> keys;
        if (!CDlgTeamPortrait::IsCreated()) return keys;
        for (int32_t p = 0; p < CDlgTeamPortrait::kPortraits; ++p) {
            const rvMPID& id = CDlgTeamPortrait::GetInstance()->shownId(p);
            if (id != rvMPID()) keys.push_back(id.Key);
        }
        return keys;
    }
    // The name the team dialog shows.
    static std::string dialogTeamName() {
        vexel::engine::GUI_edit* edit = CDlgTeam::GetInstance()->nameEdit();
        if (edit == nullptr) return "(no name box)";
        edit->prepareCaption();  // the caption as the dialog's rename reads it
        return edit->getCaption();
    }
};

TEST_P(WorldTeam, MembersTakeTheirIndicesZeroToFourAndRecordsThatDoNotFitChangeNothing) {
    send("send game OTHER_APPEAR id_key=23 name=\"Di\" grid_x=4 grid_y=5 dest_x=4 dest_y=5");
    send("send game OTHER_APPEAR id_key=24 name=\"Ed\" grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return player(23) != nullptr && player(24) != nullptr; }));
    // Bo leads; Ann is made and told.
    send("send game TEAM_CREATE id_key=21 team_key=9");
    ASSERT_TRUE(pollUntil([&] { return !members().empty(); }));
    EXPECT_EQ(members(), (std::vector<uint32_t>{21, 0, 0, 0, 0}));
    EXPECT_TRUE(chatLines().empty()) << "not the user's team";
    const struct {
        uint32_t key;
        int slot;
    } joins[] = {{5, 1}, {22, 2}, {23, 3}, {24, 4}};
    for (const auto& j : joins)
        send("send game TEAM_INFO id_key=" + std::to_string(j.key) + (j.key == 5 ? " id_index=9" : "") +
             " team_key=9 joined=1 slot=" + std::to_string(j.slot));
    ASSERT_TRUE(pollUntil([&] { return members().back() == 24; }));
    EXPECT_EQ(members(), (std::vector<uint32_t>{21, 5, 22, 23, 24}));
    EXPECT_EQ(world().GetUser()->GetTeam(), player(21)->GetTeam());
    EXPECT_EQ(chatLines(),
              (std::vector<std::string>{"you joined", "Cy joined (Cy)", "Di joined (Di)", "Ed joined (Ed)"}));
    EXPECT_EQ(portraits(), (std::vector<uint32_t>{21, 22, 23, 24})) << "the party view shows the others";

    clearChatLines();
    ScopedLogCapture log;
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamInfo, "TEAM_INFO id_key=22 team_key=9 slot=5"), -1);
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerTeamInfo] member index 5 is outside the team."), 1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamInfo, "TEAM_INFO id_key=22 team_key=9 slot=1 size=19"), -1);
    // A member out of view: not even the table of teams changes.
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamInfo, "TEAM_INFO id_key=80 team_key=12 slot=1"), 0);
    EXPECT_EQ(world().FindTeam(rvMPID(12, 0)), nullptr);
    EXPECT_EQ(members(), (std::vector<uint32_t>{21, 5, 22, 23, 24}));
    EXPECT_TRUE(chatLines().empty());

    // The leader leaves: the user, first of the rest, does not lead yet
    // (the server moves the members); once it does it is told.
    send("send game TEAM_LEAVE team_key=9 id_key=21 slot=0");
    ASSERT_TRUE(pollUntil([&] { return members().front() == 0; }));
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"Bo left (Bo)"}));
    EXPECT_EQ(portraits(), (std::vector<uint32_t>{22, 23, 24}));
    send("send game TEAM_INFO id_key=5 id_index=9 team_key=9 slot=0");
    ASSERT_TRUE(pollUntil([&] { return members().front() == 5; }));
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"Bo left (Bo)", "you lead now"}));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamLeave, "TEAM_LEAVE team_key=9 id_key=22 slot=5"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamLeave, "TEAM_LEAVE team_key=33 id_key=22 slot=2"), -1);
}

TEST_P(WorldTeam, TheLastMemberLeavingDismissesTheTeamAndALaterRecordMakesAFreshOne) {
    send("send game TEAM_CREATE id_key=5 id_index=9 team_key=9");
    ASSERT_TRUE(pollUntil([&] { return !members().empty(); }));
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"team made"}));
    // Added by id: the first free place, once; a member out of view too.
    send("send game TEAM_ADD team_key=9 id_key=22 joined=1");
    send("send game TEAM_ADD team_key=9 id_key=22 joined=1");
    send("send game TEAM_ADD team_key=9 id_key=90 joined=1");
    ASSERT_TRUE(pollUntil([&] { return members()[2] == 90; }));
    EXPECT_EQ(members(), (std::vector<uint32_t>{5, 22, 90, 0, 0}));
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"team made", "Cy joined (Cy)", "Cy joined (Cy)"}));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamAddPlayer, "TEAM_ADD team_key=9 id_key=21 size=20"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamAddPlayer, "TEAM_ADD team_key=9 id_key=21 size=22"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamAddPlayer, "TEAM_ADD team_key=44 id_key=21"), 0);
    EXPECT_EQ(members(), (std::vector<uint32_t>{5, 22, 90, 0, 0}));

    // The name, within the rest of the record, for the team and the team
    // dialog.
    CDlgTeam::GetInstance();
    send("send game TEAM_NAME team_key=9 name=\"Wolves\"");
    ASSERT_TRUE(pollUntil([&] { return std::string(team(9)->getName()) == "Wolves"; }));
    EXPECT_EQ(dialogTeamName(), "Wolves");
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamName, "TEAM_NAME team_key=9 size=10 tail=\"Fox\""), 0);
    EXPECT_EQ(std::string(team(9)->getName()), "Fox");
    EXPECT_EQ(dialogTeamName(), "Fox");
    // Another team's name leaves the dialog alone.
    formTeam(12, {player(21)});
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamName, "TEAM_NAME team_key=12 name=\"Owls\""), 0);
    EXPECT_EQ(std::string(team(12)->getName()), "Owls");
    EXPECT_EQ(dialogTeamName(), "Fox");

    clearChatLines();
    send("send game TEAM_LEAVE team_key=9 id_key=90 slot=2");
    send("send game TEAM_LEAVE team_key=9 id_key=22 slot=1");
    send("send game TEAM_LEAVE team_key=9 id_key=5 id_index=9 slot=0");
    ASSERT_TRUE(pollUntil([&] { return world().FindTeam(rvMPID(9, 0)) == nullptr; }));
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"Cy left (Cy)", "team gone"}));
    EXPECT_EQ(team(9), nullptr) << "the team object went";
    EXPECT_TRUE(portraits().empty());
    EXPECT_EQ(world().GetUser()->GetTeam(), nullptr);
    EXPECT_EQ(player(22)->GetTeam(), nullptr);

    send("send game TEAM_INFO id_key=22 team_key=9 slot=0");
    ASSERT_TRUE(pollUntil([&] { return world().FindTeam(rvMPID(9, 0)) != nullptr; }));
    EXPECT_EQ(members(), (std::vector<uint32_t>{22, 0, 0, 0, 0}));
}

// A team of three players in view, made by the world's own team records
// with the team library's objects: when the captain walks on, the second
// walks to the captain's old place and the third to the second's.
TEST_P(WorldTeam, ATeamOfThreeFollowsItsCaptainThroughTheWorld) {
    send("send game OTHER_APPEAR id_key=23 name=\"Di\" grid_x=10 grid_y=4 dest_x=10 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return player(23) != nullptr; }));
    CClientCharBase* bo = player(21);
    CClientCharBase* cy = player(22);
    CClientCharBase* di = player(23);
    // Bo (6, 4) leads, Cy (8, 4) and Di (10, 4) follow in that order.
    send("send game TEAM_CREATE id_key=21 team_key=9");
    send("send game TEAM_INFO id_key=22 team_key=9 slot=1 joined=1");
    send("send game TEAM_INFO id_key=23 team_key=9 slot=2 joined=1");
    ASSERT_TRUE(pollUntil([&] { return di->GetTeam() != nullptr; }));
    CClientTeam* team = world().FindTeam(rvMPID(9, 0));
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(bo->GetTeam(), team);
    EXPECT_EQ(cy->GetTeam(), team);
    EXPECT_EQ(team->GetMemberCount(), 3);
    EXPECT_TRUE(bo->isTeamLeader());

    const float boStart = bo->getPosition()[0], cyStart = cy->getPosition()[0];
    const float diStart = di->getPosition()[0];
    send("send game OTHER_MOVE id_key=21 dest_x=0 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return bo->isMoving(); }));
    // Frames of the world until the captain is a step away.
    for (int frame = 0; frame < 200 && !cy->isMoving(); ++frame) world().updatePlayers(0.05f);
    ASSERT_TRUE(cy->isMoving()) << "the second member never set off";
    EXPECT_GT(boStart - bo->getPosition()[0], 0.99f) << "a step of 1.0 away";
    EXPECT_EQ(cy->getTargetPosition()[0], boStart) << "to the captain's old place";
    EXPECT_FALSE(di->isMoving());
    for (int frame = 0; frame < 200 && !di->isMoving(); ++frame) world().updatePlayers(0.05f);
    ASSERT_TRUE(di->isMoving()) << "the third member never set off";
    EXPECT_GT(cyStart - cy->getPosition()[0], 0.99f) << "a step of 1.0 away";
    EXPECT_EQ(di->getTargetPosition()[0], cyStart) << "to the second's old place";
    for (int frame = 0; frame < 400 && (bo->isMoving() || cy->isMoving() || di->isMoving()); ++frame)
        world().updatePlayers(0.05f);
    EXPECT_LT(di->getPosition()[0], diStart);
    EXPECT_LT(cy->getPosition()[0], di->getPosition()[0]) << "the order kept";
    EXPECT_LT(bo->getPosition()[0], cy->getPosition()[0]);

    // The team leaves by its records, down to its dismissal.
    send("send game TEAM_LEAVE team_key=9 id_key=23 slot=2");
    send("send game TEAM_LEAVE team_key=9 id_key=22 slot=1");
    send("send game TEAM_LEAVE team_key=9 id_key=21 slot=0");
    ASSERT_TRUE(pollUntil([&] { return world().FindTeam(rvMPID(9, 0)) == nullptr; }));
    EXPECT_EQ(bo->GetTeam(), nullptr);
}

TEST_P(WorldTeam, HitPointsOnlyForMembersOfTheUsersTeamAndNoticesBelow239) {
    EXPECT_EQ(consume(&CGame::OnA2CPlayerOthersHP, "TEAM_HP id_key=22 hp=40 hp_max=90"), -1) << "no team";
    send("send game TEAM_CREATE id_key=5 id_index=9 team_key=9");
    send("send game TEAM_INFO id_key=22 team_key=9 slot=1");
    ASSERT_TRUE(pollUntil([&] { return members().size() == 5 && members()[1] == 22; }));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerOthersHP, "TEAM_HP id_key=22 hp=40 hp_max=90"), 0);
    EXPECT_EQ(player(22)->getHP(), 40);
    EXPECT_EQ(player(22)->getHPMax(), 90);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerOthersHP, "TEAM_HP id_key=21 hp=1 hp_max=2"), -1) << "not a member";
    EXPECT_NE(player(21)->getHP(), 1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerOthersHP, "TEAM_HP id_key=22 size=17"), -1);

    clearChatLines();
    send("send game TEAM_NOTICE code=1");
    send("send game TEAM_NOTICE code=239");
    send("send game TEAM_NOTICE code=238");
    ASSERT_TRUE(pollUntil([&] { return chatLines().size() == 2; }));
    EXPECT_EQ(chatLines().front(), "undecided");
    EXPECT_EQ(chatLines().back(), g_StringRes.GetString(resultCodeName(238)));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamMessage, "TEAM_NOTICE code=1 size=5"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamFormation, "TEAM_NOTICE size=2"), 0);
    EXPECT_EQ(chatLines().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldTeam, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
