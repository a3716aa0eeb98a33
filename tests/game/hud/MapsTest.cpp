// The area map and the small map on a headless screen from the sample
// layouts, with the user entered on the fixture map (32 x 16 cells, the
// user at (3, 4)); and the NPC catalogue with its marks on the maps.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/widgets/Widget.h"
#include "game/net/ClientNetIO.h"
#include "game/world/NpcFixture.h"
#include "game/dialogs/items/ItemMall.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/MathLua.h"

namespace ferro::test {
namespace {

using vexel::engine::GUI_dot;
using vexel::engine::GUI_dotmap;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::GuiRect;

// Fixture for both maps: every test starts with the user already in the world, so the dialogs have
// a player to draw. The helpers reach the two map dialogs, forge mouse clicks and count what the
// client sent to the game server.
class Maps : public NpcFixture {
protected:
    void SetUp() override {
        // A fatal assertion in the base set-up returns from that function alone, so its failure
        // has to be asked for here. Without the check, enterWorld() would run on a half-built
        // fixture.
        NpcFixture::SetUp();
        if (HasFatalFailure()) return;
        enterWorld();
    }
    CDlgMap& area() { return *CDlgMap::GetInstance(); }
    // The instance is looked up on each call instead of being kept, so the zoom test can destroy
    // the dialog and the next small() does not use a dead pointer.
    CDlgSamllMap& small() { return *CDlgSamllMap::GetInstance(); }
    // The mall openings (the account asked for) the server got since the
    // last look; a marker the client sends now ends the look.
    int mallOpensSent() {
        // The marker goes out on the client's own connection after everything sent so far, so once
        // it comes back out of the server's queue, all earlier records have been read. This lets a
        // count of zero be proved without waiting for a timeout. Its id must differ from
        // kMsgAskAccount, or openings would end the loop uncounted.
        constexpr uint16_t kMarker = 0x0120;
        const uint8_t marker[2] = {uint8_t(kMarker), uint8_t(kMarker >> 8)};
        CClientNetIO_M::GetInstance().Send(marker, sizeof marker);
        int opens = 0;
        for (;;) {
            const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
            // A record too short to hold the two-byte id stands for an arrival that failed. The
            // loop has to end here, since the marker that would otherwise end it may never come.
            if (got.size() < 2) {
                ADD_FAILURE() << "the marker did not arrive";
                return opens;
            }
            // The id is the first two bytes, low byte first, which is the order the marker was
            // written in: 0x0120 goes out as 0x20, 0x01.
            const uint16_t id = uint16_t(got[0] | got[1] << 8);
            if (id == kMarker) return opens;
            if (id == CItemMall::kMsgAskAccount) ++opens;
        }
    }
    static GuiQueuedEvent click(vexel::engine::Widget* sender, int32_t x, int32_t y) {
        GuiQueuedEvent event;
        event.Type = 3;
        // The position is packed with x in the low 16 bits and y in the high ones, in screen
        // pixels. Both must be non-negative and x below 65536, or x would spill into y's half.
        event.Data2 = x | (y << 16);
        event.sender = sender;
        return event;
    }
};

// The layout's rectangle of "map.dotmap.map" is (10, 30, 400, 300).
TEST_P(Maps, TheAreaMapKeepsTheLevelsAspectInsideItsLayoutRectangle) {
    ASSERT_NE(area().getDotMap(), nullptr);
    EXPECT_EQ(CDlgMap::layoutRect(), (GuiRect{10, 30, 400, 300}));
    struct Case {
        int32_t w, h;
        GuiRect rect;
    };
    // The level is scaled by the smaller of 400/w and 300/h and the slack is split evenly. For 256
    // x 128 the width decides: 128 x 400/256 = 200 high, and (300 - 200) / 2 = 50 below the top at
    // 30 gives y 80. For 100 x 200 the height decides: 150 wide, and x = 10 + (400 - 150) / 2 =
    // 135.
    const Case cases[] = {
        {256, 128, {10, 80, 400, 200}},   // twice as wide: the layout width, centred vertically
        {100, 200, {135, 30, 150, 300}},  // twice as high: the layout height, centred across
        {128, 128, {60, 30, 300, 300}},   // square in a wide rectangle: the layout height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        area().SetLevelMap("Fixture", "/data/level/t/t.png", c.w, c.h);
        EXPECT_EQ(area().getDotMap()->getRect(), c.rect);
        // Whatever the fitted size in pixels, the view is in cells: it spans the whole level and
        // is centred on its middle.
        EXPECT_EQ(area().getDotMap()->getCentreX(), c.w / 2);
        EXPECT_EQ(area().getDotMap()->getViewWidth(), c.w);
    }
}

TEST_P(Maps, ThePlayerDotSitsAtItsCellWithTheHeadingOfTheCamera) {
    struct Case {
        float dx, dz, heading;
    };
    // The heading is atan(-dz/dx), shifted by 3.14159 when dx is negative: down when dz is
    // negative too, up when it is positive. A dx of zero, or as small as 5e-8, takes the fixed
    // 1.571 with the sign opposite to dz. The plain arctangent would give 1.5708 there, which the
    // float comparison rejects.
    const Case cases[] = {
        {0.0f, 1.0f, -1.571f},
        {5e-8f, -1.0f, 1.571f},
        {1.0f, -1.0f, std::atan(1.0f)},
        {-1.0f, -1.0f, std::atan(-1.0f) - 3.14159f},
        {-1.0f, 1.0f, std::atan(1.0f) + 3.14159f},
    };
    for (const Case& c : cases) {
        area().SetUserDirection(c.dx, c.dz);
        EXPECT_FLOAT_EQ(area().getHeading(), c.heading) << c.dx << ", " << c.dz;
    }
    area().Show(true, false);
    // A step of zero seconds places the dot and writes the coordinates without ageing the markers.
    // The rotation expected below is the heading left by the last case above, so the order of the
    // cases matters.
    area().Update(0.0f);
    GUI_dot* user = area().getDotMap()->getDot(0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->mapX, 3);
    EXPECT_EQ(user->mapY, 4);
    EXPECT_FLOAT_EQ(user->getRotation(), std::atan(1.0f) + 3.14159f);
    EXPECT_EQ(user->getPrompt(), "Ann");
    EXPECT_EQ(area().m_pCoordinate->getCaption(), "(x:3 y:4)");
    // The player moves: its dot and the marker at it follow.
    worldUser()->setGrid(6, 5);
    area().Update(0.0f);
    EXPECT_EQ(user->mapX, 6);
    // Dot -1 is the marker at the player. It is still alive because no time has passed in this
    // test, and it has to move along with dot 0.
    EXPECT_EQ(area().getDotMap()->getDot(-1)->mapX, 6);
    EXPECT_EQ(area().m_pCoordinate->getCaption(), "(x:6 y:5)");
}

TEST_P(Maps, MarkersGrowAndFadeForASecondThenGo) {
    area().Show(true, false);
    GUI_dotmap* map = area().getDotMap();
    ASSERT_NE(map->getDot(-1), nullptr);  // the marker at the player
    area().AddTargetMarker(10, 6);
    // Half of the one-second life: the scale has reached 2 and the alpha is 255 x 0.5 = 127.5, cut
    // to 127. The marker at the player (-1) and the target's (-2) age alike.
    area().Update(0.5f);
    for (int32_t id : {-1, -2}) {
        GUI_dot* marker = map->getDot(id);
        ASSERT_NE(marker, nullptr) << id;
        EXPECT_FLOAT_EQ(marker->getScale(), 2.0f);
        int32_t r, g, b, a;
        marker->getColor(r, g, b, a);
        EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{255, 255, 255, 127}));
    }
    area().Update(0.5f);
    EXPECT_EQ(map->getDot(-1), nullptr);
    EXPECT_EQ(map->getDot(-2), nullptr);
}

