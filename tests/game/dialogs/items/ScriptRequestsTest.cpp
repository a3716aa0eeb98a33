// The requests scripts build with the game's free functions, as the
// protocol test server receives them from a user in the world: chat lines,
// the guard password's answer (which no log line may carry), the script
// message in frames, a short message; and the inventory's and the
// equipment page's functions against the records they reach.
#include "PropertyFixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/hud/ActionBarInfo.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/screens/Login.h"
#include "game/world/LevelEnvironment.h"
#include "game/lua/ClientObjectsLua.h"
#include "game/lua/CommonLua.h"
#include "game/data/records/GameRecords.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/TextureRecord.h"
#include "game/lua/GameFunctionsLua.h"
#include "game/lua/GameLua.h"
#include "game/lua/GameRecordsLua.h"
#include "game/lua/LuaMsg.h"
#include "game/dialogs/items/ItemFunctionsLua.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/LuaChunks.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

std::string runLua(const std::string& chunk) {
    return runLuaChunk(vexel::kernel::l3Kernel_GetLuaManager()->state(), chunk);
}

// The chat request as the protocol lays it out: channel, 8 zero bytes, the
// 21-byte target, the text field's length n and n bytes of text.
std::vector<uint8_t> chatBytes(uint8_t channel, const std::string& target, const std::string& text) {
    const size_t n = std::min<size_t>(text.size() + 1, 255);
    std::vector<uint8_t> out(33 + n, 0);
    out[0] = 225 & 0xFF;
    out[1] = 225 >> 8;
    out[2] = channel;
    std::copy(target.begin(), target.end(), out.begin() + 11);
    out[32] = static_cast<uint8_t>(n);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), n)), out.begin() + 33);
    return out;
}

class ScriptRequests : public PropertyServer {
protected:
    void SetUp() override {
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        game::lua::registerGameFunctionsLua(L);
        // The inventory puts its functions among the game's.
        ASSERT_EQ(game::lua::gameLuaGroups().inventoryFunctions, &game::items::registerInventoryFunctionsLua);
        game::lua::gameLuaGroups().inventoryFunctions(L);
    }
    void TearDown() override {
        runLua("SendMsg = nil r = nil n = nil img = nil");
        CLogin::Release();
        CDlgSkill::Destroy();
        // A case may have given the effect table a fixture of its own.
        g_EffectRes.release();
        PropertyServer::TearDown();
    }
};

TEST_P(ScriptRequests, ChatLinesOfAScriptGoOutAsChatRequestsUnlessTheyHoldAKeyword) {
    host_.write("config/filterChatKeyword.xml",
                "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root><string str=\"spam\"/></root>\n");
    const std::string longText(300, 'x');
    struct Case {
        const char* call;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"SendChat(1, 'Bo', 'hi')", chatBytes(1, "Bo", "hi")},
        {"SendChat(1, '', 'hi')", chatBytes(1, "", "hi")},
        {"SendChat(0, 'Bo', 'hello')", chatBytes(0, "", "hello")},
        {"SendChat(3, 'Bo', string.rep('x', 300))", chatBytes(3, "", longText)},
        {"SendChat(1, string.rep('n', 30), 'hi')", chatBytes(1, std::string(20, 'n'), "hi")},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(runLua(c.call), "") << c.call;
        EXPECT_EQ(nextRecord(testserver::Role::Game), c.expected) << c.call;
    }
    EXPECT_EQ(chatBytes(3, "", longText).size(), 33u + 255u);
    EXPECT_EQ(chatBytes(3, "", longText)[32], 255);
    // A keyword, in any case: nothing goes out, and the next line is the
    // next record the server sees.
    ASSERT_EQ(runLua("r = FindChatKeyword('buy SPAM now') SendChat(1, 'Bo', 'buy SPAM now') SendChat(0, '', 'ok')"),
              "");
    EXPECT_EQ(luabind::object_cast<bool>(global("r")), true);
    EXPECT_EQ(nextRecord(testserver::Role::Game), chatBytes(0, "", "ok"));
}

