// NPC contact through the protocol test server: the dialog text by kind,
// the contact request, the walk to a far NPC, blocked lines, the end of a
// dialog; and the NPC records (state, goods and teaching lists, actions)
// with their size checks.
#include <gtest/gtest.h>

#include "engine/gui/textboxes/LogBox.h"
#include "game/world/NpcFixture.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using testserver::Role;

// Adds to the NPC fixture a way to tell which of the three shop dialogs a goods list opened, and
// to close them between cases.
class NpcContact : public NpcFixture {
protected:
    // The shop a goods list opened.
    enum Shop { kNone, kTrade, kRepair, kGlassball };
    // Tests the dialogs in a fixed order and returns the first one showing, so a dialog left open
    // by an earlier case could mask the right one. Call hideShops() before each list that is
    // checked.
    static Shop shownShop() {
        if (CDlgTradeNPC::IsShow()) return kTrade;
        if (CDlgTradeNPCFix::IsShow()) return kRepair;
        if (DlgTradeGlassball::IsShow()) return kGlassball;
        return kNone;
    }
    // The dialogs are reached through static calls and stay open from one case to the next, so all
    // three are hidden whichever was used.
    static void hideShops() {
        CDlgTradeNPC::Hide();
        CDlgTradeNPCFix::Hide();
        DlgTradeGlassball::Hide();
    }
};

// The last line of a log as plain text (ASCII texts here).
std::string plainText(const vexel::engine::GUI_editlog* log) {
    std::string text;
    // A missing log and an empty one both give an empty string, so callers can poll before the
    // first line has arrived.
    if (log == nullptr || log->getLines().empty()) return text;
    // A line is split into runs; their texts are joined so that a search can match across a run
    // boundary. Units outside ASCII become '?'.
    for (const vexel::engine::LogRun& run : log->getLines().back().runs)
        for (char16_t unit : run.text) text += unit < 0x80 ? static_cast<char>(unit) : '?';
    return text;
}

