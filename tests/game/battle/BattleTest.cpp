// The battle model: side rules and accessors, the stage setter, the scene
// seed, the scene configuration file, and whole battles through the
// protocol test server in the world of the social fixture (the user "Ann"
// (5) and the players "Bo" (21) and "Cy" (22) in view).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "basic/audio/AudioManager.h"
#include "ScenarioTail.h"
#include "basic/audio/LoopbackDevice.h"
#include "engine/nodes/MesaFrame.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/app/GameTables.h"
#include "game/app/RenderCallbackWhite.h"
#include "game/battle/Battle.h"
#include "game/battle/DlgBattleResult.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/data/SoundDB.h"
#include "game/hud/DlgMap.h"
#include "game/world/SocialFixture.h"
#include "game/battle/BattleHint.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ScriptInterface.h"
#include "netio/Wire.h"
#include "platform/HostFiles.h"
#include "tests/kernel/LogCapture.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;
using vexel::math::vec3;

// --- the model on its own -------------------------------------------------------

TEST(BattleModel, SideRulesAndEmptySlots) {
    struct Case {
        const char* rule;
        int32_t a, b;
        bool expected;
    };
    const Case cases[] = {
        {"atker", 0, 0, true},    {"atker", 14, 0, true},  {"atker", 15, 0, false}, {"atker", -1, 0, false},
        {"atker", 255, 0, false}, {"defer", 15, 0, true},  {"defer", 29, 0, true},  {"defer", 30, 0, false},
        {"defer", 14, 0, false},  {"ally", -1, 20, true},  {"ally", 3, -1, true},   {"ally", 20, -1, false},
        {"ally", 3, 14, true},    {"ally", 3, 15, false},  {"ally", 15, 29, true},
    };
    for (const Case& c : cases) {
        const std::string rule = c.rule;
        const bool got = rule == "atker"   ? CBattle::isAtker(c.a)
                         : rule == "defer" ? CBattle::isDefer(c.a)
                                           : CBattle::isAlly(c.a, c.b);
        EXPECT_EQ(got, c.expected) << rule << "(" << c.a << ", " << c.b << ")";
    }
    CBattle battle;
    EXPECT_EQ(battle.getChar(30), nullptr);
    EXPECT_EQ(battle.getChar(-1), nullptr);
    EXPECT_EQ(battle.getPetChar(), nullptr);
    EXPECT_FALSE(battle.isInBattle());
    EXPECT_FALSE(battle.validAliveTarget(3));
    EXPECT_FALSE(battle.canUserAct());
    uint8_t turn = 9;
    EXPECT_FALSE(battle.getInputTurn(turn));
    EXPECT_EQ(turn, 0);
    EXPECT_EQ(battle.getDefaultTarget(20), 20);  // nobody living on that side

    ScopedLogCapture log;
    EXPECT_EQ(battle.GetUserMP(), 0);
    EXPECT_EQ(battle.GetUserRage(), 0);
    EXPECT_EQ(battle.GetPetMP(), 0);
    EXPECT_EQ(battle.GetPetRage(), 0);
    // "Please check" in code page 936.
    for (const char* getter : {"GetUserMP", "GetUserRage", "GetPetMP", "GetPetRage"})
        EXPECT_EQ(log.count(std::string("[CBattle::") + getter + "]m_cUser=-1 \xc7\xeb\xbc\xec\xb2\xe9\r\n"), 1)
            << getter;
    EXPECT_EQ(battle.slot(3)->getBuff(8), nullptr);
    EXPECT_EQ(log.count("[BattleCharState::getBuff]"), 1);
}

TEST(BattleModel, SetStageMovesTheBattleThroughItsStages) {
    CBattle battle;
    battle.setStage(BATTLESTAGE_WAITING);
    battle.setStage(BATTLESTAGE_WAITING);
    EXPECT_TRUE(battle.isInBattle());
    battle.setStateWaiting();
    battle.setStage(BATTLESTAGE_INPUTCOMMAND);
    EXPECT_TRUE(battle.isUserInputTurn() == false);  // nobody's turn yet
    battle.setStage(BATTLESTAGE_PEACE);
}

