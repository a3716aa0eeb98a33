// Received chat from the test server: lines of players into the chat log
// and, for speech in the world, bubbles over the speakers (not for those
// outside a running battle); NPC, pet and combatant lines; the speaking
// ban, the new-mail sign, the short-message settings and the short
// message the client sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/controls/MapView.h"
#include "game/data/StringRes.h"
#include "game/data/SmsSetup.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/hud/DlgMap.h"
#include "game/world/SocialFixture.h"
#include "kernel/LogCapture.h"
#include "platform/Clock.h"

namespace ferro::test {
namespace {

class WorldChat : public SocialFixture {
protected:
    void TearDown() override {
        platform::setWallClockSource(nullptr);
        SocialFixture::TearDown();
    }
    int32_t consume(int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t),
                    const std::string& line) {
        return PopulationFixture::consume(op, record(line));
    }
    static constexpr uint32_t kTalkGroup = 90111;

    // A line of a player in the chat log, the speaker's name a link as the
    // sample's table writes it.
    void sayWithNameLink(uint32_t speaker, const std::string& name) {
        std::string table = kStrings;
        const std::string say = "str=\"say %s(%s): %s\"";
        ASSERT_NE(table.find(say), std::string::npos);
        table.replace(table.find(say), say.size(), "str=\"[#1|%s]%s[#]: %s\"");
        host_.write("config/stringres.xml", table);
        g_StringRes.clear();
        send("send game PLAYER_CHAT channel=0 speaker_key=" + std::to_string(speaker) + " name=\"" + name +
             "\" reserved=6 length=2 tail=\"hi\"");
        ASSERT_TRUE(pollUntil([&] { return !chatLines().empty(); }));
    }
    // Where a name's link stands in the log (empty when it is not shown).
    static vexel::engine::GuiRect nameLink(const std::u16string& key) {
        for (const vexel::engine::LogLine& line : CDlgChatLog::GetInstance()->getMainLog()->getLines())
            for (const vexel::engine::LogRun& run : line.runs)
                if (run.hyperKey == key && run.widget != nullptr) return run.widget->getScreenRect();
        return {};
    }
};

TEST_P(WorldChat, PlayerLinesAreLoggedAndWorldSpeechGetsABubbleUnlessABattleLeavesTheSpeakerOut) {
    showEveryChatChannel();
    struct Case {
        int kind;
        uint32_t speaker;  // 21 in view, 77 not
        int battle;        // 0 none, 1 the speaker fights in it, 2 it does not
        bool bubble;
    };
    // In the order of the battles: none, then one with Bo, then one without.
    const Case cases[] = {
        {0, 21, 0, true},  {5, 21, 0, true},  {12, 21, 0, true},  {3, 21, 0, false}, {0, 77, 0, false},
        {0, 21, 1, true},  {3, 21, 1, false}, {0, 21, 2, false},  {12, 21, 2, false},
    };
    // The channel's line and whether the public log takes it.
    auto lineOf = [](int kind) -> std::pair<std::string, bool> {
        switch (kind) {
            case 0: return {"say Bo(Bo): hi 5%", false};
            case 3: return {"team Bo(Bo): hi 5%", false};
            case 5: return {"shout Bo(Bo): hi 5%", true};
            default: return {"map Bo(Bo): hi 5%", false};
        }
    };
    int battle = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " speaker " + std::to_string(c.speaker) + " battle " +
                     std::to_string(c.battle));
        if (c.battle != battle) {
            endBattle();
            startBattle(c.battle == 1 ? std::vector<std::string>{userFighter(2), playerFighter(3, 21)}
                                      : std::vector<std::string>{userFighter(2), playerFighter(3, 22)});
            ASSERT_FALSE(HasFatalFailure());
            battle = c.battle;
        }
        clearChatLines();
        ChatBleb::getInstance().clear();
        send("send game PLAYER_CHAT channel=" + std::to_string(c.kind) + " speaker_key=" +
             std::to_string(c.speaker) + " name=\"Bo\" reserved=6 length=5 tail=\"hi 5%\"");
        const auto [line, isPublic] = lineOf(c.kind);
        ASSERT_TRUE(pollUntil([&] { return !chatLines().empty() || !publicLines().empty(); }));
        EXPECT_EQ(isPublic ? publicLines() : chatLines(), std::vector<std::string>{line});
        EXPECT_EQ(bubbles(), c.bubble ? std::vector<std::string>{"Bo|hi 5%"} : std::vector<std::string>{});
    }
    endBattle();
    // The text's length byte must stay within the record; a name filling
    // its field ends there.
    clearChatLines();
    EXPECT_EQ(consume(&CGame::OnA2CPlayerChat, "PLAYER_CHAT length=4 tail=\"abc\""), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerChat, "PLAYER_CHAT size=36"), -1);
    EXPECT_TRUE(chatLines().empty());
    const std::string full(21, 'N');
    const std::vector<uint8_t> fullName = patched("PLAYER_CHAT channel=1 length=3 tail=\"abc\"", 11, full);
    EXPECT_EQ(PopulationFixture::consume(&CGame::OnA2CPlayerChat, fullName), 0);
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"whisper " + full + "(" + full + "): abc"}));
}