// The fixture level fills 400 x 200 pixels: the trail's spacing is
// 32 cells x 10 / 400 = 0.8 cells, so a path of 17 cells takes 22 steps
// and its end.
TEST_P(Maps, TheTrailIsKeptWithinFiveCellsAndRebuiltAtSix) {
    GUI_dotmap* map = area().getDotMap();
    // The dot spacing is worked out from the map's width in pixels, so the counts below hold for a
    // width of 400 and no other.
    ASSERT_EQ(map->getRect().w, 400);
    // The first cell is where the walk goes now (the user's own); the path
    // runs on from it.
    worldUser()->setPath({{3, 4}, {3, 4}, {20, 4}});
    area().UpdatePath(true);
    // 17 / 0.8 = 21.25, so 22 dots stand at 3, 3.8, 4.6 and so on up to 19.8, and one more marks
    // the end. Their ids run downwards from -10, so the 23rd is -32 and -33 must not exist.
    EXPECT_EQ(area().m_Trail.count, 23);
    ASSERT_NE(map->getDot(-10), nullptr);
    EXPECT_EQ(map->getDot(-10)->mapX, 3);
    EXPECT_EQ(map->getDot(-11)->mapX, 4);  // 3.8 rounded
    EXPECT_EQ(map->getDot(-32)->mapX, 20);
    EXPECT_EQ(map->getDot(-33), nullptr);
    // (8, 9) is 5 cells off along each axis from the path's first cell, and 5 from the nearest
    // cell of the path, (8, 4). The straight line to the first cell would be about 7.07, so the
    // limit is not measured that way.
    worldUser()->setGrid(8, 9);
    area().UpdatePath(false);
    EXPECT_EQ(area().m_Trail.count, 23);
    // Six cells from the path is past the limit: the old trail is dropped, and its dots must leave
    // the map along with the count.
    worldUser()->setGrid(3, 10);
    area().UpdatePath(false);
    EXPECT_EQ(area().m_Trail.count, 0);
    EXPECT_EQ(map->getDot(-10), nullptr);
}