TEST(BattleModel, SceneIndexFromTheSeed) {
    struct Case {
        uint32_t seed, count, index;
    };
    // seed' = seed * 134775813 + 1 (32 bits); index = (count * seed') >> 32.
    const Case cases[] = {{0, 3, 0}, {0xffffffffu, 3, 2}, {0x80000000u, 4, 2}, {12345, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(CBattle::sceneIndex(c.seed, c.count), c.index) << c.seed;
}

// --- records ------------------------------------------------------------------------

// A combatant record: 28 bytes, 52 for a pet (owner, quality, name).
std::string combatant(uint8_t slot, uint32_t key, uint8_t kind, int32_t hp, uint8_t owner = 0,
                      const char* name = "", uint32_t index = 0) {
    std::string r(kind == BATTLECHAR_PET ? 52 : 28, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    p[0] = slot;
    vexel::netio::putLE32(p + 1, key);
    vexel::netio::putLE32(p + 5, index);
    p[9] = kind;
    vexel::netio::putLE16(p + 10, 10);
    vexel::netio::putLE32(p + 12, static_cast<uint32_t>(hp));
    vexel::netio::putLE32(p + 16, 20);
    vexel::netio::putLE32(p + 20, 100);
    vexel::netio::putLE32(p + 24, 50);
    if (kind == BATTLECHAR_PET) {
        p[28] = owner;
        vexel::netio::putLE16(p + 29, 3);
        std::strncpy(reinterpret_cast<char*>(p + 31), name, 20);
    }
    return r;
}

// The bytes as a scenario tail.
// The user "Ann" (5, 9).
std::string userRecord(uint8_t slot) { return combatant(slot, 5, BATTLECHAR_PLAYER, 80, 0, "", 9); }

// A whole battle-start record: n combatants, battle map, seed.
std::vector<uint8_t> battleInfo(uint8_t n, uint16_t map, uint32_t seed, const std::string& records) {
    std::vector<uint8_t> m(21, 0);
    vexel::netio::putLE16(m.data(), 256);
    m[2] = n;
    vexel::netio::putLE32(m.data() + 15, seed);
    vexel::netio::putLE16(m.data() + 19, map);
    m.insert(m.end(), records.begin(), records.end());
    return m;
}

// --- in the world --------------------------------------------------------------------

constexpr const char* kBattleScene = R"(<node class="Ntransform" name="arena" />)";
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <luabattle id="3" battlemap="/data/level/b/arena.3sg" battleBGM="fight">
    <coord pos="2" x="4" z="1" />
    <coord pos="7" x="5.5" z="2" />
  </luabattle>
  <luabattle id="4" />
</root>)";

class BattleWorld : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(host_.path() / "level" / "b");
        host_.write("level/b/arena.3sg", kBattleScene);
        host_.write("level/b/other.3sg", kBattleScene);
        host_.write("config/luaBattle.xml", kConfig);
        // Script positions: slot s stands at (-s, 0, 2).
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "ClientTeam = { getCharV3Pos = function(s) return { -s, 0, 2 } end }"), 0);
    }
    void TearDown() override {
        if (lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state()) luaL_dostring(L, "ClientTeam = nil");
        CBattleHint::Destroy();
        DlgBattleResult::Destroy();
        CDlgItem::Destroy();
        SocialFixture::TearDown();
    }
    static CBattle& battle() { return theBattle(); }
    // The result dialog's result line (the dialog made when there is none).
    static std::string resultText() {
        vexel::engine::GUI_label* label = DlgBattleResult::getInstance()->label(DlgBattleResult::kResultLabel);
        return label != nullptr ? label->getCaption() : "(no result label)";
    }
    static vec3 at(int32_t slot) { return battle().getChar(slot)->getPosition(); }
    static void expectAt(const vec3& got, float x, float y, float z, const char* what) {
        EXPECT_FLOAT_EQ(got[0], x) << what;
        EXPECT_FLOAT_EQ(got[1], y) << what;
        EXPECT_FLOAT_EQ(got[2], z) << what;
    }
    bool start(const std::vector<uint8_t>& info) {
        return battle().BattleStart(info.data(), static_cast<uint32_t>(info.size()));
    }
};