TEST_P(ScriptRequests, TheGuardPasswordGoesOnlyIntoItsEighteenByteRequest) {
    ScopedLogCapture log;
    const std::string password = "Gx7#kqP2wz";
    ASSERT_EQ(runLua("r = SendGuardPwdResult('" + password + "')"), "");
    EXPECT_EQ(luabind::object_cast<bool>(global("r")), true);
    expectFromClient("expect game GUARD_PWD_RESULT password=\"" + password + "\"");
    // A password longer than 15 characters keeps its first 15 and the
    // terminator; nil is refused without a request.
    ASSERT_EQ(runLua("r = SendGuardPwdResult(string.rep('p', 20)) n = SendGuardPwdResult(nil)"), "");
    const std::vector<uint8_t> cut = nextRecord(testserver::Role::Game);
    ASSERT_EQ(cut.size(), 18u);
    EXPECT_EQ(std::string(cut.begin() + 2, cut.end()), std::string(15, 'p') + std::string(1, '\0'));
    EXPECT_EQ(luabind::object_cast<bool>(global("n")), false);
    // The wait box the login keeps is open.
    EXPECT_TRUE(CLogin::GetInstance()->isWaitBoxOpen());
    // Every log line of the exchange, at every level, is free of the
    // password and of any longer part of it.
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(password.substr(0, 4)), std::string::npos) << line;
        EXPECT_EQ(line.find("ppppp"), std::string::npos) << line;
    }
}

TEST_P(ScriptRequests, AScriptMessageGoesOutInFramesOfAtMost16284Bytes) {
    // The message of two texts whose encoded body has the size asked.
    const auto makeMessage = [&](int32_t size, int32_t sendType) {
        const auto make = [&](int32_t first, int32_t second) {
            EXPECT_EQ(runLua("SendMsg = { wMsgType = 9, SendType = " + std::to_string(sendType) + ", string.rep('a', " +
                             std::to_string(first) + "), string.rep('b', " + std::to_string(second) + ") }"),
                      "");
            LuaBufferStream body(16284);
            EXPECT_TRUE(LuaUtil::ReadSendMsg("SendMsg", body));
            return std::vector<uint8_t>(body.data(), body.data() + body.size());
        };
        const int32_t overhead = static_cast<int32_t>(make(0, 0).size());
        const int32_t text = size - overhead;
        return make(text / 2, text - text / 2);
    };
    struct Case {
        int32_t size;
        int32_t sendType;
        std::vector<int32_t> counters;
    };
    for (const Case& c : {Case{16284, 1, {0}}, Case{16285, 2, {1, 0}}, Case{40000, 1, {1, 2, 0}}}) {
        const std::vector<uint8_t> body = makeMessage(c.size, c.sendType);
        ASSERT_EQ(body.size(), static_cast<size_t>(c.size));
        ASSERT_EQ(runLua("r = Msg_Send()"), "");
        EXPECT_EQ(luabind::object_cast<bool>(global("r")), true);
        std::vector<uint8_t> payload;
        for (size_t i = 0; i < c.counters.size(); ++i) {
            const std::vector<uint8_t> frame = nextRecord(testserver::Role::Game);
            ASSERT_GE(frame.size(), 8u) << c.size << " frame " << i;
            const uint32_t bytes = frame[3] | frame[4] << 8 | frame[5] << 16 | uint32_t(frame[6]) << 24;
            EXPECT_EQ(frame[0] | frame[1] << 8, 780);
            EXPECT_EQ(frame[2], c.sendType);
            EXPECT_EQ(frame[7], c.counters[i]) << c.size << " frame " << i;
            EXPECT_EQ(bytes, frame.size() - 8);
            EXPECT_EQ(bytes, i + 1 < c.counters.size() ? 16284u : uint32_t(c.size) - 16284u * uint32_t(i));
            payload.insert(payload.end(), frame.begin() + 8, frame.end());
        }
        EXPECT_TRUE(payload == body) << c.size;
    }
    // A message the bridge cannot encode sends nothing and says so.
    ScopedLogCapture log;
    ASSERT_EQ(runLua("SendMsg = { wMsgType = 9, function() end } r = Msg_Send()"), "");
    EXPECT_EQ(luabind::object_cast<bool>(global("r")), false);
    EXPECT_EQ(log.count("[luaCMsg_Send]: ReadSendMsg() return false!"), 1);
    ASSERT_EQ(runLua("SendChat(0, '', 'after')"), "");
    EXPECT_EQ(nextRecord(testserver::Role::Game), chatBytes(0, "", "after"));
}

