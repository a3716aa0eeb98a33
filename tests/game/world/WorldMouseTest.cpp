// The world's mouse: a left click with each mouse operation on each kind of
// character (the request the test server receives, the walk, the hint, the
// scripts' call), the checks of the team, trade and PK requests, the cursor
// of each operation and of the hover, and button sequences through the view.
#include <gtest/gtest.h>

#include "engine/scene/render/RenderCallbacks.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "basic/image/ImageCodec.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/PlayerData.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/world/SocialFixture.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/PlayerLists.h"
#include "game/lua/GameRecordsLua.h"
#include "game/hud/DlgPortraitUser.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

std::string nameOf(const CClientCharBase* c) { return c != nullptr ? c->getName() : std::string("-"); }

// The view's pick ray, set as the frame would set it from the cursor.
struct PickRayAccess : MyView {
    static void set(MyView& view, const PickRay& ray) { view.*(&PickRayAccess::pickRay_) = ray; }
};

// The item dialog's clock for its use cool-down, which the case moves on.
uint32_t g_itemTicks = 0;

class WorldMouse : public SocialFixture {
protected:
    void SetUp() override {
        placeEveryCursor();
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        // The cursor starts over nothing of the world, whatever ray the
        // view's last drawn frame left.
        PickRay nowhere;
        nowhere.origin = vexel::math::vec3(500.0f, 50.0f, 500.0f);
        nowhere.direction = vexel::math::vec3(0.0f, -1.0f, 0.0f);
        nowhere.length = 10.0f;
        PickRayAccess::set(theView(), nowhere);
        bindScriptCharacters();
        host_.write("config/stringres.xml", kMouseStrings);
        g_StringRes.clear();
        // Everyone allows duels, teams and trades unless a case says not.
        playerData().switchWord1 = 7u;
        for (uint32_t key : {21u, 22u}) asPlayer(player(key))->setSwitches(7);
        // "Di" stands 11 cells east of the user.
        send("send game OTHER_APPEAR id_key=23 dbid=23 name=\"Di\" level=3 job=1 grid_x=14 grid_y=4 dest_x=14 "
             "dest_y=4");
        ASSERT_TRUE(pollUntil([&] { return player(23) != nullptr; }));
        asPlayer(player(23))->setSwitches(7);
        g_IconRes.release();
        // The cursors are images the device decodes: its codecs are there
        // from the client's start, not only once another case made a view.
        vexel::basic::InstallTextureImageCodecs();
        g_itemTicks = 100000;
        CDlgItem::setTickSource([] { return g_itemTicks; });
    }
    void TearDown() override {
        CDlgItem::setTickSource(nullptr);
        CDlgSkill::Destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "LuaMouseOperationEvent = nil GetCursorType = nil CallBack = nil Common = nil mouseCalls = nil");
        for (void (*destroy)() : {&DlgPlayerPopMenu::Destroy, &CDlgEquip::Destroy, &CDlgPet::Destroy,
                                  &DlgBuffer::Destroy, &CDlgItem::Destroy})
            destroy();
        SocialFixture::TearDown();
    }

    // Back to rest between the rows of a table: no team, everyone idle
    // with every switch on, no operation, no hint.
    void SetUpCleanRow() {
        CGame& w = world();
        w.SetMouseOperation(0, true);
        // Every team of the world empty, its members unlinked.
        for (auto& [id, team] : w.m_mapTeams)
            for (int32_t place = 0; place < CClientTeam::kSlots; ++place) team->setMemberId(place, rvMPID());
        for (auto& [id, c] : w.m_mapPlayers) {
            CClientTeam::leave(c);
            c->setState(1);
            c->stopMove();
            if (c != user()) asPlayer(c)->setSwitches(7);
        }
        user()->setPendingTarget(nullptr, 0);
        playerData().switchWord1 = 7u;
        clearChatLines();
    }

    // The cursor over a character (null: over the ground beside the
    // user): the view's pick ray straight down through its position.
    void hover(const CClientCharBase* c) {
        const vexel::math::vec3 at = c != nullptr ? c->getPosition() : vexel::math::vec3(0.3f, 0.0f, 7.7f);
        PickRay ray;
        ray.origin = vexel::math::vec3(at[0], 20.0f, at[2]);
        ray.direction = vexel::math::vec3(0.0f, -1.0f, 0.0f);
        ray.length = 40.0f;
        PickRayAccess::set(theView(), ray);
    }

    // A tonic (item 504) in inventory slot 2, used on a target the user
    // chooses: the item dialog takes it as the item of the use operation.
    void readyItem() {
        g_ItemDB->parseItemXml("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                               "<item id=\"504\" name=\"Tonic\" type=\"4096\" needoccasion=\"2\" "
                               "needtarget=\"6\"/>\n</root>\n");
        CDlgItem* items = CDlgItem::GetInstance();
        if (items->getItem(2) == nullptr || items->getItem(2)->_nID != 504u) giveItem(2, 504);
        if (HasFatalFailure()) return;
        clearChatLines();  // the hint of the item gained
        g_itemTicks += CDlgItem::kUseCoolDownMs;
        items->tryUseItem(2);
        ASSERT_EQ(world().getMouseOperation(), 15) << "the tonic waits for its target";
    }

    // The sample skill table, skill 1 at level 1 learned in slot 0 and
    // chosen for a use on a player or a pet (message 219).
    void readySkill() {
        std::string table;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/skillbase.bin").string(), &table));
        host_.write("config/skillbase.bin", table);
        CDlgSkill::Destroy();
        sendBytes(testserver::Role::Game, {216 & 0xFF, 216 >> 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0});
        ASSERT_TRUE(pollUntil([] { return CDlgSkill::GetInstance()->findSkillSlot(1, 1) == 0; }));
        world().m_wTargetUseID = 0;
        world().m_wTargetUseArg = 1;
        world().m_cTargetUseFlags = 2 | 4;
        world().m_cTargetUseExtra = 0;
    }

    static CClientCharPlayer* asPlayer(CClientCharBase* c) { return static_cast<CClientCharPlayer*>(c); }
    CClientCharUser* user() { return world().GetUser(); }

    // A team: the leader at place 0, then the members; ids without a
    // character fill places too.
    void makeTeam(uint32_t teamKey, const std::vector<CClientCharBase*>& members, int32_t extraIds = 0) {
        CClientTeam* team = world().getOrCreateTeam(rvMPID(teamKey, 0));
        int32_t index = 0;
        for (CClientCharBase* c : members) team->setMemberCharacter(index++, c);
        for (int32_t i = 0; i < extraIds; ++i) team->setMemberId(index++, rvMPID(900 + i, 0));
        for (CClientCharBase* c : members) c->setTeam(team);
    }

    void script(const std::string& body) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(body.c_str())) << body;
    }
    std::string luaText(const char* expression) {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        const int top = lua_gettop(L);
        luaL_dostring(L, (std::string("return ") + expression).c_str());
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : "(nil)";
        lua_settop(L, top);
        return out;
    }

    // Nothing went out: the next record the server got is the marker.
    bool sentNothing() { return nextIdThroughMarker() == kMarker; }

    static constexpr const char* kMouseStrings = R"xml(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="CHATLOG_SYSTEM" str="%s" />
  <string id="PLAYER_NOT_IDLE" str="PLAYER_NOT_IDLE" />
  <string id="TEAM_ALREADYINTEAM" str="TEAM_ALREADYINTEAM" />
  <string id="TEAM_TARGET_NOTEAM" str="TEAM_TARGET_NOTEAM" />
  <string id="TEAM_FULL" str="TEAM_FULL" />
  <string id="TEAM_SWITCH_OFF" str="TEAM_SWITCH_OFF" />
  <string id="TEAM_REQUESTJOINOTHER" str="asked %s, wait for %s" />
  <string id="TEAM_REQUESTJOINOTHER_SYS" str="sys: asked %s" />
  <string id="TARGET_BUSY_NOW" str="TARGET_BUSY_NOW" />
  <string id="TRADEPLAYER_OVERDISTANCE" str="TRADEPLAYER_OVERDISTANCE" />
  <string id="TRADE_SWITCH_IS_OFF" str="TRADE_SWITCH_IS_OFF" />
  <string id="TRADEPLAYER_APPLY_OK" str="TRADEPLAYER_APPLY_OK" />
  <string id="PK_NOT_TEAM_CAPTION" str="PK_NOT_TEAM_CAPTION" />
  <string id="CAN_NOT_PK" str="CAN_NOT_PK" />
  <string id="YOU_ARE_IN_SAME_TEAM" str="YOU_ARE_IN_SAME_TEAM" />
  <string id="SWITCH_DUEL_OFF_SELF" str="SWITCH_DUEL_OFF_SELF" />
  <string id="SWITCH_DUEL_OFF_TARGET" str="SWITCH_DUEL_OFF_TARGET" />
  <string id="SKILL_USE_NOT_BATTLING_TARGET" str="SKILL_USE_NOT_BATTLING_TARGET" />
  <string id="STRING_NEED_MASUBSKILL" str="needs %s" />
  <string id="PROFESSION_NAME_MINE" str="mining" />
