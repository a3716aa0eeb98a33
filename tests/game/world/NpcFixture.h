#pragma once
// The world with the user entered (PopulationFixture) plus stand-ins for the
// dialogs NPCs open, a string table with the NPC texts, and the scripts' NPC
// answers (Task functions set per case). The user's NPC contact is the real
// one: tests read it from the world's user and the records the server saw.
#include <cstring>
#include <string>
#include <vector>

#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharUser.h"
#include "game/hud/DlgMap.h"
#include "game/world/PopulationFixture.h"
#include "game/support/PlayerLists.h"
#include "kernel/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {

struct NpcRecord {
    std::vector<std::string> dialogs;   // "title|text"
    std::vector<std::string> lists;     // teaching lists: "skills|recipes teach count"
    std::vector<std::string> calls;
};
inline NpcRecord& npcs() {
    static NpcRecord r;
    return r;
}

class NpcFixture : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        npcs() = NpcRecord();
        // The dot styles the maps use, so that a dot keeps its style's name.
        std::string dots;
        for (const char* style : {"user_r", "userhint", "path_hint", "npc_normal", "npc_bank", "npc_businessman",
                                  "npc_skill", "npc_herb", "npc_quest_accept"})
            dots += std::string("<style name=\"") + style + "\"><render mode=\"null\" /></style>";
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="dot">)" + dots + "</gui>");
        host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="NAME_NULL" str="Nameless" />
  <string id="NPCDESC_3" str="keeps the bridge" />
  <string id="NPC_DIALOG_NAME" str="Talking to %s" />
  <string id="NPCTYPE_BANK" str="Bank" />
  <string id="NPCTYPE_NORMALTRADE" str="Buy and sell" />
  <string id="NPCTYPE_TEACHSKILL" str="Learn skills" />
  <string id="VIP_SHOP" str="VIP shop" />
  <string id="REQUESTPLAYERINFO_TIME" str="too soon" />
  <string id="PROFESSION_NAME_NORMAL" str="all" />
  <string id="PROFESSION_NAME_MINE" str="ore" />
  <string id="PROFESSION_HERB" str="herbs" />
</root>)");
        g_StringRes.clear();
        // The scripts are handed the user and the characters.
        bindScriptCharacters();
        game::GameSeams& seams = game::gameSeams();
        seams.hideNpcDialog = [] { npcs().calls.push_back("hide dialog"); };
        seams.npcHello = [](int32_t dbid, std::string& out) {
            out = "Hello from " + std::to_string(dbid);
            return true;
        };
        seams.npcHelloNumbered = [](int32_t dbid, int32_t number, std::string& out) {
            out = "Greeting " + std::to_string(number) + " of " + std::to_string(dbid);
            return true;
        };
        seams.showNpcDialog = [](const char* title, CClientCharBase*, int32_t look, const char* text) {
            npcs().dialogs.push_back(std::string(title) + "|" + std::to_string(look) + "|" + text);
        };
        // The teaching lists.
        seams.teachList = [](bool recipes, const uint8_t*, int32_t count) {
            npcs().lists.push_back(std::string(recipes ? "recipes" : "skills") + " teach " + std::to_string(count));
        };
    }
    void TearDown() override {
        // The scripts' answers go with the case.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil");
        CDlgMap::Destroy();
        CDlgSamllMap::Destroy();
        CDlgProfession::Destroy();
        CDlgSamllMap::s_bMallPressed = false;
        PopulationFixture::TearDown();
    }

    // Task functions the client asks about NPCs (most get the user first).
    static void scripts(const std::string& body) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(("Task = {}\n" + body).c_str())) << body;
    }

    // An NPC of the catalogue shown at a cell through the server.
    CClientCharNPC* npcAt(uint32_t key, int32_t dbid, int32_t kind, int32_t x, int32_t z, int32_t range = 0) {
        catalogue(dbid, kind, ("npc" + std::to_string(dbid)).c_str());
        world().GetNPCInfo(dbid)->nContactDistance = range;
        send("send game NPC_APPEAR id_key=" + std::to_string(key) + " dbid=" + std::to_string(dbid) +
             " grid_x=" + std::to_string(x) + " grid_y=" + std::to_string(z) + " dest_x=" + std::to_string(x) +
             " dest_y=" + std::to_string(z));
        EXPECT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(key, 0)) != nullptr; }));
        return static_cast<CClientCharNPC*>(world().FindNPC(rvMPID(key, 0)));
    }

    // The contact request (242) the server saw.
    static std::vector<uint8_t> contactRecord(uint32_t key, uint8_t a, uint8_t b) {
        return {242, 0, static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8), 0, 0, 0, 0, 0, 0, a, b};
    }
};

}  // namespace ferro::test
