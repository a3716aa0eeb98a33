#pragma once
// The equipment page of a user who entered the fixture map through the
// protocol test server, with the sample world's script side of the own
// player (user.lua: its script data and point rules, the pet limits). The
// dialogs around the property record (the battle result, the portrait, the
// information card) are the real ones; a case reads their state.
#include "InventoryFixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/battle/Battle.h"
#include "game/battle/DlgBattleResult.h"
#include "game/data/GameClock.h"
#include "game/data/Level.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/lua/GameRecordsLua.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Time.h"
#include "platform/HostFiles.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {

class PropertyServer : public InventoryTest {
protected:
    bool entersOwnUser() const override { return false; }
    static inline uint64_t clockMs_ = 0;

    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="progressbar"><style name="default"><render mode="null" /></style></gui>)");
        game::GameTables& tables = game::gameTables();
        // The game's Lua classes of the characters, so that the scripts get
        // the user.
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(tables.gameLuaSteps[game::kLuaClientChars], nullptr);
        tables.gameLuaSteps[game::kLuaClientChars](L);
        // The player record's class, whose fields the sample script reads.
        game::lua::registerPlayerDataLua(L);
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* script : {"user.lua", "pet_limits.lua"}) {
            std::string text;
            ASSERT_TRUE(platform::readWholeFile((site / "script/client" / script).string(), &text)) << script;
            ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), script));
        }
        // What the page tells the scripts, in order.
        run(R"(
told = {}
local function tell(...) told[#told + 1] = table.concat({...}, " ") end
local ui = ClientPlayer_PlayerExtDataInLua.UIOperation
ui.setStaAddEnable = function(on) tell("setStaAddEnable", tostring(on)) end
ui.CancelAddPoint = function() tell("CancelAddPoint") end
ui.send2SA = function() tell("send2SA") end
ClientPlayer_PlayerExtDataInLua.afterCChangePoint = function() tell("afterCChangePoint") end
Dlg_Sta = { refreshUI = function() tell("refreshUI") end })");
        // The fixture map 7 and the experience table.
        std::filesystem::create_directories(host_.path() / "level" / "t");
        host_.write("level/t/t.3sg", "<node class=\"Ntransform\" name=\"ground\" />");
        CLevel grid;
        ASSERT_TRUE(grid.setBounds(0.0f, 0.0f, 16.0f, 8.0f));
        ASSERT_TRUE(grid.save("/data/level/t/t.lvl"));
        host_.write("config/level.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <level id="7" name="Fixture" tree="/data/level/t/t.3sg" lvl="/data/level/t/t.lvl" minimap="/data/level/t/t.png"/>
</root>)");
        g_LevelRes = CLevelRes();
        std::filesystem::copy_file(site / "config" / "exp.xml", host_.path() / "config" / "exp.xml",
                                   std::filesystem::copy_options::overwrite_existing);
        g_ExpTable = ExpTable();  // read again from this case's folder
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(testserver::Role::Game).empty()) << "the game handshake";
        send("send game WORLD_LOGIN id_key=11 id_index=1 kind=0 dbid=123456789 name=\"Ann\" level=9 map=7 "
             "grid_x=3 grid_y=4 hp=400 mp=30");
        ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().m_bLevelLoaded; }));
        ASSERT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));  // map loaded
        equip_ = CDlgEquip::GetInstance();
        ASSERT_EQ(equip_->getPlayerData()->Level, 9);
        // The fatigue reminders' state is the process's: each case starts
        // from none, with the default settings.
        CDlgEquip::resetFatigueState();
        FatigueSettings::getInstance() = FatigueSettings();
        // The user's script data, as the scripts hand it over.
        if (!user()->hasDataExt()) user()->getLuaUserOnline();
        ASSERT_TRUE(user()->hasDataExt());
        equip_->refreshAll(true);
        told();
    }
    void TearDown() override {
        l3Kernel_SetTimeSourceForTesting(nullptr);
        GameClock::getInstance().reset();
        CDlgEquip::resetFatigueState();
        FatigueSettings::getInstance() = FatigueSettings();
        run("told = nil DlgFatigue = nil ClientPlayer_PlayerExtData = nil ClientPlayer_PlayerExtDataInLua = nil Dlg_Sta = nil "
            "SetExtDataValue = nil LookUpExtData = nil");
        for (const char* kind : {"DRIVE", "EXPLORE"})
            run(std::string("DEFAULT_") + kind + "_PET_LIMIT = nil REBIRTH_" + kind + "_PET_LIMIT_1 = nil REBIRTH_" +
                kind + "_PET_LIMIT_2 = nil REBIRTH_" + kind + "_PET_LIMIT_3 = nil");
        closeAllBoxes();
        // A case that put the user into a battle takes it out again.
        theBattle().setStage(BATTLESTAGE_PEACE);
        DlgBattleResult::Destroy();
        CDlgInfoCard::Destroy();
        CDlgEquip::Destroy();
        // The HUD dialogs the property changes reached.
        CDlgPortraitUser::Destroy();
        CDlgExpProgress::Destroy();
        g_LevelRes = CLevelRes();
        InventoryTest::TearDown();
    }

    CGame& world() { return *theView().GetGame(); }
    CClientCharUser* user() { return world().GetUser(); }
    vexel::engine::Widget* control(const char* name) { return equip_->GetDlgCtrl(name); }
    std::string textOf(const char* name) {
        vexel::engine::Widget* widget = control(name);
        return widget != nullptr ? widget->getCaption() : "(none)";
    }
    // What the page told the scripts since the last look.
    std::vector<std::string> told() {
        std::vector<std::string> out;
        luabind::object list = global("told");
        for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(list[i]));
        run("told = {}");
        return out;
    }
    // The world as it is once a battle was announced: the gains of levels
    // go to the battle result.
    void announceBattleGains() { world().m_bBattleAnnounced = 1; }
    // And while the user fights in it (experience goes to the result too).
    void fightInAnnouncedBattle() {
        announceBattleGains();
        theBattle().setStage(BATTLESTAGE_WAITING);
    }
    // A property message through the server; the client has read it once a
    // marker (property 54, the record's word at 47) that follows it arrived.
    void sendProperty(int32_t id, int64_t value, const std::string& target = "id_key=11 id_index=1") {
        send("send game PLAYER_PROPERTY property=" + std::to_string(id & 0xFF) +
             " value=" + std::to_string(uint32_t(int32_t(value))) + " " + target);
        settle();
    }
    void settle() {
        const uint32_t mark = ++marker_;
        send("send game PLAYER_PROPERTY property=54 value=" + std::to_string(mark) + " id_key=11 id_index=1");
        ASSERT_TRUE(pollUntil([&] { return uint32_t(equip_->getPlayerData()->property54) == mark; }));
    }
    void click(const char* name) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = control(name);
        ASSERT_NE(event.sender.get(), nullptr) << name;
        EXPECT_EQ(equip_->ProcessMsg(event), vexel::engine::kDlgHandled) << name;
    }
    bool enabled(const char* name) {
        vexel::engine::Widget* widget = control(name);
        return widget != nullptr && widget->isEnabled();
    }
    // With pastKeepAlives, the keep-alives (82) the client's frames send as
    // the clocks move on are set aside first.
    void expectFromClient(const std::string& line, bool pastKeepAlives = false) {
        testserver::Step step;
        std::string error;
        ASSERT_TRUE(testserver::parseLine(line, step, error)) << error;
        std::vector<uint8_t> got;
        do {
            got = nextRecord(testserver::Role::Game);
        } while (pastKeepAlives && got.size() >= 2 && got[0] == 82 && got[1] == 0);
        ASSERT_FALSE(got.empty()) << line;
        uint16_t ports[testserver::kRoleCount] = {};
        EXPECT_EQ(testserver::compareRecord(*step.message, step.fields, ports, got.data(), uint32_t(got.size()),
                                            step.tail),
                  "")
            << line;
    }
    static void setClock(uint64_t ms) {
        clockMs_ = ms;
        l3Kernel_SetTimeSourceForTesting([] { return clockMs_; });
    }

    CDlgEquip* equip_ = nullptr;
    uint32_t marker_ = 1000;
};

}  // namespace ferro::test