TEST_P(BattleWorld, AWholeBattleThroughTheServer) {
    CClientCharBase* bo = player(21);
    const vec3 boAt = bo->getPosition();
    const vec3 boFacing = bo->getFaceDir();
    const vec3 userAt = world().GetUser()->getPosition();
    const vec3 userFacing = world().GetUser()->getFaceDir();
    const std::string records = userRecord(2) +
                                combatant(7, 9001, BATTLECHAR_PET, 40, 2, "Rex") +
                                combatant(3, 21, BATTLECHAR_PLAYER, 70) +
                                combatant(8, 9002, BATTLECHAR_PET, 30, 3) +
                                combatant(15, 400, BATTLECHAR_MOB, 60) + combatant(16, 401, BATTLECHAR_MOB, 60);
    send("send game BATTLE_INFO count=6 battle_map=3 grid_x=3 grid_y=4 tail=\"" + scenarioTail(records) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().Update(0, 1.01f);
    ASSERT_EQ(CBattle::current(), &battle());
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_STARTING);
    EXPECT_EQ(expectNext("SCENE_READY"), "");

    EXPECT_EQ(battle().sceneFile(), "/data/level/b/arena.3sg");
    EXPECT_EQ(battle().getUserIndex(), 2);
    EXPECT_EQ(battle().getPetIndex(), 7);
    EXPECT_FALSE(battle().userOnDefendingSide());
    EXPECT_EQ(battle().getChar(2), world().GetUser());
    EXPECT_EQ(battle().getChar(3), bo);
    ASSERT_NE(battle().getChar(7), nullptr);
    EXPECT_EQ(battle().getChar(7)->getName(), "Rex");
    EXPECT_EQ(battle().getChar(7)->getOwner(), battle().getChar(2));
    EXPECT_EQ(battle().getChar(8)->getOwner(), bo);
    EXPECT_TRUE(battle().slot(7)->bOwn);
    EXPECT_FALSE(battle().slot(8)->bOwn);
    // Configured slots (x, 0, z); the others where the script puts them.
    expectAt(at(2), 4.0f, 0.0f, 1.0f, "user");
    expectAt(at(7), 5.5f, 0.0f, 2.0f, "pet");
    expectAt(at(3), -3.0f, 0.0f, 2.0f, "Bo");
    expectAt(at(15), -15.0f, 0.0f, 2.0f, "monster");
    EXPECT_LT(battle().getChar(2)->getFaceDir()[0], 0.0f);
    EXPECT_GT(battle().getChar(15)->getFaceDir()[0], 0.0f);
    // The default camera (-14, -7, -14) as (x, -y, z), mirrored for the
    // attacking side.
    expectAt(battle().cameraOffset(), 14.0f, 7.0f, 14.0f, "camera");

    // A monster joins; a spectator is acknowledged the same way.
    send("send game ADD_SUCCOR count=1 tail=\"" + scenarioTail(combatant(17, 402, BATTLECHAR_MOB, 60)) + "\"");
    EXPECT_EQ(expectNext("SEQUENCE_ACK sequence=0"), "");
    ASSERT_NE(battle().getChar(17), nullptr);
    expectAt(at(17), -17.0f, 0.0f, 2.0f, "joined monster");
    send("send game BATTLE_AUDIENCE id_key=22");
    EXPECT_EQ(expectNext("SEQUENCE_ACK sequence=0"), "");

    // Bo quits while he is hovered and just hit: his slot and his pet's
    // slot empty; he fades out over a second and then stands in the world
    // again where he stood, opaque, without the highlight or the flash.
    battle().updateMouseCursor(3);
    battle().slot(3)->changeHP(-5);
    vexel::engine::RenderCallback* white = RenderCallbackWhite::getInstance();
    vexel::engine::RenderCallback* hilight = vexel::engine::getHilightCallback();
    ASSERT_NE(bo->getModelNode(), nullptr);
    EXPECT_EQ(bo->getModelNode()->getRenderCallbacks().count(white), 1u);
    EXPECT_EQ(bo->getModelNode()->getRenderCallbacks().count(hilight), 1u);
    send("send game FIGHT_QUIT id_key=21");
    ASSERT_TRUE(pollUntil([&] { return battle().getChar(3) == nullptr; }));
    EXPECT_EQ(battle().getChar(8), nullptr);
    EXPECT_EQ(battle().removedCount(), 2u);
    world().Update(0, 0.5f);
    EXPECT_EQ(battle().removedCount(), 2u);
    EXPECT_FLOAT_EQ(bo->GetTransform()->getNodeColor()[3], 0.5f);
    world().Update(0, 0.25f);
    EXPECT_FLOAT_EQ(bo->GetTransform()->getNodeColor()[3], 0.25f);
    world().Update(0, 0.35f);
    EXPECT_EQ(battle().removedCount(), 0u);
    EXPECT_FLOAT_EQ(bo->GetTransform()->getNodeColor()[3], 1.0f);
    ASSERT_NE(bo->getModelNode(), nullptr);
    EXPECT_EQ(bo->getModelNode()->getRenderCallbacks().count(white), 0u);
    EXPECT_EQ(bo->getModelNode()->getRenderCallbacks().count(hilight), 0u);
    expectAt(bo->getPosition(), boAt[0], boAt[1], boAt[2], "Bo back");
    expectAt(bo->getFaceDir(), boFacing[0], boFacing[1], boFacing[2], "Bo's facing");
    EXPECT_EQ(bo->getSceneKind(), 0u);

    // Lost with the death-penalty question and no protective item: the
    // choice goes at once; the ending waits for the server.
    send("send game LEAVE_BATTLE winner=2 type=0 penalty=1");
    EXPECT_EQ(expectNext("DEATH_PENALTY_CHOICE with_item=0 slot=0"), "");
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_ENDING);
    world().Update(0, 1.5f);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_ENDING);
    EXPECT_EQ(CBattle::current(), &battle());
    send("send game CAN_MOVE");
    ASSERT_TRUE(pollUntil([&] { return !battle().penaltyWait(); }));
    world().Update(0, 0.1f);
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_PEACE);
    EXPECT_EQ(battle().savedWorldCount(), 0u);
    for (int32_t slot = 0; slot < CBattle::kSlots; ++slot) EXPECT_EQ(battle().getChar(slot), nullptr) << slot;
    expectAt(world().GetUser()->getPosition(), userAt[0], userAt[1], userAt[2], "user back");
    expectAt(world().GetUser()->getFaceDir(), userFacing[0], userFacing[1], userFacing[2], "user's facing");
    if (vexel::engine::Group* chars = theView().getLayer2()) {
        for (size_t i = 0; i < chars->getChildCount(); ++i) EXPECT_NE(chars->getChild(i), battle().charGroup());
    }
}

TEST_P(BattleWorld, SceneChoiceAndItsReuse) {
    // Two battles on the configured scene: the file is loaded once (its
    // nodes stay the same).
    const std::string user = userRecord(2);
    ASSERT_TRUE(start(battleInfo(1, 3, 0, user)));
    ASSERT_NE(battle().sceneRoot(), nullptr);
    ASSERT_EQ(battle().sceneRoot()->getChildCount(), 1u);
    vexel::engine::Node* loaded = battle().sceneRoot()->getChild(0);
    battle().BattleEnd(nullptr, 0, 1);
    ASSERT_TRUE(start(battleInfo(1, 3, 7, user)));
    EXPECT_EQ(battle().sceneRoot()->getChild(0), loaded);
    battle().BattleEnd(nullptr, 0, 1);

    // Without configuration (map 9) and without a level list: the world's
    // own scene, at the user's cell.
    ASSERT_TRUE(start(battleInfo(1, 9, 0, user)));
    EXPECT_EQ(battle().sceneFile(), "");
    ASSERT_EQ(battle().sceneRoot()->getChildCount(), 1u);
    EXPECT_EQ(battle().sceneRoot()->getChild(0), world().getWorldRoot());
    battle().BattleEnd(nullptr, 0, 1);

    // The level table's list: seed 0 of three scenes is the first; a
    // configuration without a scene (map 4) falls through to it too.
    host_.write("config/level.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <level id="7" name="Fixture" tree="/data/level/t/t.3sg" lvl="/data/level/t/t.lvl" minimap="/data/level/t/t.png">
    <battlemap name="/data/level/b/other.3sg"/><battlemap name="/data/level/b/arena.3sg"/><battlemap name="x"/>
  </level>
</root>)");
    g_LevelRes = CLevelRes();
    ASSERT_TRUE(start(battleInfo(1, 4, 0, user)));
    EXPECT_EQ(battle().sceneFile(), "/data/level/b/other.3sg");
    ASSERT_TRUE(start(battleInfo(1, 0, 0xffffffffu, user)));
    EXPECT_EQ(battle().sceneFile(), "x");
    battle().BattleEnd(nullptr, 0, 1);
}

