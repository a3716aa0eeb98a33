#pragma once
// The world with the user entered and the real NPC contact of the local
// player (NpcFixture with the user's own contact operations put back), the
// quest manager, quest dialog and NPC dialog in their seams, the sample
// quest scripts, a stand-in inventory and pet list, and a stand-in guild.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/world/NpcFixture.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/support/LuaChunks.h"
#include "game/lua/TaskCommon.h"

namespace ferro::test {

struct QuestRoadState {
    std::array<tarrow::Item, 20> slots{};
    bool hasGuild = false;
    int32_t rank = 0;
    int32_t dismiss = 0;
    std::vector<std::string> calls;
    static QuestRoadState& get() {
        static QuestRoadState state;
        return state;
    }
};

class QuestRoad : public NpcFixture {
protected:
    void SetUp() override {
        NpcFixture::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        game::GameSeams& seams = game::gameSeams();
        CQuestManage::installSeams();
        QuestRoadState::get() = QuestRoadState();
        seams.inventoryItem = [](uint8_t slot) -> const tarrow::Item* {
            return slot < 20 ? &QuestRoadState::get().slots[slot] : nullptr;
        };
        seams.inventoryCapacity = [] { return 20; };
        seams.inventoryCountItem = [](uint32_t id) {
            int32_t n = 0;
            for (const tarrow::Item& item : QuestRoadState::get().slots)
                if (item._nID.get() == id) n += item._wCountOrEndure.get();
            return n;
        };
        // The guild stand-in.
        seams.guildNpc.hasGuild = [] { return QuestRoadState::get().hasGuild; };
        seams.guildNpc.ownRank = [] { return QuestRoadState::get().rank; };
        seams.guildNpc.dismissState = [] { return QuestRoadState::get().dismiss; };
        seams.guildNpc.createGold = [] { return 1000; };
        seams.guildNpc.createLevel = [] { return 1; };
        seams.guildNpc.onCreateGuild = [](const char* name) {
            QuestRoadState::get().calls.push_back(std::string("create guild ") + name);
        };
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        registerTaskLua(L);
        for (const char* file : {"task.lua", "quests.lua", "quest_calls.lua"}) {
            std::string chunk;
            ASSERT_TRUE(platform::readWholeFile(
                (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client" / file).string(), &chunk))
                << file;
            ASSERT_EQ(runLuaChunk(L, chunk), "") << file;
        }
        // Item 10 (reeds) stacks.
        host_.write("config/item.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                       "<item id=\"501\" name=\"Sword\" type=\"1\"/>\n"
                                       "<item id=\"10\" name=\"Reed\" type=\"131072\"/>\n"
                                       "<item id=\"11\" name=\"Stone\" type=\"131072\"/>\n</root>\n");
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        enterWorld();
    }
    void TearDown() override {
        runLuaChunk(vexel::kernel::l3Kernel_GetLuaManager()->state(),
                    "Func = nil NMSG_Accept = nil QuestCalls = nil AcceptMsg = nil");
        CDlgPet::Destroy();
        CDlgQuest::Destroy();
        CDlgNPC::Destroy();
        CQuestManage::Destroy();
        NpcFixture::TearDown();
    }

    std::vector<std::string> scriptCalls() {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        std::vector<std::string> out;
        luabind::object calls = luabind::globals(L)["QuestCalls"];
        if (luabind::type(calls) == LUA_TTABLE) {
            for (int i = 1; luabind::type(calls[i]) == LUA_TSTRING; ++i)
                out.push_back(luabind::object_cast<std::string>(calls[i]));
        }
        runLuaChunk(L, "QuestCalls = {}");
        return out;
    }
    static void setItem(int32_t slot, uint32_t id, uint16_t count) {
        tarrow::Item& item = QuestRoadState::get().slots[size_t(slot)];
        std::memset(&item, 0, sizeof item);
        item._nID = id;
        item._wCountOrEndure = count;
    }
    static int32_t click(vexel::engine::CDlgBase& dialog, vexel::engine::Widget* sender, uint32_t type = 3,
                         int32_t data1 = 0) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        return dialog.ProcessMsg(e);
    }
    // The user in contact with an NPC of a kind at (4, 4) through the
    // world's contact, the NPC dialog open.
    CClientCharNPC* contactNpc(uint32_t key, int32_t dbid, int32_t kind) {
        CClientCharNPC* npc = npcAt(key, dbid, kind, 4, 4, 5);
        if (npc == nullptr) return nullptr;
        world().NPCContact(npc);
        return npc;
    }
    // The user in contact with an NPC of a service kind (the services
    // themselves are the world's), its conversation open.
    CClientCharNPC* serviceNpc(uint32_t key, int32_t dbid, int32_t kind) {
        CClientCharNPC* npc = npcAt(key, dbid, kind, 4, 4, 5);
        if (npc == nullptr) return nullptr;
        worldUser()->setContactType(0);
        worldUser()->setContactNPC(npc->MPID(), dbid);
        CDlgNPC::GetInstance()->CDlgBase::Show(true);
        return npc;
    }
};

}  // namespace ferro::test
