#pragma once
// The world with the user entered and the real NPC contact of the local
// player (NpcFixture), the quest manager, quest dialog and NPC dialog, the
// sample quest scripts, and the real inventory, pet list and guild, which a
// case fills as the server's messages would.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/battle/buffs/DlgBuffer.h"
#include "game/world/NpcFixture.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/support/LuaChunks.h"
#include "platform/HostFiles.h"
#include "game/lua/TaskCommon.h"

namespace ferro::test {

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
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="edit"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        // The guild's texts beside the NPC texts: the characters a name may
        // not hold and the guild NPC's answers.
        const std::filesystem::path strings = host_.path() / "config" / "stringres.xml";
        std::string table;
        ASSERT_TRUE(platform::readWholeFile(strings.string(), &table));
        const size_t end = table.rfind("</root>");
        ASSERT_NE(end, std::string::npos);
        table.insert(end, R"(  <string id="INVALID_CHAR_IN_NAME" str=" %'&quot;\&lt;&gt;&amp;" />
  <string id="STRING_VALID" str="invalid name" />
  <string id="GUILD_NPC_NOT_JOINED" str="not joined" />
  <string id="GUILD_NPC_NOT_MASTER" str="not the master" />
  <string id="GUILD_NPC_WAIT_DISMISS" str="waits for dismissal" />
  <string id="GUILD_NPC_CAN_DISMISS" str="may dismiss" />
)");
        host_.write("config/stringres.xml", table);
        g_StringRes.clear();
        // The inventory of the page's 30 slots.
        DlgBuffer::getInstance()->getVIPData(DlgBuffer::kVipExtraInventory)->m_dwValue1 = 0;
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
        CDlgGuild::Destroy();
        CDlgItem::Destroy();
        DlgBuffer::Destroy();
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
    // An inventory slot's record, as the inventory's messages leave it.
    static void setItem(int32_t slot, uint32_t id, uint16_t count) {
        tarrow::Item* item = CDlgItem::GetInstance()->getItem(slot);
        ASSERT_NE(item, nullptr) << slot;
        *item = tarrow::Item{};
        item->_nID = id;
        item->_cSlot = uint8_t(slot);
        item->_wCountOrEndure = count;
    }
    // The user's guild as the server's messages leave it: none, or the
    // guild "Owls" with the user at a rank and a dismissal state.
    void setGuild(bool joined, uint8_t rank = 0, int64_t dismiss = 0) {
        CDlgGuild::Destroy();
        if (!joined) return;
        CDlgGuild* guild = CDlgGuild::GetInstance();
        std::vector<uint8_t> data(1749, 0);
        put(data, 0, uint16_t(423));
        put(data, 10, int32_t(900));
        std::memcpy(data.data() + 14, "Owls", 4);
        put(data, 60, dismiss);
        ASSERT_EQ(guild->onA2CGuildData(data.data(), uint32_t(data.size())), 0);
        std::vector<uint8_t> member(39, 0);
        put(member, 0, uint16_t(436));
        put(member, 2, static_cast<CClientCharPlayer*>(worldUser())->DBID());
        std::memcpy(member.data() + 6, "Ann", 3);
        member[31] = rank;
        member[37] = 1;  // online
        ASSERT_EQ(guild->onA2CAddMember(member.data(), uint32_t(member.size())), 0);
        ASSERT_EQ(CDlgGuild::userRank(), rank) << "the member is the user";
    }
    template <class T>
    static void put(std::vector<uint8_t>& record, size_t at, T value) {
        std::memcpy(record.data() + at, &value, sizeof value);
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
