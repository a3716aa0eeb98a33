#pragma once
// The world with the user "Ann" (5, 9) on the fixture map at (3, 4) and two
// other players in view, "Bo" (21) at (6, 4) and "Cy" (22) at (8, 4),
// through the protocol test server; a string table with the texts of the
// requests, chat and team notices, whose chat lines name their channel and
// whose hints are the bare text. Cases read what the game did from its real
// owners: the chat log's lines, the speech bubbles, the team dialogs, the
// running battle and the records the server received.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/net/ClientNetIO.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleCharState.h"
#include "game/battle/ScenarioTail.h"
#include "game/data/PlayerData.h"
#include "game/data/Item.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "game/world/PopulationFixture.h"
#include "platform/Text.h"

namespace ferro::test {

class SocialFixture : public PopulationFixture {
protected:
    // Every cursor of the table, each drawn with the sample's images. Call
    // it before SetUp: the world's entry sets the first cursor, and a cursor
    // image missing then stays missing.
    void placeEveryCursor() {
        const std::filesystem::path cursors = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/cursor";
        std::filesystem::create_directories(host_.path() / "skin/image/cursor");
        std::filesystem::copy(cursors, host_.path() / "skin/image/cursor",
                              std::filesystem::copy_options::overwrite_existing |
                                  std::filesystem::copy_options::recursive);
        std::string icons = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<icons>\n";
        for (int type = 0; type < 35; ++type)
            icons += "<cursor type=\"" + std::to_string(type) +
                     "\" hotx=\"0\" hoty=\"0\" file=\"/data/skin/image/cursor/normal.png\" />\n";
        host_.write("config/icon.xml", icons + "</icons>\n");
    }
    void SetUp() override {
        PopulationFixture::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/stringres.xml", kStrings);
        g_StringRes.clear();
        if (!entersWorld()) return;
        enterWorld();
        if (HasFatalFailure()) return;
        send("send game OTHER_APPEAR id_key=21 dbid=312345678 name=\"Bo\" level=9 job=1 grid_x=6 grid_y=4 dest_x=6 "
             "dest_y=4");
        send("send game OTHER_APPEAR id_key=22 dbid=22 name=\"Cy\" level=15 job=2 grid_x=8 grid_y=4 dest_x=8 "
             "dest_y=4");
        ASSERT_TRUE(pollUntil([&] { return player(21) != nullptr && player(22) != nullptr; }));
    }
    // The fixture's strings with `more` in place of the table's end (it
    // ends with "</root>"), and the boxes of the system menu and its
    // prompts drawn as nothing.
    void addStringsWithPlainBoxes(const char* more) {
        std::string table = kStrings;
        table.replace(table.rfind("</root>"), std::string::npos, more);
        host_.write("config/stringres.xml", table);
        g_StringRes.clear();
        loadPlainStyles(R"(
    <gui guiname="window">
        <style name="null"><render mode="null" /></style>
        <style name="sysprompt"><render mode="null" /></style>
    </gui>)");
    }
    // False: the case plays the world's entry itself.
    virtual bool entersWorld() const { return true; }
    void TearDown() override {
        if (CBattle::current() != nullptr) CBattle::endRunning();
        closeAllBoxes();
        ChatBleb::getInstance().release();
        CDlgTeamPortrait::DestroyInstance();
        for (void (*destroy)() : {&CDlgTeam::Destroy, &CDlgChat::Destroy, &CDlgChatFilter::Destroy, &CDlgFace::Destroy,
                                  &CDlgChatFace::Destroy, &CDlgItem::Destroy})
            destroy();
        PopulationFixture::TearDown();
    }