TEST_P(BattleWorld, RecordsThatDoNotFitOrCollide) {
    ScopedLogCapture log;
    // Slot 31 is refused and the next record still read; a second record
    // for slot 3 replaces the first, whose character goes; a pet in slot 2
    // has no owner; n claims one record more than the message holds.
    const std::string records = combatant(31, 400, BATTLECHAR_MOB, 60) + combatant(3, 401, BATTLECHAR_MOB, 60) +
                                combatant(3, 402, BATTLECHAR_MOB, 60) + combatant(2, 9001, BATTLECHAR_PET, 40, 0) +
                                combatant(20, 403, BATTLECHAR_MOB, 60);
    ASSERT_TRUE(start(battleInfo(6, 9, 0, records)));
    EXPECT_EQ(log.count("[CBattle::addCombatant] slot 31 is out of range"), 1);
    EXPECT_EQ(log.count("[CBattle::addCombatant] a combatant record does not fit"), 1);
    ASSERT_NE(battle().getChar(3), nullptr);
    EXPECT_EQ(battle().getChar(3)->MPID(), rvMPID(402, 0));
    EXPECT_EQ(battle().removedCount(), 1u);
    ASSERT_NE(battle().getChar(2), nullptr);
    EXPECT_EQ(battle().getChar(2)->getOwner(), nullptr);
    EXPECT_NE(battle().getChar(20), nullptr);
    EXPECT_EQ(battle().getUserIndex(), -1);

    // The same faults through the succour record.
    const std::string more = combatant(30, 404, BATTLECHAR_MOB, 60) + combatant(4, 405, BATTLECHAR_MOB, 60);
    std::vector<uint8_t> succour = {0xd3, 0x03, 3};
    succour.insert(succour.end(), more.begin(), more.end());
    EXPECT_EQ(battle().OnA2CAddSuccor(succour.data(), static_cast<uint32_t>(succour.size())), 0);
    EXPECT_EQ(log.count("[CBattle::addCombatant] slot 30 is out of range"), 1);
    EXPECT_NE(battle().getChar(4), nullptr);
    EXPECT_EQ(log.count("[CBattle::addCombatant] a combatant record does not fit"), 2);
    battle().BattleEnd(nullptr, 0, 1);
    EXPECT_EQ(battle().removedCount(), 0u);
}

TEST_P(BattleWorld, BattleEndResultsAndTheProtectiveItem) {
    struct Case {
        uint8_t userSlot, winner;
        uint32_t type;
        int32_t dialogResult;  // 0: shown as a hint instead
    };
    const Case cases[] = {{20, 1, 0, 2}, {2, 1, 0, 1}, {2, 2, 0, 2}, {20, 2, 0, 1}, {2, 1, 4, 0}, {2, 2, 9, 0}};
    const std::string won = g_StringRes.GetString("BATTLERESULT_WIN");
    const std::string lost = g_StringRes.GetString("BATTLERESULT_LOSE");
    ASSERT_NE(won, lost);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.userSlot) + " " + std::to_string(c.winner) + " " + std::to_string(c.type));
        // A fresh result dialog: its result line as the layout has it.
        DlgBattleResult::Destroy();
        const std::string untold = resultText();
        EXPECT_NE(untold, won);
        EXPECT_NE(untold, lost);
        ASSERT_TRUE(start(battleInfo(1, 9, 0, userRecord(c.userSlot))));
        EXPECT_EQ(expectNext("SCENE_READY"), "");
        EXPECT_EQ(battle().userOnDefendingSide(), c.userSlot > 14);
        uint8_t end[8] = {0x03, 0x01, c.winner};
        vexel::netio::putLE32(end + 3, c.type);
        battle().BattleEnd(end, sizeof end, 0);
        EXPECT_EQ(battle().Stage(), BATTLESTAGE_ENDING);
        EXPECT_EQ(resultText(), c.dialogResult == 1 ? won : c.dialogResult == 2 ? lost : untold);
        world().Update(0, 1.01f);
        EXPECT_EQ(battle().Stage(), BATTLESTAGE_PEACE);
    }
    // With a protective item (function 77) in slot 6 the user is asked; the
    // first answer uses it.
    host_.write("config/item.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                   "<item id=\"601\" name=\"Amulet\" type=\"4096\" func1=\"77\"/>\n</root>\n");
    items_ = std::make_unique<ItemDBClient>();
    g_ItemDB = items_.get();
    tarrow::Item amulet{};
    amulet._nID = 601;
    amulet._cSlot = 6;
    amulet._wCountOrEndure = 1;
    std::vector<uint8_t> bytes(tarrow::Item::kMaxPacked);
    bytes.resize(tarrow::Item::pack(amulet, bytes.data(), true));
    send("send game ITEM_GET reason=0 length=" + std::to_string(bytes.size()) + " tail=\"" + scenarioTail(bytes) + "\"");
    ASSERT_TRUE(pollUntil([] { return CDlgItem::GetInstance()->getItem(6)->_nID == 601u; }));
    ASSERT_TRUE(start(battleInfo(1, 9, 0, userRecord(2))));
    EXPECT_EQ(expectNext("SCENE_READY"), "");
    const uint8_t end[8] = {0x03, 0x01, 2, 0, 0, 0, 0, 1};
    battle().BattleEnd(end, sizeof end, 0);
    vexel::engine::CMsgBox* box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    box->answerFirst();
    EXPECT_EQ(expectNext("DEATH_PENALTY_CHOICE with_item=1 slot=6"), "");
    battle().BattleEnd(nullptr, 0, 1);
}

