// The battle's command input through the protocol test server, in the world
// of the social fixture (the user "Ann" (5), "Bo" (21) in view): input
// rounds, choosing and sending commands, hover and click, the command bar
// and its repeats, the spectator bar, the command lines and the function
// check's depth limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "ScenarioTail.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/battle/Battle.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/world/SocialFixture.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgAudienceCmd.h"
#include "game/battle/DlgUserCmd.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "tests/game/battle/SkillPresentations.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"
#include "tests/kernel/LogCapture.h"

namespace ferro::test {
namespace {

using vexel::math::mat44;
using vexel::math::vec3;

// The view's pick ray, as the frame sets it from the cursor.
struct BattlePickRay : MyView {
    static void set(MyView& view, const PickRay& ray) { view.*(&BattlePickRay::pickRay_) = ray; }
};

// The view's step of a frame that takes the camera's view-projection (the
// cases run the world's update without the view's frame around it), and
// the matrix as a case found it.
struct BattleViewFrame : MyView {
    static void followCamera(MyView& view) { (view.*(&BattleViewFrame::updatePickRay))(); }
    static mat44& viewProjection(MyView& view) { return view.*(&BattleViewFrame::viewProjection_); }
};

// The hints read back from the chat log as their bare texts.
const std::string kInputStrings = std::string(R"xml(<?xml version="1.0" encoding="gb2312"?>
<root>
)xml") + kSystemLineString + R"xml(
  <string id="BATTLE_RAIDED" str="raided" />
  <string id="PK_CAN_NOT_ESCAPE" str="no escape" />
  <string id="TARGET_NO_ALLY" str="no ally" />
  <string id="TARGET_NO_ENEMY" str="no enemy" />
  <string id="TARGET_NO_PLAYER" str="no player" />
  <string id="TARGET_NO_PET" str="no pet" />
  <string id="TARGET_NO_MONSTER" str="no monster" />
  <string id="REVIVE_NO_DEAD" str="not dead" />
  <string id="DISPEL_NO_BUFF" str="no buff" />
  <string id="REPEAT_TIME" str="%d left" />
</root>)xml";

// The round events the scripts hear: (35, 1 or 2, 0) a turn of the user
// or the pet begins, (36, 1 or 2, 0) its command went out.
using RoundEvent = std::tuple<uint32_t, int32_t, int32_t>;
std::vector<RoundEvent>& heardRoundEvents() {
    static std::vector<RoundEvent> events;
    return events;
}
constexpr uint32_t kRoundBegins = 35, kCommandSent = 36;

class BattleInput : public SocialFixture {
protected:
    void SetUp() override {
        placeEveryCursor();
        savedViewProjection_ = theView().getViewProjection();
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        // Items of the case: 101 and 102 revive (function 23), 103 is an
        // escape charm (function 25 with X value 7).
        host_.write("config/item.xml",
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                    "<item id=\"101\" name=\"Pill\" type=\"4096\" func1=\"23\" valuex1=\"100\" valuey1=\"0\"/>\n"
                    "<item id=\"102\" name=\"Big pill\" type=\"4096\" func1=\"23\" valuex1=\"500\" valuey1=\"0\"/>\n"
                    "<item id=\"103\" name=\"Charm\" type=\"4096\" func1=\"25\" valuex1=\"7\" valuey1=\"0\"/>\n"
                    "</root>\n");
        savedItemDB_ = g_ItemDB;
        itemDB_ = std::make_unique<ItemDBClient>();
        g_ItemDB = itemDB_.get();
        commandRepeat() = CommandRepeat();
        host_.write("config/stringres.xml", kInputStrings);
        g_StringRes.clear();
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "ClientTeam = { getCharV3Pos = function(s) return { -s, 0, 2 } end }\n"
                                   "Battle = { getSkillRangeTarget = function(slot, range)\n"
                                   "  if range == 0 then return { slot } end return { slot - 1, slot, slot + 1, 'x' } end }"),
                  0);
        // Events an earlier case left queued go out before the recorder is
        // hung: a case hears only its own.
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        heardRoundEvents().clear();
        for (uint32_t type : {kRoundBegins, kCommandSent})
            vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
                type, "battle input test",
                [](const vexel::kernel::CustomEvent& e) { heardRoundEvents().push_back({e.Type, e.Data1(), e.Data2()}); });
    }
    void TearDown() override {
        // The view keeps the last ray a case pointed with; the next case's
        // battle would start out hovering that combatant.
        PickRay away;
        away.origin = vec3(500.0f, 50.0f, 500.0f);
        away.direction = vec3(0.0f, -1.0f, 0.0f);
        away.length = 10.0f;
        BattlePickRay::set(theView(), away);
        if (lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state())
            luaL_dostring(L, "ClientTeam = nil Battle = nil GetCursorType = nil");
        if (battle().isInBattle()) battle().BattleEnd(nullptr, 0, 1);
        for (uint32_t type : {kRoundBegins, kCommandSent})
            vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(type, "battle input test",
                                                                               vexel::kernel::CustomEventCallback{});
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        heardRoundEvents().clear();
        if (savedItemDB_ != nullptr) g_ItemDB = savedItemDB_;
        // The cases run the world's frames for minutes of game time; the
        // keep-alive's clock starts afresh for the next case.
        CGame::keepAliveAccumulator() = 0.0f;
        commandRepeat() = CommandRepeat();
        CDlgUserCmd::Destroy();
        CDlgAudienceCmd::Destroy();
        CDlgRepeatTimes::Destroy();
        CBattleHint::Destroy();
        CDlgSkill::Destroy();
        CDlgItem::Destroy();
        SocialFixture::TearDown();
        BattleViewFrame::viewProjection(theView()) = savedViewProjection_;
    }
    static CBattle& battle() { return theBattle(); }

    // The server gives the user count of an item into an inventory slot;
    // the inventory holds it when this returns.
    void putItem(uint8_t slot, uint32_t id, uint16_t count) {
        tarrow::Item item{};
        item._nID = id;
        item._cSlot = slot;
        item._wCountOrEndure = count;
        std::vector<uint8_t> bytes(tarrow::Item::kMaxPacked);
        bytes.resize(tarrow::Item::pack(item, bytes.data(), true));
        send("send game ITEM_GET reason=0 length=" + std::to_string(bytes.size()) + " tail=\"" + scenarioTail(bytes) +
             "\"");
        ASSERT_TRUE(pollUntil([&] {
            const tarrow::Item* held = CDlgItem::GetInstance()->getItem(slot);
            return held != nullptr && held->_nID == id && held->_wCountOrEndure == count;
        }));
    }
    // The skill page's records (its tables) and the skills the server says
    // the user learned, by their places in the page's list; the list has
    // arrived when this returns.
    struct Learned {
        uint8_t place;
        uint16_t id;
        uint8_t level;
    };
    void learn(const std::vector<SkillShown>& records, const std::vector<Learned>& learned) {
        ASSERT_TRUE(fillSkillTables(records, {}));
        std::vector<uint8_t> list;
        for (const Learned& l : learned)
            list.insert(list.end(), {l.place, uint8_t(l.id), uint8_t(l.id >> 8), l.level, 0, 0, 0, 0});
        send("send game SKILL_LIST count=" + std::to_string(learned.size()) + " tail=\"" + scenarioTail(list) + "\"");
        ASSERT_TRUE(pollUntil([&] {
            for (const Learned& l : learned) {
                const ActionBarInfo* entry = CDlgSkill::GetInstance()->getSkill(l.place);
                if (entry == nullptr || entry->_wSkillId != l.id || entry->_cSkillLvl != l.level) return false;
            }
            return true;
        }));
    }
    // A skill record of the page's table: its range and its first function
    // entry.
    static SkillShown record(uint16_t id, uint8_t level, uint8_t range = 0, int32_t func = 0, int32_t x = 0,
                             int32_t y = 0) {
        SkillShown s;
        s.id = id;
        s.level = level;
        s.range = range;
        s.func[0] = func;
        s.valueX[0] = x;
        s.valueY[0] = y;
        return s;
    }

    // The user in slot userSlot (with her pet Rex in userSlot + 5 unless
    // noPet), Bo beside her, two monsters on the other side.
    void startBattle(uint8_t userSlot = 2, uint32_t type = 0, bool noPet = false) {
        const uint8_t other = userSlot < 15 ? 15 : 0;
        std::string records = combatantRecord(userSlot, 5, BATTLECHAR_PLAYER, 9) +
                              combatantRecord(userSlot + 1, 21, BATTLECHAR_PLAYER) +
                              combatantRecord(other, 400, BATTLECHAR_MOB) +
                              combatantRecord(other + 1, 401, BATTLECHAR_MOB);
        int count = 4;
        if (!noPet) {
            records += combatantRecord(userSlot + 5, 9001, BATTLECHAR_PET, 0, userSlot);
            ++count;
        }
        send("send game BATTLE_INFO count=" + std::to_string(count) + " type=" + std::to_string(type) +
             " grid_x=3 grid_y=4 tail=\"" + scenarioTail(records) + "\"");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
        world().Update(0, 1.01f);
        ASSERT_EQ(CBattle::current(), &battle());
        // The frame goes on to the view, which now sees through the
        // battle's camera (what lies behind it gets no command bar); the
        // next frame places the combatants as it shows them.
        BattleViewFrame::followCamera(theView());
        world().Update(0, 0.0f);
        ASSERT_EQ(expectNext("SCENE_READY"), "");
    }
    // An input round: the round number tells that it arrived.
    void round(uint8_t raided, int seconds = -1) {
        const uint8_t number = static_cast<uint8_t>(battle().roundNumber() + 1);
        if (seconds < 0)
            send("send game START_FIGHT turn=" + std::to_string(raided) + " round=" + std::to_string(number));
        else
            send("send game START_FIGHT_LONG turn=" + std::to_string(raided) + " round=" + std::to_string(number) +
                 " extra=" + std::to_string(seconds));
        ASSERT_TRUE(pollUntil([&] { return battle().roundNumber() == number; }));
    }
    // The mouse over the middle of a slot's character, from above.
    void pointAt(int32_t slot) {
        CClientCharBase* c = battle().getChar(slot);
        ASSERT_NE(c, nullptr);
        const vec3 at = c->getPosition();
        PickRay ray;
        ray.origin = vec3(at[0], at[1] + 50.0f, at[2]);
        ray.direction = vec3(0.0f, -1.0f, 0.0f);
        ray.length = 100.0f;
        BattlePickRay::set(theView(), ray);
        world().OnMouseMove(100, 100, 1, 0, 0, false);
    }
    void pointAtNothing() {
        PickRay ray;
        ray.origin = vec3(500.0f, 50.0f, 500.0f);
        ray.direction = vec3(0.0f, -1.0f, 0.0f);
        ray.length = 10.0f;
        BattlePickRay::set(theView(), ray);
        world().OnMouseMove(100, 100, 1, 0, 0, false);
    }
    void leftClick() {
        theView().OnButtonDown(1, 100, 100);
        theView().OnButtonUp(1, 100, 100);
    }
    static int32_t cursor() { return g_IconRes.currentCursor(); }
    // The round events heard since the last call.
    static std::vector<RoundEvent> roundEvents() {
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        std::vector<RoundEvent> heard;
        heard.swap(heardRoundEvents());
        return heard;
    }
    // The hints shown in the chat log since it was last emptied.
    static size_t hintCount(const std::string& text) {
        size_t n = 0;
        for (const std::string& h : systemLines()) n += h == text ? 1 : 0;
        return n;
    }
    // Sends nothing more: a marker comes next.
    ::testing::AssertionResult nothingSent() {
        uint16_t id = nextIdThroughMarker();
        // The world's keep-alive may come in between.
        while (id == 82) {
            const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
            id = got.size() >= 2 ? static_cast<uint16_t>(got[0] | got[1] << 8) : 0;
        }
        if (id == kMarker) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the client sent " << id;
    }
    void clickBar(const char* name) {
        CDlgUserCmd* bar = CDlgUserCmd::GetInstance();
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = bar->button(name);
        ASSERT_TRUE(event.sender);
        EXPECT_EQ(bar->ProcessMsg(event), vexel::engine::kDlgHandled) << name;
    }
    // The round maker of the server answers the commands it received.
    void serverRound(const std::string& options) {
        testserver::Scenario scenario;
        std::string error;
        ASSERT_TRUE(testserver::parseScenario("round game " + options + "\n", "round", scenario, error)) << error;
        ASSERT_TRUE(server_->run(scenario)) << server_->failure();
    }

    // The next record of the game server that is no keep-alive, compared
    // with an expect line.
    std::string expectNext(const std::string& line) {
        for (int i = 0; i < 8; ++i) {
            std::string diff = SocialFixture::expectNext(line);
            if (diff.rfind("id 82,", 0) != 0) return diff;
        }
        return "only keep-alives for " + line;
    }

    ItemDBClient* savedItemDB_ = nullptr;
    std::unique_ptr<ItemDBClient> itemDB_;
    mat44 savedViewProjection_;
};

