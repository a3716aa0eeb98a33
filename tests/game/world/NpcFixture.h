#pragma once
// The world with the user entered (PopulationFixture), a string table with
// the NPC texts, and the scripts' NPC answers: every NPC greets with "Hello
// from <id>" and its numbered greetings are "Greeting <n> of <id>"; cases
// add Task functions of their own. The user's NPC contact, the NPC dialog,
// the teaching lists and the chat log are the real ones: tests read them
// and the records the server saw.
#include <cstring>
#include <string>
#include <vector>

#include "game/battle/Battle.h"
#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/MissionText.h"
#include "game/hud/DlgMap.h"
#include "game/world/PopulationFixture.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/support/PlayerLists.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "platform/Text.h"

namespace ferro::test {

class NpcFixture : public PopulationFixture {
protected:
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        // The dot styles the maps use, so that a dot keeps its style's name.
        std::string dots;
        for (const char* style : {"user_r", "userhint", "path_hint", "npc_normal", "npc_bank", "npc_businessman",
                                  "npc_skill", "npc_herb", "npc_quest_accept"})
            dots += std::string("<style name=\"") + style + "\"><render mode=\"null\" /></style>";
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="dot">)" + dots + "</gui>");
        host_.write("config/stringres.xml", std::string(R"(<?xml version="1.0" encoding="gb2312"?>
<root>
)") + kSystemLineString + R"(
  <string id="CHATLOG_NORMALNPC" str="say %s: %s" />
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
        // The scripts are handed the user and the characters, and answer
        // the greetings.
        bindScriptCharacters();
        scripts("");
    }
    void TearDown() override {
        // The scripts' answers go with the case.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil");
        if (CBattle::current() == nullptr) theBattle().setStage(BATTLESTAGE_PEACE);
        ChatBleb::getInstance().release();
        CDlgMap::Destroy();
        CDlgSamllMap::Destroy();
        CDlgProfession::Destroy();
        CDlgSamllMap::s_bMallPressed = false;
        for (void (*destroy)() : {&CDlgNPC::Destroy, &CQuestManage::Destroy, &CDlgTeachSkills::Destroy,
                                  &CDlgTeachRecipes::Destroy, &CDlgSkill::Destroy})
            destroy();
        PopulationFixture::TearDown();
    }

    // Task functions the client asks about NPCs (most get the user first),
    // beside the greetings.
    static void scripts(const std::string& body) {
        const std::string task = "Task = { getNPCHello = function(id) return 'Hello from ' .. id end,\n"
                                 "  getHelloByIndex = function(id, n) return 'Greeting ' .. n .. ' of ' .. id end }\n";
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString((task + body).c_str())) << body;
    }

    // The talk of an NPC dialog as it shows it: the title, and the text the
    // world built after the dialog's text transform.
    static std::string talk(const std::string& title, const std::string& text) {
        const char16_t* shown = g_StringTransform.TransformStr(text.c_str(), questTextFacts());
        return title + "|" +
               platform::fromUtf16(shown != nullptr ? std::u16string(shown) : std::u16string(), platform::CodePage::Cp936)
                   .value_or("(not cp936)");
    }
    // The NPC dialog while it is shown, as talk() gives it; "" while hidden.
    static std::string shownTalk() {
        if (!CDlgNPC::IsShow()) return "";
        CDlgNPC* dialog = CDlgNPC::GetInstance();
        vexel::engine::Widget* title = dialog->control("npcdialog.label.title");
        return (title != nullptr ? title->getCaption() : std::string("(no title)")) + "|" +
               platform::fromUtf16(dialog->lastContent(), platform::CodePage::Cp936).value_or("(not cp936)");
    }
    // The offers the shown teaching lists hold (-1: the list is not shown).
    static int32_t skillOffers() {
        return CDlgTeachSkills::IsCreated() && CDlgTeachSkills::IsShow()
                   ? int32_t(CDlgTeachSkills::GetInstance()->offers().size())
                   : -1;
    }
    static int32_t recipeOffers() {
        return CDlgTeachRecipes::IsCreated() && CDlgTeachRecipes::IsShow()
                   ? int32_t(CDlgTeachRecipes::GetInstance()->offers().size())
                   : -1;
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
