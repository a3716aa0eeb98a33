/*
 * Builds a quest world from process-wide singletons and globals, so SetUp fills the item table,
 * clock source, log book and Lua state in a fixed order and TearDown takes them down again after
 * the test. The static helpers assemble message records as bytes and hand them to the registered
 * consumers through consume. Tests then look at the results through the quest manager, the list of
 * recorded script calls and the log-book marks. Time comes from a single millisecond counter that
 * setClock writes and the game clock reads.
 */
#pragma once
// The quest manager, the quest dialog and the NPC dialog on a headless
// screen with the sample site's layouts and string table, the sample
// world's quest scripts on the game's Lua state (their calls recorded in
// QuestCalls), a small item table, the real inventory and pet list, a log
// book whose places open with task 1's events (the toolbar's book button
// shown, so that they are marked), and a settable game clock.
#include "../../items/InventoryFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/app/GameTables.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/data/GameClock.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/lua/TaskCommon.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/support/GameScreen.h"
#include "game/support/LuaChunks.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"

namespace ferro::test {

// A static inside an inline function gives one counter for all test files that include this
// header. It is returned by reference so that setClock can write what the tick source reads.
inline uint32_t& questClock() {
    static uint32_t ms = 0;
    return ms;
}

class QuestScreen : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function, so without this check
        // the code below would run on a half-built screen.
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        // Item 100 stacks (an expendable), 501 does not (a sword); 10 and
        // 11 are the sample quests' reed and stone.
        std::filesystem::remove(host_.path() / "config" / "item.bin");
        // The names reach the texts that tests compare, such as "Herb 3/5", so a rename here must
        // be carried over to them.
        host_.write("config/item.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                       "<item id=\"100\" name=\"Herb\" type=\"4096\"/>\n"
                                       "<item id=\"501\" name=\"Sword\" type=\"512\"/>\n"
                                       "<item id=\"10\" name=\"Reed\" type=\"131072\"/>\n"
                                       "<item id=\"11\" name=\"Stone\" type=\"131072\"/>\n</root>\n");
        // The global pointer is kept so that TearDown can put it back before items_ frees the
        // table it points to in the meantime.
        savedItems_ = g_ItemDB;
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        // The inventory of the page's 30 slots, empty.
        DlgBuffer::getInstance()->getVIPData(DlgBuffer::kVipExtraInventory)->m_dwValue1 = 0;
        ASSERT_EQ(CDlgItem::GetInstance()->getCapacity(), 30);
        // The chat log that shows the hints, empty.
        ASSERT_NE(CDlgChatLog::GetInstance()->getMainLog(), nullptr);
        clearShownTexts();
        // The three places hang on task 1 with conditions 1, 2 and 3. Their ids are the numbers
        // freshPlaces walks through, so both must change together.
        host_.write("config/logBook.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <log id="1" questID1="1" condition1="1" placename="Taken"/>
  <log id="2" questID1="1" condition1="2" placename="Complete"/>
  <log id="3" questID1="1" condition1="3" placename="Done"/>
</root>
)");
        g_LevelRes = CLevelRes();
        CDlgMainToolbar::GetInstance()->ShowBookButton(true);
        questClock() = 0;
        // The counter is zeroed before the clock is set to 0, so game seconds equal the counter
        // divided by 1000: setClock(200) makes now() return 200.
        GameClock::getInstance().setTickSource([] { return questClock(); });
        GameClock::getInstance().set(0);
        CQuestManage::luaBuffer().clear();
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        registerTaskLua(L);
        using luabind::class_;
        // luabind can pass an object to a script only when its class is registered; the Func.doExe
        // calls hand over a CClientCharBase as their target.
        luabind::module(L)[(class_<CClientCharBase>("ClientChar"))];
        for (const char* file : {"task.lua", "quests.lua", "quest_calls.lua"}) {
            std::string chunk;
            ASSERT_TRUE(platform::readWholeFile(
                (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client" / file).string(), &chunk))
                << file;
            ASSERT_EQ(runLuaChunk(L, chunk), "") << file;
        }
    }
    // Google Test calls this even when SetUp stopped at a failed ASSERT, so L may still be null
    // here.
    void TearDown() override {
        if (L != nullptr) runLuaChunk(L, "Task = nil Func = nil NMSG_Accept = nil QuestCalls = nil AcceptMsg = nil");
        CQuestManage::luaBuffer().clear();
        CDlgQuest::Destroy();
        CDlgItem::Destroy();
        DlgBuffer::Destroy();
        CDlgChatLog::Destroy();
        CDlgChatFilter::Destroy();
        CDlgPet::Destroy();
        CDlgNPC::Destroy();
        CQuestManage::Destroy();
        CDlgLogBook::Destroy();
        CDlgMainToolbar::Destroy();
        g_LevelRes = CLevelRes();
        GameClock::getInstance().reset();
        GameClock::getInstance().setTickSource(nullptr);
        // The old table goes back first; the other way round, g_ItemDB would point to freed memory
        // for a moment.
        g_ItemDB = savedItems_;
        items_.reset();
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        GameScreen::TearDown();
    }

    // The calls the scripts recorded since the last read.
    std::vector<std::string> scriptCalls() {
        // Reading stops at the first entry that is not a string, and the table is then replaced by
        // an empty one. A test may therefore call this just to discard what was recorded earlier.
        std::vector<std::string> out;
        luabind::object calls = luabind::globals(L)["QuestCalls"];
        if (luabind::type(calls) == LUA_TTABLE) {
            for (int i = 1; luabind::type(calls[i]) == LUA_TSTRING; ++i)
                out.push_back(luabind::object_cast<std::string>(calls[i]));
        }
        runLuaChunk(L, "QuestCalls = {}");
        return out;
    }

    // A record through the consumer of its id, as the network client hands
    // it over.
    static int32_t consume(const std::vector<uint8_t>& record) {
        // The id is the record's first two bytes, low byte first, so a record needs at least two
        // bytes. The length goes by pointer and therefore needs a variable of its own.
        const uint16_t id = uint16_t(record[0] | (record[1] << 8));
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        EXPECT_NE(slot.operation, nullptr) << id;
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }

    // An aggregate, so tests can write {3, 20, 2, 3}: kind 3 (monster kills), target 20, 2 done of
    // 3 needed.
    struct Condition {
        uint8_t kind = 0;
        uint32_t target = 0;
        uint8_t count = 0;
        uint8_t need = 0;
    };
    static TaskData task(uint16_t id, uint8_t timeType = 0, int32_t time = 0, std::vector<Condition> conditions = {}) {
        TaskData t{};
        t.id = id;
        t.timeType = timeType;
        t.time = time;
        // The record has room for four conditions; further ones are dropped without a message, and
        // unused ones stay zero.
        for (size_t k = 0; k < conditions.size() && k < 4; ++k)
            t.conditions[k] = TaskCondition{conditions[k].kind, conditions[k].target, conditions[k].count,
                                            conditions[k].need};
        return t;
    }
    // Copies the object's memory as it is, so the in-memory layout of TaskData is also the layout
    // of the message body.
    static void put(std::vector<uint8_t>& out, const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        out.insert(out.end(), p, p + n);
    }
    static std::vector<uint8_t> head(uint16_t id) { return {uint8_t(id), uint8_t(id >> 8)}; }
    // Message 101: the id, one count byte, then the task records. A count of -1 writes the true
    // number; another value lets the count byte disagree with the records that follow.
    static std::vector<uint8_t> taskList(const std::vector<TaskData>& tasks, int32_t count = -1) {
        std::vector<uint8_t> out = head(101);
        out.push_back(uint8_t(count < 0 ? tasks.size() : size_t(count)));
        for (const TaskData& t : tasks) put(out, &t, sizeof t);
        return out;
    }
    static std::vector<uint8_t> taskInfo(const TaskData& t) {
        std::vector<uint8_t> out = head(103);
        put(out, &t, sizeof t);
        return out;
    }
    // Four bytes in all: idRecord(104, 1) gives 104, 0, 1, 0. Message 104 needs one more byte,
    // which its test appends.
    static std::vector<uint8_t> idRecord(uint16_t message, uint16_t id) {
        std::vector<uint8_t> out = head(message);
        put(out, &id, 2);
        return out;
    }
    // An inventory slot's record, as the inventory's messages leave it.
    static void setItem(int32_t slot, uint32_t id, uint16_t count) {
        // Writes straight into the inventory's slot and sends no message. A failed ASSERT leaves
        // just this helper, and the calling test goes on.
        tarrow::Item* item = CDlgItem::GetInstance()->getItem(slot);
        ASSERT_NE(item, nullptr) << slot;
        *item = tarrow::Item{};
        item->_nID = id;
        item->_cSlot = uint8_t(slot);
        item->_wCountOrEndure = count;
    }
    static void clearInventory() {
        CDlgItem* inventory = CDlgItem::GetInstance();
        for (int32_t slot = 0; slot < inventory->getCapacity(); ++slot) *inventory->getItem(slot) = tarrow::Item{};
    }
    // Seconds become milliseconds in 32 bits, so values above 4294967 would wrap around.
    static void setClock(uint32_t seconds) { questClock() = seconds * 1000u; }

    CQuestManage* quests() { return CQuestManage::GetInstance(); }
    // The log-book places marked new since the last read ("1 2": the
    // places of task 1's taking and completion), the marks cleared.
    static std::string freshPlaces() {
        std::string out;
        for (int32_t place = 1; place <= 3; ++place) {
            const LogBookInfo* point = g_LevelRes.getBookPoint(place);
            if (point == nullptr || !point->fresh) continue;
            out += (out.empty() ? "" : " ") + std::to_string(place);
            g_LevelRes.clearBookNew(place);
        }
        return out;
    }

    // Borrowed from the Lua manager and not closed here.
    lua_State* L = nullptr;
    ItemDBClient* savedItems_ = nullptr;
    std::unique_ptr<ItemDBClient> items_;
};

}  // namespace ferro::test