TEST_P(BattleInput, AWholeBattleWithInputThroughTheServer) {
    startBattle();
    // The long form with 20 seconds: the user's turn, the default attack.
    round(0, 20);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_INPUTCOMMAND);
    EXPECT_EQ(battle().inputTurnValue(), 0);
    EXPECT_FLOAT_EQ(battle().countdown(), 20.0f);
    EXPECT_EQ(battle().commandKind(), CBattle::kCmdBasic);
    EXPECT_EQ(battle().commandId(), 1);
    EXPECT_EQ(battle().commandFlags(), 0x2Eu);
    EXPECT_EQ(CDlgUserCmd::GetInstance()->turn(), 0);
    EXPECT_EQ(roundEvents(), (std::vector<RoundEvent>{{kRoundBegins, 1, 0}}));

    // Nothing under the mouse: the attack waits for its target.
    pointAtNothing();
    EXPECT_EQ(battle().hoveredSlot(), -1);
    EXPECT_EQ(cursor(), CBattle::kCursorWaitBasic);
    // Over the first monster: it alone is highlighted, a valid target.
    pointAt(15);
    ASSERT_EQ(battle().hoveredSlot(), 15);
    EXPECT_EQ(battle().highlighted(), (std::set<uint8_t>{15}));
    EXPECT_EQ(cursor(), CBattle::kCursorValidBasic);
    leftClick();
    EXPECT_EQ(expectNext("USER_COMMAND target=15 kind=1 id=1 extra=0"), "");
    EXPECT_EQ(roundEvents(), (std::vector<RoundEvent>{{kCommandSent, 1, 0}, {kRoundBegins, 2, 0}}));

    // The pet's turn: its default attack at the other monster.
    EXPECT_EQ(battle().inputTurnValue(), 1);
    EXPECT_EQ(battle().commandId(), 1);
    pointAt(16);
    leftClick();
    EXPECT_EQ(expectNext("PET_COMMAND target=16 kind=1 id=1 extra=0"), "");
    EXPECT_EQ(roundEvents(), (std::vector<RoundEvent>{{kCommandSent, 2, 0}}));
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_WAITING);
    EXPECT_EQ(battle().inputTurnValue(), -1);

    // The server marks both commands as in.
    send("send game COMMAND_OVER slot=2");
    send("send game COMMAND_OVER slot=7");
    ASSERT_TRUE(pollUntil([&] { return battle().getChar(7)->isShownTag(7); }));
    EXPECT_TRUE(battle().getChar(2)->isShownTag(7));

    // The server's round from the commands it got: the marks go.
    serverRound("user=2 pet=7 damage=12");
    ASSERT_TRUE(pollUntil([&] { return !battle().getChar(2)->isShownTag(7); }));
    EXPECT_FALSE(battle().getChar(7)->isShownTag(7));
    const std::vector<testserver::Received> log = server_->log();
    ASSERT_FALSE(log.empty());

    // The next round is left to run out: both default commands go in one
    // frame, without a target.
    round(0);
    EXPECT_FLOAT_EQ(battle().countdown(), 30.0f);
    world().Update(0, 29.0f);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_INPUTCOMMAND);
    world().Update(0, 1.5f);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_WAITING);
    EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=1 extra=0"), "");
    EXPECT_EQ(expectNext("PET_COMMAND target=255 kind=1 id=1 extra=0"), "");
    EXPECT_EQ(roundEvents(), (std::vector<RoundEvent>{{kRoundBegins, 1, 0},
                                                      {kCommandSent, 1, 0},
                                                      {kRoundBegins, 2, 0},
                                                      {kCommandSent, 2, 0}}));

    send("send game LEAVE_BATTLE winner=1 type=0 penalty=0");
    ASSERT_TRUE(pollUntil([&] { return battle().Stage() == BATTLESTAGE_ENDING; }));
    world().Update(0, 1.1f);
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_FALSE(CDlgUserCmd::IsShow());
}

