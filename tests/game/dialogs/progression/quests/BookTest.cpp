// The log book and the monster book with a user in the world through the
// protocol test server: entry states from the quest manager, pages, the
// selection, the teleport request and its script price; the monster set
// from messages 594 and 597, the pages of both list modes, the preview's
// turn and the reset.
#include "../skills/TeachFixture.h"

#include "game/app/MyView.h"
#include "game/data/GameClock.h"
#include "game/data/ItemTexts.h"
#include "game/data/MissionText.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/world/Game.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/lua/TaskData.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace ferro::test {
namespace {

// Item id that the teleport test puts into the slots and counts before it looks at the price.
constexpr uint32_t kCrystal = 20000;

// Sixteen monsters of type 1 with book numbers 1 to 16; monster 17 has
// no number.
std::string mobTable() {
    // Ids run from 101 to 116, so an id is not mistaken for a book number. The rare value equals
    // the book number, while skill and ranks are the same for all sixteen; the other ranks are
    // left out on purpose of the half star expected for an absent one.
    std::string out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
    for (int i = 1; i <= 16; ++i)
        out += "<mobbase id=\"" + std::to_string(100 + i) + "\" lookat=\"2\" name=\"mob" + std::to_string(i) +
               "\" type=\"1\" race=\"1\" bookid=\"" + std::to_string(i) + "\" rare=\"" + std::to_string(i) +
               "\" learnskill=\"2\" strrank=\"3\" vitrank=\"4\" desc=\"about " + std::to_string(i) + "\"/>\n";
    // Without a bookid this monster stays out of the book, so the total shown remains 16 and not
    // 17.
    out += "<mobbase id=\"117\" lookat=\"2\" name=\"plain\" type=\"1\"/>\n</root>\n";
    return out;
}

// Places 0..6 of page 0 and 9 of page 1, by the quest that reveals them.
const char* const kLogTable = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <log id="0" questID1="1001" condition1="0" placename="Start" godSaid="At the start." nmapid="2"/>
  <log id="1" questID1="1002" condition1="1" placename="Ford" godSaid="|s1|Go|" nmapid="3"/>
  <log id="2" questID1="1003" condition1="2" placename="Hill"/>
  <log id="3" questID1="1004" condition1="2" placename="Mill"/>
  <log id="4" questID1="1005" condition1="1" placename="Cave"/>
  <log id="5" questID1="1006" condition1="3" placename="Tower"/>
  <log id="6" questID1="1001" condition1="3" questID2="1007" placename="Harbour" boss="Kraken" geography="Coast"
       climate="Wet" species="Gulls" nmapid="7"/>
  <log id="9" questID1="1001" condition1="0" placename="North"/>
</root>
)";

// Fixture for both books: it puts its own monster and place tables into the test host, and offers
// two ways to bring in messages. consume calls a consumer directly and is done on return; send
// goes through the test server, so its effect has to be polled for.
class Books : public TeachWorld {
protected:
    void SetUp() override {
        TeachWorld::SetUp();
        if (HasFatalFailure()) return;
        // The files have to be written before the two global tables are replaced by fresh objects,
        // otherwise rows read from earlier files could still be served.
        host_.write("config/mob.xml", mobTable());
        host_.write("config/logBook.xml", kLogTable);
        g_MobDB = CMobDB();
        g_LevelRes = CLevelRes();
        // The clock is fixed before giveQuests: time 10 of quest 1005 lies behind 5000, while
        // 100000 of quests 1002 and 1003 lies ahead of it.
        GameClock::getInstance().set(5000);
        // An existing Task table is kept and just this one function replaced. It reports 1004
        // alone as complete, which gives place 3 (needs 2) its progress while quest 1003 stays at
        // running.
        run("Task = Task or {} Task.checkComplete = function(user, id) return id == 1004 end");
    }
    // Undoes what the tests leave in globals: the dialogs, the quest manager, the script functions
    // and both tables. Queued custom events are dispatched here so that none is left for a later
    // test that counts the queue.
    void TearDown() override {
        CDlgLogBook::Destroy();
        CDlgMobBook::Destroy();
        CQuestManage::Destroy();
        run("getCrystalCount = nil Task = nil");
        g_MobDB = CMobDB();
        g_LevelRes = CLevelRes();
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        TeachWorld::TearDown();
    }