</root>)xml";
};

// One left click per row: the operation, the target and what the world did
// (the record the server got, the hints, the walks and uses, the operation
// left afterwards).
TEST_P(WorldMouse, ALeftClickRunsTheOperationOnTheTarget) {
    struct Case {
        const char* name;
        int32_t operation;
        uint32_t target;  // player key; 9 the user
        std::function<void()> setUp;
        const char* sent;  // expect line, or null for nothing
        std::vector<std::string> hints;
        std::vector<std::string> calls;
        int32_t operationAfter;
    };
    auto noDuelFor = [this](uint32_t key) {
        return [this, key] { asPlayer(player(key))->setSwitches(6); };
    };
    const std::vector<Case> cases = {
        {"team: the leader near", 1, 21, [this] { makeTeam(50, {player(22), player(21)}); },
         "TEAM_JOIN_ASK id_key=22", {"asked Cy, wait for Cy", "sys: asked Cy"}, {}, 0},
        {"team: full even with the leader near", 1, 21,
         [this] { makeTeam(50, {player(22), player(21)}, 3); }, nullptr, {"TEAM_FULL"}, {}, 1},
        {"team: the leader 11 cells away walks", 1, 21,
         [this] { makeTeam(50, {player(23), player(21)}); }, nullptr, {}, {"walk Di 1"}, 0},
        {"team: the leader's switch off", 1, 21,
         [this] {
             makeTeam(50, {player(22), player(21)});
             asPlayer(player(22))->setSwitches(5);
         },
         nullptr, {"TEAM_SWITCH_OFF"}, {}, 1},
        {"team: a player without team", 1, 21, {}, nullptr, {"TEAM_TARGET_NOTEAM"}, {}, 1},
        {"team: the user asks for its own", 1, 9, {}, "ASK_TEAM", {}, {}, 0},
        {"team: the user busy", 1, 21, [this] { user()->setState(4); }, nullptr, {"PLAYER_NOT_IDLE"},
         {}, 1},
        {"trade near", 2, 21, {}, "TRADE_ASK id_key=21", {"TRADEPLAYER_APPLY_OK"}, {}, 0},
        {"trade 11 cells away walks", 2, 23, {}, nullptr, {}, {"walk Di 3"}, 0},
        {"trade: the target's switch off", 2, 21, [this] { asPlayer(player(21))->setSwitches(3); },
         nullptr, {"TRADE_SWITCH_IS_OFF"}, {}, 2},
        {"trade with oneself does nothing", 2, 9, {}, nullptr, {}, {}, 2},
        {"PK", 5, 21, {}, "PK_ASK id_key=21 kind=2", {}, {}, 0},
        {"PK 11 cells away walks", 5, 23, {}, nullptr, {}, {"walk Di 5"}, 0},
        {"PK from a member who is not the leader", 5, 21,
         [this] { makeTeam(51, {player(22), user()}); }, nullptr,
         {"PK_NOT_TEAM_CAPTION", "CAN_NOT_PK"}, {}, 0},
        {"PK of a member of the own team", 5, 21,
         [this] { makeTeam(51, {user(), player(21)}); }, nullptr, {"YOU_ARE_IN_SAME_TEAM"}, {}, 5},
        {"PK of a fighter", 5, 21, [this] { player(21)->setState(6); }, nullptr, {"TARGET_BUSY_NOW"},
         {}, 5},
        {"duel", 16, 21, {}, "PK_ASK id_key=21 kind=4", {}, {}, 0},
        {"duel: the target's bit 1 clear", 16, 21, noDuelFor(21), nullptr, {"SWITCH_DUEL_OFF_TARGET"}, {}, 16},
        {"duel: the user's bit 1 clear", 16, 21, [] { playerData().switchWord1 = 6u; }, nullptr,
         {"SWITCH_DUEL_OFF_SELF"}, {}, 16},
        {"verbal PK ignores the duel bits", 21, 21, noDuelFor(21), "PK_ASK id_key=21 kind=9", {}, {}, 0},
        {"verbal duel", 20, 21, {}, "PK_ASK id_key=21 kind=8", {}, {}, 0},
        {"skill on a player", 11, 21, {}, "USE_ON_TARGET slot=0 arg=1 kind=1 id_key=21 value=255", {}, {}, 0},
        {"skill on a fighter", 11, 21, [this] { player(21)->setState(6); }, nullptr,
         {"SKILL_USE_NOT_BATTLING_TARGET"}, {}, 11},
        {"item on a player", 15, 21, [this] { readyItem(); }, "USE_ITEM slot=2 kind=1 id_key=21 index=127", {}, {},
         0},
        {"item on the user", 15, 9, [this] { readyItem(); }, "USE_ITEM slot=2 kind=0 index=127", {}, {}, 0},
        {"guild invitation only ends", 4, 21, {}, nullptr, {}, {}, 0},
        {"add friend waits for its dialog", 6, 21, {}, nullptr, {}, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(SetUpCleanRow());
        if (c.operation == 11) {
            ASSERT_NO_FATAL_FAILURE(readySkill());
        }
        if (c.setUp) c.setUp();
        ASSERT_FALSE(HasFatalFailure());
        CGame& w = world();
        w.SetMouseOperation(c.operation, true);
        CClientCharBase* target = c.target == 9 ? user() : player(c.target);
        ASSERT_NE(target, nullptr);
        w.OnMouseLBClickChar(target);
        if (c.sent != nullptr)
            EXPECT_EQ(expectNext(c.sent), "");
        else
            EXPECT_TRUE(sentNothing());
        EXPECT_EQ(chatLines(), c.hints);
        // A walk toward the target leaves it as the user's pending target
        // with the action on arrival.
        std::vector<std::string> seen;
        if (user()->hasPendingTarget())
            seen.push_back("walk " + nameOf(w.FindPlayer(user()->getPendingTarget())) + " " +
                           std::to_string(user()->getPendingAction()));
        EXPECT_EQ(seen, c.calls);
        EXPECT_EQ(w.getMouseOperation(), c.operationAfter);
    }
}

// NPCs and pets: the scripts' click handler may take an NPC click; the item
// use and the skill on a pet go to the owner and the pet dialog's count.
TEST_P(WorldMouse, NpcAndPetClicks) {
    catalogue(400, 2, "npc400");
    send("send game NPC_APPEAR id_key=40 dbid=400 grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    send("send game PET_SHOW owner_key=21 monster=7 name=\"Rex\" offset_x=1 offset_z=0");
    ASSERT_TRUE(pollUntil([&] {
        return world().FindNPC(rvMPID(40, 0)) != nullptr && player(21)->getShownPet() != nullptr;
    }));
    CClientCharBase* npc = world().FindNPC(rvMPID(40, 0));
    CClientCharBase* pet = player(21)->getShownPet();
    script("mouseCalls = ''\n"
           "Common = { OnMouseLBClickNPC = function(npc) mouseCalls = mouseCalls .. 'lb;' return takeNpc end }\n"
           "LuaMouseOperationEvent = function(click, context, op, target)\n"
           "  mouseCalls = mouseCalls .. click .. ',' .. context .. ',' .. op .. ',' .. type(target) .. ';' end");

    CGame& w = world();
    // The item goes on the NPC, and on a pet as a use on its owner's pet.
    ASSERT_NO_FATAL_FAILURE(readyItem());
    w.OnMouseLBClickChar(npc);
    EXPECT_EQ(expectNext("USE_ITEM slot=2 kind=2 id_key=40 index=127"), "");
    ASSERT_NO_FATAL_FAILURE(readyItem());
    w.OnMouseLBClickChar(pet);
    EXPECT_EQ(expectNext("USE_ITEM slot=2 kind=5 id_key=21 index=127"), "");
    // A skill on a pet takes the pet list's second count of the entry.
    CDlgPet::GetInstance()->setEntryCounts(0, 3);
    ASSERT_NO_FATAL_FAILURE(readySkill());
    w.SetMouseOperation(11, true);
    w.OnMouseLBClickChar(pet);
    // The skill on a pet carries the pet dialog's second count.
    std::string petUse = "USE_ON_TARGET slot=0 arg=1 kind=5 id_key=" + std::to_string(pet->MPID().Key);
    if (pet->MPID().Index != 0) petUse += " id_index=" + std::to_string(pet->MPID().Index);
    EXPECT_EQ(expectNext(petUse + " value=3"), "");
    EXPECT_EQ(w.getMouseOperation(), 0);
    CDlgPet::Destroy();

    // Script operations hand the target typed, never as a number.
    w.SetMouseOperation(30, true);
    w.OnMouseLBClickChar(npc);
    w.OnMouseLBClickChar(pet);
    w.OnMouseLBClickChar(player(21));
    w.OnMouseLBClickChar(user());
    EXPECT_EQ(luaText("mouseCalls"), "lb;lb;1,3,30,userdata;1,2,30,userdata;1,0,30,userdata;1,1,30,userdata;");
    EXPECT_EQ(w.getMouseOperation(), 30);

    // The scripts take the click: nothing else happens.
    script("mouseCalls = '' takeNpc = true");
    ASSERT_NO_FATAL_FAILURE(readyItem());
    w.OnMouseLBClickChar(npc);
    EXPECT_EQ(luaText("mouseCalls"), "lb;");
    EXPECT_TRUE(sentNothing());
    EXPECT_EQ(w.getMouseOperation(), 15);
}

// A script operation without "LuaMouseOperationEvent" does nothing and logs
// nothing; a context beyond the battle's logs the operation.
TEST_P(WorldMouse, ScriptOperationsWithoutTheirFunction) {
    ScopedLogCapture log;
    world().SetMouseOperation(25, true);
    world().OnMouseLBClickChar(player(21));
    EXPECT_EQ(world().getMouseOperation(), 25);
    EXPECT_TRUE(sentNothing());
    EXPECT_TRUE(log.lines.empty());
    LuaControlMouseOperation(&world(), 1, 14, 25, player(21));
    EXPECT_EQ(log.count("[CGame::LuaControlMouseOperation]: nMouseOperation(25) error!"), 1);
}

// Each operation's cursor; the same operation again changes nothing, not
// even the cursor; a script operation asks "GetCursorType".
TEST_P(WorldMouse, CursorOfEachOperation) {
    const std::pair<int32_t, int32_t> table[] = {{1, 5},   {4, 5},   {2, 3},   {3, 3},   {5, 10},  {21, 10},
                                                 {8, 9},   {11, 11}, {12, 15}, {14, 15}, {13, 16}, {15, 27},
                                                 {16, 28}, {20, 28}, {17, 29}, {0, 1},   {6, 1},   {18, 1}};
    for (const auto& [operation, cursor] : table) {
        world().SetMouseOperation(operation, true);
        EXPECT_EQ(g_IconRes.currentCursor(), cursor) << "operation " << operation;
    }
    world().SetMouseOperation(2, true);
    ASSERT_TRUE(g_IconRes.SetCursor(4));
    world().SetMouseOperation(2, true);
    EXPECT_EQ(g_IconRes.currentCursor(), 4) << "the same operation again resets nothing";

    script("GetCursorType = function(op) if op == 30 then return 27 end return 0 end");
    world().SetMouseOperation(30, true);
    EXPECT_EQ(g_IconRes.currentCursor(), 27);
    world().SetMouseOperation(31, true);
    EXPECT_EQ(g_IconRes.currentCursor(), 27) << "0 keeps the cursor";
    script("GetCursorType = nil");
    ASSERT_TRUE(g_IconRes.SetCursor(1));
    world().SetMouseOperation(32, true);
    EXPECT_EQ(g_IconRes.currentCursor(), 1);
}

// The hover over a gathering NPC: its cursor and a prompt with the
// profession it needs, green when the user has it, red when not.
TEST_P(WorldMouse, HoverOverAGatheringNpc) {
    catalogue(401, 101, "Ore vein");
    send("send game NPC_APPEAR id_key=41 dbid=401 grid_x=5 grid_y=5 dest_x=5 dest_y=5");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(41, 0)) != nullptr; }));
    for (const bool has : {false, true}) {
        SCOPED_TRACE(has);
        giveProfessions(has ? std::vector<tarrow::Profession>{professionOf(101, 0, 0)}
                            : std::vector<tarrow::Profession>{});
        hover(world().FindNPC(rvMPID(41, 0)));
        world().OnMouseMove(40, 30, 0, 0, 0, true);
        EXPECT_EQ(world().getMouseOnChar(), world().FindNPC(rvMPID(41, 0)));
        EXPECT_EQ(g_IconRes.currentCursor(), 20) << "the kind's own cursor";
        const vexel::engine::QePrompt& prompt = vexel::engine::CDlgPrompt::GetInstance()->getPrompt();
        ASSERT_EQ(prompt.getLines().size(), 2u);
        EXPECT_EQ(prompt.getLines()[0].text, u"Ore vein");
        EXPECT_EQ(prompt.getLines()[1].text, u"needs mining");
        EXPECT_EQ(prompt.getLines()[1].color, has ? 0x00ff00ffu : 0xff0000ffu);
        // Off the NPC the prompt goes and the default cursor comes back.
        hover(nullptr);
        world().OnMouseMove(41, 30, 1, 0, 0, false);
        EXPECT_EQ(world().getMouseOnChar(), nullptr);
        EXPECT_FALSE(vexel::engine::CDlgPrompt::IsShow());
        EXPECT_EQ(g_IconRes.currentCursor(), 1);
    }
    CDlgProfession::Destroy();
}