TEST_P(Maps, TheSmallMapZoomsInAndOutWithinItsBounds) {
    struct Case {
        bool in;
        int times;
        float scale;
        int32_t view;
    };
    // Each step in multiplies the scale by 1.25 and each step out by 0.8, and the view is 64 cells
    // times the scale, cut to a whole number: 64 x 0.64 = 40.96 gives 40. The fourth step in is
    // refused, leaving 1.25 cubed = 1.953125 and 125 cells; the third step out is refused at 0.64.
    const Case cases[] = {{true, 1, 1.25f, 80}, {true, 4, 1.953125f, 125}, {false, 2, 0.64f, 40},
                          {false, 3, 0.64f, 40}};
    for (const Case& c : cases) {
        // A fresh dialog for each case, so that the steps count from the starting scale and not
        // from where the previous case stopped.
        CDlgSamllMap::Destroy();
        for (int i = 0; i < c.times; ++i) c.in ? small().ZoomIn() : small().ZoomOut();
        EXPECT_FLOAT_EQ(small().getScale(), c.scale) << c.in << " x" << c.times;
        EXPECT_EQ(small().getDotMap()->getViewWidth(), c.view);
    }
}

TEST_P(Maps, AClickOnEitherMapWalksToTheCellUnderIt) {
    GUI_dotmap* map = area().getDotMap();
    // Clicks carry screen positions, while the layout rectangle is relative to the dialog, so the
    // offsets are added to the screen rectangle.
    const GuiRect screen = map->getScreenRect();
    ASSERT_EQ(screen.w, 400);
    // 100 pixels of 400 across 32 cells: 8; 50 of 200 down 16: 4.
    ScopedLogCapture log;
    EXPECT_EQ(area().ProcessMsg(click(map, screen.x + 100, screen.y + 50)), 2);
    ASSERT_NE(map->getDot(-2), nullptr);
    EXPECT_EQ(map->getDot(-2)->mapX, 8);
    EXPECT_EQ(map->getDot(-2)->mapY, 4);
    EXPECT_EQ((std::pair{area().m_nTargetX, area().m_nTargetZ}), (std::pair{8, 4}));
    EXPECT_TRUE(area().isClickMoving());
    EXPECT_EQ(log.count("[CGame::MoveTo(int nGridX = 8, int nGridZ = 4, int nDistance = 0, int nLimit = 800)]"), 1);

    // The small map: the view's corner plus the pixel's share of it.
    GUI_dotmap* corner = small().getDotMap();
    // A view of 16 x 8 cells centred on (16, 8) has its corner at (8, 4). A click a quarter across
    // and half way down lands on 8 + 4 = 12 and 4 + 4 = 8.
    corner->setView(16, 8, 16, 8);
    const GuiRect at = corner->getScreenRect();
    EXPECT_EQ(small().ProcessMsg(click(corner, at.x + at.w / 4, at.y + at.h / 2)), 2);
    // The small map's click sets the target kept by the area map, so both dialogs share one
    // destination.
    EXPECT_EQ((std::pair{area().m_nTargetX, area().m_nTargetZ}), (std::pair{12, 8}));
    EXPECT_EQ(log.count("[CGame::MoveTo(int nGridX = 12, int nGridZ = 8, int nDistance = 0, int nLimit = 800)]"), 1);
    ASSERT_NE(corner->getDot(-2), nullptr);
    EXPECT_EQ(corner->getDot(-2)->mapX, 12);
}