// Kinds 3, 12 and 21 are claimed by the scripts except the bank 3103; the
// plain NPC (kind 2) never asks.
TEST_P(NpcContact, TheDialogTextFollowsTheKindAndTheContactIsRequested) {
    enterWorld();
    // A fatal assertion inside a helper only leaves that helper, so the test has to check for it
    // and stop itself.
    ASSERT_FALSE(HasFatalFailure());
    // The id comes after the user when the call passes one.
    scripts("function Task.isNPCLuaContact(a, b) return (b or a) ~= 3103 end");
    struct Case {
        uint32_t key;
        int32_t dbid, kind;
        const char* text;  // empty: the immediate service, no dialog
    };
    // The greeting ends in the text's line break.
    const Case cases[] = {
        {101, 3101, 2, "|c0|Hello from 3101 \\n"},
        {102, 3102, 3, "|c0|Hello from 3102 \\n|c7||s1|Bank|\\n"},
        {103, 3103, 3, ""},
        {104, 3104, 12, "|c0|Hello from 3104 \\n|c7||s1|Buy and sell|\\n"},
        {105, 3105, 21, "|c0|Hello from 3105 \\n|c7||s1|Learn skills|\\n"},
        {106, 3106, 0, "|c0|Hello from 3106 \\n|c7||s1||\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbid);
        // Undoes what the previous case left: the contact, the open dialog and state 2. Without
        // this the next NPC would not start from a fresh contact.
        worldUser()->setContactNPC(rvMPID(), 0);
        if (CDlgNPC::IsCreated()) CDlgNPC::GetInstance()->CDlgBase::Show(false);
        worldUser()->setState(CGame::kStateIdle);
        // Cell (4, 4) is next to the user at (3, 4), so the contact happens at once and no walk
        // comes first.
        CClientCharNPC* npc = npcAt(c.key, c.dbid, c.kind, 4, 4);
        ASSERT_NE(npc, nullptr);
        world().NPCContact(npc);
        if (c.text[0] == '\0') {
            // The bank's service starts at once: a contact request without
            // the dialog flags, and no dialog.
            EXPECT_EQ(shownTalk(), "");
            // The last argument is 0 here and 1 for the kinds that open a dialog; that is the
            // difference between the two requests.
            EXPECT_EQ(nextRecord(Role::Game), contactRecord(c.key, 0, 0));
            EXPECT_EQ(worldUser()->getContactNPC(), rvMPID(c.key, 0));
            // Both ways out of the loop body remove the NPC, because every case puts its own on
            // the same cell.
            world().removeNPC(npc->MPID());
            continue;
        }
        EXPECT_EQ(shownTalk(), talk("Talking to npc" + std::to_string(c.dbid), c.text));
        EXPECT_EQ(worldUser()->getContactNPC(), rvMPID(c.key, 0));
        EXPECT_EQ(worldUser()->getContactType(), 0);
        // An open dialog moves the user from idle to state 2.
        EXPECT_EQ(worldUser()->getState(), 2);
        EXPECT_EQ(nextRecord(Role::Game), contactRecord(c.key, 0, 1));
        // The NPC in contact again: nothing more (the dialog stays hidden).
        CDlgNPC::GetInstance()->CDlgBase::Show(false);
        // The contact is still set to this NPC, so the call returns without showing the hidden
        // dialog again. That it sends nothing either is checked after the loop.
        world().NPCContact(npc);
        EXPECT_EQ(shownTalk(), "");
        world().removeNPC(npc->MPID());
    }
    // Nothing else went out: the next record is the end of a contact.
    worldUser()->setContactNPC(rvMPID(104, 0), 0);
    // Sends a known record as a marker: a surplus request from the loop would be read first and
    // fail the comparison. After the two leading bytes come the key and the index, four bytes each
    // with the low byte first, so key 104 is 104, 0, 0, 0.
    worldUser()->closeNPCContact();
    EXPECT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{250, 0, 104, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_P(NpcContact, AFarNpcIsWalkedToAndABlockedLineStopsTheContact) {
    enterWorld();
    ASSERT_FALSE(HasFatalFailure());
    CClientCharNPC* far = npcAt(201, 3201, 2, 20, 4);
    ASSERT_NE(far, nullptr);
    // The NPC is 17 columns from the user; asserting that this is out of range makes sure the walk
    // is what gets tested.
    ASSERT_FALSE(worldUser()->isGridNear(far, far->getContactRange()));
    world().NPCContact(far);
    EXPECT_EQ(shownTalk(), "");
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID());
    // Fails only if the path is empty and the target is still column 3. A queued path or a new
    // target column is each enough to show that the walk began.
    EXPECT_FALSE(worldUser()->getPath().empty() && worldUser()->getTargetGridX() == 3);

    // A wall between the user (3, 4) and an NPC within its range.
    worldUser()->stopMove();
    // Fills column 5 in rows 0 to 15 with one value, so the same helper raises the wall with 1 and
    // clears it with 0.
    auto wall = [&](uint8_t value) {
        for (int32_t row = 0; row < 16; ++row) world().getLevel().setCell(5, row, value);
    };
    wall(1);
    CClientCharNPC* walled = npcAt(202, 3202, 2, 7, 4, 6);
    ASSERT_NE(walled, nullptr);
    // The user is at column 3, the wall at 5 and the NPC at 7. With the range asserted here, the
    // missing contact below can only be due to the blocked line.
    ASSERT_TRUE(worldUser()->isGridNear(walled, walled->getContactRange()));
    world().NPCContact(walled);
    EXPECT_EQ(shownTalk(), "");
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID());
    // With the wall gone the same NPC answers.
    wall(0);
    world().NPCContact(walled);
    EXPECT_EQ(shownTalk(), talk("Talking to npc3202", "|c0|Hello from 3202 \\n"));
    // This is the first record the test reads, so a request sent for the far NPC 201 would turn up
    // here instead.
    EXPECT_EQ(nextRecord(Role::Game), contactRecord(202, 0, 1));
}

TEST_P(NpcContact, TheServerClosesTheDialogOnlyOfTheNpcInContact) {
    enterWorld();
    ASSERT_FALSE(HasFatalFailure());
    CClientCharNPC* npc = npcAt(301, 3301, 2, 4, 4);
    ASSERT_NE(npc, nullptr);
    world().NPCContact(npc);
    // Takes the contact request off the queue, so that the next record read is the client's answer
    // to the close.
    ASSERT_EQ(nextRecord(Role::Game), contactRecord(301, 0, 1));
    ASSERT_TRUE(CDlgNPC::IsShow());
    // Another NPC's end: the dialog stays.
    EXPECT_EQ(consume(&CGame::OnA2CNPCDialogClose, record("NPC_DIALOG_CLOSE id_key=302")), 0);
    // The handler returned 0 for the foreign NPC as well, so the result alone does not tell
    // whether a dialog was closed; the dialog and the contact have to be checked.
    EXPECT_TRUE(CDlgNPC::IsShow());
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID(301, 0));
    // Goes through the server this time, so the effect arrives later and has to be polled for,
    // unlike the direct consume() above.
    send("send game NPC_DIALOG_CLOSE id_key=301");
    // The client answers the close with its own end of contact. Key 301 is 45 + 1 * 256, hence the
    // bytes 45, 1.
    EXPECT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{250, 0, 45, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(pollUntil([] { return !CDlgNPC::IsShow(); }));
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID());
    EXPECT_EQ(worldUser()->getState(), CGame::kStateIdle);
}