    // Quests 1002, 1003 running, 1004 complete, 1005 failed; 1006 and 1007
    // done.
    void giveQuests() {
        // Message id 101, low byte first, then the number of quests. The 4 has to match the add
        // calls below.
        std::vector<uint8_t> list = {101, 0, 4};
        auto add = [&](uint16_t id, uint8_t timeType, int32_t time) {
            TaskData t{};
            t.id = id;
            t.timeType = timeType;
            t.time = time;
            // The raw bytes of the struct are the wire form of an entry. The value-initialised t
            // keeps fields that are not set here at zero.
            const auto* p = reinterpret_cast<const uint8_t*>(&t);
            list.insert(list.end(), p, p + sizeof t);
        };
        add(1002, 2, 100000);
        add(1003, 2, 100000);
        add(1004, 0, 0);
        add(1005, 1, 10);
        ASSERT_EQ(consume(list), 0);
        send("send game MISSION_FINISH_ADD task=1006");
        send("send game MISSION_FINISH_ADD task=1007");
        // 1007 is sent last, so the wait is on that one and not on 1006.
        ASSERT_TRUE(pollUntil([] { return CQuestManage::GetInstance()->isTaskCompleted(1007); }));
    }
    // Hands a record straight to the consumer registered for its id, without the server. The first
    // two bytes are the id, low byte first ({101, 0} is 101), so a record needs at least these
    // two. An id with no consumer gives -100, which a check against 0 reports as a failure.
    static int32_t consume(const std::vector<uint8_t>& record) {
        const uint16_t id = uint16_t(record[0] | (record[1] << 8));
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }
    // Sends the monster set with the numbers recorded.
    void sendSet(std::initializer_list<int32_t> numbers) {
        // 128 bytes hold the numbers 0 to 1023, number n at bit n % 8 of byte n / 8: 13 is bit 5
        // of byte 1, 16 is bit 0 of byte 2. A number outside that range would write past the
        // array.
        uint8_t bits[128] = {};
        for (int32_t n : numbers) bits[n / 8] = uint8_t(bits[n / 8] | (1 << (n % 8)));
        send("send game MOB_BOOK_DATA bits=\"" + hex(std::vector<uint8_t>(bits, bits + 128)) + "\"");
        CDlgMobBook* book = CDlgMobBook::GetInstance();
        // The largest number serves as the sign that the set has arrived, so the list must not be
        // empty. When a test sends a second set, its largest number must be one not recorded yet,
        // or the wait ends at once on the old set.
        const int32_t marker = *std::max_element(numbers.begin(), numbers.end());
        ASSERT_TRUE(pollUntil([&] { return book->hasMonster(marker); }));
    }
    // Gives one text for each position of the page, "-" standing for a hidden label, so a whole
    // page can be compared with a single vector.
    static std::vector<std::string> labels(CDlgMobBook& book) {
        std::vector<std::string> out;
        for (int32_t j = 0; j < CDlgMobBook::kPerPage; ++j) {
            vexel::engine::Widget* label = book.getLabel(j);
            out.push_back(label->isShown() ? label->getCaption() : "-");
        }
        return out;
    }
    // The text of a list line: the number is padded to three digits, so 5 and "mob5" give "005.
    // mob5".
    static std::string numbered(int32_t n, const std::string& name) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3d. %s", n, name.c_str());
        return text;
    }
    // Calls the dialog's handler directly, so the event arrives even if the sender is hidden or
    // disabled. The tests use this to check that the dialog itself refuses such a click.
    void event(vexel::engine::CDlgBase& dialog, uint32_t type, vexel::engine::Widget* sender) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        dialog.ProcessMsg(e);
    }
};