TEST_P(BattleWorld, TheConfigurationFile) {
    struct Case {
        const char* name;
        const char* xml;
        bool loads;
        int32_t id;
        const char* scene;  // null: no record
    };
    const Case cases[] = {
        {"empty root", "<root/>", true, 3, nullptr},
        {"pos 30", R"(<root><luabattle id="3"><coord pos="30" x="1" z="1"/></luabattle></root>)", false, 0, nullptr},
        {"coord without z", R"(<root><luabattle id="3"><coord pos="3" x="1"/></luabattle></root>)", false, 0, nullptr},
        {"repeated id", R"(<root><luabattle id="3" battlemap="a"/><luabattle id="3" battlemap="b"/></root>)", true, 3,
         "b"},
        {"no battlemap", R"(<root><luabattle id="5" battleBGM="m"><coord pos="1" x="2" z="3"/></luabattle></root>)",
         true, 5, ""},
        {"no id", R"(<root><luabattle battlemap="a"/></root>)", false, 0, nullptr},
        {"no root", "<other/>", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.write("config/luaBattle.xml", c.xml);
        CBattle fresh;
        ScopedLogCapture log;
        EXPECT_EQ(fresh.LoadLuaBattleConfig(), c.loads);
        if (c.loads) {
            const BattleSceneConfig* config = fresh.getBattleConfig(c.id);
            ASSERT_EQ(config != nullptr, c.scene != nullptr);
            if (config != nullptr) {
                EXPECT_EQ(config->sceneFile, c.scene);
            }
            continue;
        }
        EXPECT_EQ(log.lines.size(), 1u);
        // A failed load is tried again at the next lookup.
        host_.write("config/luaBattle.xml", R"(<root><luabattle id="3" battlemap="c"/></root>)");
        const BattleSceneConfig* config = fresh.getBattleConfig(3);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->sceneFile, "c");
    }
}

// The battle scene drawn by the game's device: every combatant stands where
// the battle put it, seen from the battle's camera offset, in the colour of
// its look's texture, over the black the frame is cleared to: the fixture's
// players (the user and Bo) wear the sample hero (look 1), the pet and the
// monsters of an empty monster table the sample guard (look 0).
TEST_P(BattleWorld, OneFrameOfTheBattleSceneShowsEachCombatantWhereItStands) {
    // The sample's start script holds the character materials.
    std::string entry;
    ASSERT_TRUE(platform::readWholeFile(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client/entry.lua").string(), &entry));
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(entry.data(), entry.size(), "entry.lua"));
    struct Forget {
        ~Forget() {
            vexel::kernel::l3Kernel_GetLuaManager()->DoString(
                "ClientCheck = nil Char = nil OnIdle = nil createSkin2_CharacterTexmap = nil "
                "createSkin2_CharacterNormal = nil");
        }
    } forget;

    const std::string records = userRecord(2) + combatant(7, 9001, BATTLECHAR_PET, 40, 2, "Rex") +
                                combatant(3, 21, BATTLECHAR_PLAYER, 70) + combatant(15, 400, BATTLECHAR_MOB, 60) +
                                combatant(17, 401, BATTLECHAR_MOB, 60);
    ASSERT_TRUE(start(battleInfo(5, 3, 0, records)));
    const int32_t slots[] = {2, 7, 3, 15, 17};
    auto isPlayer = [](int32_t slot) { return slot == 2 || slot == 3; };

    // The battle's scene and combatants as the view's whole scene, seen from
    // the camera offset towards the scene's origin.
    auto scene = TextViewTest::make<vexel::engine::Group>("Group");
    ASSERT_TRUE(scene);
    scene->addChild(battle().sceneRoot());
    scene->addChild(battle().charGroup());
    view->setRootNodePtr(scene.get());
    const vec3 eye = battle().cameraOffset();
    view->getDefaultCamera().lookAt(eye, vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));

    // Halfway up each combatant, through a camera built here from the eye.
    auto project = [&](const vec3& p, int32_t& column, int32_t& row) { projectFromEye(eye, p, kW, kH, column, row); };

    auto middle = [&](int32_t slot) {
        vec3 p = at(slot);
        p[1] += battle().getChar(slot)->getHeight() / 2.0f;
        return p;
    };
    // The device keeps the textures' colours, the hero's (200, 40, 40) and
    // the guard's (40, 160, 60), at 5-6-5 bits.
    auto five = [](int c) { return static_cast<uint8_t>((c >> 3 << 3) | (c >> 5)); };
    auto six = [](int c) { return static_cast<uint8_t>((c >> 2 << 2) | (c >> 6)); };
    const Rgb hero{five(200), six(40), five(40)};
    const Rgb guard{five(40), six(160), five(60)};
    auto colourOf = [&](int32_t slot) { return isPlayer(slot) ? hero : guard; };
    std::vector<Pixel> pixels;
    uint32_t stamp = 0;
    auto allDrawn = [&] {
        for (int32_t slot : slots) {
            int32_t column = 0, row = 0;
            project(middle(slot), column, row);
            if (column < 0 || column >= kW || row < 0 || row >= kH || !near(GuiScreenTest::at(pixels, column, row), colourOf(slot), 4))
                return false;
        }
        return true;
    };
    const bool drawn = eventually(
        [&] {
            vexel::kernel::l3Kernel_UpdateFrame();
            battle().update(0.02f);
            scene->updateChildren(++stamp, 0.02f);
            pixels = frame();
            return allDrawn();
        },
        std::chrono::seconds(20));
    for (int32_t slot : slots) {
        SCOPED_TRACE(slot);
        ASSERT_NE(battle().getChar(slot), nullptr);
        EXPECT_GT(battle().getChar(slot)->getHeight(), 1.0f);
        int32_t column = 0, row = 0;
        project(middle(slot), column, row);
        ASSERT_TRUE(column >= 0 && column < kW && row >= 0 && row < kH) << column << "," << row;
        const Pixel& p = GuiScreenTest::at(pixels, column, row);
        EXPECT_TRUE(near(p, colourOf(slot), 4)) << int(p.r) << "," << int(p.g) << "," << int(p.b);
        EXPECT_GT(int(p.r) + int(p.g) + int(p.b), 60) << "not the background";
    }
    EXPECT_TRUE(drawn);
    // Beside the scene's origin, between the two sides, nothing stands.
    int32_t column = 0, row = 0;
    project(vec3(0.0f, 0.5f, -6.0f), column, row);
    EXPECT_TRUE(near(GuiScreenTest::at(pixels, column, row), Rgb{0, 0, 0}, 2));

    view->getDefaultCamera().resetQueue();
    view->setRootNodePtr(root.get());
    scene->removeAllChildren();
    battle().BattleEnd(nullptr, 0, 1);
}

