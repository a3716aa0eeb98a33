// A damaged table file is refused with an Error line that names the file
// and, where the parser found it, what is wrong and where (a file the
// parser stopped in keeps what came before the damage, and says so): the
// monster, pet-pair, item, item-set, title, mission-text and talk tables,
// and the tables the dialogs, characters, world and battle read (portraits,
// gem glows, the NPC catalogue, the gamble goods, the battle scenes, faces
// and action icons), each read by its own loader from the configuration
// folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ConfigFolder.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/TableXml.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/Game.h"
#include "game/data/MissionText.h"
#include "game/data/MobLevelRes.h"
#include "game/data/TalkRes.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

std::string u32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

std::string allLines(const CaptureAppender& log) {
    std::string all;
    for (const auto& line : log.lines) all += line;
    return all;
}

// True when an Error line holds every one of the texts.
bool errorLineWith(const CaptureAppender& log, std::initializer_list<std::string> texts) {
    for (const auto& line : log.lines) {
        if (line.rfind("<Error>", 0) != 0) continue;
        bool all = true;
        for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
        if (all) return true;
    }
    return false;
}

TEST(TableRefusals, EachRefusalNamesItsFileAndWhatTheParserFound) {
    const struct {
        const char* file;
        std::string bytes;
        std::function<void()> load;
        std::initializer_list<std::string> line;
    } cases[] = {
        {"mob.xml", "<root>\n<mobbase id=\"1\">", [] { CMobDB().getMobInfo(1); },
         {"[CMobDB::loadMobInfo] </data/config/mob.xml>: Error", "what came before it is read"}},
        {"petCompound.xml", "<pairs/>", [] { CMobDB().getPetCompound(1, 2); },
         {"[CMobDB::loadPetCompoundInfo]no root item. </data/config/petCompound.xml>."}},
        {"item.xml", "<root><item id=\"5\" name=\"x></root>", [] { ItemDBClient().loadItemInfo(); },
         {"[ItemDBClient::loadItemInfo] </data/config/item.xml>: Error"}},
        {"item.xml", "<items/>", [] { ItemDBClient().loadItemInfo(); },
         {"[ItemDBClient::loadItemInfo]no root item. </data/config/item.xml>."}},
        {"ItemSet.xml", "<sets/>", [] { ItemDBClient().getItemSetById(1); },
         {"[ItemDBClient::loadItemSet]no root set. </data/config/ItemSet.xml>."}},
        {"title.xml", "", [] { ItemDBClient().loadTitleInfo(); }, {"</data/config/title.xml>"}},
        {"missionstr.xml", "<root/>", [] { CStringTransform().loadMissionStrings(); },
         {"[CStringTransform::loadMissionStrings]no root item. </data/config/missionstr.xml>."}},
        {"talk.xml", "<talk><group id=\"1\">", [] { TalkRes().getTalk(1, 0); },
         {"[TalkRes::load]no root. </data/config/talk.xml>: "}},
        // A group of two lines whose second line runs past the end.
        {"talk.bin", u32(1) + u32(4) + u32(2) + u32(1) + "a" + u32(9) + "bc", [] { TalkRes().getTalk(4, 0); },
         {"[TalkRes::loadFromBin] </data/config/talk.bin> is damaged at byte 17 of 23"}},
        // Loaders outside the data tables; those that keep what they read
        // for the process start and end without it.
        {"portrait.xml", "<portraits/>",
         [] {
             CDlgPortraitUser::releasePortraitTable();
             CDlgPortraitUser::GetPortraintIcon(1);
             CDlgPortraitUser::releasePortraitTable();
         },
         {"[CDlgPortraitUser::GetPortraintIcon]no root item. </data/config/portrait.xml>."}},
        {"embed_effect.xml", "<root><effect type=\"1\"",
         [] {
             CClientCharBase::releaseEmbedEffectConfig();
             CClientCharBase::loadEmbedEffectConfig();
             CClientCharBase::releaseEmbedEffectConfig();
         },
         {"[CClientCharBase::changeEmbedEffect]no root item. </data/config/embed_effect.xml>: Error"}},
        {"npc.xml", "<root><row NPC_ID=\"1\"/></root>",
         [] {
             CGame* world = theView().GetGame();
             world->m_mapNPCInfo.clear();
             world->addNpcToDotMap(nullptr);
             world->m_mapNPCInfo.clear();
         },
         {"[CGame::addNpcToDotMap]no root item. </data/config/npc.xml>."}},
        {"gamable.xml", "<goods/>",
         [] {
             std::string bytes;
             game::readTableFile("/data/config/gamable.xml", bytes);
             DlgGamable().loadGoods(bytes, "/data/config/gamable.xml");
         },
         {"[DlgGamable::onInitDlg]no root. </data/config/gamable.xml>."}},
        {"gamable.xml", "<root>\n<good icon=\"3\"/>\n</root>",
         [] {
             std::string bytes;
             game::readTableFile("/data/config/gamable.xml", bytes);
             DlgGamable().loadGoods(bytes, "/data/config/gamable.xml");
         },
         {"[DlgGamable::onInitDlg] some error in xml file </data/config/gamable.xml>: a good without icon or price "
          "(line 2) is skipped."}},
        {"luaBattle.xml", "<battles/>", [] { CBattle().LoadLuaBattleConfig(); },
         {"[CBattle::LoadLuaBattleConfig]: no root. </data/config/luaBattle.xml>."}},
        {"face.xml", "<faces/>",
         [] {
             std::string bytes;
             game::readTableFile("/data/config/face.xml", bytes);
             std::vector<game::chat::FaceRecord> faces;
             game::chat::parseFaceTable(bytes, faces);
         },
         {"[ItemDBClient::loadItemInfo]no root itme. </data/config/face.xml>."}},
        {"actionicon.xml", "<icons/>",
         [] {
             std::string bytes;
             game::readTableFile("/data/config/actionicon.xml", bytes);
             std::vector<game::chat::FaceActionInfo> icons;
             game::chat::parseActionTable(bytes, icons);
         },
         {"[CDlgFace::loadIcon]no root . </data/config/actionicon.xml>."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ConfigFolder config;
        config.write(c.file, c.bytes);
        ScopedLogCapture log;
        c.load();
        EXPECT_TRUE(errorLineWith(log, c.line)) << allLines(log);
    }
}

TEST(TableRefusals, ATalkGroupWithoutIdIsNamedWithItsFileAndLine) {
    ConfigFolder config;
    config.write("talk.xml", "<root>\n<group id=\"1\"><string value=\"a\"/></group>\n<group name=\"x\"/>\n</root>");
    ScopedLogCapture log;
    TalkRes talk;
    EXPECT_EQ(talk.getTalk(1, 0), "a");
    EXPECT_TRUE(errorLineWith(
        log, {"[TalkRes::parseXml] </data/config/talk.xml>: a group without a numeric id (line 3) is skipped."}))
        << allLines(log);
}

}  // namespace
}  // namespace ferro::test