TEST_P(BattleInput, TheRoundMakerTurnsTheCommandsIntoAReport) {
    // The round maker's record alone: two stages, the attack with its
    // damage effect, the escape with its outcome.
    const std::vector<testserver::RoundCommand> commands = {{262, 15, 1, 1, 1}, {269, -1, 1, 7, 1}};
    testserver::RoundOptions options;
    options.userSlot = 2;
    options.petSlot = 7;
    options.damage = 12;
    options.escaped = true;
    const std::vector<uint8_t> r = testserver::writeRoundReport(testserver::makeRound(commands, options));
    const std::vector<uint8_t> expected = {
        0x02, 0x01, 0, 0, 2, 0, 0,                                  // 258, c 0, a 2, b 0, first 0
        1, 2, 15, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1, 0, 0, 0,  // attack of slot 2 at 15
        15, 16, 0, 12, 0, 0, 0, 0, 0, 0, 0,                         // 12 damage on 15
        2, 7, 0xFF, 1, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0,  // the pet escaped
    };
    EXPECT_EQ(r, expected);

    // The default attack names no target: the scenario's aim gives it one,
    // and only an attack (not a defence); without an aim it hits nobody.
    const std::vector<testserver::RoundCommand> untargeted = {{262, -1, 1, 1, 0}, {269, -1, 1, 3, 0}};
    for (const int32_t aim : {16, -1}) {
        SCOPED_TRACE(aim);
        options.aim = aim;
        const std::vector<testserver::RoundStage> stages = testserver::makeRound(untargeted, options);
        ASSERT_EQ(stages.size(), 2u);
        EXPECT_EQ(stages[0].target, aim);
        ASSERT_EQ(stages[0].effects.size(), aim < 0 ? 0u : 1u);
        if (aim >= 0) {
            EXPECT_EQ(stages[0].effects[0].slot, aim);
        }
        EXPECT_EQ(stages[1].target, -1);
        EXPECT_TRUE(stages[1].effects.empty());
    }
}

