// The game server's error replies as one table of codes, the world reset,
// the dialog shortcuts and the role panel's pages, and the request to go
// back to character select.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/controls/MapView.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSystem.h"
#include "game/world/WorldFixture.h"
#include "game/battle/DlgBattleResult.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgRoleBase.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "kernel/LogCapture.h"
#include "netio/Wire.h"

namespace ferro::test {
namespace {

class WorldReplies : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        if (HasFatalFailure()) return;
        DlgBattleResult::getInstance()->reset();
    }
    void TearDown() override {
        DlgBattleResult::Destroy();
        WorldFixture::TearDown();
    }
    int32_t error(uint32_t code, uint32_t low = 0, uint32_t high = 0, uint32_t size = CGame::kErrorReplySize) {
        std::vector<uint8_t> record(size);
        vexel::netio::putLE16(record.data(), 29);
        if (size >= 6) vexel::netio::putLE32(record.data() + 2, code);
        if (size >= 14) {
            vexel::netio::putLE32(record.data() + 6, low);
            vexel::netio::putLE32(record.data() + 10, high);
        }
        return world().OnA2CPlayerError(nullptr, record.data(), size);
    }
    // A record of a scenario line, as the server would send it.
    static std::vector<uint8_t> record(const std::string& line) {
        testserver::Step step;
        std::string error;
        EXPECT_TRUE(testserver::parseLine("send game " + line, step, error)) << error;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::buildStepRecord(step, ports);
    }
    // A user "Ann" in the world and another player "Bob" in view as (8, 0).
    void populate() {
        std::vector<uint8_t> reply(CGame::kLoginReplySize);
        vexel::netio::putLE16(reply.data(), 28);
        vexel::netio::putLE32(reply.data() + 2, 5);
        std::memcpy(reply.data() + 17, "Ann", 3);
        reply[177] = 7;  // the map
        ASSERT_EQ(world().OnA2CPlayerLogin(nullptr, reply.data(), static_cast<uint32_t>(reply.size())), 0);
        auto* bob = new CClientCharPlayer(0);
        bob->setName("Bob");
        world().m_mapPlayers[rvMPID(8, 0)] = bob;
    }
};

TEST_P(WorldReplies, ErrorCodesShowTheirHintsAndBattleLines) {
    populate();
    struct Case {
        uint32_t code, low, high;
        std::vector<std::string> hints;
        std::vector<std::string> lines;
        int32_t punishMode;
        std::map<int32_t, int32_t> lost;  // item id -> count kept for the result's hint
    };
    const std::string times = "\xA1\xC1";
    const Case cases[] = {
        {89, 501, 1, {"full: Sword"}, {}, 0, {}},                             // ITEM_FULL, one
        {89, 501, 5, {"full: Sword" + times + "5"}, {}, 0, {}},               // five
        {89, 501, (3u << 16) | 2, {}, {}, 0, {{501, 2}}},                      // in a battle
        {90, 0, 0, {"pets full"}, {}, 0, {}},                                 // PET_FULL
        {99, 3, 10, {"players 3 of 10"}, {}, 0, {}},                          // PLAYER_COUNT
        {111, 8, 0, {"Bob fled"}, {}, 0, {}},                                 // DUEL_LAMSTER, in view
        {111, 9, 0, {}, {}, 0, {}},                                           // out of view
        {119, 8, 0, {"Bob attacks, Bob"}, {}, 0, {}},                         // PK_START
        {190, 4, 0, {"limit 5 0"}, {}, 0, {}},                                // PK_LEVEL_LIMIT
        {190, 0xFFFFFFFFu, 0, {"limit 0 1"}, {}, 0, {}},                      // the carry
        {158, 0, 0, {"mail closed"}, {}, 0, {}},                              // MAIL_CLOSED
        {185, 502, 7, {}, {"won Herb" + times + "7"}, 0, {}},                 // PK_SUCCEED_GET, stackable
        {185, 501, 7, {}, {"won Sword"}, 0, {}},                              // not stackable
        {145, 0, 0, {}, {"punished"}, 1, {}},                                 // BATTLEDEAD_PUNISH
        {239, 0, 0, {}, {}, 0, {}},                                           // no name
        {0xFFFFFFFFu, 0, 0, {}, {}, 0, {}},
    };
    DlgBattleResult* result = DlgBattleResult::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.low) + " " + std::to_string(c.high));
        clearSystemLines();
        result->reset();
        EXPECT_EQ(error(c.code, c.low, c.high), 0);
        EXPECT_EQ(systemLines(), c.hints);
        EXPECT_EQ(result->lines(), c.lines);
        EXPECT_EQ(result->punishMode(), c.punishMode);
        EXPECT_EQ(result->lost(), c.lost);
    }
    // The last named code shows its own name; a short record is refused.
    clearSystemLines();
    EXPECT_EQ(error(238), 0);
    EXPECT_EQ(systemLines().size(), 1u);
    EXPECT_EQ(error(90, 0, 0, 13), -1);
    EXPECT_EQ(systemLines().size(), 1u);
}

