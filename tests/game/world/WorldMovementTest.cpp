// The user's walks, the target marker, the follow camera and the server's
// movement and pet records, on the fixture level through the protocol test
// server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/CollideProperty.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/world/PopulationFixture.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/support/PlayerLists.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/wedding/DlgWedding.h"

namespace ferro::test {
namespace {

class WorldMovement : public PopulationFixture {
protected:
    void TearDown() override {
        CLevel::setSearchLimit(200);
        // The camera cases gave the equipment's record a setting.
        for (void (*destroy)() : {&CDlgEquip::Destroy, &CDlgPet::Destroy, &DlgBuffer::Destroy}) destroy();
        PopulationFixture::TearDown();
    }
    static float offsetLength(const CGame& w) {
        const float* o = w.m_vCameraOffset;
        return std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    }
    // Where a walk ends: the last cell of its path, or the cell it walks
    // to when that was the only one.
    static GridCell goal(const CClientCharBase* c) {
        if (!c->getPath().empty()) return c->getPath().back();
        GridCell cell;
        c->getLevelGrid()->World2Grid(c->getTargetPosition()[0], c->getTargetPosition()[2], cell.x, cell.y);
        return cell;
    }
    static std::string floatBits(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return std::to_string(bits);
    }
};

TEST_P(WorldMovement, MoveToWalksToTheClampedCellWithTheCallersLimit) {
    enterWorld();
    CGame& w = world();
    CClientCharUser* user = w.GetUser();
    // The area map's auto-walk mark is cleared; told to the scripts only
    // when asked.
    static std::vector<std::pair<int32_t, int32_t>> clickMoving;
    clickMoving.clear();
    auto& events = vexel::kernel::ScriptEventMgr::getInstance();
    events.regCustomEventHandler(23, "movement test", [](const vexel::kernel::CustomEvent& e) {
        clickMoving.emplace_back(e.Data1(), e.Data2());
    });
    CDlgMap* map = CDlgMap::GetInstance();
    map->SetClickMoving(true, 0, false);
    EXPECT_TRUE(w.MoveTo(-5, 4, 0, 800, false));
    EXPECT_EQ(CLevel::getSearchLimit(), 800);
    EXPECT_EQ(goal(user).x, 0);
    EXPECT_EQ(goal(user).y, 4);
    EXPECT_TRUE(w.m_bTargetMarker);
    EXPECT_FALSE(map->isClickMoving());
    events.dispatchCustomEvents();
    EXPECT_TRUE(clickMoving.empty());
    EXPECT_TRUE(w.MoveTo(500, 99, 0, 200, true));
    events.dispatchCustomEvents();
    EXPECT_EQ(clickMoving, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    events.regCustomEventHandler(23, "movement test", vexel::kernel::CustomEventCallback{});
    CDlgMap::Destroy();
    EXPECT_EQ(goal(user).x, 31);
    EXPECT_EQ(goal(user).y, 15);

    // A character walked to: the search limit goes back to 200.
    ASSERT_EQ(appear("id_key=30 grid_x=3 grid_y=12 dest_x=3 dest_y=12"), 0);
    CLevel::setSearchLimit(800);
    w.moveToChar(player(30), 0, false);
    EXPECT_EQ(CLevel::getSearchLimit(), 200);
    EXPECT_EQ(goal(user).x, 3);
    EXPECT_GE(goal(user).y, 8);  // within four cells of it
}

TEST_P(WorldMovement, NoWalkInABattleWithAPendingActionOrInAStateThatForbidsIt) {
    enterWorld();
    CGame& w = world();
    startBattle();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(w.MoveTo(10, 4, 0, 800, false));
    CBattle::endRunning();
    ASSERT_EQ(CBattle::current(), nullptr);
    w.SetPendingAction(CGame::kTeleport, 5.0f);
    EXPECT_FALSE(w.MoveTo(10, 4, 0, 800, false));
    w.ClearPendingAction();
    w.GetUser()->setState(4);  // keeping a stall
    EXPECT_FALSE(w.MoveTo(10, 4, 0, 800, false));
    EXPECT_FALSE(w.m_bTargetMarker);
    EXPECT_TRUE(w.GetUser()->getPath().empty());
    w.GetUser()->setState(CGame::kStateIdle);
}

TEST_P(WorldMovement, TheMarkerGoesThreeQuartersOfASecondAfterTheLastOrder) {
    enterWorld();
    CGame& w = world();
    ASSERT_TRUE(w.MoveTo(10, 4, 0, 800, false));
    ASSERT_TRUE(w.m_pTargetMarker);
    EXPECT_EQ(w.m_pTargetMarker->getParent(), w.getWorldRoot());
    w.updateTargetMark(0.5f);
    ASSERT_TRUE(w.MoveTo(12, 4, 0, 800, false));
    w.updateTargetMark(0.7f);
    EXPECT_TRUE(w.m_bTargetMarker);
    w.updateTargetMark(0.06f);
    EXPECT_FALSE(w.m_bTargetMarker);
    EXPECT_EQ(w.m_pTargetMarker->getParent(), nullptr);
}

TEST_P(WorldMovement, ZoomKeepsTheOffsetBetween3And10) {
    enterWorld();
    CGame& w = world();
    struct Case {
        int32_t setting;
        int32_t delta;
        float expected;
    };
    const Case cases[] = {{1, 10, 10.0f}, {1, -10, 3.5f}, {1, 2, 6.0f}, {0, 10, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        CDlgEquip::GetInstance()->getPlayerData()->displayMode = uint8_t(c.setting);
        const float start[3] = {0.0f, -3.0f, -4.0f};
        std::memcpy(w.m_vCameraOffset, start, sizeof start);
        w.zoomCamera(c.delta);
        EXPECT_NEAR(offsetLength(w), c.expected, 1e-4f);
        EXPECT_NEAR(w.m_vCameraOffset[1] / w.m_vCameraOffset[2], 0.75f, 1e-5f);  // the direction stays
    }
    // In a battle the battle camera takes it: nearer by a wheel step in,
    // farther again by one out; the world's camera stays.
    startBattle();
    ASSERT_FALSE(HasFatalFailure());
    CDlgEquip::GetInstance()->getPlayerData()->displayMode = 1;
    auto battleDistance = [] {
        const vexel::math::vec3& o = theBattle().cameraOffset();
        return std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    };
    const float before = battleDistance();
    w.zoomCamera(-1);
    const float nearer = battleDistance();
    EXPECT_LT(nearer, before);
    w.zoomCamera(1);
    EXPECT_NEAR(battleDistance(), before, 1e-4f);
    EXPECT_NEAR(offsetLength(w), 5.0f, 1e-4f);
}

TEST_P(WorldMovement, TheCameraKeepsOffAWallAndRisesWhenItIsTooNear) {
    enterWorld();
    CGame& w = world();
    // A wall across x = 3 between the user (x 1.75) and the eye, facing
    // the user.
    const float positions[] = {3.0f, -20.0f, -20.0f, 3.0f, 40.0f, -20.0f, 3.0f, -20.0f, 40.0f};
    const uint32_t indices[] = {0, 2, 1};
    auto mesh = vexel::engine::CollideTriMesh::build(positions, 3, indices, 3);
    ASSERT_TRUE(mesh);
    auto wall = vexel::engine::wrapCollideMesh(mesh->getGeom(), vexel::engine::CollidePropertyTerrain::instance(),
                                               w.getWorldRoot()->getODESpace(), vexel::math::mat44());
    const float far[3] = {-5.4f, -2.7f, -5.4f};
    std::memcpy(w.m_vCameraOffset, far, sizeof far);
    const vexel::math::vec3 at = w.GetUser()->getPosition();
    ASSERT_NEAR(at[0], 1.75f, 1e-4f);
    vexel::math::vec3 eye;
    w.placeCamera(vexel::math::vec3(at[0], at[1] + 1.0f, at[2]), eye);
    // 0.25 in front of the wall, and raised by twice what it lacked of 3.5.
    EXPECT_NEAR(eye[0], 2.75f, 1e-3f);
    // The wall is hit 1.25 along x (0.625 up, 1.25 along z); the eye stands
    // back 0.25 from it.
    const float nearDistance = std::sqrt(1.0f * 1.0f + 0.625f * 0.625f + 1.25f * 1.25f);
    EXPECT_NEAR(w.m_fCameraHeight, (3.5f - nearDistance) * 2.0f, 1e-3f);
    wall.reset();
    mesh.reset();
}

TEST_P(WorldMovement, MoveStateAndPointFix) {
    enterWorld();
    CGame& w = world();
    CClientCharUser* user = w.GetUser();
    // The user in a team it leads: the team and its members take mode 2
    // with its speed, and the camera turns onto the user's facing.
    CClientTeam* led = formTeam(6, {user});
    user->setDirIndex(0);
    const float length = offsetLength(w);
    send("send game MOVE_STATE id_key=5 id_index=9 mode=2 speed=" + floatBits(6.0f));
    ASSERT_TRUE(pollUntil([&] { return led->getMoveKind() == 2; }));
    EXPECT_FLOAT_EQ(led->getSpeed(), 6.0f);
    EXPECT_EQ(user->getMoveMode(), 2u);
    EXPECT_FLOAT_EQ(user->getSpeed(2), 6.0f);
    EXPECT_NEAR(w.m_vCameraOffset[0], length, 1e-4f);
    EXPECT_NEAR(w.m_vCameraOffset[2], 0.0f, 1e-4f);
    CClientTeam::leave(user);

    // A player without a team stops and takes the mode and its speed.
    ASSERT_EQ(appear("id_key=31 grid_x=3 grid_y=3 dest_x=20 dest_y=3"), 0);
    CClientCharBase* other = player(31);
    ASSERT_TRUE(other->isMoving());
    ASSERT_EQ(consume(&CGame::OnA2CPlayerMoveState,
                      record("MOVE_STATE id_key=31 mode=1 speed=" + floatBits(2.5f))),
              0);
    EXPECT_FALSE(other->isMoving());
    EXPECT_EQ(other->getMoveMode(), 1u);
    EXPECT_FLOAT_EQ(other->getSpeed(1), 2.5f);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerMoveState, record("MOVE_STATE id_key=31 size=14")), -1);

    // POINTFIX: placed with its height; not the user while it enters a
    // battle, nor a player in the battle.
    ASSERT_EQ(consume(&CGame::OnA2CPlayerPointFix,
                      record("POINT_FIX id_key=31 grid_x=6 grid_y=2 height=" + floatBits(1.5f))),
              0);
    EXPECT_EQ(other->GetGridX(), 6);
    EXPECT_EQ(other->GetGridZ(), 2);
    EXPECT_FLOAT_EQ(other->getPosition()[1], 1.5f);
    startBattle({31});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(consume(&CGame::OnA2CPlayerPointFix, record("POINT_FIX id_key=31 grid_x=9 grid_y=2")), 0);
    EXPECT_EQ(other->GetGridX(), 6);
    CBattle::endRunning();
    ASSERT_EQ(theBattle().worldCharFlag(other), 0);
    w.SetPendingAction(CGame::kBattleStart, 5.0f);
    ASSERT_EQ(consume(&CGame::OnA2CPlayerPointFix, record("POINT_FIX id_key=5 id_index=9 grid_x=9 grid_y=9")), 0);
    EXPECT_EQ(user->GetGridX(), 3);
    w.ClearPendingAction();
    ASSERT_EQ(consume(&CGame::OnA2CPlayerPointFix, record("POINT_FIX id_key=5 id_index=9 grid_x=9 grid_y=9")), 0);
    EXPECT_EQ(user->GetGridX(), 9);
}

TEST_P(WorldMovement, OtherPlayersMoveButNotTheUserOrAFighter) {
    enterWorld();
    CGame& w = world();
    ASSERT_EQ(appear("id_key=32 grid_x=3 grid_y=3 dest_x=3 dest_y=3"), 0);
    ScopedLogCapture log;
    EXPECT_EQ(consume(&CGame::OnA2COtherMove, record("OTHER_MOVE id_key=5 id_index=9 dest_x=20 dest_y=4")), 0);
    EXPECT_TRUE(w.GetUser()->getPath().empty());
    EXPECT_EQ(consume(&CGame::OnA2COtherMove, record("OTHER_MOVE id_key=99 dest_x=20 dest_y=4")), 0);
    EXPECT_EQ(log.count("[CGame::OnA2COtherMove]Can't find player: 99"), 1);
    // Lent to a running battle, it does not walk in the world.
    startBattle({32});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(consume(&CGame::OnA2COtherMove, record("OTHER_MOVE id_key=32 dest_x=20 dest_y=4")), -1);
    EXPECT_FALSE(player(32)->isMoving());
    CBattle::endRunning();
    send("send game OTHER_MOVE id_key=32 dest_x=8 dest_y=3");
    ASSERT_TRUE(pollUntil([&] { return player(32)->isMoving(); }));
    const float before = player(32)->getPosition()[0];
    w.updatePlayers(0.1f);
    EXPECT_GT(player(32)->getPosition()[0], before);
    EXPECT_EQ(goal(player(32)).x, 8);
}

TEST_P(WorldMovement, JoiningAFightAsksTheServerNearbyAndWalksFromAfar) {
    enterWorld();
    CGame& w = world();
    ASSERT_EQ(appear("id_key=33 id_index=2 state=6 grid_x=10 grid_y=4 dest_x=10 dest_y=4"), 0);
    ASSERT_EQ(appear("id_key=34 state=6 grid_x=30 grid_y=4 dest_x=30 dest_y=4"), 0);
    ASSERT_EQ(appear("id_key=35 state=1 grid_x=5 grid_y=4 dest_x=5 dest_y=4"), 0);
    EXPECT_FALSE(w.joinFight(player(35)));  // not fighting
    EXPECT_TRUE(w.joinFight(w.FindPlayer(rvMPID(33, 2))));
    EXPECT_EQ(nextRecord(testserver::Role::Game), record("JOIN_FIGHT id_key=33 id_index=2"));
    EXPECT_FALSE(w.GetUser()->hasPendingTarget());
    // From afar the user walks to the fighter, to watch its battle on
    // arrival.
    EXPECT_TRUE(w.joinFight(player(34)));
    EXPECT_EQ(w.GetUser()->getPendingTarget(), player(34)->MPID());
    EXPECT_EQ(w.GetUser()->getPendingAction(), 18);
    EXPECT_GE(goal(w.GetUser()).x, 26);  // within four cells of it
    // A user who is not idle is told so.
    w.GetUser()->setState(5);
    EXPECT_FALSE(w.joinFight(player(34)));
    w.GetUser()->setState(CGame::kStateIdle);
}

// The end of an NPC service: the interaction dialogs close and the user is
// idle again without its contact.
TEST_P(WorldMovement, CanMoveMakesTheUserIdle) {
    enterWorld();
    CDlgWeddingGuest::GetInstance()->Show(true, false);
    CDlgTeachSkills::GetInstance()->Show(true, false);
    ASSERT_TRUE(CDlgWeddingGuest::IsShow() && CDlgTeachSkills::IsShow());
    world().GetUser()->setState(2);
    world().GetUser()->setContactNPC(rvMPID(61, 0), 0);
    send("send game CAN_MOVE");
    ASSERT_TRUE(pollUntil([&] { return world().GetUser()->getState() == CGame::kStateIdle; }));
    EXPECT_FALSE(CDlgWeddingGuest::IsShow());
    EXPECT_FALSE(CDlgTeachSkills::IsShow());
    EXPECT_EQ(world().GetUser()->getContactNPC(), rvMPID());
    CDlgWeddingGuest::Destroy();
    CDlgTeachSkills::Destroy();
}

// A dialog of an NPC service, opened as its service opens it.
struct ServiceDialog {
    const char* name;
    void (*open)();
    bool (*shown)();
    void (*destroy)();
};
template <class Dialog>
ServiceDialog serviceDialog(const char* name) {
    return {name, [] { Dialog::GetInstance()->Show(true, false); }, [] { return Dialog::IsShow(); },
            [] { Dialog::Destroy(); }};
}
// The pet page keeps the pets it was given: it goes with the case.
template <>
ServiceDialog serviceDialog<CDlgPet>(const char* name) {
    return {name, [] { CDlgPet::GetInstance()->Show(true, false); }, [] { return CDlgPet::IsShow(); }, [] {}};
}

// The can-move reply and the refusal for want of MP (error 174) end an NPC
// service alike: every service dialog closes, the mail dialogs drop their
// tab switch, and the crafting window makes no further item and closes.
TEST_P(WorldMovement, TheEndOfAServiceClosesEveryServiceDialog) {
    enterWorld();
    givePets({petRecordOf(3, 8, 5, "Mog")});  // the pet page opens with a pet
    const ServiceDialog dialogs[] = {
        serviceDialog<CDlgTradePlayer>("player trade"),      serviceDialog<CDlgTradeNPC>("NPC shop"),
        serviceDialog<CDlgTradeNPCFix>("NPC repair"),        serviceDialog<CDlgBank>("bank"),
        serviceDialog<CDlgNPC>("NPC conversation"),          serviceDialog<CDlgQuest>("quest"),
        serviceDialog<DlgGamable>("gamble shop"),            serviceDialog<DlgTradeGlassball>("glass-ball trade"),
        serviceDialog<CDlgCompositeBox>("composite box"),    serviceDialog<CDlgGemRemove>("gem removal"),
        serviceDialog<CDlgWeddingTimeTable>("wedding times"), serviceDialog<CDlgWeddingGuest>("wedding guests"),
        serviceDialog<CDlgTeachSkills>("teach skills"),      serviceDialog<CDlgTeachRecipes>("teach recipes"),
        serviceDialog<CDlgPet>("pet page"),                  serviceDialog<CDlgManufacture>("crafting"),
    };
    struct Reply {
        const char* line;
        int32_t userState;  // what the user's state is after it
    };
    const Reply replies[] = {
        {"send game WORLD_ERROR code=174", 2},
        {"send game CAN_MOVE", CGame::kStateIdle},
    };
    for (const Reply& reply : replies) {
        SCOPED_TRACE(reply.line);
        for (const ServiceDialog& d : dialogs) {
            d.open();
            ASSERT_TRUE(d.shown()) << d.name;
        }
        CDlgMailInbox::GetInstance()->hideForSwitch(true);
        CDlgMailSend::GetInstance()->markSwitch();
        world().GetUser()->setState(2);
        send(reply.line);
        ASSERT_TRUE(pollUntil([&] { return !CDlgTradePlayer::IsShow(); }));
        for (const ServiceDialog& d : dialogs) EXPECT_FALSE(d.shown()) << d.name;
        EXPECT_TRUE(CDlgManufacture::GetInstance()->isStopped());
        EXPECT_FALSE(CDlgMailInbox::GetInstance()->getSwitchFlag());
        EXPECT_FALSE(CDlgMailSend::GetInstance()->getSwitchFlag());
        EXPECT_EQ(world().GetUser()->getState(), reply.userState);
        for (const ServiceDialog& d : dialogs) d.destroy();
    }
    CDlgMailInbox::Destroy();
    CDlgMailSend::Destroy();
}

// The end of a service closes the pet page too, unless the scripts' dialog
// control keeps it shown.
TEST_P(WorldMovement, CanMoveClosesThePetPageUnlessTheScriptsKeepIt) {
    enterWorld();
    givePets({petRecordOf(3, 8, 5, "Mog")});
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    struct Restore {
        lua_State* L;
        ~Restore() {
            luaL_dostring(L, "dlgcontrol = nil");
            CDlgPet::Destroy();
        }
    } restore{L};
    struct Case {
        const char* control;
        bool kept;
    };
    const Case cases[] = {
        {"dlgcontrol = { _bDlgPetShowFalseByLua = true }", true},
        {"dlgcontrol = { _bDlgPetShowFalseByLua = false }", false},
        {"dlgcontrol = { _bDlgPetShowFalseByLua = 1 }", false},
        {"dlgcontrol = nil", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_EQ(luaL_dostring(L, c.control), 0);
        CDlgPet::GetInstance()->Show(true, false);
        ASSERT_TRUE(CDlgPet::IsShow());
        world().GetUser()->setState(2);
        send("send game CAN_MOVE");
        ASSERT_TRUE(pollUntil([&] { return world().GetUser()->getState() == CGame::kStateIdle; }));
        EXPECT_EQ(CDlgPet::IsShow(), c.kept);
    }
}

TEST_P(WorldMovement, PetsShowMoveTakeNamesAndGo) {
    enterWorld();
    CGame& w = world();
    // The user's pet list holds "Mog" in slot 3.
    givePets({petRecordOf(3, 8, 5, "Mog")});
    CDlgPet* pets = CDlgPet::GetInstance();
    const auto nameOf = [&](int32_t slot) { return std::string(pets->getPetDataPtr(slot)->name); };

    ASSERT_EQ(appear("id_key=36 grid_x=8 grid_y=8 dest_x=8 dest_y=8"), 0);
    ScopedLogCapture log;
    EXPECT_EQ(consume(&CGame::OnA2CPlayerPetShow, record("PET_SHOW owner_key=99 monster=7 name=\"Rex\"")), 0);
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerPetShow]"), 1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerPetShow, record("PET_SHOW owner_key=36 size=54")), -1);
    send("send game PET_SHOW owner_key=36 monster=7 name=\"Rex\" offset_x=1 offset_z=0");
    ASSERT_TRUE(pollUntil([&] { return player(36)->getShownPet() != nullptr; }));
    CClientCharBase* pet = player(36)->getShownPet();
    EXPECT_EQ(pet->getName(), "Rex");
    EXPECT_EQ(pet->GetGridX(), 9);  // one cell beside its owner
    EXPECT_EQ(pets->getShowIndex(), 127);  // not the user's pet

    // Another player's pet is renamed; the name runs to the record's end.
    ASSERT_EQ(consume(&CGame::OnA2CPetNameChange, record("PET_RENAME owner_key=36 slot=2 tail=\"Fang\"")), 0);
    EXPECT_EQ(pet->getName(), "Fang");
    EXPECT_EQ(nameOf(3), "Mog");
    EXPECT_EQ(consume(&CGame::OnA2CPetNameChange, record("PET_RENAME owner_key=36 size=10")), -1);
    // The user's pet: the dialog's slot, below 20 only.
    send("send game PET_SHOW slot=3 owner_key=5 owner_index=9 monster=8 name=\"Mog\"");
    ASSERT_TRUE(pollUntil([&] { return pets->getShowIndex() == 3; }));
    ASSERT_EQ(consume(&CGame::OnA2CPetNameChange, record("PET_RENAME owner_key=5 owner_index=9 slot=3 tail=\"Moggy\"")),
              0);
    EXPECT_EQ(nameOf(3), "Moggy");
    EXPECT_EQ(w.GetUser()->getShownPet()->getName(), "Moggy");
    EXPECT_EQ(consume(&CGame::OnA2CPetNameChange, record("PET_RENAME owner_key=5 owner_index=9 slot=20 tail=\"X\"")),
              -1);
    EXPECT_EQ(nameOf(3), "Moggy");

    // A pet move of 22 bytes is refused; flag 1 moves it beside its owner.
    EXPECT_EQ(consume(&CGame::OnA2CPetMove, record("PET_MOVE owner_key=36 size=22")), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPetMove, record("PET_MOVE owner_key=36 offset_x=0 offset_z=1 flag=1")), 0);
    EXPECT_EQ(goal(pet).x, 8);
    EXPECT_EQ(goal(pet).y, 9);

    // Put away; for the user the dialog shows none.
    send("send game PET_SHOW_CANCEL owner_key=5 owner_index=9");
    ASSERT_TRUE(pollUntil([&] { return pets->getShowIndex() == 127; }));
    EXPECT_EQ(w.GetUser()->getShownPet(), nullptr);
    CDlgPet::Destroy();
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldMovement, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