TEST_P(Maps, ScriptsAddAndDeleteTheirDots) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    // The widget handles the dots come back as; once for the process.
    static const bool bound = [L] {
        vexel::kernel::registerMathLua(L);
        vexel::engine::registerGUIWidgetLua(L);
        game::registerGameLua();
        return true;
    }();
    (void)bound;
    auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString("local m = getDlgMap()\n"
                              "mapDot = m:AddMapDot(77, 5, 6, 10, 12, 'npc_normal', 'a well')\n"
                              "smallDot = getDlgSmallMap():AddSmallMapDot(78, 2, 3, 8, 8, 'npc_bank', '')"));
    GUI_dot* dot = area().getDotMap()->getDot(77);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ((std::vector<int32_t>{dot->mapX, dot->mapY, dot->getRect().w, dot->getRect().h}),
              (std::vector<int32_t>{5, 6, 10, 12}));
    EXPECT_EQ(dot->getPrompt(), "a well");
    EXPECT_NE(small().getDotMap()->getDot(78), nullptr);
    // The second deletion of 77 and the call for the unknown id 79 must answer false instead of
    // raising an error. The dot handles are set to nil at the end, so the shared Lua state does
    // not hold on to them after the test.
    ASSERT_TRUE(lua->DoString("local m = getDlgMap()\n"
                              "first, second = m:DelMapDot(77), m:DelMapDot(77)\n"
                              "shown = getDlgSmallMap():ShowDot(79, true)\n"
                              "shownSmall = getDlgSmallMap():ShowDot(78, false)\n"
                              "moved = getDlgSmallMap():SetDotPosition(78, 9, 11)\n"
                              "r = getDlgSmallMap():GetSmallMapRect()\n"
                              "mapDot, smallDot = nil, nil"));
    EXPECT_EQ(area().getDotMap()->getDot(77), nullptr);
    luabind::object globals = luabind::globals(L);
    EXPECT_TRUE(luabind::object_cast<bool>(globals["first"]));
    EXPECT_FALSE(luabind::object_cast<bool>(globals["second"]));
    EXPECT_FALSE(luabind::object_cast<bool>(globals["shown"]));
    EXPECT_TRUE(luabind::object_cast<bool>(globals["shownSmall"]));
    EXPECT_TRUE(luabind::object_cast<bool>(globals["moved"]));
    // Hiding dot 78 did not remove it: it can still be found and moved.
    GUI_dot* moved = small().getDotMap()->getDot(78);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ((std::pair{moved->mapX, moved->mapY}), (std::pair{9, 11}));
    // The visible cells of the small map's view, as four numbers.
    int32_t rect[4] = {};
    small().GetSmallMapRect(rect);
    // Lua counts from 1, so r[1] is compared with rect[0].
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(luabind::object_cast<int32_t>(globals["r"][i + 1]), rect[i]) << i;
    // These are globals in a Lua state that outlives the test, so they are cleared for the scripts
    // that follow.
    lua->DoString("first, second, shown, shownSmall, moved, r = nil, nil, nil, nil, nil, nil");
}