// A refused attack ends the attack the player was aiming as a right click
// would: the operation and the reset of its prompt and menu both go.
TEST_P(WorldReplies, ARefusedAttackEndsTheAimedOperation) {
    populate();
    host_.write("config/stringres.xml", std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n") +
                                            kSystemLineString + "<string id=\"CAN_NOT_PK\" str=\"no fight here\" />\n</root>");
    g_StringRes.clear();
    world().SetMouseOperation(CGame::kMouseOpPK, true);
    ASSERT_EQ(world().getMouseOperation(), CGame::kMouseOpPK);
    ASSERT_EQ(world().m_bMouseOpUIReset, 1);
    clearSystemLines();
    EXPECT_EQ(error(112), 0);
    EXPECT_EQ(world().getMouseOperation(), 0);
    EXPECT_EQ(world().m_bMouseOpUIReset, 0);
    EXPECT_EQ(systemLines(), std::vector<std::string>{"no fight here"});
}

TEST_P(WorldReplies, KicksEndReconnectionAndSelectingAnOnlineCharacterIdles) {
    EXPECT_EQ(error(15), 0);  // without a user: nothing
    EXPECT_TRUE(systemLines().empty());
    populate();
    for (uint32_t code : {13u, 36u, 141u, 142u, 143u, 144u, 155u, 156u}) {
        world().m_bCanReconnect = 1;
        EXPECT_EQ(error(code), 0);
        EXPECT_EQ(world().m_bCanReconnect, 0) << code;
    }
    EXPECT_EQ(systemLines()[5], "kicked");
    world().GetUser()->setState(CGame::kStateGathering);
    world().SetPendingAction(CGame::kTeleport, 1.0f);
    clearSystemLines();
    EXPECT_EQ(error(15), 0);  // ERROR_SELCHAR
    EXPECT_EQ(systemLines(), std::vector<std::string>{"online"});
    EXPECT_EQ(world().GetUser()->getState(), CGame::kStateIdle);
    EXPECT_EQ(world().m_nPendingAction, CGame::kNoAction);
}

TEST_P(WorldReplies, ClearWorldEmptiesTheTablesAndResetsTheDialogs) {
    populate();
    // Dialogs with contents: the chat log a line, the small map a dot.
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    ASSERT_NE(log->getMainLog(), nullptr);
    log->getMainLog()->addLineA("kept unless asked", true, nullptr, 255, 255, 255);
    CDlgSamllMap* small = CDlgSamllMap::GetInstance();
    ASSERT_NE(small->getDotMap(), nullptr);
    small->getDotMap()->addDot(77, 1, 1, 8, 8, "userhint", "");
    // The user leads a team with Bob.
    CClientCharBase* user = world().GetUser();
    CClientTeam* team = world().getOrCreateTeam(rvMPID(40, 0));
    team->setMemberCharacter(0, user);
    team->setMemberCharacter(1, world().FindPlayer(rvMPID(8, 0)));
    user->setTeam(team);
    world().m_mapNPCs[rvMPID(30, 0)] = new CClientCharNPC(0);
    world().m_bShowOtherPlayers = world().m_bShowNPCs = world().m_bShowOtherPets = 0;
    world().m_nMouseOperation = 3;
    world().m_nReconnectCount = 2;
    world().m_bCanReconnect = 0;

    world().ClearWorld(false);
    EXPECT_EQ(world().m_mapNPCs.size(), 0u);
    EXPECT_EQ(world().m_mapTeams.size(), 0u);
    // The user stays in the world; the others go.
    EXPECT_EQ(world().m_mapPlayers.size(), 0u);
    EXPECT_EQ(world().GetUser(), user);
    // The team went with the others; the user stays in none.
    EXPECT_EQ(user->GetTeam(), nullptr);
    EXPECT_EQ(world().FindTeam(rvMPID(40, 0)), nullptr);
    EXPECT_EQ(world().m_bShowOtherPlayers, 1);
    EXPECT_EQ(world().m_bShowNPCs, 1);
    EXPECT_EQ(world().m_bShowOtherPets, 1);
    EXPECT_EQ(world().m_nMouseOperation, 0);
    EXPECT_EQ(world().m_nReconnectCount, 0);
    EXPECT_EQ(world().m_bCanReconnect, 1);
    EXPECT_FLOAT_EQ(world().m_fLButtonTime, -1.0f);
    // The made dialogs are emptied, the chat and its log only when asked.
    EXPECT_EQ(small->getDotMap()->getDotCount(), 0u);
    EXPECT_EQ(log->getMainLog()->getLineCount(), 1);
    world().ClearWorld(true);
    EXPECT_EQ(log->getMainLog()->getLineCount(), 0);
    CDlgChatLog::Destroy();
    CDlgSamllMap::Destroy();
}