// Compares each place's condition with the progress of its quest. Place 0 shows although quest
// 1001 was never given, because its condition is 0; place 6 shows through its second quest, 1007,
// since 1001 alone would not reach 3.
TEST_P(Books, LogBookEntriesShowByTheirQuestProgress) {
    giveQuests();
    CDlgMainToolbar::GetInstance();
    CDlgLogBook* book = CDlgLogBook::GetInstance();
    book->Show(true, false);
    const std::string dots = g_StringRes.GetString("STRING_DOTS");
    // (shown, text) of the eight positions of page 0.
    const std::vector<std::pair<bool, std::string>> want = {
        {true, dots},         // condition 0: at once
        {true, dots},         // running, needs 1
        {false, ""},          // running, needs 2
        {true, dots},         // complete, needs 2
        {false, ""},          // failed
        {true, dots},         // done, needs 3
        {true, "Harbour"},    // the second quest done
        {false, ""},          // no place
    };
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // State 0 is hidden, 1 is shown as dots, 2 is shown with its place name; among these eight
        // only place 6 reaches 2.
        EXPECT_EQ(CDlgLogBook::getEntryState(i), want[size_t(i)].first ? (i == 6 ? 2 : 1) : 0);
        EXPECT_EQ(book->getEntryLabel(i)->isShown(), want[size_t(i)].first);
        EXPECT_EQ(book->getEntryBox(i)->isShown(), want[size_t(i)].first);
        if (want[size_t(i)].first) {
            EXPECT_EQ(book->getEntryLabel(i)->getCaption(), want[size_t(i)].second);
        }
    }
    // The pages stay within 0 and 1.
    book->turnPage(-1);
    // Turning back from the first page stays at 0, and the second of the two forward turns below
    // stays at 1.
    EXPECT_EQ(book->getPage(), 0);
    book->turnPage(1);
    book->turnPage(1);
    EXPECT_EQ(book->getPage(), 1);
    // The page index starts at 0 but the caption counts from 1, so page 1 reads as 2 of 2.
    EXPECT_EQ(book->GetDlgCtrl("logbook.static.page")->getCaption(), hint("PAGE_NUM_EX", 2, 2));
    // Eight places fill a page, so position 1 of page 1 is place 8 + 1 = 9. Position 0 would be
    // place 8, which has no row in the table.
    EXPECT_TRUE(book->getEntryLabel(1)->isShown());  // place 9
    EXPECT_FALSE(book->getEntryLabel(0)->isShown());
}

TEST_P(Books, SelectingShowsTheOracleOrTheDescriptionAndTheSameEntryAgainChangesNothing) {
    giveQuests();
    CDlgMainToolbar::GetInstance();
    CDlgLogBook* book = CDlgLogBook::GetInstance();
    book->Show(true, false);
    // Place 1 is in state 1, so choosing it brings up the oracle's words; place 6 further down is
    // in state 2 and brings up the description instead.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(1));
    EXPECT_EQ(book->getSelected(), 1);
    EXPECT_TRUE(book->getOracle()->isShown());
    EXPECT_FALSE(book->GetDlgCtrl("logbook.window.desc")->isShown());
    EXPECT_EQ(book->getOracleText(), std::u16string(g_StringTransform.TransformStr("|s1|Go|", questTextFacts())));
    // The caption is altered by hand as a marker: had the second choice of the same entry redrawn
    // the list, the dots would be back. That click goes to the box rather than the label, as both
    // stand for the same entry.
    book->getEntryLabel(1)->setText("changed");
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryBox(1));
    EXPECT_EQ(book->getEntryLabel(1)->getCaption(), "changed");
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(6));
    EXPECT_EQ(book->getSelected(), 6);
    EXPECT_FALSE(book->getOracle()->isShown());
    EXPECT_TRUE(book->GetDlgCtrl("logbook.window.desc")->isShown());
    EXPECT_EQ(book->GetDlgCtrl("logbook.edit.logDescBoss")->getCaption(), "Kraken");
    EXPECT_EQ(book->GetDlgCtrl("logbook.label.placename")->getCaption(), "Harbour");
    // No picture named: the picture is hidden.
    EXPECT_FALSE(book->GetDlgCtrl("logbook.label.pic")->isShown());
    // A hidden place cannot be chosen.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(2));
    // The expected value is -1 and not 6: a click on a hidden place also drops the earlier choice.
    EXPECT_EQ(book->getSelected(), -1);
}