TEST_P(Maps, TheItemMallButtonWaitsTwoSecondsAcrossTheClockWrap) {
    struct Press {
        uint64_t at;  // the clock's milliseconds
        int opens;    // opens so far
    };
    // The second start lies 1000 ms below the largest 32-bit value, so the press at start + 2000
    // reads 999 in a 32-bit clock. An unsigned 32-bit difference still gives 2000, while comparing
    // the readings directly would go wrong.
    for (uint64_t start : {uint64_t{100000}, uint64_t{0xFFFFFFFFu} - 1000u}) {
        SCOPED_TRACE(start);
        // The pressed flag is static and outlives each round, so it is cleared to let the first
        // press of a round open at once.
        CDlgSamllMap::s_bMallPressed = false;
        int opens = 0;
        clearSystemLines();
        // A press opens the mall when more than 2000 ms have passed since the last one that did:
        // +2000 is refused, +2001 opens. Refused presses do not restart the wait, or +2001 would
        // fail too. From +2001 on, +4001 is again exactly 2000 and refused, and +4002 opens. The
        // three refusals leave the three "too soon" lines.
        const Press presses[] = {{start, 1}, {start + 2000, 1}, {start + 2001, 2}, {start + 2002, 2},
                                 {start + 4001, 2}, {start + 4002, 3}};
        for (const Press& p : presses) {
            now_ = p.at;
            EXPECT_EQ(small().ProcessMsg(click(small().m_pItemMall, 0, 0)), 2);
            opens += mallOpensSent();
            EXPECT_EQ(opens, p.opens) << p.at - start;
        }
        EXPECT_EQ(systemLines(), (std::vector<std::string>(3, "too soon")));
    }
    // A shown mall is hidden instead.
    CItemMall::GetInstance()->Show(true, false);
    ASSERT_TRUE(CItemMall::IsShow());
    EXPECT_EQ(mallOpensSent(), 0);
    // The wait is well over by now, so if no request goes out it is because the mall was showing,
    // not because of the delay.
    now_ += 5000;
    small().OnItemMallButton();
    EXPECT_FALSE(CItemMall::IsShow());
    EXPECT_EQ(mallOpensSent(), 0);
}

TEST_P(Maps, TheNpcFilterStepsThroughTheLearnedResourceProfessions) {
    auto step = [&] {
        small().ProcessMsg(click(small().m_pNpcChange, 0, 0));
        return small().getNpcFilter();
    };
    EXPECT_EQ(step(), 0);  // none learned
    // The profession page's order (by type); the making one is skipped.
    giveProfessions({professionOf(201, 0, 0), professionOf(104, 0, 0), professionOf(101, 0, 0)});
    EXPECT_EQ(step(), 101);
    EXPECT_EQ(small().m_pNpcType->getCaption(), "ore");
    EXPECT_EQ(step(), 104);
    EXPECT_EQ(small().m_pNpcType->getCaption(), "herbs");
    EXPECT_EQ(step(), 0);  // past the last: back to all
    EXPECT_EQ(small().m_pNpcType->getCaption(), "all");
    EXPECT_EQ(step(), 101);
}

TEST_P(Maps, TheSmallMapShowsCharactersByKindFilterAndProfession) {
    giveProfessions({professionOf(104, 0, 0)});
    ASSERT_NE(npcAt(801, 3801, 2, 4, 4), nullptr);    // plain: a dot
    ASSERT_NE(npcAt(802, 3802, 104, 5, 4), nullptr);  // herbs, learned: a dot
    ASSERT_NE(npcAt(803, 3803, 101, 6, 4), nullptr);  // ore, not learned: none
    ASSERT_NE(npcAt(804, 3804, 211, 7, 4), nullptr);  // special, filter 0: none
    GUI_dotmap* map = small().getDotMap();
    // All five go through the same call, so the kind, the filter and the learned professions alone
    // decide who gets a dot. The user is among them and appears as dot 5 with a style of its own.
    for (CClientCharBase* c : {world().FindNPC(rvMPID(801, 0)), world().FindNPC(rvMPID(802, 0)),
                               world().FindNPC(rvMPID(803, 0)), world().FindNPC(rvMPID(804, 0)),
                               static_cast<CClientCharBase*>(worldUser())})
        small().AddCharDot(c);
    EXPECT_NE(map->getDot(801), nullptr);
    EXPECT_NE(map->getDot(802), nullptr);
    EXPECT_EQ(map->getDot(803), nullptr);
    EXPECT_EQ(map->getDot(804), nullptr);
    ASSERT_NE(map->getDot(5), nullptr);
    EXPECT_EQ(map->getDot(5)->getStyleName(), "user_r");
    EXPECT_EQ(map->getDot(801)->getStyleName(), "npc_normal");
    // With the filter set to its own kind, the special character refused under filter 0 gets its
    // dot.
    small().SetNpcFilter(211);
    small().AddCharDot(world().FindNPC(rvMPID(804, 0)));
    EXPECT_NE(map->getDot(804), nullptr);
    // Removing a character from the world must also take its dot off the small map, with no
    // further call to the dialog.
    world().removeNPC(rvMPID(801, 0));
    EXPECT_EQ(map->getDot(801), nullptr);
}