// The world cleared while the battle is being entered. Once the battle
// holds the user and Bo but is not yet the world's running battle, the
// world's clearing must still take them back before it deletes Bo: the
// next start gives back what the battle holds, and a pointer to the
// deleted Bo would be used there (ASan). Announced only, the start is
// dropped.
TEST_P(BattleWorld, TheWorldClearedDuringTheBattleEntryTakesItsCharactersBack) {
    const std::string records = userRecord(2) + combatant(3, 21, BATTLECHAR_PLAYER, 70) +
                                combatant(15, 400, BATTLECHAR_MOB, 60);
    const vec3 userAt = world().GetUser()->getPosition();
    ASSERT_TRUE(start(battleInfo(3, 3, 0, records)));
    ASSERT_EQ(battle().getChar(3), player(21));
    ASSERT_EQ(battle().getChar(2), world().GetUser());
    ASSERT_EQ(battle().savedWorldCount(), 2u);
    CBattle::setCurrent(nullptr);
    world().ClearWorld(true);
    EXPECT_EQ(player(21), nullptr);
    EXPECT_EQ(battle().savedWorldCount(), 0u);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_PEACE);
    EXPECT_EQ(battle().getChar(15), nullptr);
    EXPECT_EQ(world().GetUser()->getSceneKind(), 0u);
    expectAt(world().GetUser()->getPosition(), userAt[0], userAt[1], userAt[2], "user back");

    // The next battle starts on an empty battle; nobody of the cleared
    // world is lent any more.
    ASSERT_TRUE(start(battleInfo(3, 3, 0, records)));
    EXPECT_NE(battle().getChar(3), nullptr);
    EXPECT_EQ(battle().savedWorldCount(), 0u);
    battle().BattleEnd(nullptr, 0, 1);

    send("send game BATTLE_INFO count=3 battle_map=3 grid_x=3 grid_y=4 tail=\"" + scenarioTail(records) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().ClearWorld(true);
    EXPECT_EQ(world().m_nPendingAction, CGame::kNoAction);
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_FALSE(battle().isInBattle());
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleWorld, ::testing::Values(false));

// The battle on an audio device (OpenAL Soft's loopback): its one sound
// source, placed at every start, kept from battle to battle, and released
// by the battle's shutdown while the audio manager that made it is still
// there.
class BattleSound : public BattleWorld {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        BattleWorld::SetUp();
        if (HasFatalFailure()) return;
        vexel::engine::RegisterAudioClasses();
        server->registerClass("AudioDevice_loop", &audiotest::LoopbackDevice::create,
                              &audiotest::LoopbackDevice::destroy, vexel::kernel::l3Object_ScriptInterface::instance());
        ASSERT_TRUE(vexel::engine::audManager::getInstance()->initialize("loop", "memory"));
    }
    void TearDown() override {
        // The battle's source goes first (as in the view's shutdown), then
        // the manager and its device, then the world and the screen.
        battle().shutdown();
        vexel::engine::audManager::destroyInstance();
        BattleWorld::TearDown();
    }
    // The device source's settings as OpenAL holds them.
    static void expectPlaced(int32_t handle) {
        const ALuint id = static_cast<ALuint>(handle);
        ALfloat reference = 0, maximum = 0, rolloff = 0, p[3] = {9, 9, 9};
        ALint relative = -1;
        alGetSourcef(id, AL_REFERENCE_DISTANCE, &reference);
        alGetSourcef(id, AL_MAX_DISTANCE, &maximum);
        alGetSourcef(id, AL_ROLLOFF_FACTOR, &rolloff);
        alGetSourcei(id, AL_SOURCE_RELATIVE, &relative);
        alGetSourcefv(id, AL_POSITION, p);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_FLOAT_EQ(reference, 10.0f);
        EXPECT_FLOAT_EQ(maximum, 20.0f);
        EXPECT_FLOAT_EQ(rolloff, 4.0f);
        EXPECT_EQ(relative, AL_FALSE);
        EXPECT_FLOAT_EQ(p[0], 0.001f);
        EXPECT_FLOAT_EQ(p[1], 0.0f);
        EXPECT_FLOAT_EQ(p[2], 0.0f);
    }
};