TEST_P(WorldChat, NpcPetAndCombatantLinesByTheirSpeakers) {
    g_StringRes.addTalk(kTalkGroup, "Welcome!", -1);
    const std::string talk(g_StringRes.getTalk(kTalkGroup, 0));
    ASSERT_EQ(talk, "Welcome!");
    showEveryChatChannel();
    catalogue(501, 1, "Smith");
    send("send game NPC_APPEAR id_key=60 dbid=501 grid_x=5 grid_y=5");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(60, 0)) != nullptr; }));
    catalogue(502, 1, "Baker");
    const std::string group = " group=" + std::to_string(kTalkGroup);
    struct Case {
        std::string line;
        bool battle;  // a battle runs with Cy in its slot 3
        std::vector<std::string> log;
        std::vector<std::string> bubbles;
    };
    // Kind 4 is the guild channel, kind 0 the normal one, where an NPC's
    // line has a form of its own.
    const std::vector<Case> cases = {
        // An NPC in view, one out of view named from the catalogue, one in
        // neither.
        {"speaker_kind=0 id_key=60 kind=4", false, {"guild Smith(Smith): Welcome!"}, {"Smith|Welcome!"}},
        {"speaker_kind=0 id_key=61 name_source=502 kind=4", false, {"guild Baker(Baker): Welcome!"}, {}},
        {"speaker_kind=0 id_key=61 name_source=503 kind=4", false, {"guild someone(someone): Welcome!"}, {}},
        {"speaker_kind=0 id_key=60 kind=0", false, {"say Smith: Welcome!"}, {"Smith|Welcome!"}},
        // A pet line for a player without a shown pet: nothing.
        {"speaker_kind=1 id_key=21 kind=4", false, {}, {}},
        // A combatant outside a battle: nothing; an unknown speaker kind
        // neither.
        {"speaker_kind=3 id_key=3 kind=0", false, {}, {}},
        {"speaker_kind=2 id_key=21 kind=0", false, {}, {}},
        // In a battle the NPC has no bubble; a combatant speaks over its
        // slot; an empty slot says nothing.
        {"speaker_kind=0 id_key=60 kind=4", true, {"guild Smith(Smith): Welcome!"}, {}},
        {"speaker_kind=3 id_key=3 kind=0", true, {"say Cy: Welcome!"}, {"Cy|Welcome!"}},
        {"speaker_kind=3 id_key=4 kind=0", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + (c.battle ? " in a battle" : ""));
        if (c.battle && CBattle::current() == nullptr) {
            startBattle({userFighter(2), playerFighter(3, 22)});
            ASSERT_FALSE(HasFatalFailure());
        }
        clearChatLines();
        ChatBleb::getInstance().clear();
        EXPECT_EQ(consume(&CGame::OnA2CNPCChat, "NPC_CHAT " + c.line + group), 0);
        EXPECT_EQ(chatLines(), c.log);
        EXPECT_EQ(bubbles(), c.bubbles);
    }
    endBattle();
    // Said just before a battle: kept, and spoken over the combatant when
    // the battle starts.
    announceBattle({userFighter(2), playerFighter(3, 22)});
    ASSERT_FALSE(HasFatalFailure());
    clearChatLines();
    ChatBleb::getInstance().clear();
    EXPECT_EQ(consume(&CGame::OnA2CNPCChat, "NPC_CHAT speaker_kind=3 id_key=3 kind=0" + group), 0);
    EXPECT_TRUE(chatLines().empty());
    EXPECT_TRUE(bubbles().empty());
    world().Update(0, 1.01f);
    ASSERT_EQ(CBattle::current(), &theBattle());
    EXPECT_EQ(chatLines(), std::vector<std::string>{"say Cy: Welcome!"});
    EXPECT_EQ(bubbles(), std::vector<std::string>{"Cy|Welcome!"});
    endBattle();
    EXPECT_EQ(consume(&CGame::OnA2CNPCChat, "NPC_CHAT size=23"), -1);
}