// --- the NPC catalogue ------------------------------------------------------------

class NpcCatalogue : public NpcFixture {
protected:
    void SetUp() override {
        NpcFixture::SetUp();
        if (HasFatalFailure()) return;
        world().m_mapNPCInfo.clear();
        // The text starts right after the opening parenthesis because an XML declaration must be
        // the very first thing in a document. Id 10 occurs twice, row 11 has no name, row 13
        // carries flag 4 and row 17 lies on another map.
        host_.write("config/npc.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<npc>
  <row NPC_ID="10" NPC_TYPE_ID="2" FNAME="First" MAP_ID="7" X="1" Z="1" />
  <row NPC_ID="11" NPC_TYPE_ID="3" MAP_ID="7" X="2" Z="2" DESCTYPE="3" />
  <row NPC_ID="12" NPC_TYPE_ID="21" FNAME="An elder whose name runs on" MAP_ID="7" X="3" Z="3" />
  <row NPC_ID="13" NPC_TYPE_ID="2" FNAME="Hidden" MAP_ID="7" X="4" Z="4" FLAG="4" />
  <row NPC_ID="14" NPC_TYPE_ID="4" FNAME="Box" MAP_ID="7" X="5" Z="5" />
  <row NPC_ID="15" NPC_TYPE_ID="101" FNAME="Ore" MAP_ID="7" X="6" Z="6" />
  <row NPC_ID="16" NPC_TYPE_ID="107" FNAME="Fish" MAP_ID="7" X="7" Z="7" />
  <row NPC_ID="17" NPC_TYPE_ID="12" FNAME="Elsewhere" MAP_ID="9" X="8" Z="8" />
  <row NPC_ID="10" NPC_TYPE_ID="12" FNAME="Second" MAP_ID="7" X="9" Z="9" FLAG="1" />
</npc>
)");
        world().m_nMapID = 7;
    }
};

TEST_P(NpcCatalogue, RowsFillTheWorldMapOnceWithTheirTooltips) {
    scripts("function Task.onNPCShowTag(user, id) if id == 12 then return 5 end return -1 end");
    GUI_dotmap* map = CDlgMap::GetInstance()->getDotMap();
    ASSERT_TRUE(world().addNpcToDotMap(map));
    // The later duplicate of 10 won; the rest as read.
    EXPECT_EQ(world().m_mapNPCInfo.size(), 8u);
    const NPCInfo& second = world().m_mapNPCInfo.at(10);
    EXPECT_STREQ(second.szName, "Second");
    EXPECT_EQ((std::vector<int32_t>{second.nType, second.nX, second.nZ, second.nFlag}),
              (std::vector<int32_t>{12, 9, 9, 1}));
    EXPECT_STREQ(world().m_mapNPCInfo.at(11).szName, "Nameless");
    EXPECT_STREQ(world().m_mapNPCInfo.at(12).szName, "An elder whose name ");  // 20 bytes
    // Dots: not the hidden row, the box, the resource points or another
    // map's row.
    std::vector<int32_t> ids;
    for (int32_t id = 10; id <= 17; ++id)
        if (map->getDot(id) != nullptr) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(map->getDot(11)->getPrompt(), "Nameless\nkeeps the bridge");
    // Dots start with the plain style; the icon for the kind or the quest comes with the separate
    // refresh below.
    EXPECT_EQ(map->getDot(10)->getStyleName(), "npc_normal");
    EXPECT_EQ((std::vector<int32_t>{map->getDot(10)->getRect().w, map->getDot(10)->getRect().h}),
              (std::vector<int32_t>{16, 16}));
    // The icons: quest tag 5 over any kind, else the kind's.
    world().refreshMapNpcIcons(map);
    EXPECT_EQ(map->getDot(10)->getStyleName(), "npc_businessman");
    EXPECT_EQ(map->getDot(11)->getStyleName(), "npc_bank");
    EXPECT_EQ(map->getDot(12)->getStyleName(), "npc_quest_accept");
    // Read once: the file gone, the next level still has the rows.
    std::filesystem::remove(host_.path() / "config" / "npc.xml");
    EXPECT_TRUE(world().addNpcToDotMap(map));
    EXPECT_EQ(world().m_mapNPCInfo.size(), 8u);
    EXPECT_NE(map->getDot(12), nullptr);
}

