#pragma once
// The world on a headless screen with the protocol test server: stand-ins
// in the game seams that record what the world tells the later libraries,
// a fixture level (grid, a scene of known size, its level table row) and a
// string table whose hints land in the chat log's slot.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/app/GameSeams.h"
#include "game/app/MyView.h"
#include "glrender/device/IRenderDevice.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/support/GameScreen.h"
#include "kernel/ScriptEventMgr.h"

namespace ferro::test {

// What the stand-ins in the seams were told.
struct Recorded {
    std::vector<std::string> calls;
    std::vector<int32_t> teamSlots;
    std::string teamName;
    int firstEntryEvents = 0;
    std::vector<std::string> hints;        // texts routed to the chat log
};
inline Recorded& recorded() {
    static Recorded r;
    return r;
}
// Team objects belong to the team library; the stand-in hands out tokens.
inline CClientTeam* teamToken() {
    static int token = 0;
    return reinterpret_cast<CClientTeam*>(&token);
}

// The scene of the fixture level: three top-level nodes, padded with a
// comment to 1503 bytes, so that each node stands for 501 bytes.
inline constexpr size_t kSceneBytes = 1503;
inline std::string fixtureScene() {
    std::string text = R"xml(<node class="Ntransform" name="ground" />
<node class="Nconstpos"><node class="Ntransform" /></node>
<node class="Nlevelconfig"><fog near="10" far="90" color="(0.2,0.4,0.6)" /><viewfrustum near="0.5" far="321" /></node>
<!--)xml";
    text += std::string(kSceneBytes - text.size() - 4, '-');
    return text + "-->";
}
inline constexpr int32_t kMap = 7;

class WorldFixture : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        saved_ = game::gameSeams();
        recorded() = Recorded();
        game::GameSeams& seams = game::gameSeams();
        seams.addSysLog = [](const char* text) { recorded().hints.push_back(text); };
        seams.storePlayerData = [](const uint8_t*) { recorded().calls.push_back("player data"); };
        seams.getOrCreateTeam = [](const rvMPID&) { return teamToken(); };
        seams.setTeamMember = [](CClientTeam*, int32_t index, CClientCharBase*) {
            recorded().teamSlots.push_back(index);
        };
        seams.setTeamName = [](CClientTeam*, const char* name) { recorded().teamName = name; };
        seams.deleteTeam = [](CClientTeam*) {};
        seams.leaveTeam = [](CClientCharBase* character) { character->setTeam(nullptr); };
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            CGame::kScriptEventFirstEntry, "world entry test",
            [](const vexel::kernel::CustomEvent&) { ++recorded().firstEntryEvents; });

        std::filesystem::create_directories(host_.path() / "level" / "t");
        host_.write("level/t/t.3sg", fixtureScene());
        CLevel grid;
        ASSERT_TRUE(grid.setBounds(0.0f, 0.0f, 16.0f, 8.0f));
        ASSERT_TRUE(grid.save("/data/level/t/t.lvl"));
        host_.write("config/level.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <level id="7" name="Fixture" tree="/data/level/t/t.3sg" lvl="/data/level/t/t.lvl" minimap="/data/level/t/t.png"/>
</root>)");
        g_LevelRes = CLevelRes();
        // Hints without a flag go to the chat log's slot.
        host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="NET_RECONNECT" str="reconnect %d/%d" />
  <string id="NET_RECONNECT_SUCCESS" str="reconnected" />
  <string id="ERROR_CONNECT" str="connection lost" />
  <string id="BACK_TO_SELECT_WAIT" str="wait" />
  <string id="STRING_ERROR_ITEM_FULL" str="full: %s" />
  <string id="STRING_ERROR_PET_FULL" str="pets full" />
  <string id="PLAYERCOUNT" str="players %d of %d" />
  <string id="DUEL_LAMSTER" str="%s fled" />
  <string id="PK_START" str="%s attacks, %s" />
  <string id="PK_LEVEL_LIMIT" str="limit %d %d" />
  <string id="KICK_BYGM" str="kicked" />
  <string id="ERROR_SELCHAR_ONLINE" str="online" />
  <string id="PK_SUCCEED_GET" str="won " />
  <string id="BATTLEDEAD_PUNISH" str="punished" />
  <string id="MAIL_CLOSED" str="mail closed" />
</root>)");
        g_StringRes.clear();
        // Item 501 (a sword) and 502 (stackable herbs) for the item names;
        // the sample's binary table the screen copied would be read first.
        std::filesystem::remove(host_.path() / "config" / "item.bin");
        host_.write("config/item.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                       "<item id=\"501\" name=\"Sword\" type=\"1\"/>\n"
                                       "<item id=\"502\" name=\"Herb\" type=\"4096\"/>\n</root>\n");
        savedItems_ = g_ItemDB;
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        startServer();
    }
    void TearDown() override {
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            CGame::kScriptEventFirstEntry, "world entry test", vexel::kernel::CustomEventCallback{});
        theView().endWorld();
        // Leaving the world queues its script event; it goes with the case.
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        game::gameSeams() = saved_;
        g_LevelRes = CLevelRes();
        g_ItemDB = savedItems_;
        items_.reset();
        GameScreen::TearDown();
    }

    CGame& world() { return *theView().GetGame(); }
    // The frames the view's device presented so far (-1 without a device).
    static int32_t framesPresented() {
        const glrender::IRenderDevice* device = theView().getDevice();
        return device != nullptr ? device->GetFrameCount() : -1;
    }

    // The client on the game server, its handshake read.
    void connectGame() {
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        auto connected = nextFrom(testserver::Role::Game);
        ASSERT_TRUE(connected && connected->event);
        ASSERT_FALSE(nextRecord(testserver::Role::Game).empty());  // the handshake
    }
    // A login reply as the server sends it, built from the scenario table.
    static std::vector<uint8_t> loginReply(const std::string& fields) {
        testserver::Step step;
        std::string error;
        EXPECT_TRUE(testserver::parseLine("send game WORLD_LOGIN " + fields, step, error)) << error;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::buildRecord(*step.message, step.fields, ports);
    }
    int32_t consume(const std::vector<uint8_t>& record) {
        return world().OnA2CPlayerLogin(nullptr, record.data(), static_cast<uint32_t>(record.size()));
    }

    game::GameSeams saved_;
    ItemDBClient* savedItems_ = nullptr;
    std::unique_ptr<ItemDBClient> items_;
};

}  // namespace ferro::test