TEST_P(ScriptRequests, AShortMessageOfAScriptReachesTheServer) {
    ASSERT_EQ(runLua("SendSms(42, 'hello') r = GetSmsTemplateCount()"), "");
    const std::vector<uint8_t> record = nextRecord(testserver::Role::Game);
    const std::vector<uint8_t> expected = {776 & 0xFF, 776 >> 8, 42, 0, 0, 0, 6, 'h', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(record, expected);
    EXPECT_EQ(luabind::object_cast<int>(global("r")), 5);
    // The own player's settings as the scripts reach them: a change made
    // through them is the user's, and goes to the server.
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    game::lua::registerSmsSetupLua(L);
    ASSERT_EQ(runLua("SmsSetArea(5) r = GetSmsSetup()"), "");
    EXPECT_EQ(luabind::object_cast<tarrow::CSmsSetup*>(global("r")), &user()->getSmsSetup());
    expectFromClient("expect game SMS_AREA area=5");
}

TEST_P(ScriptRequests, TheInventoryCountsUsesAndTheHintSwitchChangesTheSwitchWord) {
    // Charms carry uses (bit 27 of their type); a stone does not.
    put(record(0, kCharm, 3));
    put(record(4, kCharm, 5));
    put(record(6, kStone, 9));
    item_->setSlotLocked(4, true);
    ScopedLogCapture log;
    ASSERT_EQ(runLua("r = { GetItemUseCount(" + std::to_string(kCharm) + ", false), GetItemUseCount(" +
                     std::to_string(kCharm) + ", true), GetItemUseCount(0, true), GetItemUseCount(" +
                     std::to_string(kStone) + ", true), GetItemCount(" + std::to_string(kCharm) + ") }"),
              "");
    const luabind::object r = global("r");
    EXPECT_EQ(luabind::object_cast<int>(r[1]), 3);
    EXPECT_EQ(luabind::object_cast<int>(r[2]), 8);
    EXPECT_EQ(luabind::object_cast<int>(r[3]), 0);
    EXPECT_EQ(luabind::object_cast<int>(r[4]), 0);
    EXPECT_EQ(luabind::object_cast<int>(r[5]), item_->countItem(kCharm));
    EXPECT_EQ(log.count("[luaGetItemUseCount]: nItemID == 0!"), 1);
    EXPECT_EQ(log.count("is not ITEM_USE_NUMBER!"), 1);

    // The hint switch is bit 10 of the first switch word: a change goes to
    // the server with both words; setting it again changes nothing.
    tarrow::PlayerData* data = equip_->getPlayerData();
    data->switchWord1 = 0x1;
    ASSERT_EQ(runLua("r = { GetShowSmsHint(), SetShowSmsHint(true), GetShowSmsHint(), SetShowSmsHint(true) }"), "");
    EXPECT_EQ(data->switchWord1, 0x401u);
    const luabind::object s = global("r");
    EXPECT_EQ(luabind::object_cast<bool>(s[1]), false);
    EXPECT_EQ(luabind::object_cast<bool>(s[2]), true);
    EXPECT_EQ(luabind::object_cast<bool>(s[3]), true);
    EXPECT_EQ(luabind::object_cast<bool>(s[4]), false);
    expectFromClient("expect game SWITCH_FLAGS switches=" + std::to_string(uint64_t(data->switchWord2) << 32 | 0x401u));
    ASSERT_EQ(runLua("r = SetShowSmsHint(false)"), "");
    EXPECT_EQ(data->switchWord1, 0x1u);
    expectFromClient("expect game SWITCH_FLAGS switches=" + std::to_string(uint64_t(data->switchWord2) << 32 | 0x1u));
}

TEST_P(ScriptRequests, TheWorldTheUserAndTheSkillEntriesAsScriptsReachThem) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    game::lua::registerCommonOwnGroup(L);
    game::lua::registerSkillRecordsLua(L);
    game::lua::registerGameClassesLua(L);
    // The user only on the world screen.
    const int32_t screen = screenState();
    screenState() = kScreenSelect;
    ASSERT_EQ(runLua("r = GetUser() == nil"), "");
    EXPECT_TRUE(luabind::object_cast<bool>(global("r")));
    screenState() = kScreenWorld;
    ASSERT_EQ(runLua("r = { GetUser() ~= nil, PlayerGetMPID_Key(), PlayerGetMPID_Index(), IsBattling() }"), "");
    screenState() = screen;
    luabind::object r = global("r");
    EXPECT_TRUE(luabind::object_cast<bool>(r[1]));
    EXPECT_EQ(luabind::object_cast<uint32_t>(r[2]), user()->MPID().Key);
    EXPECT_EQ(luabind::object_cast<uint32_t>(r[3]), user()->MPID().Index);
    EXPECT_FALSE(luabind::object_cast<bool>(r[4]));

    // The world's mouse operation, and its level configuration: the loaded
    // fixture level has none, so the process-wide default node comes.
    ASSERT_EQ(runLua("local g = GetGame() g:SetMouseOperation(5, false) r = { g:getMouseOperation(), "
                     "g:GetNlevelconfig() ~= nil }"),
              "");
    r = global("r");
    EXPECT_EQ(luabind::object_cast<int>(r[1]), 5);
    EXPECT_EQ(world().getMouseOperation(), 5);
    EXPECT_TRUE(luabind::object_cast<bool>(r[2]));
    ASSERT_EQ(world().getLevelEnv()->config(), nullptr);
    EXPECT_NE(world().getLevelEnv()->GetConfig(), nullptr);
    world().SetMouseOperation(0, false);

    // The learned-skill entries 0..999 of the skill page; other indexes,
    // negative ones too, give nil. The skill table (the case's, with skill
    // 7 at level 2 only) answers for the records.
    host_.write("config/skillbase.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<skills>\n"
                                        "<skill id=\"7\" level=\"2\" name=\"x\" type=\"1\" />\n</skills>\n");
    CDlgSkill* skills = CDlgSkill::GetInstance();
    ASSERT_EQ(runLua("r = { GetClientSkill(-1) == nil, GetClientSkill(1000) == nil, GetClientSkill(999), "
                     "GetClientSkill(0), GetSkillInfo(7, 2), GetSkillInfo(7, 3) == nil, GetClientSkill(3) }"),
              "");
    r = global("r");
    EXPECT_TRUE(luabind::object_cast<bool>(r[1]));
    EXPECT_TRUE(luabind::object_cast<bool>(r[2]));
    EXPECT_EQ(luabind::object_cast<ActionBarInfo*>(r[3]), skills->getSkill(999));
    EXPECT_EQ(luabind::object_cast<ActionBarInfo*>(r[4]), skills->getSkill(0));
    ASSERT_NE(skills->getSkillInfo(7, 2), nullptr);
    EXPECT_EQ(luabind::object_cast<const tarrow::SkillInfo*>(r[5]), skills->getSkillInfo(7, 2));
    EXPECT_EQ(luabind::object_cast<const tarrow::SkillInfo*>(r[5])->_wID, 7);
    EXPECT_TRUE(luabind::object_cast<bool>(r[6]));
    EXPECT_EQ(luabind::object_cast<ActionBarInfo*>(r[7]), skills->getSkill(3));

    // An entry shown through a widget (the members "UpdateToCell" and
    // "UpdateToSpeedBar" bind these): a widget that is no cell, and no
    // speed bar's cell, shows nothing; the inventory's cell shows it.
    ActionBarInfo& entry = *skills->getSkill(0);
    entry = ActionBarInfo{};
    entry._cType = ActionBarInfo::kItem;
    entry.setValue(kCharm);
    vexel::engine::GUI_cell* cell = item_->getCellWidget();
    ASSERT_NE(cell, nullptr);
    cell->removeItem(1);
    ASSERT_TRUE(CDlgSpeedBar::IsCreated()) << "the world shows the speed bar";
    vexel::engine::GUI_cell* barCell = CDlgSpeedBar::GetInstance()->getCell();
    barCell->removeItem(1);
    vexel::engine::Widget* window = item_->getRootWindow();
    game::lua::updateEntryToCell(entry, window, 1);
    game::lua::updateEntryToSpeedBar(entry, window, 1);
    game::lua::updateEntryToSpeedBar(entry, cell, 1);
    EXPECT_EQ(cell->getItem(1), nullptr);
    EXPECT_EQ(barCell->getItem(1), nullptr);
    game::lua::updateEntryToCell(entry, cell, 1);
    EXPECT_NE(cell->getItem(1), nullptr);
    // The speed bar whose cell it is takes a copy into that slot and tells
    // the server.
    game::lua::updateEntryToSpeedBar(entry, barCell, 1);
    EXPECT_NE(barCell->getItem(1), nullptr);
    const std::vector<uint8_t> set = nextRecord(testserver::Role::Game);
    ASSERT_EQ(set.size(), 8u);
    EXPECT_EQ(set[0] | set[1] << 8, CDlgSpeedBar::kMsgSetEntry);
    EXPECT_EQ(set[3], ActionBarInfo::kItem);
}