// Two registered dialogs of the case's own: the world hides one and
// leaves the one exempt from hiding.
template <int N>
class HidingDialog : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(HidingDialog)

public:
    bool Create(bool show, bool modal) override {
        createCtrl("window", "", nullptr, nullptr, vexel::engine::GuiRect{10 * N, 10, 50, 50},
                   vexel::engine::GuiRect{}, nullptr, 3);
        if (_pWindow) _pWindow->setShow(show);
        return CDlgBase::Create(show, modal);
    }
};

TEST_P(WorldReplies, HiddenDialogsComeBackAsTheyWereAndASecondHideForgetsNothing) {
    using Shown = HidingDialog<1>;
    using Exempt = HidingDialog<2>;
    using Closed = HidingDialog<3>;
    struct Destroy {
        ~Destroy() {
            Shown::Destroy();
            Exempt::Destroy();
            Closed::Destroy();
        }
    } destroy;
    Shown::GetInstance()->Show(true, false);
    Exempt::GetInstance()->Show(true, false);
    Exempt::GetInstance()->_bExemptFromHideAll = true;
    Closed::GetInstance();

    world().SetDialogsHidden(true);
    EXPECT_EQ(world().m_bDialogsHidden, 1);
    EXPECT_FALSE(Shown::IsShow());
    EXPECT_TRUE(Exempt::IsShow());
    // A second hide while hidden changes nothing: a dialog shown in between
    // stays, and the first hide's record is kept.
    Closed::GetInstance()->Show(true, false);
    world().SetDialogsHidden(true);
    EXPECT_TRUE(Closed::IsShow());
    Closed::GetInstance()->Show(false, false);

    world().SetDialogsHidden(false);
    EXPECT_EQ(world().m_bDialogsHidden, 0);
    EXPECT_TRUE(Shown::IsShow());
    EXPECT_TRUE(Exempt::IsShow());
    EXPECT_FALSE(Closed::IsShow()) << "only what the world hid comes back";
    // Showing again while shown changes nothing either.
    Shown::GetInstance()->Show(false, false);
    world().SetDialogsHidden(false);
    EXPECT_FALSE(Shown::IsShow());

    // The world's reset clears the flag.
    world().SetDialogsHidden(true);
    world().ClearWorld(false);
    EXPECT_EQ(world().m_bDialogsHidden, 0);
}