TEST_P(NpcCatalogue, AMissingOrRootlessFileLeavesTheCatalogueEmpty) {
    ScopedLogCapture log;
    std::filesystem::remove(host_.path() / "config" / "npc.xml");
    // A null map is enough here, because both calls fail before there is a row to place.
    EXPECT_FALSE(world().addNpcToDotMap(nullptr));
    EXPECT_EQ(log.count("[CGame::addNpcToDotMap]Create failed, open /data/config/npc.xml failed"), 1);
    // A well-formed file whose root is not npc counts as having no root. That this file is read at
    // all shows that the failed attempt before it did not mark the catalogue as loaded.
    host_.write("config/npc.xml", "<?xml version=\"1.0\"?>\n<rows><row NPC_ID=\"1\"/></rows>\n");
    EXPECT_FALSE(world().addNpcToDotMap(nullptr));
    EXPECT_EQ(log.count("[CGame::addNpcToDotMap]no root item."), 1);
    EXPECT_TRUE(world().m_mapNPCInfo.empty());
}

TEST_P(NpcCatalogue, IconNamesFollowTheQuestTagFirstThenTheKind) {
    // The script returns the id as the quest tag, so each case picks its tag through its id.
    scripts("function Task.onNPCShowTag(user, id) return id end");
    struct Case {
        int32_t id, kind;
        const char* icon;
    };
    // Tags 2, 5, 6, 8 and 9 win over the kind, even over a resource point such as 101. Tag -1, and
    // tag 3 which has no icon of its own, fall through to the kind.
    const Case cases[] = {
        {2, 3, "npc_quest_repeat"},   {5, 101, "npc_quest_accept"},  {6, 3, "npc_quest_complete"},
        {8, 3, "npc_quest_accept_re"}, {9, 3, "npc_quest_complete_re"}, {-1, 3, "npc_bank"},
        {-1, 6, "npc_embed"},         {-1, 8, "npc_carry"},           {-1, 13, "npc_businessman"},
        {-1, 19, "npc_pet"},          {-1, 20, "npc_guild"},           {-1, 21, "npc_skill"},
        {-1, 23, "npc_post"},         {-1, 104, "npc_herb"},           {-1, 107, "npc_fish"},
        {-1, 201, "npc_MANUFACTURE_WEAPON"}, {-1, 204, "npc_MANUFACTURE_ARMOR"},
        {-1, 210, "npc_MANUFACTURE_CONSUME"}, {3, 2, "npc_normal"},
    };
    // One string serves all cases, so each call has to overwrite the name left by the one before.
    std::string icon;
    for (const Case& c : cases) {
        world().getNpcIconName(c.id, c.kind, icon);
        EXPECT_EQ(icon, c.icon) << c.id << " " << c.kind;
    }
}

// TEST_P bodies run only through an instantiation; a single value makes each test run once.
INSTANTIATE_TEST_SUITE_P(Headless, Maps, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, NpcCatalogue, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