TEST_P(BattleSound, TheSourceIsPlacedAtEachStartKeptAndReleasedAtShutdown) {
    vexel::engine::audManager* manager = vexel::engine::audManager::getInstance();
    ASSERT_TRUE(manager->getDevice());
    EXPECT_EQ(battle().soundSource(), nullptr);
    ASSERT_TRUE(start(battleInfo(1, 9, 0, userRecord(2))));
    CharSoundSource* sound = battle().soundSource();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->source);
    const int32_t handle = sound->source->getSourceHandle();
    ASSERT_TRUE(manager->getDevice()->isSource(handle));
    {
        SCOPED_TRACE("first start");
        expectPlaced(handle);
    }

    // Moved meanwhile, the same source is placed again by the next start.
    battle().BattleEnd(nullptr, 0, 1);
    EXPECT_EQ(battle().soundSource(), sound);
    ASSERT_TRUE(sound->source->setMaxDistance(99.0f));
    ASSERT_TRUE(sound->source->setPosition(5.0f, 1.0f, 2.0f));
    ASSERT_TRUE(sound->source->setPosRelative(true));
    ASSERT_TRUE(start(battleInfo(1, 9, 0, userRecord(2))));
    EXPECT_EQ(battle().soundSource(), sound);
    EXPECT_EQ(sound->source->getSourceHandle(), handle);
    {
        SCOPED_TRACE("second start");
        expectPlaced(handle);
    }
    battle().BattleEnd(nullptr, 0, 1);

    // Shutdown: the device source is deleted and the manager lets it go.
    const size_t listed = manager->getSourceCount();
    battle().shutdown();
    EXPECT_EQ(battle().soundSource(), nullptr);
    EXPECT_FALSE(manager->getDevice()->isSource(handle));
    EXPECT_EQ(manager->getSourceCount(), listed - 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleSound, ::testing::Values(false));

// The sample battle scenario played by the server on a thread of its own;
// the client's frames move the battle on.
class BattleRoad : public BattleWorld {
protected:
    bool entersWorld() const override { return false; }
};