TEST_P(BattleInput, RaidedSidesAndTheFirstTurn) {
    struct Case {
        uint8_t userSlot;
        uint8_t raided;
        bool userDead;
        int32_t turn;  // -1: raided, nobody's turn
    };
    const Case cases[] = {
        {2, 1, false, -1}, {2, 2, false, 0}, {17, 2, false, -1}, {17, 1, false, 0}, {2, 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.userSlot) + " raided " + std::to_string(c.raided));
        startBattle(c.userSlot);
        if (HasFatalFailure()) return;
        if (c.userDead) battle().slot(c.userSlot)->_bDead = true;
        clearSystemLines();
        round(c.raided);
        EXPECT_EQ(battle().inputTurnValue(), c.turn);
        EXPECT_EQ(battle().Stage(), c.turn < 0 ? BATTLESTAGE_WAITING : BATTLESTAGE_INPUTCOMMAND);
        EXPECT_EQ(hintCount("raided"), c.turn < 0 ? 1u : 0u);
        // The bar serves the turn; a raided side gets none.
        EXPECT_EQ(CDlgUserCmd::IsCreated() ? CDlgUserCmd::GetInstance()->turn() : -1, c.turn);
        // The scripts hear whose turn begins (1 the user, 2 the pet); a
        // raided side hears nothing.
        const std::vector<RoundEvent> heard =
            c.turn < 0 ? std::vector<RoundEvent>() : std::vector<RoundEvent>{{kRoundBegins, c.turn + 1, 0}};
        EXPECT_EQ(roundEvents(), heard);
        battle().BattleEnd(nullptr, 0, 1);
        CDlgUserCmd::Destroy();
    }
}

TEST_P(BattleInput, EscapeRefusedInPlayerBattlesByButtonItemAndSkill) {
    // Slot 4 of the bag holds the escape charm (item 103: function 25 with
    // X value 7); the learned skill 0 is skill 7.
    putItem(4, 103, 3);
    learn({record(7, 1)}, {{0, 7, 1}});
    struct Case {
        uint32_t type;
        bool refused;
    };
    for (const Case& c : {Case{2, true}, Case{9, true}, Case{4, false}}) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        startBattle(2, c.type, true);
        if (HasFatalFailure()) return;
        // The item and the skill first: each waits for a target.
        round(0);
        clearSystemLines();
        EXPECT_EQ(battle().checkCommand(CBattle::kCmdItem, 4, 1, 0x10), !c.refused);
        EXPECT_EQ(battle().checkCommand(CBattle::kCmdSkill, 0, 1, 0x10), !c.refused);
        EXPECT_EQ(hintCount("no escape"), c.refused ? 2u : 0u);
        // The button: refused, nothing goes out and the default stays; or
        // accepted, sent at once.
        clickBar("usercmd.button.escape");
        if (c.refused) {
            EXPECT_EQ(hintCount("no escape"), 3u);
            EXPECT_EQ(battle().Stage(), BATTLESTAGE_INPUTCOMMAND);
            EXPECT_TRUE(nothingSent());
        } else {
            EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=7 extra=1"), "");
            EXPECT_EQ(battle().Stage(), BATTLESTAGE_WAITING);
        }
        battle().BattleEnd(nullptr, 0, 1);
    }
}