TEST_P(NpcContact, GoodsListsGoToTheDialogOfTheirListKindAndNpcKind) {
    enterWorld();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int32_t listKind, npcKind;
        int32_t result;
        Shop shop;
    };
    // In these rows NPC kind 17 gets the glassball shop whatever the list kind. Otherwise list
    // kind 2 means repair and kinds 1 and 5 mean trade, even for NPC 13. Only list kind 0 depends
    // on the NPC: 12 and 14 trade, 13 and 15 repair, 16 and 2 are refused.
    const Case cases[] = {
        {0, 12, 0, kTrade},  {0, 14, 0, kTrade},  {0, 13, 0, kRepair},     {0, 15, 0, kRepair},
        {0, 16, -1, kNone},  {0, 2, -1, kNone},   {2, 12, 0, kRepair},     {2, 16, 0, kRepair},
        {1, 16, 0, kTrade},  {5, 13, 0, kTrade},  {0, 17, 0, kGlassball}, {2, 17, 0, kGlassball},
    };
    uint32_t key = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.listKind) + " x " + std::to_string(c.npcKind));
        hideShops();
        // A new key for each case, starting at 401, lets the earlier NPCs stay in the world; 401
        // and 402 are used again after the loop.
        ++key;
        ASSERT_NE(npcAt(key, static_cast<int32_t>(3000 + key), c.npcKind, 4, 4), nullptr);
        // A goods list is taken only from the NPC in contact, so the contact is set directly and
        // no dialog is opened first.
        worldUser()->setContactNPC(rvMPID(key, 0), 0);
        // Starts from idle so that state 2 at the end of the case comes from the list itself.
        worldUser()->setState(CGame::kStateIdle);
        // Two goods of 12 bytes.
        const auto goods = record("NPC_GOODS id_key=" + std::to_string(key) + " list_kind=" +
                                  std::to_string(c.listKind) + " count=2 price_mode=3 size=38");
        // The size is 14 bytes of head plus 2 * 12 for the goods, which makes 38.
        EXPECT_EQ(consume(&CGame::OnA2CNPCGoodsList, goods), c.result);
        EXPECT_EQ(shownShop(), c.shop);
        if (c.shop == kNone) continue;
        if (c.shop == kGlassball) {
            EXPECT_EQ(DlgTradeGlassball::GetInstance()->getGoods().size(), 2u);
        } else {
            // Both shops are read through the trade dialog's type. The record's price_mode comes
            // back as getFixFactor().
            CDlgTradeNPC* shop = c.shop == kTrade ? CDlgTradeNPC::GetInstance() : CDlgTradeNPCFix::GetInstance();
            EXPECT_EQ(shop->getTitle()->getCaption(), "npc" + std::to_string(3000 + key));
            EXPECT_EQ(shop->getGoods().size(), 2u);
            EXPECT_EQ(shop->getFixFactor(), 3);
        }
        EXPECT_EQ(worldUser()->getState(), 2);
    }
    // Not the NPC in contact: dropped.
    hideShops();
    // Both NPCs exist from the loop, so the list from 402 is dropped because 401 is in contact,
    // not because 402 is unknown. The result is then 1, not -1.
    worldUser()->setContactNPC(rvMPID(401, 0), 0);
    EXPECT_EQ(consume(&CGame::OnA2CNPCGoodsList, record("NPC_GOODS id_key=402 list_kind=1")), 1);
    EXPECT_EQ(shownShop(), kNone);
    // The VIP shop: low word 0, only bit 31 of the high word; not an NPC.
    EXPECT_EQ(consume(&CGame::OnA2CNPCGoodsList, record("NPC_GOODS id_key=0 id_index=0x80000000 count=1 "
                                                        "price_mode=1 size=26")),
              0);
    // The record was accepted although 401 was in contact, and it opened the repair dialog without
    // naming a list kind.
    EXPECT_EQ(shownShop(), kRepair);
    EXPECT_EQ(CDlgTradeNPCFix::GetInstance()->getTitle()->getCaption(), "VIP shop");
    EXPECT_EQ(CDlgTradeNPCFix::GetInstance()->getGoods().size(), 1u);
    EXPECT_EQ(CDlgTradeNPCFix::GetInstance()->getFixFactor(), 1);
    // The contact now holds the VIP shop's id even though no NPC carries it.
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID(0, 0x80000000u));
    // Bit 31 with another bit is an NPC id like any other (unknown here).
    EXPECT_EQ(consume(&CGame::OnA2CNPCGoodsList, record("NPC_GOODS id_key=0 id_index=0x80000001")), 1);
}