TEST_P(ScriptRequests, AScriptWalksTheUserAndTheMapKeepsTheTarget) {
    CDlgMap* map = CDlgMap::GetInstance();
    map->SetClickMoving(false, 0, false);
    ASSERT_EQ(runLua("r = MoveTo(6, 4, 0, 7)"), "");
    EXPECT_TRUE(luabind::object_cast<bool>(global("r")));
    EXPECT_TRUE(map->isClickMoving());
    EXPECT_EQ(map->m_nTargetX, 6);
    EXPECT_EQ(map->m_nTargetZ, 4);
    // A walk the world refuses (an action is pending) leaves the map as
    // it was.
    map->SetClickMoving(false, 0, false);
    world().SetPendingAction(CGame::kReturnToSelect, 100.0f);
    ASSERT_EQ(runLua("r = MoveTo(2, 2, 0, 7)"), "");
    world().ClearPendingAction();
    EXPECT_FALSE(luabind::object_cast<bool>(global("r")));
    EXPECT_FALSE(map->isClickMoving());
    EXPECT_EQ(map->m_nTargetX, 6);
    // The game's tables through the scripts: a map's name, a monster
    // area outside the grid.
    ASSERT_EQ(runLua("r = { GetMapNameByID(7), isMobGenGrid(-1, 0), isMobGenGrid(3, 4), GetSmsTemplateCount() }"), "");
    const luabind::object t = global("r");
    EXPECT_EQ(luabind::object_cast<std::string>(t[1]), "Fixture");
    EXPECT_FALSE(luabind::object_cast<bool>(t[2]));
    EXPECT_FALSE(luabind::object_cast<bool>(t[3]));
    EXPECT_EQ(luabind::object_cast<int>(t[4]), 5);
}