TEST_P(WorldReplies, ShortcutsToggleTheirDialogsAndRolePages) {
    // The role pages start unmade, on this case's screen.
    for (void (*destroy)() : {&CDlgEquip::Destroy, &CDlgPet::Destroy, &CDlgSkill::Destroy}) destroy();
    auto topLeft = [](const CDlgRoleBase* page) {
        const vexel::engine::GuiRect r = page->getRootWindow()->getRect();
        return std::make_pair(r.x, r.y);
    };
    // A role page opens through the role panel, on its own tab; the
    // shortcuts that reset the panel put a page the player dragged away
    // back at its layout's place. The pet and profession pages show only
    // with their lists (none here): opening leaves them hidden. The other
    // shortcuts show their dialog at once. A shown one hides.
    struct Case {
        void (CGame::*operation)();
        game::WorldShortcut shortcut;
        int32_t rolePage;  // -1: shown directly
        bool resetsPlace;
        bool shows;
    };
    const Case cases[] = {
        {&CGame::toggleSkillDialog, game::kShortcutSkills, CDlgRoleBase::kPageSkill, false, true},
        {&CGame::toggleFriendDialog, game::kShortcutFriends, -1, false, true},
        {&CGame::OpenItemDlg, game::kShortcutInventory, -1, false, true},
        {&CGame::toggleRoleDialog, game::kShortcutRole, CDlgRoleBase::kPageEquip, true, true},
        {&CGame::OpenPetDlg, game::kShortcutPet, CDlgRoleBase::kPagePet, true, false},
        {&CGame::toggleQuestDialog, game::kShortcutQuests, -1, false, true},
        {&CGame::toggleProfessionDialog, game::kShortcutProfessions, CDlgRoleBase::kPageProfession, true, false},
        {&CGame::toggleSystemDialog, game::kShortcutSystem, -1, false, true},
        {&CGame::toggleWorldMap, game::kShortcutWorldMap, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut);
        CDlgRoleBase* page = c.rolePage >= 0 ? CDlgRoleBase::page(c.rolePage) : nullptr;
        std::pair<int32_t, int32_t> home, dragged;
        if (c.rolePage >= 0) {
            ASSERT_NE(page, nullptr);
            ASSERT_NE(page->getRootWindow(), nullptr);
            ASSERT_FALSE(page->IsShow());
            // The player dragged the page away before it closed.
            home = topLeft(page);
            dragged = {home.first + 40, home.second + 30};
            const vexel::engine::GuiRect r = page->getRootWindow()->getRect();
            page->getRootWindow()->setRect(dragged.first, dragged.second, r.w, r.h);
        }
        (world().*c.operation)();
        EXPECT_EQ(game::shortcutShown(c.shortcut), c.shows);
        if (page != nullptr) {
            EXPECT_EQ(page->IsShow(), c.shows);
            EXPECT_EQ(topLeft(page), c.resetsPlace ? home : dragged);
            if (!c.shows) continue;
            ASSERT_NE(page->getTab(c.rolePage), nullptr);
            EXPECT_TRUE(page->getTab(c.rolePage)->isChecked());
        }
        (world().*c.operation)();
        EXPECT_FALSE(game::shortcutShown(c.shortcut));
        if (page != nullptr) {
            EXPECT_FALSE(page->IsShow());
        }
    }

    // The guild button does nothing without a guild, not even the Lua call.
    ScopedLogCapture log;
    world().OnDlgMainToolbarBtnGuild();
    EXPECT_FALSE(game::shortcutShown(game::kShortcutGuild));
    EXPECT_EQ(log.count("CGame::OnDlgMainToolbarBtnGuild"), 0);
    // The guild's record arrives: the button toggles the guild dialog.
    std::vector<uint8_t> guild = record("GUILD_DATA dbid=12 name=\"Oaks\"");
    ASSERT_EQ(CDlgGuild::GetInstance()->onA2CGuildData(guild.data(), static_cast<uint32_t>(guild.size())), 0);
    ASSERT_EQ(CDlgGuild::userGuildId(), 12u);
    world().OnDlgMainToolbarBtnGuild();
    EXPECT_TRUE(game::shortcutShown(game::kShortcutGuild));
    // The recruiting table is missing here: its call fails and is logged.
    EXPECT_EQ(log.count("[LUA]error occurred when call CGame::OnDlgMainToolbarBtnGuild."), 1);
    for (void (*destroy)() : {&CDlgSkill::Destroy, &CDlgSoce_Friend::Destroy, &CDlgItem::Destroy, &CDlgEquip::Destroy,
                              &CDlgPet::Destroy, &CQuestManage::Destroy, &CDlgProfession::Destroy,
                              &CDlgSystem::Destroy, &CDlgMap::Destroy, &CDlgGuild::Destroy})
        destroy();
}

TEST_P(WorldReplies, BackToSelectIsAskedOnceAndWaitsInItsBox) {
    connectGame();
    world().requestBackToSelect();
    world().requestBackToSelect();  // a pending action is set: nothing
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"wait"});
    EXPECT_EQ(world().m_nPendingAction, CGame::kReturnToSelect);
    EXPECT_EQ(world().getTeamOrRequest(), nullptr);  // a later request, to see what came before it
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{36, 0, 2, 0, 0, 0}));
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{84, 0}));
    world().ClearPendingAction();
    EXPECT_TRUE(boxTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldReplies, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