TEST_P(NpcContact, RecordsShorterThanTheirFieldsOrCountsAreRefused) {
    enterWorld();
    ASSERT_FALSE(HasFatalFailure());
    // Kind 22 takes both skill and recipe lists, so one NPC can serve every record in the table.
    ASSERT_NE(npcAt(501, 3501, 22, 4, 4), nullptr);
    worldUser()->setContactNPC(rvMPID(501, 0), 0);
    using Op = int32_t (CGame::*)(vexel::netio::NetInfo*, const uint8_t*, uint32_t);
    struct Case {
        Op op;
        std::string line;
        int32_t result;
    };
    // The sizes sit at the limits. A goods record has a head of 14 bytes, so 13 is too short, and
    // three goods need 14 + 36 = 50. Teaching lists have a head of 12: two skills need 26 and two
    // recipes 28, so 25 and 27 each lack one byte. A surplus byte is accepted, as one skill needs
    // 19 and is sent with 20.
    const Case cases[] = {
        {&CGame::OnA2CNPCState, "NPC_STATE id_key=501 size=10", -1},
        {&CGame::OnA2CNPCGoodsList, "NPC_GOODS id_key=501 list_kind=1 size=13", -1},
        // Three goods in a record of two, and a negative count.
        {&CGame::OnA2CNPCGoodsList, "NPC_GOODS id_key=501 list_kind=1 count=3 size=38", -1},
        {&CGame::OnA2CNPCGoodsList, "NPC_GOODS id_key=501 list_kind=1 count=0xFFFF size=38", -1},
        {&CGame::OnA2CNPCDialogClose, "NPC_DIALOG_CLOSE id_key=501 size=9", -1},
        {&CGame::OnA2CNPCTeachSkillsList, "NPC_TEACH_SKILLS id_key=501 size=11", -1},
        {&CGame::OnA2CNPCTeachRecipesList, "NPC_TEACH_RECIPES id_key=501 count=0x8000", -1},
        // Two entries in a record of one: 7 bytes a skill, 8 a recipe.
        {&CGame::OnA2CNPCTeachSkillsList, "NPC_TEACH_SKILLS id_key=501 count=2 size=25", -1},
        {&CGame::OnA2CNPCTeachRecipesList, "NPC_TEACH_RECIPES id_key=501 count=2 size=27", -1},
        {&CGame::OnA2CNPCAction, "NPC_ACTION id_key=501 size=10", -1},
        {&CGame::OnA2CNPCAction, "NPC_ACTION id_key=501 size=11", -1},
        {&CGame::OnA2CNPCAction, "NPC_ACTION_MOVE id_key=501 size=22", -1},
        {&CGame::OnA2CNPCAction, "NPC_ACTION_MOVE id_key=501 sub_kind=3 size=22", -1},
        {&CGame::OnA2CNPCAction, "NPC_ACTION_SPEAK id_key=501 size=18", -1},
        // The full records.
        {&CGame::OnA2CNPCGoodsList, "NPC_GOODS id_key=501 list_kind=1 count=2 size=38", 0},
        {&CGame::OnA2CNPCTeachRecipesList, "NPC_TEACH_RECIPES id_key=501 count=1 size=20", 0},
        {&CGame::OnA2CNPCTeachSkillsList, "NPC_TEACH_SKILLS id_key=501 count=1 size=20", 0},
        {&CGame::OnA2CNPCState, "NPC_STATE id_key=501 state=3", 0},
        // Unknown NPCs.
        {&CGame::OnA2CNPCState, "NPC_STATE id_key=999 state=3", 1},
        {&CGame::OnA2CNPCAction, "NPC_ACTION id_key=999", 1},
        {&CGame::OnA2CNPCTeachSkillsList, "NPC_TEACH_SKILLS id_key=999", -1},
    };
    ScopedLogCapture log;
    // The order matters: the full records follow the broken ones on the same NPC, so the checks
    // after the loop see what the accepted records left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(consume(c.op, record(c.line)), c.result);
    }
    // State 3 comes from the one full NPC_STATE record for 501; the short one was refused before
    // it.
    EXPECT_EQ(static_cast<CClientCharNPC*>(world().FindNPC(rvMPID(501, 0)))->getNPCState(), 3);
    // The recipes arrive before the skills, and both counts are 1 at the end: the second list adds
    // to the teaching dialog and does not replace the first.
    EXPECT_EQ(skillOffers(), 1) << "both teaching lists";
    EXPECT_EQ(recipeOffers(), 1) << "both teaching lists";
    EXPECT_TRUE(CDlgTradeNPC::IsShow()) << "the goods list";
}