TEST_P(BattleInput, DefendIsSentAtOnceAndPassesTheTurnToThePet) {
    for (bool pet : {true, false}) {
        SCOPED_TRACE(pet ? "with a pet" : "without a pet");
        startBattle(2, 0, !pet);
        if (HasFatalFailure()) return;
        round(0);
        clickBar("usercmd.button.defend");
        EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=3 extra=1"), "");
        if (pet) {
            EXPECT_EQ(battle().inputTurnValue(), 1);
            EXPECT_EQ(battle().Stage(), BATTLESTAGE_INPUTCOMMAND);
            EXPECT_EQ(battle().commandId(), 1);
            EXPECT_EQ(battle().commandFlags(), 0x2Eu);
            EXPECT_EQ(CDlgUserCmd::GetInstance()->turn(), 1);
        } else {
            EXPECT_EQ(battle().inputTurnValue(), -1);
            EXPECT_EQ(battle().Stage(), BATTLESTAGE_WAITING);
        }
        battle().BattleEnd(nullptr, 0, 1);
    }
}

TEST_P(BattleInput, TargetRulesOfAClick) {
    // Protect (0x9E: own side, players, pets, monsters, not oneself).
    startBattle();
    round(0);
    clearSystemLines();
    clickBar("usercmd.button.protect");
    EXPECT_EQ(battle().commandFlags(), 0x9Eu);
    EXPECT_EQ(CDlgUserCmd::GetInstance()->turn(), -1) << "the bar makes way while a target is picked";
    pointAtNothing();
    EXPECT_EQ(cursor(), CBattle::kCursorWaitSkill);
    struct Case {
        int32_t slot;
        const char* hint;  // "" silently refused
        int32_t cursor;
    };
    const Case cases[] = {
        {2, "", CBattle::kCursorInvalid},                 // herself, in her turn
        {15, "no enemy", CBattle::kCursorInvalid},        // a monster of the other side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        clearSystemLines();
        pointAt(c.slot);
        EXPECT_EQ(cursor(), c.cursor);
        leftClick();
        EXPECT_EQ(systemLines(), std::string(c.hint).empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{c.hint});
        EXPECT_EQ(battle().inputTurnValue(), 0);
    }
    EXPECT_TRUE(nothingSent());
    // Bo beside her is a valid target.
    pointAt(3);
    EXPECT_EQ(cursor(), CBattle::kCursorValidSkill);
    leftClick();
    EXPECT_EQ(expectNext("USER_COMMAND target=3 kind=1 id=4 extra=1"), "");
}

TEST_P(BattleInput, ReviveNeedsADeadTarget) {
    // Item 101 revives (function 23).
    putItem(6, 101, 2);
    startBattle(2, 0, true);
    round(0);
    ASSERT_TRUE(battle().checkCommand(CBattle::kCmdItem, 6, 1, 0x1E));
    clearSystemLines();
    pointAt(3);
    EXPECT_EQ(cursor(), CBattle::kCursorValidItem);
    leftClick();
    EXPECT_EQ(systemLines(), std::vector<std::string>{"not dead"});
    EXPECT_TRUE(nothingSent());
    battle().slot(3)->_bDead = true;
    leftClick();
    EXPECT_EQ(expectNext("USER_COMMAND target=3 kind=2 id=6 extra=1"), "");
}

TEST_P(BattleInput, TheSameCommandChosenAgainKeepsItsFlags) {
    startBattle();
    round(0);
    ASSERT_TRUE(battle().checkCommand(CBattle::kCmdSkill, 3, 1, 0x28));
    EXPECT_EQ(battle().commandFlags(), 0x28u);
    EXPECT_TRUE(battle().checkCommand(CBattle::kCmdSkill, 3, 1, 0x40));
    EXPECT_EQ(battle().commandFlags(), 0x28u) << "same kind, id and extra: nothing changes";
    EXPECT_EQ(battle().inputTurnValue(), 0);
    EXPECT_TRUE(nothingSent());
    // A skill of range 1 highlights what the script answers, numbers only.
    learn({record(40, 1, 1)}, {{3, 40, 1}});
    pointAt(16);
    EXPECT_EQ(battle().highlighted(), (std::set<uint8_t>{15, 16, 17}));
    // Hovering the same slot again leaves the set as it was.
    luaL_dostring(vexel::kernel::l3Kernel_GetLuaManager()->state(),
                  "Battle.getSkillRangeTarget = function(slot, range) return { slot } end");
    pointAt(16);
    EXPECT_EQ(battle().highlighted(), (std::set<uint8_t>{15, 16, 17}));
}

TEST_P(BattleInput, ZoomStaysWithinItsLimits) {
    startBattle();
    const float length0 = std::sqrt(battle().cameraOffset().lengthSquared3());
    battle().zoomCamera(1000);
    EXPECT_FLOAT_EQ(std::sqrt(battle().cameraOffset().lengthSquared3()), battle().cameraDistanceMax());
    battle().zoomCamera(-1000);
    EXPECT_FLOAT_EQ(std::sqrt(battle().cameraOffset().lengthSquared3()), battle().cameraDistanceMin());
    // A right drag turns the camera about the vertical axis, its length kept.
    const vec3 before = battle().cameraOffset();
    battle().OnMouseMove(157, 4);
    const vec3 after = battle().cameraOffset();
    EXPECT_NEAR(std::sqrt(after.lengthSquared3()), std::sqrt(before.lengthSquared3()), 1e-4f);
    EXPECT_FLOAT_EQ(after[1], before[1]);
    EXPECT_GT(std::fabs(after[0] - before[0]), 0.1f);
    (void)length0;
}