    // The own player's record, which the equipment dialog keeps.
    static tarrow::PlayerData& playerData() { return *CDlgEquip::GetInstance()->getPlayerData(); }
    // Every chat channel shown in the chat log (the player's switches hide
    // whispers, team, guild and current-map lines by default).
    static void showEveryChatChannel() {
        using namespace game::chat;
        playerData().switchWord1 =
            uint32_t(playerData().switchWord1) | uint32_t(kSwitchTeam | kSwitchGuild | kSwitchCurMap | kSwitchWhisper);
    }
    // The lines of a log, oldest first, as the player reads them (wrapped
    // parts joined), in the string table's code page.
    static std::vector<std::string> logLines(const vexel::engine::GUI_editlog* log) {
        std::vector<std::string> out;
        if (log == nullptr) return out;
        std::u16string text;
        bool first = true;
        for (const vexel::engine::LogLine& line : log->getLines()) {
            if (!first && !line.continuation) {
                out.push_back(platform::fromUtf16(text, platform::CodePage::Cp936).value_or("(not cp936)"));
                text.clear();
            }
            first = false;
            for (const vexel::engine::LogRun& run : line.runs) text += run.text;
        }
        if (!first) out.push_back(platform::fromUtf16(text, platform::CodePage::Cp936).value_or("(not cp936)"));
        return out;
    }
    // The chat log's main lines (chat of every channel but the public one,
    // and the hints), and the lines of its public log.
    static std::vector<std::string> chatLines() { return systemLines(); }
    static std::vector<std::string> publicLines() {
        return CDlgChatLog::IsCreated() ? logLines(CDlgChatLog::GetInstance()->getWorldLog())
                                        : std::vector<std::string>{};
    }
    static void clearChatLines() {
        clearSystemLines();
        if (CDlgChatLog::IsCreated())
            if (vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getWorldLog()) log->clear();
    }
    // The speech bubbles over players and NPCs, as "speaker|text".
    std::vector<std::string> bubbles() {
        std::vector<std::string> out;
        for (ChatBleb::Kind kind : {ChatBleb::kPlayer, ChatBleb::kNpc}) {
            for (const auto& [key, handle] : ChatBleb::getInstance().bubbles(kind)) {
                const DlgChatBleb* bubble = ChatBleb::bubbleOf(handle);
                if (bubble == nullptr) continue;
                const rvMPID id(uint32_t(key), uint32_t(key >> 32));
                const CClientCharBase* speaker = kind == ChatBleb::kNpc ? world().FindNPC(id) : world().FindPlayer(id);
                std::string text;
                for (const std::string& line : logLines(bubble->getText())) text += line;
                out.push_back((speaker != nullptr ? speaker->getName() : "?") + "|" + text);
            }
        }
        return out;
    }

    // A battle started through the server on the user's cell, its
    // combatants' records given (combatantRecord), and the world stepped
    // past the start's delay: the running battle is the real one.
    void startBattle(const std::vector<std::string>& combatants) {
        announceBattle(combatants);
        if (HasFatalFailure()) return;
        world().Update(0, 1.01f);
        ASSERT_EQ(CBattle::current(), &theBattle());
    }
    void announceBattle(const std::vector<std::string>& combatants) {
        std::string records;
        for (const std::string& c : combatants) records += c;
        send("send game BATTLE_INFO count=" + std::to_string(combatants.size()) + " grid_x=3 grid_y=4 tail=\"" +
             scenarioTail(records) + "\"");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    }
    // The user's and the players' combatant records.
    static std::string userFighter(uint8_t slot) { return combatantRecord(slot, 5, BATTLECHAR_PLAYER, 9); }
    static std::string playerFighter(uint8_t slot, uint32_t key) {
        return combatantRecord(slot, key, BATTLECHAR_PLAYER);
    }
    // The server gives the user count of an item into an inventory slot;
    // the item dialog holds it when this returns.
    void giveItem(uint8_t slot, uint32_t id, uint16_t count = 1) {
        tarrow::Item item{};
        item._nID = id;
        item._cSlot = slot;
        item._wCountOrEndure = count;
        std::vector<uint8_t> bytes(tarrow::Item::kMaxPacked);
        bytes.resize(tarrow::Item::pack(item, bytes.data(), true));
        send("send game ITEM_GET reason=0 length=" + std::to_string(bytes.size()) + " tail=\"" + scenarioTail(bytes) +
             "\"");
        ASSERT_TRUE(pollUntil([&] {
            const tarrow::Item* held = CDlgItem::GetInstance()->getItem(slot);
            return held != nullptr && held->_nID == id && held->_wCountOrEndure == count;
        }));
    }

    // The running battle ends at once and the world takes the screen back.
    static void endBattle() {
        if (CBattle::current() != nullptr) CBattle::endRunning();
    }

    // The record the game server got next, compared with an expect line:
    // "" when it matches, else the differences.
    std::string expectNext(const std::string& line) {
        testserver::Step step;
        std::string error;
        if (!testserver::parseLine("expect game " + line, step, error)) return "bad line: " + error;
        const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
        if (got.empty()) return "nothing received for " + line;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::compareRecord(*step.message, step.fields, ports, got.data(),
                                         static_cast<uint32_t>(got.size()), step.tail);
    }
    // The client sends a marker; the id of the next record the server
    // got: the marker's when nothing went out before it.
    uint16_t nextIdThroughMarker() {
        const uint8_t marker[2] = {0x20, 0x01};
        CClientNetIO_M::GetInstance().Send(marker, sizeof marker);
        const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
        return got.size() >= 2 ? static_cast<uint16_t>(got[0] | got[1] << 8) : 0;
    }
    static constexpr uint16_t kMarker = 0x0120;