TEST_P(NpcContact, RecipeListsAreOnlyForRecipeTeachers) {
    enterWorld();
    ASSERT_FALSE(HasFatalFailure());
    // Two teachers on different cells: kind 21 teaches skills only, kind 22 also takes recipes.
    ASSERT_NE(npcAt(601, 3601, 21, 4, 4), nullptr);
    ASSERT_NE(npcAt(602, 3602, 22, 4, 5), nullptr);
    worldUser()->setContactNPC(rvMPID(601, 0), 0);
    EXPECT_EQ(consume(&CGame::OnA2CNPCTeachSkillsList, record("NPC_TEACH_SKILLS id_key=601 count=2 size=26")), 0);
    EXPECT_EQ(skillOffers(), 2);
    // The size is right, 12 + 2 * 8 = 28, and the NPC is in contact, so only its kind can be the
    // reason for the refusal.
    EXPECT_EQ(consume(&CGame::OnA2CNPCTeachRecipesList, record("NPC_TEACH_RECIPES id_key=601 count=2 size=28")), -1);
    EXPECT_EQ(recipeOffers(), -1);
    // The contact has to move to 602 first, as a teaching list is tied to the NPC in contact.
    worldUser()->setContactNPC(rvMPID(602, 0), 0);
    EXPECT_EQ(consume(&CGame::OnA2CNPCTeachRecipesList, record("NPC_TEACH_RECIPES id_key=602 count=2 size=28")), 0);
    EXPECT_EQ(recipeOffers(), 2);
}