TEST_P(BattleRoad, TheSampleBattleFromStartToTheWorld) {
    std::atomic<bool> played{false}, passed{false};
    std::thread runner;
    playSample("battle.scn", runner, played, passed);
    ASSERT_FALSE(HasFatalFailure());
    const bool announced = waitForClient([&] { return world().m_nPendingAction == CGame::kBattleStart; });
    if (announced) world().Update(0, 1.01f);
    const bool joined = waitForClient([] { return battle().getChar(17) != nullptr; });
    const bool ending = waitForClient([] { return battle().Stage() == BATTLESTAGE_ENDING; });
    const bool released = waitForClient([] { return !battle().penaltyWait(); });
    if (released) world().Update(0, 1.01f);
    if (!waitForClient([&] { return played.load(); })) server_->closeRole(testserver::Role::Game);
    runner.join();
    ASSERT_TRUE(announced && joined && ending && released);
    EXPECT_TRUE(passed) << server_->failure();
    EXPECT_EQ(server_->marks().back(), "battle-over");
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_EQ(battle().getChar(3), nullptr);
    EXPECT_EQ(player(21)->getSceneKind(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleRoad, ::testing::Values(false));

// --- the battle hint -----------------------------------------------------------------

class BattleHintScreen : public GameScreen {
protected:
    void TearDown() override {
        CBattleHint::Destroy();
        CDlgMap::Destroy();
        GameScreen::TearDown();
    }
};

TEST_P(BattleHintScreen, MadeByItsFirstTextAndLeftShownByTheCloseKey) {
    CBattleHint::Hide();
    CBattleHint::ShowText(nullptr);
    EXPECT_FALSE(CBattleHint::IsCreated());

    CDlgMap::GetInstance()->Show(true);
    CBattleHint::ShowText("12");
    ASSERT_TRUE(CBattleHint::IsCreated());
    ASSERT_NE(CBattleHint::GetInstance()->label(), nullptr);
    EXPECT_EQ(std::string(CBattleHint::GetInstance()->label()->getCaption()), "12");
    EXPECT_FALSE(CBattleHint::GetInstance()->label()->isEnabled());
    EXPECT_TRUE(CBattleHint::IsShown());
    // The close key takes the map and then finds nothing more to close.
    vexel::engine::CDlgMgr::getInstance()->closeTopDialog();
    vexel::engine::CDlgMgr::getInstance()->closeTopDialog();
    EXPECT_FALSE(CDlgMap::IsShow());
    EXPECT_TRUE(CBattleHint::IsShown());
    CBattleHint::ShowText(nullptr);
    EXPECT_FALSE(CBattleHint::IsShown());
    EXPECT_TRUE(CBattleHint::IsCreated());
}

// The hint drawn over a black frame: its text in the layout's colour,
// inside the label's rectangle of the layout (the window centred across
// the screen, the label inside it), nothing anywhere else; the close key
// leaves it drawn; hidden, nothing is drawn.
TEST_P(BattleHintScreen, DrawnWhereItsLayoutPutsItInItsColour) {
    std::string layout;
    ASSERT_TRUE(platform::readWholeFile(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui/battlehint.xml").string(), &layout));
    auto numbers = [&](const std::string& before, int32_t (&out)[4]) {
        const size_t at = layout.find(before);
        if (at == std::string::npos) return false;
        return std::sscanf(layout.c_str() + at + before.size(), "%d,%d,%d,%d", &out[0], &out[1], &out[2], &out[3]) == 4;
    };
    int32_t win[4], lab[4], colour[4];
    ASSERT_TRUE(numbers("<rect value=\"", win));
    const size_t labelAt = layout.find("battlehint.label");
    ASSERT_NE(labelAt, std::string::npos);
    layout = layout.substr(labelAt);
    ASSERT_TRUE(numbers("<rect value=\"", lab));
    ASSERT_TRUE(numbers("color=\"", colour));
    // Horizontally centred ("align" 2): x counts from the screen's middle.
    const GuiRect window{kW / 2 + win[0], win[1], win[2], win[3]};
    const GuiRect label{window.x + lab[0], window.y + lab[1], lab[2], lab[3]};

    CBattleHint::ShowText("88");
    CBattleHint* hint = CBattleHint::GetInstance();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->getRootWindow()->getScreenRect(), window);
    EXPECT_EQ(hint->label()->getScreenRect(), label);

    auto checkDrawn = [&](const char* when) {
        SCOPED_TRACE(when);
        step();
        const std::vector<Pixel> pixels = frame();
        const GuiRect drawn = ink(pixels, GuiRect{0, 0, kW, kH});
        ASSERT_GT(drawn.w, 0) << "the hint drew nothing";
        EXPECT_GE(drawn.x, label.x);
        EXPECT_GE(drawn.y, label.y);
        EXPECT_LE(drawn.x + drawn.w, label.x + label.w);
        EXPECT_LE(drawn.y + drawn.h, label.y + label.h);
        // Centred in the label.
        EXPECT_NEAR(drawn.x + drawn.w / 2.0, label.x + label.w / 2.0, 3.0);
        // The glyphs' coverage blends the colour with the black under it:
        // the strongest pixel is the layout's colour scaled by its coverage.
        int32_t brightest = 0;
        Pixel best{};
        for (int32_t y = drawn.y; y < drawn.y + drawn.h; ++y)
            for (int32_t x = drawn.x; x < drawn.x + drawn.w; ++x) {
                const Pixel& p = GuiScreenTest::at(pixels, x, y);
                if (p.r + p.g + p.b > brightest) brightest = p.r + p.g + p.b, best = p;
            }
        const double coverage = double(best.r) / colour[0];
        EXPECT_GT(coverage, 0.5);
        EXPECT_NEAR(best.g, coverage * colour[1], 4.0) << int(best.r) << "," << int(best.g) << "," << int(best.b);
        EXPECT_NEAR(best.b, coverage * colour[2], 4.0) << int(best.r) << "," << int(best.g) << "," << int(best.b);
    };
    checkDrawn("shown");
    vexel::engine::CDlgMgr::getInstance()->closeTopDialog();
    checkDrawn("after the close key");

    CBattleHint::Hide();
    step();
    const GuiRect none = ink(frame(), GuiRect{0, 0, kW, kH});
    EXPECT_EQ(none.w, 0) << "hidden, the hint still drew at " << none.x << "," << none.y;
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleHintScreen, ::testing::Values(false));

// --- the battle in the scripts -------------------------------------------------------

class BattleLua : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        theBattle().setStateWaiting();
        theBattle().setStage(BATTLESTAGE_PEACE);
        run("g_Battle = nil BATTLESTAGE = nil for k in pairs(_G) do "
            "if type(k) == 'string' and k:find('^BATTLE_COMMAND_LINE_') then _G[k] = nil end end");
        GameScreen::TearDown();
    }
    // The chunk's value: true when every check in it held.
    bool holds(const std::string& expression) {
        const std::string chunk = "checked = (" + expression + ")";
        if (!vexel::kernel::l3Kernel_GetLuaManager()->DoString(chunk.c_str())) return false;
        const luabind::object value = global("checked");
        return luabind::type(value) == LUA_TBOOLEAN && luabind::object_cast<bool>(value);
    }
};

TEST_P(BattleLua, TheGamesRegistrationGivesScriptsTheBattle) {
    ASSERT_EQ(game::gameTables().gameLuaSteps[game::kLuaBattle], &CBattle::registerLua);
    game::registerGameLua();
    EXPECT_TRUE(holds("g_Battle ~= nil and g_Battle.Stage == BATTLESTAGE.BATTLESTAGE_PEACE"));
    // The stage names in their order, and the eight line colours.
    const char* stages[] = {"PEACE", "STARTING", "WAITING", "INPUTCOMMAND", "PLAYBACK", "ENDING", "VOTE", "ANSWER"};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(holds(std::string("BATTLESTAGE.BATTLESTAGE_") + stages[i] + " == " + std::to_string(i)))
            << stages[i];
    const char* colours[] = {"RED", "GREEN", "BLUE", "YELLOW", "PURPLE", "CYAN", "TURQ", "COUNT"};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(holds(std::string("BATTLE_COMMAND_LINE_") + colours[i] + " == " + std::to_string(i)))
            << colours[i];
    // The side rules and the user's slot, as members of g_Battle.
    struct Case {
        const char* expression;
        bool value;
    } cases[] = {
        {"g_Battle:isAtker(14)", true},          {"g_Battle:isAtker(15)", false},
        {"g_Battle:isAtker(-1)", false},         {"g_Battle:isDefer(29)", true},
        {"g_Battle:isDefer(30)", false},         {"g_Battle:isAlly(-1, 20)", true},
        {"g_Battle:isAlly(3, -2)", true},        {"g_Battle:isAlly(3, 20)", false},
        {"g_Battle:isAlly(16, 29)", true},       {"g_Battle:validAliveTarget(0)", false},
        {"g_Battle:getUserIndex() == -1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(holds(c.expression), c.value) << c.expression;

    // Written by a script, the stage is set; waiting is stored directly.
    run("g_Battle.Stage = BATTLESTAGE.BATTLESTAGE_INPUTCOMMAND");
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_INPUTCOMMAND);
    run("g_Battle:setStateWaiting()");
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_WAITING);
    EXPECT_TRUE(holds("g_Battle.Stage == BATTLESTAGE.BATTLESTAGE_WAITING"));

    // Scripts open the vote and the answer rounds with their time.
    run("g_Battle:Round_Vote_Input(5000)");
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_VOTE);
    EXPECT_FLOAT_EQ(theBattle().countdown(), 5.0f);
    EXPECT_TRUE(holds("g_Battle.Stage == BATTLESTAGE.BATTLESTAGE_VOTE"));
    run("g_Battle:Round_Answer_Input(3000)");
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_ANSWER);
    // The line members are there for the scripts; without a battle they
    // draw nothing.
    EXPECT_TRUE(holds("type(g_Battle.addCommandLine) == 'function' and type(g_Battle.delCommandLine) == 'function'"));
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleLua, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