    // Waits until count boxes are open; the newest one.
    vexel::engine::CMsgBox* waitBoxes(size_t count) {
        const bool open = pollUntil([&] { return vexel::engine::CMsgBox::openBoxes().size() == count; });
        EXPECT_TRUE(open) << vexel::engine::CMsgBox::openBoxes().size() << " boxes, expected " << count;
        return open && count > 0 ? vexel::engine::CMsgBox::openBoxes().back() : nullptr;
    }
    static std::string textOf(const vexel::engine::CMsgBox* box) {
        return platform::fromUtf16(box->getText(), platform::CodePage::Cp936).value_or("(not code page 936)");
    }
    // A click on the box's first (accept) or second (decline) button. The
    // newer boxes are moved out of the way first: each opens over the one
    // before.
    void clickBox(vexel::engine::CMsgBox* box, bool accept) {
        int32_t y = 0;
        for (vexel::engine::CMsgBox* other : vexel::engine::CMsgBox::openBoxes())
            if (other != box) other->setPosition(500, (y += 5));
        step();
        const vexel::engine::GuiRect rect = (accept ? box->getFirstButton() : box->getSecondButton())->getScreenRect();
        click(rect.x + 5, rect.y + 5);
        step();
    }

    // A record of a scenario line with bytes written over it at offset (a
    // name filling its field without a terminator).
    static std::vector<uint8_t> patched(const std::string& line, size_t offset, const std::string& bytes) {
        std::vector<uint8_t> out = record(line);
        if (offset + bytes.size() <= out.size()) std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
        return out;
    }

    static constexpr const char* kStrings = R"xml(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="CHATLOG_SYSTEM" str="%s" />
  <string id="CHATLOG_NORMAL" str="say %s(%s): %s" />
  <string id="CHATLOG_NORMALNPC" str="say %s: %s" />
  <string id="CHATLOG_PUBLIC" str="shout %s(%s): %s" />
  <string id="CHATLOG_PUBLICNPC" str="shout %s: %s" />
  <string id="CHATLOG_PRIVATE" str="whisper %s(%s): %s" />
  <string id="CHATLOG_TEAM" str="team %s(%s): %s" />
  <string id="CHATLOG_ORGANIZE" str="guild %s(%s): %s" />
  <string id="CHATLOG_CUR_MAP" str="map %s(%s): %s" />
  <string id="GIVE_ITEM_GOLD" str="%s gives %d %s and %d gold" />
  <string id="GIVE_GOLD" str="%s gives %d gold" />
  <string id="GIVE_ITEM" str="%s gives %d %s" />
  <string id="GIVE_PET" str="a pet for you" />
  <string id="TRADEPLAYER_REQUEST" str="%s wants to trade" />
  <string id="STRING_REQUEST_DUEL" str="Lv%d %s%s asks for a duel" />
  <string id="STRING_REQUEST_DUEL_VERBAL" str="Lv%d %s%s asks for a word duel" />
  <string id="STRING_JOB_0" str="Warrior" />
  <string id="STRING_JOB_2" str="Mage" />
  <string id="OUT_OF_RANGE" str="too far" />
  <string id="STRING_DUEL_RESULT" str="%s(%s) beat %s(%s)" />
  <string id="TEAM_REQUEST2JOIN_SYS" str="%s asks to join" />
  <string id="TEAM_REQUEST2JOIN" str="%s knocks, %s waits" />
  <string id="STRING_PRO_LVL" str="Lv" />
  <string id="STUDENT_NUMBER" str="No.%d/%s/%d/%d" />
  <string id="MARRIAGE_CONFIRM" str="%s proposes" />
  <string id="MARRIAGE_PLAYER_NOT_FIND" str="no such partner" />
  <string id="MARRIAGE_OTHER_DISAGREE" str="%s says no to %s" />
  <string id="MARRIAGE_OTHER_DISAGREE_SYS" str="sys: %s/%s" />
  <string id="WEDDING_REQUEST" str="%s: %s weds %s" />
  <string id="WEDDING_GIFT_NOTIFY" str="%s brings %s" />
  <string id="WEDDING_GIFT_NULL" str="nothing" />
  <string id="WEDDING_GIFT_SMALL" str="a little" />
  <string id="WEDDING_GIFT_MIDDLING" str="something" />
  <string id="WEDDING_GIFT_BIG" str="a lot" />
  <string id="WEDDING_ENOUNCE" str="your vow" />
  <string id="WEDDING_BRIDEGROOM_ENOUNCE" str="groom: %s" />
  <string id="WEDDING_BRIDE_ENOUNCE" str="bride: %s" />
  <string id="SUMMON_REQUEST" str="%s summons you" />
  <string id="SITUATION_NO_BATTLE" str="not in a battle" />
  <string id="NAME_NULL" str="someone" />
  <string id="TEAM_CREATE" str="team made" />
  <string id="TEAM_JOIN" str="you joined" />
  <string id="TEAM_OTHERJOIN" str="%s joined (%s)" />
  <string id="TEAM_LEAVE" str="you left" />
  <string id="TEAM_OTHERLEAVE" str="%s left (%s)" />
  <string id="TEAM_DISMISS" str="team gone" />
  <string id="TEAM_LEAVE_CAPTAIN" str="you lead now" />
  <string id="ERROR_UNDECIDED" str="undecided" />
  <string id="STRING_OK" str="OK" />
  <string id="STRING_CANCEL" str="Cancel" />
</root>)xml";
};

}  // namespace ferro::test
