#pragma once
// The world with the user "Ann" (5, 9) on the fixture map at (3, 4) and two
// other players in view, "Bo" (21) at (6, 4) and "Cy" (22) at (8, 4),
// through the protocol test server; a string table with the texts of the
// requests, chat and team notices (every hint lands in the chat log's
// slot); stand-ins in the seams of the chat log, the bubbles, the battle,
// the dialogs and the team places that record what they were told.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/DlgMgr.h"
#include "engine/gui/MsgBox.h"
#include "game/net/ClientNetIO.h"
#include "game/battle/Battle.h"
#include "game/data/PlayerData.h"
#include "game/world/PopulationFixture.h"
#include "platform/Text.h"

namespace ferro::test {

struct SocialRecord {
    std::vector<std::string> chatLog;  // "kind|text|name|mark|npc"
    std::vector<std::string> bubbles;  // "speaker|text|slot"
    std::vector<int32_t> newMail;
    std::vector<std::string> battleTalks;  // "slot|group|number"
    std::vector<std::string> gifts;  // "giver|size"
    std::vector<std::string> teamDialogNames;
    int teamRefreshes = 0;
    tarrow::PlayerData playerData{};
};
inline SocialRecord& social() {
    static SocialRecord r;
    return r;
}

// A running battle whose slots hold the given characters.
class SlotBattle : public CBattle {
public:
    void Update(float) override {}
    void Clear() override {}
    CClientCharBase* getCharBySlot(int32_t slot) const override {
        return slot >= 0 && slot < 8 ? slots[slot] : nullptr;
    }
    CClientCharBase* slots[8] = {};
};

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
        social() = SocialRecord();
        game::GameSeams& seams = game::gameSeams();
        seams.addChatLog = [](int32_t kind, const char* text, const char* name, int32_t mark, int32_t npc) {
            social().chatLog.push_back(std::to_string(kind) + "|" + text + "|" + name + "|" + std::to_string(mark) +
                                       "|" + std::to_string(npc));
        };
        seams.addBleb = [](const char* text, CClientCharBase* speaker, int32_t slot) {
            social().bubbles.push_back(speaker->getName() + "|" + text + "|" + std::to_string(slot));
        };
        seams.setNewMail = [](int32_t count) { social().newMail.push_back(count); };
        seams.queueBattleTalk = [](int32_t slot, uint32_t group, int32_t number) {
            social().battleTalks.push_back(std::to_string(slot) + "|" + std::to_string(group) + "|" +
                                           std::to_string(number));
        };
        seams.weddingGift = [](const char* giver, uint8_t size) {
            social().gifts.push_back(std::string(giver) + "|" + std::to_string(size));
        };
        seams.teamDialogName = [](const char* name) { social().teamDialogNames.push_back(name); };
        seams.refreshTeamDialog = [] { ++social().teamRefreshes; };
        seams.setTeamMemberId = [](CClientTeam* team, int32_t index, const rvMPID& id) {
            reinterpret_cast<TeamStand*>(team)->members[index] = id;
            population().teamIndexes.push_back(index);
        };
        seams.ownPlayerData = [] { return &social().playerData; };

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
    // False: the case plays the world's entry itself.
    virtual bool entersWorld() const { return true; }
    void TearDown() override {
        CBattle::setCurrent(nullptr);
        closeAllBoxes();
        PopulationFixture::TearDown();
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
                                         static_cast<uint32_t>(got.size()));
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

    std::vector<std::string>& hints() { return recorded().hints; }
    // A record of a scenario line with bytes written over it at offset (a
    // name filling its field without a terminator).
    static std::vector<uint8_t> patched(const std::string& line, size_t offset, const std::string& bytes) {
        std::vector<uint8_t> out = record(line);
        if (offset + bytes.size() <= out.size()) std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
        return out;
    }

    static constexpr const char* kStrings = R"xml(<?xml version="1.0" encoding="gb2312"?>
<root>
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
