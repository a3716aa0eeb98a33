#pragma once
// The world on a headless screen with the protocol test server: a fixture
// level (grid, a scene of known size, its level table row), item names, and
// a string table whose system line is the bare text, so the hints the world
// shows read back from the real chat log as they were given.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "glrender/device/IRenderDevice.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/world/Game.h"
#include "game/support/GameScreen.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/Text.h"

namespace ferro::test {

// What the script events a case listens to carried.
struct Recorded {
    std::vector<std::string> calls;
    int firstEntryEvents = 0;
};
inline Recorded& recorded() {
    static Recorded r;
    return r;
}

// The chat log's system line as the fixture's string table gives it: the
// text alone. A fixture that writes its own string table keeps this entry
// in it, or the lines read "Can't find string: CHATLOG_SYSTEM".
inline constexpr char kSystemLineString[] = "  <string id=\"CHATLOG_SYSTEM\" str=\"%s\" />\n";

// The lines of the real chat log's main log, oldest first, as the player
// reads them (wrapped parts joined), in the string table's code page. With
// the fixture's system line these are the hints the game showed.
inline std::vector<std::string> systemLines() {
    std::vector<std::string> out;
    if (!CDlgChatLog::IsCreated()) return out;
    const vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getMainLog();
    if (log == nullptr) return out;
    std::u16string text;
    auto flush = [&] {
        out.push_back(platform::fromUtf16(text, platform::CodePage::Cp936).value_or("(not cp936)"));
        text.clear();
    };
    bool first = true;
    for (const vexel::engine::LogLine& line : log->getLines()) {
        if (!first && !line.continuation) flush();
        first = false;
        for (const vexel::engine::LogRun& run : line.runs) text += run.text;
    }
    if (!first) flush();
    return out;
}
// The chat log emptied (the next hints start a fresh list).
inline void clearSystemLines() {
    if (!CDlgChatLog::IsCreated()) return;
    if (vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getMainLog()) log->clear();
}

// The scene of the fixture level: three top-level nodes, padded with a
// comment to 1503 bytes, so that each node stands for 501 bytes. The first
// is the ground, the sample town's flat solid grid at height 0 (the cursor
// walks to the point of the scene under it).
inline constexpr size_t kSceneBytes = 1503;
inline std::string fixtureScene() {
    std::string text = R"xml(<node class="Ntransform" name="ground"><node class="Npolygonsoup" file="/data/level/t/ground.model" collision="1" CullDistance="-1" /></node>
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
        recorded() = Recorded();
        // Events an earlier case left queued go out before the counters
        // below are hung: a case counts only its own.
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            CGame::kScriptEventFirstEntry, "world entry test",
            [](const vexel::kernel::CustomEvent&) { ++recorded().firstEntryEvents; });

        std::filesystem::create_directories(host_.path() / "level" / "t");
        host_.write("level/t/t.3sg", fixtureScene());
        const std::filesystem::path town = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site" / "level" / "town";
        for (const char* name : {"ground.model", "ground.skin", "ground.texmap", "ground.texture", "ground.png"})
            std::filesystem::copy_file(town / name, host_.path() / "level" / "t" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        CLevel grid;
        ASSERT_TRUE(grid.setBounds(0.0f, 0.0f, 16.0f, 8.0f));
        ASSERT_TRUE(grid.save("/data/level/t/t.lvl"));
        host_.write("config/level.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <level id="7" name="Fixture" tree="/data/level/t/t.3sg" lvl="/data/level/t/t.lvl" minimap="/data/level/t/t.png"/>
</root>)");
        g_LevelRes = CLevelRes();
        // Hints without a flag go to the chat log as system lines.
        host_.write("config/stringres.xml", std::string(R"(<?xml version="1.0" encoding="gb2312"?>
<root>
)") + kSystemLineString + R"(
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
        // The chat log the hints made, with the emoticons it read, and the
        // equipment dialog that keeps the player record of the entry.
        for (void (*destroy)() : {&CDlgChatLog::Destroy, &CDlgChatFilter::Destroy, &CDlgChatFace::Destroy,
                                  &CDlgEquip::Destroy})
            destroy();
        vexel::engine::FaceTable::getInstance().clear();
        // Leaving the world queues its script event; it goes with the case.
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        g_LevelRes = CLevelRes();
        // The experience table the user's level read came from this case's
        // folder (which has none): the next reader loads its own.
        g_ExpTable = ExpTable();
        // The screen's tear-down enters the world once more (its HUD reads
        // the item table): the case's table goes after it.
        GameScreen::TearDown();
        g_ItemDB = savedItems_;
        items_.reset();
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

    ItemDBClient* savedItems_ = nullptr;
    std::unique_ptr<ItemDBClient> items_;
};

}  // namespace ferro::test