TEST_P(Books, TheGoButtonAndTheOracleLinkSendTheTeleportAndHide) {
    giveQuests();
    // Five crystals in the inventory, one a slot.
    auto carryCrystals = [&](bool carry) {
        // Filling and clearing use the same slots, 10 to 14; a record with item 0 and count 0
        // empties a slot.
        for (uint8_t slot = 10; slot < 15; ++slot) put(carry ? record(slot, kCrystal, 1) : record(slot, 0, 0));
    };
    carryCrystals(true);
    ASSERT_EQ(item_->countItem(kCrystal), 5);
    // The script is handed the place counted from 1. Entry 6 arrives as 7 and costs 7 - 4 = 3;
    // entry 1 arrives as 2 and is raised to the least price, 1.
    run("function getCrystalCount(map, place) return math.max(1, place - 4) end");
    CDlgMainToolbar::GetInstance();
    CDlgLogBook* book = CDlgLogBook::GetInstance();
    book->Show(true, false);
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(6));
    EXPECT_EQ(book->getCrystalCount(), 3);
    // Five crystals cover the price of 3. On failure the message shows the button's hint and the
    // user's state.
    ASSERT_TRUE(book->GetDlgCtrl("logbook.button.go")->isEnabled())
        << book->GetDlgCtrl("logbook.label.gotext")->getCaption() << " state " << user()->getState();
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->GetDlgCtrl("logbook.button.go"));
    // The id 0x0244, low byte first, then the place in two bytes. Here the place counts from 0, so
    // it is 6 where the script saw 7.
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{0x44, 0x02, 6, 0}));
    EXPECT_FALSE(book->IsShow());
    // The oracle's link "1" of place 1 (price 1) sends the same request for
    // that place; another link does nothing.
    book->Show(true, false);
    // The request carries the chosen place, so place 1 has to be selected before its link is
    // followed.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(1));
    book->getOracle()->setHyperText("2");
    event(*book, vexel::engine::GUIEVENT_HYPERTEXT, book->getOracle());
    EXPECT_TRUE(book->IsShow());
    book->getOracle()->setHyperText("1");
    event(*book, vexel::engine::GUIEVENT_HYPERTEXT, book->getOracle());
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{0x44, 0x02, 1, 0}));
    EXPECT_FALSE(book->IsShow());
    // Without crystals the button is off and nothing is sent.
    carryCrystals(false);
    book->Show(true, false);
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(6));
    EXPECT_FALSE(book->GetDlgCtrl("logbook.button.go")->isEnabled());
    // The click reaches the handler although the button is disabled. A sent request hides the
    // book, so the book still being open shows that none went out.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->GetDlgCtrl("logbook.button.go"));
    EXPECT_TRUE(book->IsShow());
}