TEST_P(BattleInput, AutoRepeatOverTwentySixRounds) {
    startBattle();
    CDlgUserCmd* bar = CDlgUserCmd::GetInstance();
    round(0);
    clickBar("usercmd.button.defend");
    EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=3 extra=1"), "");
    clickBar("usercmd.button.defend");
    EXPECT_EQ(expectNext("PET_COMMAND target=255 kind=1 id=3 extra=1"), "");
    serverRound("user=2 pet=7");
    ASSERT_TRUE(pollUntil([&] { return bar->ready(); }));

    round(0);
    // A repeated command goes at the default target of its own (-1 read
    // as 255): the first living combatant of the other side.
    clickBar("usercmd.button.repeat");
    EXPECT_EQ(expectNext("USER_COMMAND target=15 kind=1 id=3 extra=1"), "");
    EXPECT_TRUE(commandRepeat().flag);
    EXPECT_EQ(commandRepeat().count, 25);
    // The pet's part follows in the next frame.
    world().Update(0, 0.05f);
    EXPECT_EQ(expectNext("PET_COMMAND target=15 kind=1 id=3 extra=1"), "");
    serverRound("user=2 pet=7");
    ASSERT_TRUE(pollUntil([&] { return commandRepeat().count == 24; }));

    // Each following round waits 2 s (in frames of 0.25 s: the wait runs
    // down to 0 in eight and below it in the ninth), then sends the user's
    // command; choosing it again in the user's turn sets the wait anew, so
    // the pet's part follows 2 s later.
    int rounds = 1;
    while (commandRepeat().flag && rounds < 30) {
        round(0);
        for (int frame = 0; frame < 9; ++frame) world().Update(0, 0.25f);
        EXPECT_EQ(battle().inputTurnValue(), 0) << "round " << rounds << " waited";
        world().Update(0, 0.25f);
        EXPECT_EQ(battle().inputTurnValue(), 1) << rounds;
        for (int frame = 0; frame < 9; ++frame) world().Update(0, 0.25f);
        EXPECT_EQ(battle().inputTurnValue(), 1) << "the pet waited, round " << rounds;
        world().Update(0, 0.25f);
        EXPECT_EQ(expectNext("USER_COMMAND target=15 kind=1 id=3 extra=1"), "") << rounds;
        EXPECT_EQ(expectNext("PET_COMMAND target=15 kind=1 id=3 extra=1"), "") << rounds;
        serverRound("user=2 pet=7");
        const int left = 24 - rounds;
        ASSERT_TRUE(pollUntil([&] { return commandRepeat().count == left; })) << rounds;
        ++rounds;
    }
    EXPECT_EQ(rounds, 25) << "25 repeated rounds in all";
    EXPECT_FALSE(commandRepeat().flag);
    // The 26th round waits for the user.
    round(0);
    for (int frame = 0; frame < 12; ++frame) world().Update(0, 0.25f);
    EXPECT_EQ(battle().inputTurnValue(), 0);
    EXPECT_TRUE(nothingSent());
}

TEST_P(BattleInput, AutoRepeatCancelledAndAnItemFromAnotherStack) {
    putItem(5, 102, 1);
    putItem(9, 102, 4);
    startBattle(2, 0, true);
    CDlgUserCmd* bar = CDlgUserCmd::GetInstance();
    round(0);
    ASSERT_TRUE(battle().checkCommand(CBattle::kCmdItem, 5, 1, 0x1E));
    pointAt(3);
    battle().slot(3)->_bDead = true;
    leftClick();
    EXPECT_EQ(expectNext("USER_COMMAND target=3 kind=2 id=5 extra=1"), "");
    EXPECT_EQ(bar->userLast().itemId, 102u);
    serverRound("user=2");
    battle().slot(3)->_bDead = false;  // revived
    // The stack in slot 5 is used up: the repeat takes slot 9.
    send("send game ITEM_COUNT reason=0 slot=5 count=0");
    ASSERT_TRUE(pollUntil([] {
        const tarrow::Item* held = CDlgItem::GetInstance()->getItem(5);
        return held->_nID == 0u || held->_wCountOrEndure == 0;
    }));
    round(0);
    clickBar("usercmd.button.repeat");
    EXPECT_EQ(expectNext("USER_COMMAND target=3 kind=2 id=9 extra=1"), "");
    serverRound("user=2");
    ASSERT_TRUE(pollUntil([&] { return commandRepeat().count == 24; }));
    // The repeat-times dialog's cancel ends it: the next round waits.
    CDlgRepeatTimes* times = CDlgRepeatTimes::GetInstance();
    vexel::engine::GuiQueuedEvent event;
    event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    event.sender = times->getCancel();
    ASSERT_TRUE(event.sender);
    times->ProcessMsg(event);
    EXPECT_FALSE(commandRepeat().flag);
    round(0);
    for (int frame = 0; frame < 12; ++frame) world().Update(0, 0.25f);
    EXPECT_EQ(battle().inputTurnValue(), 0);
    EXPECT_TRUE(nothingSent());
}