// An effect with no life of its own lives the seconds a script gives it,
// 5 when they are 0; a timed effect keeps its own.
TEST_P(ScriptRequests, AScriptsEffectWithoutItsOwnLifeLivesFiveSecondsByDefault) {
    g_EffectRes.parse("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                      "<effect effectname=\"glow\" class=\"Group\"/>\n"
                      "<effect effectname=\"flash\" class=\"Group\" duration=\"2\"/>\n</root>\n");
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    luabind::globals(L)["p"] = vexel::math::vec3(1.0f, 0.0f, 1.0f);
    ASSERT_EQ(runLua("r = { playEffect('glow', p, true, 0), playEffect('glow', p, true, 2.5), "
                     "playEffect('glow', p, false, 0), playEffect('flash', p, true, 0) } p = nil"),
              "");
    const luabind::object r = global("r");
    const float expected[4] = {5.0f, 2.5f, 0.0f, 2.0f};
    for (int i = 0; i < 4; ++i) {
        const int32_t id = luabind::object_cast<int32_t>(r[i + 1]);
        ASSERT_GT(id, 0) << i;
        const auto* effect = vexel::engine::SEMgr::getInstance()->findEffect(id);
        ASSERT_NE(effect, nullptr) << i;
        EXPECT_FLOAT_EQ(effect->duration, expected[i]) << i;
        runLua("DelEffect(" + std::to_string(id) + ")");
        EXPECT_EQ(vexel::engine::SEMgr::getInstance()->findEffect(id), nullptr) << i;
    }
}

// A script's own cursor: an image resource (a file that is no image gives
// nil) set as the render device's cursor.
TEST_P(ScriptRequests, AScriptSetsTheCursorFromAnImageResource) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    game::lua::registerGameClassesLua(L);
    vexel::glrender::IRenderDevice* device = vexel::glrender::FindRenderDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->SetCursorImage(nullptr, 0, 0));
    ASSERT_FALSE(device->IsCursorShown());
    ASSERT_EQ(runLua("img = l3Kernel_LoadResource('/data/skin/image/icon/icon.png') "
                     "r = { img ~= nil, l3Kernel_LoadResource('/data/config/icon.xml') == nil, "
                     "l3Kernel_LoadResource('/data/no/such.png') == nil }"),
              "");
    const luabind::object r = global("r");
    EXPECT_TRUE(luabind::object_cast<bool>(r[1]));
    EXPECT_TRUE(luabind::object_cast<bool>(r[2]));
    EXPECT_TRUE(luabind::object_cast<bool>(r[3]));
    ASSERT_EQ(runLua("setCustomCursor(img, 3, 4) img = nil"), "");
    EXPECT_TRUE(device->IsCursorShown());
    device->SetCursorImage(nullptr, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, ScriptRequests, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