// Runs the price function through its outcomes: a missing function gives 1 silently, a wrong
// result type or a script error gives 1 with a log line, and a number too large for the return
// type is held at the largest int32_t.
TEST_P(Books, ThePriceComesFromTheScriptOrStaysOne) {
    giveQuests();
    CDlgMainToolbar::GetInstance();
    CDlgLogBook* book = CDlgLogBook::GetInstance();
    book->Show(true, false);
    EXPECT_EQ(book->getCrystalCount(), 0);  // nothing selected
    // Entry 6 is handed to the script as place 7, hence 14 in the doubling case.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(6));
    const struct {
        const char* script;
        int32_t price;
        bool logged;
    } cases[] = {
        {"getCrystalCount = nil", 1, false},
        {"function getCrystalCount(map, place) return place * 2 end", 14, false},
        {"function getCrystalCount(map, place) return '9' end", 1, true},
        {"function getCrystalCount(map, place) error('no price') end", 1, true},
        {"function getCrystalCount(map, place) return 1e30 end", 2147483647, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        run(c.script);
        // A new capture for each case, so a line logged by one case is not counted in the next.
        ScopedLogCapture log;
        EXPECT_EQ(book->getCrystalCount(), c.price);
        EXPECT_EQ(log.count("[LUA]error occurred when call [DlgBook::ClacRemoveCrystalCount]") > 0, c.logged);
    }
}

// Marks depend on three things: the book button being shown, the quest, and the progress value.
// None of the quests is given at first, so the marks come from the event's arguments.
TEST_P(Books, QuestEventsMarkPlacesNewWhileTheBookButtonIsShown) {
    CDlgMainToolbar* toolbar = CDlgMainToolbar::GetInstance();
    CDlgLogBook* book = CDlgLogBook::GetInstance();
    toolbar->ShowBookButton(false);
    book->onTaskEvent(1002, 1);
    EXPECT_FALSE(g_LevelRes.getBookPoint(1)->fresh);
    toolbar->ShowBookButton(true);
    // Place 1 has condition 1, and an event with value 2 leaves it unmarked: the value has to
    // equal the condition, not merely reach it.
    book->onTaskEvent(1002, 2);
    EXPECT_FALSE(g_LevelRes.getBookPoint(1)->fresh);
    book->onTaskEvent(1002, 1);
    EXPECT_TRUE(g_LevelRes.getBookPoint(1)->fresh);
    EXPECT_TRUE(toolbar->bookFlash());
    // The second quest done marks its place.
    book->onTaskEvent(1007, 3);
    EXPECT_TRUE(g_LevelRes.getBookPoint(6)->fresh);
    // Looking at a new place clears its mark.
    giveQuests();
    // The quests are needed by now, since without them place 1 would be hidden and could not be
    // chosen.
    book->Show(true, false);
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getEntryLabel(1));
    EXPECT_FALSE(g_LevelRes.getBookPoint(1)->fresh);
}

TEST_P(Books, MonsterBookMessagesFromTheServer) {
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    sendSet({1, 2});
    EXPECT_TRUE(book->hasMonster(1));
    EXPECT_FALSE(book->hasMonster(5));
    // Nothing is redrawn on the set.
    EXPECT_EQ(labels(*book)[0], numbered(1, g_StringRes.GetString("STRING_BOOK_NOMOB")));
    clearShownTexts();
    auto& events = vexel::kernel::ScriptEventMgr::getInstance();
    // Empties the queue first, so that the count of 1 below is the event raised by the added
    // monster alone.
    events.dispatchCustomEvents();
    send("send game MOB_BOOK_ADD book=5");
    ASSERT_TRUE(pollUntil([&] { return book->hasMonster(5); }));
    // The neighbours on both sides stay clear, which would catch a bit set one place off.
    EXPECT_FALSE(book->hasMonster(4));
    EXPECT_FALSE(book->hasMonster(6));
    EXPECT_EQ(labels(*book)[4], numbered(5, "mob5"));
    // The hint is given the number plus one, 6 for book 5 and 901 for book 900 below, while the
    // list line keeps 005.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{hint("STRING_MOB_BOOK_LOG", "mob5", 6)}));
    EXPECT_EQ(events.queuedEventCount(), 1u);
    // Numbers past the set are never recorded; a number without a monster
    // sets its bit and hints without a name.
    send("send game MOB_BOOK_ADD book=1024");
    // 1024 is the first number past the 128 bytes. 900 is sent after it, so once 900 is recorded
    // the refusal of 1024 can be checked.
    send("send game MOB_BOOK_ADD book=900");
    ASSERT_TRUE(pollUntil([&] { return book->hasMonster(900); }));
    EXPECT_FALSE(book->hasMonster(1024));
    EXPECT_EQ(shownTexts().back(), hint("STRING_MOB_BOOK_LOG", "", 901));
    // The item texts ask the book: a card of a recorded monster says so.
    auto cardText = [](int32_t number) {
        std::string out;
        ItemDB::getFuncString(out, 65, number, 0, nullptr, 0, 0);
        return out;
    };
    const std::string recorded = g_StringRes.GetString("STRING_ITEM_MOBCARD_EXISTED");
    // Both numbers have a monster, but only 5 has been recorded, so the difference in the text
    // comes from the book.
    EXPECT_NE(cardText(5).find(recorded), std::string::npos);
    EXPECT_EQ(cardText(7).find(recorded), std::string::npos);
}