// The character under the cursor keeps no highlight once the world lets
// it go: by a re-entry that keeps the user, or by the world's reset.
TEST_P(WorldMouse, TheHoveredCharacterLosesItsHighlightWhenTheWorldLetsItGo) {
    vexel::engine::RenderCallback* hilight = vexel::engine::getHilightCallback();
    ASSERT_NE(user()->getModelNode(), nullptr);
    CClientCharUser* const ann = user();
    const auto highlights = [&] { return ann->getModelNode()->getRenderCallbacks().count(hilight); };
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"re-entry",
         [&] {
             send("send game WORLD_LOGIN id_key=5 id_index=9 dbid=1005 kind=5 name=\"Ann\" map=7 grid_x=6 grid_y=4");
             ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().GetUser()->GetGridX() == 6; }));
             ASSERT_EQ(world().GetUser(), ann) << "the user is kept";
         }},
        {"reset", [&] { world().ClearWorld(false); }},
    };
    for (const auto& [name, letGo] : ways) {
        SCOPED_TRACE(name);
        hover(ann);
        world().OnMouseMove(40, 30, 0, 0, 0, true);
        ASSERT_EQ(world().getMouseOnChar(), ann);
        ASSERT_EQ(highlights(), 1u);
        letGo();
        if (HasFatalFailure()) return;
        EXPECT_EQ(world().getMouseOnChar(), nullptr);
        EXPECT_EQ(highlights(), 0u);
    }
}