TEST_P(BattleInput, ASpectatorLeavesWithItsBar) {
    // Only Bo and a monster fight; the user watches.
    const std::string records = combatantRecord(3, 21, BATTLECHAR_PLAYER) + combatantRecord(15, 400, BATTLECHAR_MOB);
    send("send game BATTLE_INFO count=2 grid_x=3 grid_y=4 tail=\"" + scenarioTail(records) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().Update(0, 1.01f);
    ASSERT_EQ(expectNext("SCENE_READY"), "");
    EXPECT_EQ(battle().getUserIndex(), -1);
    ASSERT_TRUE(CDlgAudienceCmd::IsShown());
    EXPECT_FALSE(CDlgUserCmd::IsShow());
    // The close key leaves it.
    vexel::engine::CDlgMgr::getInstance()->closeTopDialog();
    EXPECT_TRUE(CDlgAudienceCmd::IsShown());
    CDlgAudienceCmd* bar = CDlgAudienceCmd::GetInstance();
    vexel::engine::GuiQueuedEvent event;
    event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    event.sender = bar->exitButton();
    ASSERT_TRUE(event.sender);
    EXPECT_EQ(bar->ProcessMsg(event), vexel::engine::kDlgHandled);
    EXPECT_FALSE(CDlgAudienceCmd::IsShown());
    EXPECT_EQ(expectNext("LEAVE_WATCHING zero1=0 zero2=0"), "");
    EXPECT_TRUE(nothingSent());
    // After the battle a click on a bar still shown does nothing.
    battle().BattleEnd(nullptr, 0, 1);
    bar->Show(true, false);
    EXPECT_EQ(bar->ProcessMsg(event), vexel::engine::kDlgNotHandled);
    EXPECT_TRUE(nothingSent());
}

TEST_P(BattleInput, ASkillNamingItselfFailsAtTheDepthLimit) {
    startBattle();
    round(0);
    // Skill 50 holds function 25 naming skill 50 again; 51 names 52, which
    // names none.
    ASSERT_TRUE(fillSkillTables({record(50, 1, 0, 25, 50, 1), record(51, 1, 0, 25, 52, 1), record(52, 1, 0, 1)}, {}));
    pointAt(15);
    ScopedLogCapture log;
    EXPECT_FALSE(battle().funcCheck(25, 50, 1));
    EXPECT_EQ(log.count("[CBattle::funcCheck] skill 50 names skills more than 8 deep"), 1);
    // A chain within the limit passes.
    EXPECT_TRUE(battle().funcCheck(25, 51, 1));
    EXPECT_EQ(log.count("names skills more than"), 1);
}

// --- command lines ---------------------------------------------------------------------

TEST(BattleCommandLines, TheMatrixOfTwoCombatants) {
    mat44 facing;
    facing.MakeRotation(1.0f, 0.0f, 1.0f, 0.0f);
    // Same x and z, level tops: no rotation but the start, the lift, and a
    // scale of (0.5, 0.5, 1).
    const float from[6] = {2.0f, 1.0f, 3.0f, 0.5f, 1.0f, 0.5f};
    const float same[6] = {2.0f, 1.0f, 3.0f, 0.5f, 1.0f, 0.5f};
    mat44 m = CBattle::commandLineMatrix(facing, from, same, 0.5f, 0.25f, 5.2134733f);
    mat44 expected = facing;
    expected.invertFull44();
    expected.preTranslate(0.0f, 2.0f + 0.5f + 0.25f, 0.0f);
    mat44 scale;
    scale.setScale44(0.5f, 0.5f, 1.0f);
    expected.preMultiply(scale);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected.m[i], 1e-5f) << i;

    // Toward +x, 5.2134733 away at the same height: the model's +z turns to
    // +x and is stretched to the distance (k = 1).
    mat44 none;
    none.setIdentity();
    const float to[6] = {2.0f + 5.2134733f, 1.0f, 3.0f, 0.5f, 1.0f, 0.5f};
    m = CBattle::commandLineMatrix(none, from, to, 0.0f, 0.0f, 5.2134733f);
    const vec3 tip = m.transformPoint44(vec3(0.0f, 0.0f, 5.2134733f));
    EXPECT_NEAR(tip[0], 5.2134733f, 1e-4f);
    EXPECT_NEAR(tip[1], 2.0f, 1e-5f);
    EXPECT_NEAR(tip[2], 0.0f, 1e-4f);
}