TEST_P(Books, MonsterBookPagesInBothModes) {
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    std::initializer_list<int32_t> recorded = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};
    sendSet(recorded);
    book->Show(true, false);
    ASSERT_TRUE(book->IsShow());
    // The total counts monsters with a book number, the other caption those recorded; leaving 14
    // out makes them differ, 16 against 15.
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.allmobcount")->getCaption(), "16");
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.knownmobcount")->getCaption(), "15");
    // Mode 0: page 1 holds 15 and 16; 14 is not recorded.
    EXPECT_EQ(book->getPageCount(), 2);
    // With 14 lines a page, page 1 begins at number 15, and the twelve positions after 16 are
    // hidden.
    ASSERT_TRUE(book->showPage(1));
    std::vector<std::string> want(14, "-");
    want[0] = numbered(15, "mob15");
    want[1] = numbered(16, "mob16");
    EXPECT_EQ(labels(*book), want);
    ASSERT_TRUE(book->showPage(0));
    EXPECT_EQ(labels(*book)[13], numbered(14, g_StringRes.GetString("STRING_BOOK_NOMOB")));
    // An unrecorded monster keeps its line and number in this mode, but the label is disabled.
    EXPECT_FALSE(book->getLabel(13)->isEnabled());
    EXPECT_FALSE(book->showPage(2));
    EXPECT_FALSE(book->showPage(-1));
    // Mode 1: the 15 recorded ones, 14 on page 0 and one on page 1.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->GetDlgCtrl("mobbook.checkbox.sort2"));
    EXPECT_EQ(book->getMode(), 1);
    EXPECT_EQ(book->getPageCount(), 2);
    // With 14 skipped, the fourteenth recorded monster is number 15. rememberedIndex gives its
    // index in the full list, counted from 0, hence 14; a position without a monster gives -1.
    EXPECT_EQ(labels(*book)[13], numbered(15, "mob15"));
    EXPECT_EQ(book->rememberedIndex(13), 14);
    ASSERT_TRUE(book->showPage(1));
    want.assign(14, "-");
    want[0] = numbered(16, "mob16");
    EXPECT_EQ(labels(*book), want);
    EXPECT_EQ(book->rememberedIndex(0), 15);
    EXPECT_EQ(book->rememberedIndex(1), -1);
}

TEST_P(Books, TheLastNumberIsHiddenUntilRecorded) {
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    sendSet({1});
    // The set message does not redraw the list, so the page is shown again after each set before
    // its labels are read.
    ASSERT_TRUE(book->showPage(1));
    std::vector<std::string> want(14, "-");
    // 15 is listed as unknown although it is not recorded either; only the last number, 16, is
    // left out entirely until it is known.
    want[0] = numbered(15, g_StringRes.GetString("STRING_BOOK_NOMOB"));
    EXPECT_EQ(labels(*book), want);
    sendSet({1, 16});
    ASSERT_TRUE(book->showPage(1));
    want[1] = numbered(16, "mob16");
    EXPECT_EQ(labels(*book), want);
}