// Clicks on the own portrait and its pet button: the pending item or skill
// goes to the player or the battle pet, an item used on a skill opens the
// skill page, a script's operation reaches the scripts with the pet's
// record, and anything else toggles the role or pet page.
TEST_P(WorldMouse, PortraitAndPetButtonClicksCompleteThePendingUse) {
    g_ItemDB->parseItemXml("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                           "<item id=\"505\" name=\"Scroll\" type=\"4096\" needoccasion=\"2\" needtarget=\"1024\"/>\n"
                           "<item id=\"506\" name=\"Treat\" type=\"4096\" needoccasion=\"3\" needtarget=\"6\"/>\n"
                           "</root>\n");
    ASSERT_NO_FATAL_FAILURE(readyItem());  // the tonic of slot 2 waits for its target
    giveItem(3, 505);
    giveItem(4, 506);
    ASSERT_FALSE(HasFatalFailure());
    CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
    auto click = [&](const char* name) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = portrait->GetDlgCtrl(name);
        EXPECT_NE(event.sender.get(), nullptr) << name;
        return portrait->ProcessMsg(event);
    };
    constexpr const char* kPortrait = "protraituser.button.show";
    constexpr const char* kPet = "protraituser.label.pet";
    // Waits for the item of a slot as the target of the use operation.
    auto aim = [&](uint8_t slot) {
        g_itemTicks += CDlgItem::kUseCoolDownMs;
        CDlgItem::GetInstance()->tryUseItem(slot);
        ASSERT_EQ(world().getMouseOperation(), 15);
    };
    script("portraitCalls = ''\n"
           "LuaMouseOperationEvent = function(click, context, op, target)\n"
           "  portraitCalls = portraitCalls .. click .. ',' .. context .. ',' .. op .. ',' .. tostring(target._nMobID) .. ';' end");

    // The portrait: the tonic on the player, the skill item opens the skill
    // page and sends nothing.
    EXPECT_EQ(click(kPortrait), 2);
    EXPECT_EQ(expectNext("USE_ITEM slot=2 kind=0 index=127"), "");
    CDlgSkill::Destroy();
    aim(3);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(click(kPortrait), 2);
    EXPECT_TRUE(CDlgSkill::IsShow());
    EXPECT_TRUE(sentNothing());
    world().SetMouseOperation(0, true);

    // The pet button without a battle pet toggles the pet page whatever
    // the player aims.
    givePets({petRecordOf(1, 7, 5, "Rex")});
    aim(4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(click(kPet), 2);
    EXPECT_TRUE(CDlgPet::IsShow());
    EXPECT_TRUE(sentNothing());
    EXPECT_EQ(click(kPet), 2);
    EXPECT_FALSE(CDlgPet::IsShow());

    // With a battle pet: an item usable in battle is used on it; one that
    // is not opens the pet page instead.
    setBattlePet(1);
    ASSERT_TRUE(CDlgPet::GetInstance()->hasBattlePet());
    EXPECT_EQ(click(kPet), 2);
    EXPECT_EQ(expectNext("USE_ITEM slot=4 kind=5 index=1"), "");
    EXPECT_FALSE(CDlgPet::IsShow());
    aim(2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(click(kPet), 2);
    EXPECT_TRUE(sentNothing());
    EXPECT_TRUE(CDlgPet::IsShow());
    CDlgPet::Hide();

    // A skill aimed at a target goes to the battle pet.
    ASSERT_NO_FATAL_FAILURE(readySkill());
    world().SetMouseOperation(11, true);
    EXPECT_EQ(click(kPet), 2);
    EXPECT_EQ(expectNext("USE_ON_TARGET slot=0 arg=1 value=1"), "");
    EXPECT_FALSE(CDlgPet::IsShow());

    // A script's operation: the scripts get the pet's record (context 9),
    // as the client's script registration binds it.
    game::lua::registerPetRecordsLua(vexel::kernel::l3Kernel_GetLuaManager()->state());
    world().SetMouseOperation(30, true);
    EXPECT_EQ(click(kPet), 2);
    EXPECT_EQ(luaText("portraitCalls"), "1,9,30,7;");
    EXPECT_FALSE(CDlgPet::IsShow());
    world().SetMouseOperation(0, true);
    script("LuaMouseOperationEvent = nil portraitCalls = nil");
}

// Button sequences through the view: a right drag over 10 pixels turns the
// camera and opens no menu; a right click of 9 pixels opens the player menu;
// a left hold walks every frame and its release is no click; a right click
// first cancels an operation.
TEST_P(WorldMouse, ButtonSequencesThroughTheView) {
    MyView& view = theView();
    CGame& w = world();
    // The far preset turns it.
    CDlgEquip::GetInstance()->getPlayerData()->displayMode = 2;
    hover(player(21));
    w.OnMouseMove(100, 100, 0, 0, 0, false);
    ASSERT_EQ(w.getMouseOnChar(), player(21));

    // A right press and 11 pixels: the camera turns, no menu.
    const float before[3] = {w.m_vCameraOffset[0], w.m_vCameraOffset[1], w.m_vCameraOffset[2]};
    view.OnButtonDown(4, 100, 100);
    w.OnMouseMove(111, 100, 11, 0, 4, false);
    w.Update(0, 0.01f);
    EXPECT_TRUE(w.isMouseDragging());
    EXPECT_EQ(g_IconRes.currentCursor(), 17);
    view.OnButtonUp(4, 111, 100);
    EXPECT_FALSE(w.isMouseDragging());
    EXPECT_NE(w.m_vCameraOffset[0], before[0]) << "turned about the vertical axis";
    EXPECT_FLOAT_EQ(w.m_vCameraOffset[1], before[1]) << "no height change without vertical movement";
    EXPECT_FALSE(DlgPlayerPopMenu::IsShow()) << "no menu after a drag";

    // 9 pixels released at once: a click on Bo, whose menu opens.
    view.OnButtonDown(4, 100, 100);
    w.OnMouseMove(109, 100, 9, 0, 4, false);
    w.Update(0, 0.01f);
    EXPECT_FALSE(w.isMouseDragging());
    view.OnButtonUp(4, 109, 100);
    ASSERT_TRUE(DlgPlayerPopMenu::IsShow());
    EXPECT_EQ(DlgPlayerPopMenu::GetInstance()->target().Key, 21u);
    DlgPlayerPopMenu::GetInstance()->Show(false, false);

    // An operation: the right press only cancels it.
    w.SetMouseOperation(2, true);
    view.OnButtonDown(4, 100, 100);
    EXPECT_EQ(w.getMouseOperation(), 0);
    view.OnButtonUp(4, 100, 100);
    EXPECT_FALSE(DlgPlayerPopMenu::IsShow()) << "no menu";

    // A left hold over 0.25 s walks toward the cursor each frame; its
    // release is no click on Bo.
    hover(nullptr);
    w.OnMouseMove(60, 60, 0, 0, 0, false);
    PickRay ray;
    ray.origin = vexel::math::vec3(3.0f, 20.0f, 2.0f);
    ray.direction = vexel::math::vec3(0.0f, -1.0f, 0.0f);
    ray.length = 40.0f;
    PickRayAccess::set(view, ray);
    w.SetMouseOperation(2, true);
    view.OnButtonDown(1, 60, 60);
    for (int i = 0; i < 4; ++i) w.Update(0, 0.1f);
    // The user walks toward the ground under the cursor, with no target.
    EXPECT_FALSE(user()->getPath().empty() && !user()->isMoving());
    EXPECT_FALSE(user()->hasPendingTarget());
    hover(player(21));
    w.OnMouseMove(61, 60, 1, 0, 1, false);
    ASSERT_EQ(w.getMouseOnChar(), player(21));
    view.OnButtonUp(1, 61, 60);
    EXPECT_FALSE(DlgPlayerPopMenu::IsShow()) << "the release of a hold is no click";
    EXPECT_FALSE(user()->hasPendingTarget());
    EXPECT_TRUE(sentNothing());
    EXPECT_EQ(w.getMouseOperation(), 2);
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldMouse, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