TEST_P(NpcContact, NpcActionsPlayMoveAndSpeakByTheirSubKind) {
    enterWorld();
    ASSERT_FALSE(HasFatalFailure());
    CClientCharNPC* npc = npcAt(701, 3701, 2, 4, 4);
    ASSERT_NE(npc, nullptr);
    send("send game NPC_ACTION_MOVE id_key=701 sub_kind=3 dest_x=10 dest_y=6 travel=400");
    // Either sign will do, since the poll may see the new target column or only the queued path.
    ASSERT_TRUE(pollUntil([&] { return npc->getTargetGridX() == 10 || !npc->getPath().empty(); }));
    EXPECT_EQ(npc->getMoveMode(), 1u);
    send("send game NPC_ACTION_MOVE id_key=701 sub_kind=1 dest_x=4 dest_y=4");
    // Waits for the mode to drop from 1 to 0. The path and target could still be those of the
    // first move and would not prove that the second one arrived.
    ASSERT_TRUE(pollUntil([&] { return npc->getMoveMode() == 0; }));
    // The greeting stands over the NPC and is the chat log's last line.
    ChatBleb::getInstance().clear();
    // Looks the bubble up by the NPC's id value on each call. A missing entry and an entry without
    // a bubble both give an empty string, which the poll below treats as not yet there.
    auto bubble = [] {
        const auto& shown = ChatBleb::getInstance().bubbles(ChatBleb::kNpc);
        auto it = shown.find(rvMPID(701, 0).value());
        DlgChatBleb* found = it != shown.end() ? ChatBleb::bubbleOf(it->second) : nullptr;
        return found != nullptr ? plainText(found->getText()) : std::string();
    };
    auto lastLogLine = [] { return plainText(CDlgChatLog::GetInstance()->getMainLog()); };
    send("send game NPC_ACTION_SPEAK id_key=701 greeting=7");
    ASSERT_TRUE(pollUntil([&] { return !bubble().empty(); }));
    // Searches for the greeting inside the text, so anything else on the line does not matter.
    EXPECT_NE(bubble().find("Greeting 7 of 3701"), std::string::npos) << bubble();
    EXPECT_NE(lastLogLine().find("Greeting 7 of 3701"), std::string::npos) << lastLogLine();
    // In battle the greeting only goes to the chat log.
    ChatBleb::getInstance().clear();
    // The battle stage is set only around this one call. consume() runs the handler directly, so
    // the stage can go back to peace at once without affecting later steps.
    theBattle().setStage(BATTLESTAGE_WAITING);
    EXPECT_EQ(consume(&CGame::OnA2CNPCAction, record("NPC_ACTION_SPEAK id_key=701 greeting=8")), 0);
    theBattle().setStage(BATTLESTAGE_PEACE);
    EXPECT_NE(lastLogLine().find("Greeting 8 of 3701"), std::string::npos) << lastLogLine();
    // The bubbles were cleared before the second greeting, so an empty text shows that none was
    // added during the battle.
    EXPECT_EQ(bubble(), "");
    EXPECT_EQ(consume(&CGame::OnA2CNPCAction, record("NPC_ACTION id_key=701 action=2")), 0);
}

// Tests written with TEST_P run only when instantiated; the single value false gives one run of
// each.
INSTANTIATE_TEST_SUITE_P(Headless, NpcContact, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