TEST_P(Books, ChoosingAMonsterShowsItsAttributesAndTurnsIt) {
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    sendSet({1, 3});
    book->Show(true, false);
    // Position 2 of page 0 is index 2, number 3, which the set above contains.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->getLabel(2));
    EXPECT_EQ(book->getShownIndex(), 2);
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobName")->getCaption(), "mob3");
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobID")->getCaption(), "003");
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobcard")->getCaption(), "3");
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobSkill")->getCaption(), "2");
    const std::string star = g_StringRes.GetString("STRING_BOOK_MOBSTAR");
    const std::string half = g_StringRes.GetString("STRING_BOOK_MOBSTARHALF");
    // A rank counts half stars: 3 gives one and a half, 4 gives two, 1 gives a half and 0 an empty
    // text.
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobstr")->getCaption(), star + half);
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobvit")->getCaption(), star + star);
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobres")->getCaption(), half);  // 1 when absent
    EXPECT_EQ(CDlgMobBook::stars(0), "");
    ASSERT_NE(book->getModel(), nullptr);
    EXPECT_FLOAT_EQ(book->getModel()->getFaceDir()[0], 0.0f);
    EXPECT_FLOAT_EQ(book->getModel()->getFaceDir()[2], 1.0f);
    // Turning: t x 3 radians while a rotate button is held.
    event(*book, vexel::engine::GUIEVENT_MOUSELEFTDOWN, book->GetDlgCtrl("mobbook.button.rotateright"));
    book->updatePreview(0.1f);
    const float turned = std::atan2(book->getModel()->getFaceDir()[0], book->getModel()->getFaceDir()[2]);
    // 0.1 s at 3 radians a second is 0.3. The absolute value leaves open which way the right
    // button turns.
    EXPECT_NEAR(std::fabs(turned), 0.3f, 1e-4f);
    event(*book, vexel::engine::GUIEVENT_MOUSELEAVE, book->GetDlgCtrl("mobbook.button.rotateright"));
    event(*book, vexel::engine::GUIEVENT_MOUSELEFTDOWN, book->GetDlgCtrl("mobbook.button.rotateleft"));
    book->updatePreview(0.1f);
    // The same time with the left button undoes the turn exactly, so the two run in opposite
    // directions at equal speed. It also shows that leaving the right button had stopped its turn.
    EXPECT_NEAR(std::atan2(book->getModel()->getFaceDir()[0], book->getModel()->getFaceDir()[2]), 0.0f, 1e-4f);
    // A click ends the hold as leaving does, so the next update must not move the model.
    event(*book, vexel::engine::GUIEVENT_MOUSECLICK, book->GetDlgCtrl("mobbook.button.rotateleft"));
    book->updatePreview(0.1f);
    EXPECT_NEAR(std::atan2(book->getModel()->getFaceDir()[0], book->getModel()->getFaceDir()[2]), 0.0f, 1e-4f);
    // A number without a monster shows nothing new.
    ASSERT_TRUE(book->showPage(1));
    // The argument is a position on the page: position 5 of page 1 would be index 14 + 5 = 19,
    // past the sixteen monsters, so monster 3 stays shown.
    book->showMonster(5);
    EXPECT_EQ(book->getShownIndex(), 2);
    // Escape hides; a reset empties the book.
    EXPECT_EQ(book->ProcessKeyDown(6), vexel::engine::kDlgHandled);
    EXPECT_FALSE(book->IsShow());
    EXPECT_EQ(book->ProcessKeyDown(4), vexel::engine::kDlgNotHandled);
    // The reset goes through the game rather than the book, which shows that the book takes part
    // in it: set, choice, texts and rotate buttons are all cleared.
    theView().GetGame()->resetDialogs(true);
    EXPECT_FALSE(book->hasMonster(1));
    EXPECT_EQ(book->getShownIndex(), -1);
    EXPECT_EQ(book->GetDlgCtrl("mobbook.static.mobName")->getCaption(), "");
    EXPECT_FALSE(book->GetDlgCtrl("mobbook.button.rotateleft")->isShown());
}

TEST_P(Books, ABookWithoutNumberedMonstersNeverOpens) {
    host_.write("config/mob.xml", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                  "<mobbase id=\"1\" name=\"plain\" type=\"1\"/>\n</root>\n");
    // The table is replaced before the first GetInstance of this test, so the book is built with
    // no numbered monster in it.
    g_MobDB = CMobDB();
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    CDlgMobBook::toggle();
    EXPECT_FALSE(book->IsShow());
    EXPECT_FALSE(CDlgMobBook::IsShow());
}

// The tests take a parameter, so they run only through this line, once each with false.
INSTANTIATE_TEST_SUITE_P(Headless, Books, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