TEST_P(WorldChat, TheBanTheMailSignAndTheShortMessageSettings) {
    platform::setWallClockSource([]() -> int64_t { return 1'800'000'000; });
    send("send game NO_SPEAKING minutes=0");
    ASSERT_TRUE(pollUntil([&] { return playerData().noSpeakingEnd == 1'800'000'000; }));
    send("send game NO_SPEAKING minutes=15");
    ASSERT_TRUE(pollUntil([&] { return playerData().noSpeakingEnd == 1'800'000'900; }));

    // The chat bar's mail sign follows the count.
    send("send game NEW_MAIL_SIGN count=3");
    ASSERT_TRUE(pollUntil([&] { return CDlgChat::IsCreated() && CDlgChat::GetInstance()->getNewMail() == 3; }));
    send("send game NEW_MAIL_SIGN count=0");
    ASSERT_TRUE(pollUntil([&] { return CDlgChat::GetInstance()->getNewMail() == 0; }));

    std::string settings(1264, '\0');
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<char>('a' + i % 26);
    ScopedLogCapture log;
    EXPECT_EQ(consume(&CGame::onA2CSmsSetup, "SMS_SETUP size=1265"), -1);
    EXPECT_EQ(consume(&CGame::onA2CSmsSetup, "SMS_SETUP size=1267"), -1);
    EXPECT_EQ(log.count("[CGame::onA2CSmsSetup]:length of GMA2C_Player_SMS_Setup is wrong"), 2);
    // The whole block becomes the user's settings, byte for byte.
    auto stored = [&] {
        const tarrow::CSmsSetup& setup = world().GetUser()->getSmsSetup();
        return std::string(reinterpret_cast<const char*>(&setup), sizeof setup);
    };
    static_assert(sizeof(tarrow::CSmsSetup) == 1264);
    EXPECT_NE(stored(), settings);
    send("send game SMS_SETUP settings=\"" + settings + "\"");
    ASSERT_TRUE(pollUntil([&] { return stored() == settings; }));
}

TEST_P(WorldChat, AShortMessageGoesOutCutTo140BytesEndingInZero) {
    struct Case {
        std::string text;
        size_t length;
    };
    const Case cases[] = {{"hello", 6}, {std::string(139, 'm'), 140}, {std::string(200, 'm'), 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        world().SendSms(13800138, c.text.c_str());
        const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
        ASSERT_EQ(got.size(), c.length + 7);
        EXPECT_EQ(got[0] | got[1] << 8, 776);
        EXPECT_EQ(vexel::netio::getLE32(got.data() + 2), 13800138u);
        EXPECT_EQ(got[6], c.length);
        EXPECT_EQ(std::string(got.begin() + 7, got.end() - 1), c.text.substr(0, c.length - 1));
        EXPECT_EQ(got.back(), 0);
    }
    world().SendSms(1, "");
    world().SendSms(1, nullptr);
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
}

// The keys a player holds with a click: Shift with a click on an item puts
// its link into the chat line, Shift with a click on a name in the chat log
// asks the server for that player's details (747), Ctrl with it walks to the
// player; a plain click whispers. Keys go to the view as the window hands
// them on, clicks through the window's message queue.
TEST_P(WorldChat, ShiftAndCtrlWithAClickLinkAnItemAskForAPlayerOrWalkToHim) {
    using game::chat::kChatNormal;
    using game::chat::kChatPlayer;
    constexpr int32_t kShift = 116, kCtrl = 118;
    struct Release {
        ~Release() {
            theView().OnKeyUp(kShift);
            theView().OnKeyUp(kCtrl);
            CDlgChat::Destroy();
            CDlgItem::Destroy();
        }
    } release;
    showEveryChatChannel();
    sayWithNameLink(21, "Bo");
    ASSERT_FALSE(HasFatalFailure());
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->Show(true, false);
    CDlgItem* items = CDlgItem::GetInstance();
    items->Show(true, false);
    // A sword in slot 0, herbs in slots 1 and 2.
    const uint32_t ids[] = {501u, 502u, 502u};
    for (uint8_t slot = 0; slot < 3; ++slot) {
        tarrow::Item item{};
        item._nID = ids[slot];
        item._cSlot = slot;
        item._wCountOrEndure = 1;
        *items->getItem(item._cSlot) = item;
        items->refreshSlot(item._cSlot);
    }
    step();
    // Where the player clicks: the middle of Bo's name in the log, of the
    // inventory's cells. Each cell is clicked once: two clicks on a cell
    // within half a second are a double click.
    const vexel::engine::GuiRect name = nameLink(u"1|Bo");
    ASSERT_GT(name.w, 0);
    const vexel::engine::GuiRect cell = items->getCellWidget()->getItem(0)->getScreenRect();
    const vexel::engine::GuiRect herbs = items->getCellWidget()->getItem(1)->getScreenRect();
    const vexel::engine::GuiRect moreHerbs = items->getCellWidget()->getItem(2)->getScreenRect();
    ASSERT_GT(cell.w, 0);
    ASSERT_GT(herbs.w, 0);
    ASSERT_GT(moreHerbs.w, 0);
    auto clickOn = [&](const vexel::engine::GuiRect& r) {
        click(r.x + r.w / 2, r.y + r.h / 2);
        step();
    };
    auto chatInput = [&] { return CDlgChat::textOf(chat->getInput()); };

    // Without a key: the item is only selected, the name whispered to.
    chat->getInput()->setText("");
    clickOn(herbs);
    EXPECT_EQ(items->getSelectedSlot(), 1);
    EXPECT_EQ(chatInput(), "");
    clickOn(name);
    EXPECT_EQ(chat->getChatType(), kChatPlayer);
    EXPECT_EQ(CDlgChat::textOf(chat->getTargetBox()), "Bo");
    chat->setChatType(kChatNormal);

    // Shift held: the item's link goes into the chat line, the name asks
    // for Bo's details.
    theView().OnKeyDown(kShift);
    clickOn(cell);
    EXPECT_EQ(items->getSelectedSlot(), 0);
    EXPECT_EQ(chatInput(), "\"Sword\"");
    clickOn(name);
    expectFromClient("expect game PLAYER_INFO_ASK name=\"Bo\"");
    EXPECT_EQ(chat->getChatType(), kChatNormal) << "no whisper";
    theView().OnKeyUp(kShift);
    chat->getInput()->setText("");
    clickOn(moreHerbs);
    EXPECT_EQ(items->getSelectedSlot(), 2);
    EXPECT_EQ(chatInput(), "") << "the link ends with the key";

    // Ctrl held: the user walks to Bo.
    theView().OnKeyDown(kCtrl);
    clickOn(name);
    EXPECT_EQ(world().GetUser()->getPendingTarget(), player(21)->MPID());
    theView().OnKeyUp(kCtrl);
    EXPECT_EQ(chat->getChatType(), kChatNormal) << "no whisper";
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "nothing else went out";
}

// Ctrl with a click on a far player's name walks the user toward him at
// once, until he is within reach, and marks his cell on both maps; the walk
// leaves no target behind, nor does one that a map click replaces, so the
// map walks that follow reach their cells. Keys go to the view, clicks
// through the window's message queue; the world runs frame by frame.
TEST_P(WorldChat, ACtrlClickOnANameWalksTowardThePlayerAndLeavesNoTargetBehind) {
    constexpr int32_t kCtrl = 118;
    struct Release {
        ~Release() {
            theView().OnKeyUp(kCtrl);
            CDlgMap::Destroy();
            CDlgChat::Destroy();
        }
    } release;
    // "Di" stands 25 cells east of the user, on her row.
    send("send game OTHER_APPEAR id_key=23 dbid=23 name=\"Di\" level=3 job=1 grid_x=28 grid_y=4 dest_x=28 "
         "dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return player(23) != nullptr; }));
    sayWithNameLink(23, "Di");
    ASSERT_FALSE(HasFatalFailure());
    CDlgChat::GetInstance()->Show(true, false);
    step();
    CClientCharUser* user = world().GetUser();
    auto at = [&] { return std::pair{user->GetGridX(), user->GetGridZ()}; };
    auto clickDi = [&] {
        const vexel::engine::GuiRect name = nameLink(u"1|Di");
        ASSERT_GT(name.w, 0);
        theView().OnKeyDown(kCtrl);
        now_ += 1000;
        click(name.x + name.w / 2, name.y + name.h / 2);
        step();
        theView().OnKeyUp(kCtrl);
    };
    // A click on the area map's cell (the dotmap spans the level's grid).
    auto clickMap = [&](int32_t column, int32_t row) {
        CDlgMap* map = CDlgMap::GetInstance();
        map->Show(true, false);
        step();
        const vexel::engine::GuiRect r = map->getDotMap()->getScreenRect();
        const CLevel& level = world().getLevel();
        now_ += 1000;  // not a double click with the last one
        click(r.x + (2 * column + 1) * r.w / (2 * level.getGridWidth()),
              r.y + (2 * row + 1) * r.h / (2 * level.getGridHeight()));
        step();
        map->Show(false, false);
        step();
    };
    // Frames until the walk ends (at most 100 s of the world's time).
    auto walkOn = [&] {
        for (int frame = 0; frame < 2000 && (user->isMoving() || !user->getPath().empty()); ++frame)
            world().Update(50, 0.05f);
    };

    clickDi();
    ASSERT_FALSE(HasFatalFailure());
    for (vexel::engine::GUI_dotmap* map : {CDlgMap::GetInstance()->getDotMap(), CDlgSamllMap::GetInstance()->getDotMap()}) {
        const vexel::engine::GUI_dot* mark = map->getDot(game::maps::kClickMarker);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ((std::pair{mark->mapX, mark->mapY}), (std::pair{28, 4}));
    }
    EXPECT_TRUE(user->isMoving()) << "the walk starts with the click";
    walkOn();
    EXPECT_GT(at().first, 3) << "she walked toward him";
    EXPECT_LE(28 - at().first, 10) << "until he is within reach";
    EXPECT_FALSE(user->hasPendingTarget());

    // A map walk away from him and one past him reach their cells.
    clickMap(3, 12);
    walkOn();
    EXPECT_EQ(at(), (std::pair{3, 12}));
    clickMap(31, 4);
    walkOn();
    EXPECT_EQ(at(), (std::pair{31, 4}));

    // A map click while she walks to him replaces that walk, target and
    // all: the map walk past him reaches its cell.
    clickMap(3, 12);
    walkOn();
    clickDi();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(user->isMoving());
    clickMap(31, 12);
    walkOn();
    EXPECT_EQ(at(), (std::pair{31, 12}));
    EXPECT_FALSE(user->hasPendingTarget());
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldChat, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
