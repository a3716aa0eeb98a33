#pragma once
// The stall, the stall buyer's view and the player trade against the
// protocol test server: the inventory on a headless screen, the world
// entered on the fixture map with the user Ann (11, 1) and, when asked,
// Bo (21) in view, the sample scripts the dialogs call, and the real pet
// list (its records, locks, busy mode and the pet it offers to a trade).
#include <array>
#include <string>
#include <vector>

#include "InventoryFixture.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "game/net/ClientNetIO.h"
#include "game/data/GameClock.h"
#include "game/data/Level.h"
#include "game/data/MobLevelRes.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/support/PlayerLists.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {

// The user and the other player of the fixture.
constexpr uint32_t kAnnKey = 11, kAnnIndex = 1, kBoKey = 21;

class TradeTest : public InventoryTest {
protected:
    bool entersOwnUser() const override { return false; }
    // The real pet list: a pet written into a slot, its lock, the list's
    // busy mode, the selected pet and the first row of the list.
    static CDlgPet* petList() { return CDlgPet::GetInstance(); }
    static void setPet(int32_t slot, const tarrow::PetData& record) { petList()->writePet(slot, record); }
    static bool petLocked(int32_t slot) { return petList()->isPetLocked(slot); }
    static bool petBusy() { return petList()->isDialogLocked(); }
    static void selectPet(int32_t slot) { petList()->selectPet(slot, false, false); }
    static vexel::engine::Widget* petRow() { return petList()->getRowWindow(0); }

    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        game::GameTables& tables = game::gameTables();
        givePets({});

        // The characters' classes, so that the scripts get the user.
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(tables.gameLuaSteps[game::kLuaClientChars], nullptr);
        tables.gameLuaSteps[game::kLuaClientChars](L);
        std::string script;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client/stall_trade.lua").string(), &script));
        run(script);
        run("StallAllowed = nil CallBack.canItemTrade = function() return true end");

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
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(testserver::Role::Game).empty()) << "the game handshake";
    }
    void TearDown() override {
        closeAllBoxes();
        CDlgTradePlayer::Destroy();
        CDlgStallBuy::Destroy();
        CDlgStall::Destroy();
        CDlgPet::Destroy();
        run("StallTradeLog = nil CallBack = nil StallAllowed = nil");
        GameClock::getInstance().reset();
        g_LevelRes = CLevelRes();
        InventoryTest::TearDown();
    }

    CGame& world() { return *theView().GetGame(); }
    CClientCharUser* user() { return world().GetUser(); }

    // Ann enters the fixture map; Bo stands beside her.
    void enterWorld(bool withBo = true) {
        send("send game WORLD_LOGIN id_key=11 id_index=1 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4");
        ASSERT_TRUE(pollUntil([&] { return theView().peekGame() != nullptr && world().GetUser() != nullptr &&
                                           world().m_bLevelLoaded; }));
        expectFromClient("expect game MAP_LOADED");
        if (!withBo) return;
        send("send game OTHER_APPEAR id_key=21 dbid=21 name=\"Bo\" level=9 grid_x=6 grid_y=4 dest_x=6 dest_y=4");
        ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(vexel::kernel::rvMPID(kBoKey, 0)) != nullptr; }));
    }

    // A trade with Bo started by the server (no request box); an own
    // inventory slot offered in a trade slot, as the server echoes it.
    void startTrade() {
        send("send game TRADE_START id_key=21");
        ASSERT_TRUE(pollUntil([&] { return CDlgTradePlayer::IsShow(); }));
    }
    void offerOwn(uint8_t inventory, uint8_t slot) {
        send("send game TRADE_ADD_ITEM id_key=11 id_index=1 inventory=" + std::to_string(inventory) +
             " slot=" + std::to_string(slot));
        ASSERT_TRUE(pollUntil([&] { return CDlgTradePlayer::GetInstance()->ownSlot(slot) == inventory; }));
    }

    // The lines the sample scripts kept, in order; the log emptied.
    std::vector<std::string> scriptLog() {
        std::vector<std::string> out;
        luabind::object log = global("StallTradeLog");
        for (int i = 1; luabind::type(log[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(log[i]));
        run("StallTradeLog = {}");
        return out;
    }

    // Nothing went out since the last record read: a marker record sent
    // now is the next the server receives.
    void expectNothingSent() {
        const uint8_t record[3] = {uint8_t(CDlgItem::kMsgItemDrop), uint8_t(CDlgItem::kMsgItemDrop >> 8), 99};
        CClientNetIO_M::GetInstance().Send(record, sizeof record);
        expectFromClient("expect game ITEM_DROP slot=99");
    }

    static vexel::engine::GuiQueuedEvent dragEvent(vexel::engine::Widget* source, int32_t sourceIndex,
                                                   vexel::engine::Widget* target, int32_t targetIndex) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSEDRAG;
        event.Data1 = int32_t(source->getHandle());
        event.Data2 = int32_t(uint32_t(sourceIndex & 0xFFFF) | (uint32_t(targetIndex) << 16));
        event.sender = target;
        return event;
    }
    static vexel::engine::GuiQueuedEvent widgetEvent(int32_t type, vexel::engine::Widget* sender, int32_t data1 = 0,
                                                     int32_t data2 = 0) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = type;
        event.Data1 = data1;
        event.Data2 = data2;
        event.sender = sender;
        return event;
    }
    // The text of a key as the chat log shows it.
    static std::string keyText(const char* key) { return g_StringRes.GetString(key); }
    // The text of a key formatted as the hints show it.
    template <class... Args>
    static std::string formatted(const char* key, const Args&... args) {
        const game::FormatArg list[] = {game::FormatArg(args)...};
        std::string out;
        EXPECT_EQ(game::formatChecked(g_StringRes.GetString(key), list, 1024, out), game::FormatResult::Ok) << key;
        return out;
    }
    // A pet record of the list.
    static tarrow::PetData pet(uint8_t slot, int32_t mob, const char* name) {
        tarrow::PetData p{};
        p._cPos = slot;
        p._nMobID = mob;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        p._cLevel = 5;
        return p;
    }

};

}  // namespace ferro::test