// Every frame of the battle places the head and foot points of its own
// combatants (a monster, the user's battle pet) where the battle's camera
// shows them: their plates and numbers hang from these points, and in the
// pet's turn its command bar sits between them.
TEST_P(BattleInput, TheBattlesOwnCombatantsArePlacedWhereTheCameraShowsThem) {
    startBattle();
    constexpr int32_t kWidth = 800, kHeight = 600;
    CClientCharBase::setPlateScreen(nullptr, &theView().getViewProjection(), kWidth, kHeight);
    struct Restore {
        ~Restore() { CClientCharBase::setPlateScreen(nullptr, nullptr, 0, 0); }
    } restore;
    // A point's pixel, from the camera's eye, aim and frustum: the point in
    // the eye's frame, carried onto the near plane, scaled to the screen.
    vexel::engine::Camera& camera = theView().getCamera();
    vec3 eye, centre, up;
    camera.getEyeCentreUp(&eye, &centre, &up);
    auto dot = [](const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto cross = [](const vec3& a, const vec3& b) {
        return vec3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
    };
    auto unit = [&](const vec3& v) {
        const float n = std::sqrt(dot(v, v));
        return vec3(v[0] / n, v[1] / n, v[2] / n);
    };
    const vec3 forward = unit(vec3(centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]));
    const vec3 right = unit(cross(forward, up));
    const vec3 upward = cross(right, forward);
    auto pixel = [&](const vec3& p) {
        const vec3 d(p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]);
        const float ahead = dot(d, forward);
        EXPECT_GT(ahead, camera.getNear());
        const float nearX = dot(d, right) * camera.getNear() / ahead;
        const float nearY = dot(d, upward) * camera.getNear() / ahead;
        const float nx = (2.0f * nearX - camera.getRight() - camera.getLeft()) / (camera.getRight() - camera.getLeft());
        const float ny = (2.0f * nearY - camera.getTop() - camera.getBottom()) / (camera.getTop() - camera.getBottom());
        return std::pair<float, float>(nx * kWidth / 2.0f + kWidth / 2.0f, kHeight / 2.0f - ny * kHeight / 2.0f);
    };

    round(0);
    clickBar("usercmd.button.defend");
    EXPECT_EQ(expectNext("USER_COMMAND target=255 kind=1 id=3 extra=1"), "");
    ASSERT_EQ(battle().inputTurnValue(), 1);
    world().Update(0, 0.01f);
    world().Update(0, 0.01f);
    for (int32_t slot : {15, 7}) {
        SCOPED_TRACE(slot);
        const CClientCharBase* c = battle().getChar(slot);
        ASSERT_NE(c, nullptr);
        const vec3 p = c->getPosition();
        const auto foot = pixel(p);
        const auto head = pixel(vec3(p[0], p[1] + c->getHeight(), p[2]));
        EXPECT_NEAR(c->GetPosScreenX(), foot.first, 1.0f);
        EXPECT_NEAR(c->GetPosScreenY(), foot.second, 1.0f);
        EXPECT_NEAR(c->GetHeadScreenX(), head.first, 1.0f);
        EXPECT_NEAR(c->GetHeadScreenY(), head.second, 1.0f);
        EXPECT_LT(c->GetHeadScreenY(), c->GetPosScreenY() - 10) << "the head shows above the feet";
        EXPECT_GT(c->GetScreenZ(), 0.0f);
        EXPECT_LT(c->GetScreenZ(), 1.0f);
    }
    // The pet's bar: halfway between its points, moved left by 0.17 and up
    // by 0.4 of its height on the screen.
    const CClientCharBase* pet = battle().getChar(7);
    const auto foot = pixel(pet->getPosition());
    const auto head = pixel(vec3(pet->getPosition()[0], pet->getPosition()[1] + pet->getHeight(), pet->getPosition()[2]));
    const float h = foot.second - head.second;
    CDlgUserCmd* bar = CDlgUserCmd::GetInstance();
    ASSERT_TRUE(bar->IsShow());
    const vexel::engine::GuiRect at = bar->getRootWindow()->getScreenRect();
    EXPECT_NEAR(at.x, (foot.first + head.first) / 2.0f - 0.17f * h, 2.0f);
    EXPECT_NEAR(at.y, (foot.second + head.second) / 2.0f - 0.4f * h, 2.0f);
}

// The lines as the scripts draw them: members of g_Battle.
TEST_P(BattleInput, CommandLinesFollowAndGo) {
    startBattle();
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    CBattle::registerLua(L);
    struct Forget {
        lua_State* L;
        ~Forget() {
            luaL_dostring(L, "g_Battle = nil BATTLESTAGE = nil for k in pairs(_G) do "
                             "if type(k) == 'string' and k:find('^BATTLE_COMMAND_LINE_') then _G[k] = nil end end");
        }
    } forget{L};
    auto line = [&](const std::string& call) {
        ASSERT_EQ(luaL_dostring(L, ("g_Battle:" + call).c_str()), 0) << call << ": " << lua_tostring(L, -1);
    };
    // A colour table from index 1: red (colour 0) keeps its start value.
    ASSERT_EQ(luaL_dostring(L, "Battle.CommandLineColor = { [1] = Vector3f(0, 1, 0) }"), 0);
    float rgb[3] = {};
    battle().getCommandLineColor(0, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    battle().getCommandLineColor(1, rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 1.0f);

    // Invalid slots and colours do nothing.
    for (const char* call : {"addCommandLine(3, 18, 7)", "addCommandLine(-1, 15, 0)", "addCommandLine(3, 30, 0)",
                             "addCommandLine(300, 15, 0)", "addCommandLine(3, 15, BATTLE_COMMAND_LINE_COUNT)"}) {
        line(call);
        for (int32_t c = 0; c < CBattle::kLineColours; ++c) EXPECT_FALSE(battle().commandLine(c).inUse()) << call;
    }
    // (3, 15) hangs the red line under Bo; (3, 16) aims it again; the same
    // two slots again remove it.
    line("addCommandLine(3, 15, BATTLE_COMMAND_LINE_RED)");
    ASSERT_TRUE(battle().commandLine(0).inUse());
    vexel::engine::Ntransform* node = battle().commandLineNode(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getParent(), battle().getChar(3)->GetTransform());
    line("addCommandLine(3, 16, 0)");
    EXPECT_EQ(battle().commandLine(0).to, 16);
    EXPECT_EQ(node->getParent(), battle().getChar(3)->GetTransform());
    line("addCommandLine(3, 16, 0)");
    EXPECT_FALSE(battle().commandLine(0).inUse());
    EXPECT_EQ(node->getParent(), nullptr);
    // Removed by its colour.
    line("addCommandLine(3, 16, 0)");
    line("delCommandLine(7)");
    EXPECT_TRUE(battle().commandLine(0).inUse());
    line("delCommandLine(BATTLE_COMMAND_LINE_RED)");
    EXPECT_FALSE(battle().commandLine(0).inUse());
    EXPECT_EQ(node->getParent(), nullptr);
    // A dying target takes the line in the next frame.
    line("addCommandLine(3, 16, 0)");
    battle().slot(16)->_bDead = true;
    world().Update(0, 0.01f);
    EXPECT_FALSE(battle().commandLine(0).inUse());
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleInput, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
