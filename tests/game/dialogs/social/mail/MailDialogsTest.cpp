// The inbox, the reading and the writing dialogs: the letter order, the
// page fill and the removal of a page's last letter, the minute tick, the
// row icons and dimmed read rows, cash on delivery, the gold limit, full
// bags, GM and system letters, the send refusals in order, the postage,
// the switched-off mail attachments and the scripts' rates. Requests reach
// the real test server.
#include "game/hud/SmallHud.h"
#include "game/app/MyView.h"
#include "game/world/Game.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/social/mail/MailFixture.h"

namespace ferro::test {
namespace {

using vexel::engine::CMsgBox;
using vexel::engine::GUIEVENT_DESTROYDATA;
using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;
using Letter = MailTest::Letter;

constexpr int32_t kSquare = 38;  // the icon sheet's squares
// Left edges of three squares in the sheet, 114, 152 and 190, to be compared with rowIconX. Money
// and items each have a square of their own; a letter with neither is expected to keep the plain
// one.
constexpr int32_t kPlainX = 3 * kSquare, kMoneyX = 4 * kSquare, kItemsX = 5 * kSquare;
// Used below as a sender's name that must bring up the system-letter hints. Written as escaped
// bytes, so the encoding of the source file cannot change what is compared.
const std::string kSystem = "\xcf\xb5\xcd\xb3\xd3\xca\xbc\xfe";

// A code page 936 text as the boxes and logs hold it.
std::u16string w936(const std::string& text) { return platform::toUtf16(text, platform::CodePage::Cp936).value(); }

// The helpers work in two directions: letters and open feed the inbox, while lastLine and hinted
// read back the chat log. A refusal shows either as a log hint or as a message box, so the tests
// look in both places.
class MailDialogs : public MailTest {
protected:
    std::u16string lastLine() {
        const auto lines = mainLines();
        // An empty log gives an empty string, so a hint that was never written fails the
        // comparison in hinted instead of reading past the list.
        return lines.empty() ? u"" : lines.back();
    }
    // The last chat-log line is the hint of the key (after its channel's
    // prefix).
    ::testing::AssertionResult hinted(const char* key) {
        const std::u16string line = lastLine();
        const std::u16string want = text(key);
        // The length test has to come first: both sizes are unsigned, so with a line shorter than
        // the hint the subtraction would wrap round and compare would throw. Only the end of the
        // line is matched, which skips the channel's prefix.
        if (line.size() >= want.size() && line.compare(line.size() - want.size(), want.size(), want) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the last line is not the hint of " << key;
    }
    // The letters of a list ids 1..n, read, time descending with the id.
    static std::vector<Letter> letters(int32_t n) {
        std::vector<Letter> out;
        // The times fall from 999, so newest first is also id order: with letters(7), row 0 holds
        // P1 and the seventh letter is P7.
        for (int32_t i = 1; i <= n; ++i) out.push_back(Letter{uint64_t(i), "P" + std::to_string(i), "T", uint32_t(1000 - i)});
        return out;
    }
    // Opens a letter: its row clicked, then its content consumed.
    void open(int32_t row, const std::vector<uint8_t>& letterContent) {
        CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
        // The list must already be consumed, because the click needs a letter in the row. A failed
        // assertion below leaves only this helper, and the calling test runs on.
        inbox->ProcessMsg(event(GUIEVENT_MOUSECLICK, inbox->rowCell(), row));
        ASSERT_EQ(consume(letterContent), 0);
    }
};

TEST_P(MailDialogs, LettersAreOrderedUnreadFirstThenNewestWithTheirIconsAndDimmedReadRows) {
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    // After the title come the time, the unread mark, the seconds left, the money, the price on
    // delivery and the items mark. Letters 2 and 4 are unread with times 300 and 50, letters 3 and
    // 1 read with 900 and 100, which gives the order 2, 4, 3, 1.
    ASSERT_EQ(consume(titleList({Letter{1, "Old", "a", 100, 0},
                                 Letter{2, "Money", "b", 300, 1, 3 * 86400, 50},
                                 Letter{3, "New", "c", 900, 0, 5 * 86400, 0, 0, 1},
                                 Letter{4, "Unread", "d", 50, 1, 3600 * 5 + 120, 0, 70}})),
              0);
    ASSERT_EQ(inbox->titles().size(), 4u);
    std::vector<uint64_t> order;
    for (const auto& l : inbox->titles()) order.push_back(l.id);
    EXPECT_EQ(order, (std::vector<uint64_t>{2, 4, 3, 1}));
    EXPECT_TRUE(CDlgMailInbox::IsShow());
    EXPECT_EQ(rowIconX(0), kMoneyX);
    // Row 1 is letter 4. It asks 70 on delivery but holds neither money nor items, and a price
    // alone does not change the icon.
    EXPECT_EQ(rowIconX(1), kPlainX);
    EXPECT_EQ(rowIconX(2), kItemsX);
    EXPECT_EQ(rowIconX(3), kPlainX);
    for (int32_t row = 0; row < 4; ++row) EXPECT_EQ(inbox->rowCell()->isLocked(row), row >= 2) << row;
    EXPECT_EQ(caption(inbox->label(0, CDlgMailInbox::kName)), "Money");
    EXPECT_EQ(caption(inbox->label(2, CDlgMailInbox::kTitle)), "c");
    // The forced tick of the arrival took a minute off every letter.
    EXPECT_EQ(caption(inbox->label(1, CDlgMailInbox::kTime)), game::mail::keyText("MAIL_INBOX_REDAY_MINUTE", {5, 1}));
    EXPECT_EQ(caption(inbox->label(1, CDlgMailInbox::kMoney)), game::mail::keyText("MAIL_INBOX_MONEY_NEED", {70}));
    // Letter 3 came with 432000 seconds; the 431940 left are 4 whole days, and the label drops the
    // remainder. Letter 4 went from 18120 to 18060 seconds, which is 5 hours and 1 minute.
    EXPECT_EQ(caption(inbox->label(2, CDlgMailInbox::kTime)), game::mail::keyText("MAIL_INBOX_REDAY", {4}));
    EXPECT_EQ(caption(inbox->label(2, CDlgMailInbox::kMoney)), "");
    EXPECT_EQ(caption(inbox->pageLabel()), "1 / 1");

    // Results 1 and 2 show their hints and keep the list.
    ASSERT_EQ(consume(titleList({}, 2)), 0);
    EXPECT_TRUE(hinted("MAIL_INBOX_GET_MAIL_LIST_UNKNOW_ERROR"));
    EXPECT_EQ(inbox->titles().size(), 4u);
    // 51 letters are refused and change nothing.
    EXPECT_EQ(consume(fixture("titles_51.bin")), -1);
    // The old list survives, so an oversized count has to be turned down before the stored letters
    // are cleared. Unlike the failure result above, which is consumed with 0, this message is
    // rejected with -1.
    EXPECT_EQ(inbox->titles().size(), 4u);
}

TEST_P(MailDialogs, PagesFillAndTheRemovalOfTheSeventhTurnsBack) {
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    // The page count is the number of letters divided by six, rounded up, and never below one: 13
    // letters need 3 pages, and an empty list still reads "1 / 1". The page buttons are enabled
    // from the second page on.
    struct Case {
        int32_t letters;
        const char* label;
        int32_t rowsOnPage0;
        bool buttons;
    } cases[] = {{0, "1 / 1", 0, false}, {6, "1 / 1", 6, false}, {7, "1 / 2", 6, true}, {13, "1 / 3", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        ASSERT_EQ(consume(titleList(letters(c.letters))), 0);
        EXPECT_EQ(caption(inbox->pageLabel()), c.label);
        int32_t rows = 0;
        // Counts the rows that really hold a letter, so a row left filled by the longer list of
        // another case would show up here.
        for (int32_t row = 0; row < CDlgMailInbox::kRows; ++row) rows += inbox->rowHasLetter(row) ? 1 : 0;
        EXPECT_EQ(rows, c.rowsOnPage0);
        if (c.letters > 0) {
            EXPECT_EQ(inbox->leftButton()->isEnabled(), c.buttons);
            EXPECT_EQ(inbox->rightButton()->isEnabled(), c.buttons);
        }
    }
    // Seven letters: the second page holds the seventh alone; removing it
    // leaves six and shows page 1 of 1.
    ASSERT_EQ(consume(titleList(letters(7))), 0);
    inbox->ProcessMsg(event(GUIEVENT_MOUSECLICK, inbox->rightButton()));
    EXPECT_EQ(inbox->getPage(), 1);
    EXPECT_EQ(caption(inbox->pageLabel()), "2 / 2");
    EXPECT_EQ(caption(inbox->label(0, CDlgMailInbox::kName)), "P7");
    // The reply reports success for letter 7. Page index 1 starts at the letter with index 6,
    // which no longer exists once six remain, so the inbox has to step back to page 0.
    ASSERT_EQ(consume(result(689, 0, 7)), 0);
    EXPECT_EQ(inbox->getPage(), 0);
    EXPECT_EQ(caption(inbox->pageLabel()), "1 / 1");
    EXPECT_EQ(inbox->titles().size(), 6u);
}

TEST_P(MailDialogs, TheMinuteTickDeletesExpiredLettersAndTheMailCommandAsksForTheList) {
    connectGame();
    // An assertion that fails inside connectGame returns only from that helper. Without this check
    // the test would go on with no connection and fail later for misleading reasons.
    if (HasFatalFailure()) return;
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    askForTheInbox();
    expectFromClient("expect game MAIL_TITLES_ASK");
    Letter soon{5, "Bo", "x", 10};
    // Two minutes, so that two forced ticks are needed: the arrival of the list takes the first 60
    // seconds and the explicit tick below takes the rest.
    soon.seconds = 120;
    Letter later{6, "Cy", "y", 5};
    ASSERT_EQ(consume(titleList({soon, later})), 0);
    EXPECT_EQ(inbox->titles()[0].seconds, 60);
    inbox->tick(true);
    expectFromClient("expect game MAIL_DELETE zero=0 id_low=5 id_high=0");
    // The expired letter still has its row, now at 0 hours and 0 minutes. The tick only sends the
    // delete request; taking the letter out of the list is left to the server's reply, as the
    // removal of the seventh letter shows.
    EXPECT_EQ(caption(inbox->label(0, CDlgMailInbox::kTime)), game::mail::keyText("MAIL_INBOX_REDAY_MINUTE", {0, 0}));
    // Without force the tick waits for its minute.
    inbox->tick(false);
    // Row 1 is still letter 6 because letter 5 has not been removed. Requests are read in the
    // order sent, so a second delete from the unforced tick would arrive before this one and break
    // the expectation.
    inbox->selectRow(1);
    expectFromClient("expect game MAIL_CONTEXT_ASK zero=0 id_low=6 id_high=0");
}

TEST_P(MailDialogs, ClickingTheOpenLettersRowDoesNotAskAgain) {
    connectGame();
    if (HasFatalFailure()) return;
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    ASSERT_EQ(consume(titleList(letters(2))), 0);
    open(0, content(1, "hello", {}));
    expectFromClient("expect game MAIL_CONTEXT_ASK zero=0 id_low=1 id_high=0");
    EXPECT_TRUE(CDlgMailReceive::IsShow());
    EXPECT_EQ(CDlgMailReceive::GetInstance()->getText(), "hello");
    // Row 0 is the letter already open. If this click asked again, a second request for id 1 would
    // reach the server ahead of the one for id 2 and the expectation below would fail.
    inbox->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, inbox->rowCell(), 0));
    inbox->ProcessMsg(event(GUIEVENT_MOUSECLICK, inbox->rowCell(), 1));
    expectFromClient("expect game MAIL_CONTEXT_ASK zero=0 id_low=2 id_high=0");
}

TEST_P(MailDialogs, CashOnDeliveryAsksOnceThenTakesTheRestAndTheMoneyUpToTheGoldLimit) {
    connectGame();
    if (HasFatalFailure()) return;
    // Unread, with 500 gold inside, a price of 300 on delivery and items. The price and the
    // enclosed money are separate amounts: the first is paid with the first item, the second is
    // collected at the end.
    Letter cod{9, "Bo", "Goods", 10, 1, 3 * 86400, 500, 300, 1};
    ASSERT_EQ(consume(titleList({cod})), 0);
    // Each attachment gives its id, its kind (0 for an item, 1 for a pet), its position and its
    // count. Positions start at 1 while the reader's cells start at 0.
    open(0, content(9, "", {{101, 0, 1, 5}, {101, 0, 2, 3}}));
    expectFromClient("expect game MAIL_CONTEXT_ASK zero=0 id_low=9 id_high=0");
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    // Return mode lasts while the letter still holds items or money. The same button returns the
    // letter in that mode and deletes it afterwards, so its caption changes with the mode.
    EXPECT_TRUE(reader->getReturnMode());
    EXPECT_EQ(caption(reader->button(CDlgMailReceive::kBack)), g_StringRes.GetString("MAIL_RECEIVE_BACK"));
    // The unread letter became read: its row is dimmed.
    EXPECT_TRUE(CDlgMailInbox::GetInstance()->rowCell()->isLocked(0));

    reader->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, reader->getItemCell(), 0));
    ASSERT_EQ(CMsgBox::openBoxes().size(), 1u);
    // The question names the 2 attachments, not their 5 + 3 pieces, and the whole price of 300,
    // although only one attachment was clicked.
    EXPECT_EQ(boxTexts()[0], w936(game::mail::keyText("MAIL_INBOX_PAYMONEY_WARRRING", {2, 300})));
    answerOldestBox();
    expectFromClient("expect game MAIL_TAKE zero=0 id_low=9 id_high=0 position=1 rest=0");
    // The reply for position 1 empties cell 0 and clears the price. With the price at 0, the next
    // take goes out without a question.
    ASSERT_EQ(consume(result(688, 0, 0, 1)), 0);
    EXPECT_EQ(reader->getCodMoney(), 0);
    EXPECT_FALSE(reader->isPresent(0));
    // The second is taken without asking (a drag out of the cell).
    reader->ProcessMsg(event(GUIEVENT_DESTROYDATA, reader->getItemCell(), 0, 1));
    EXPECT_TRUE(CMsgBox::openBoxes().empty());
    expectFromClient("expect game MAIL_TAKE zero=0 id_low=9 id_high=0 position=2 rest=0");
    ASSERT_EQ(consume(result(688, 0, 0, 2)), 0);
    EXPECT_TRUE(reader->getReturnMode());  // the money is still there

    // Gold + money reaching 5000001 is refused; one less is taken.
    ownRecord().dwGold = 5000001 - 500;
    reader->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, reader->getMoneyCell(), 0));
    EXPECT_TRUE(hinted("MAIL_MAX_MENORY"));
    ownRecord().dwGold = 5000000 - 500;
    reader->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, reader->getMoneyCell(), 0));
    // Position 0 is the enclosed money; the attachments are the positions from 1 up. The gold is
    // 4999500 here, so the sum is exactly 5000000, the highest one let through.
    expectFromClient("expect game MAIL_TAKE zero=0 id_low=9 id_high=0 position=0 rest=0");
    ASSERT_EQ(consume(result(688, 0, 0, 0)), 0);
    EXPECT_FALSE(reader->getReturnMode());
    EXPECT_EQ(caption(reader->button(CDlgMailReceive::kBack)), g_StringRes.GetString("MAIL_RECEIVE_DELETE"));
    // The inbox keeps its own entry for the letter, and the replies the reader waited for must
    // update that too. Otherwise the row would go on showing an icon for money or items already
    // taken.
    const auto& letter = CDlgMailInbox::GetInstance()->titles()[0];
    EXPECT_EQ(letter.money, 0u);
    EXPECT_EQ(letter.codMoney, 0u);
    EXPECT_EQ(letter.hasItems, 0);
    EXPECT_EQ(rowIconX(0), kPlainX);
}

TEST_P(MailDialogs, TooLittleGoldAndFullBagsRefuseTaking) {
    ASSERT_EQ(consume(titleList({Letter{9, "Bo", "G", 10, 0, 86400 * 2, 0, 300, 1}})), 0);
    open(0, content(9, "", {{101, 0, 1, 5}}));
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    // One gold short of the price. The comparison below takes the full list of boxes, so it also
    // proves that the payment question did not open beside the refusal.
    ownRecord().dwGold = 299;
    reader->takeAttachment(0);
    EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{text("MAIL_INBOX_NOTENOUGH_MONEY")}));
    closeAllBoxes();

    // No price this time, so taking gets past the gold check and reaches the space checks.
    ASSERT_EQ(consume(titleList({Letter{10, "Bo", "G", 10, 0, 86400 * 2, 0, 0, 1}})), 0);
    open(0, content(10, "", {{101, 0, 1, 5}, {3, 1, 2, 12}}));
    CDlgItem* inventory = CDlgItem::GetInstance();
    // Only the id is set, and that is enough for a slot to count as taken.
    for (int32_t slot = 0; slot < inventory->getCapacity(); ++slot) inventory->getItem(slot)->_nID = 101;
    reader->takeAttachment(0);
    EXPECT_TRUE(hinted("MAIL_INBOX_GETITEM_FROM_MALL_BAG_FULL"));
    mailPets(5);  // the list's five places taken
    // The inventory is still full here, yet the hint is the one for pets: the attachment's kind
    // decides which space is checked.
    reader->takeAttachment(1);
    EXPECT_TRUE(hinted("MAIL_INBOX_GETPET_FROM_MALL_BAG_FULL"));
}

TEST_P(MailDialogs, GmSystemAndOwnLettersAreNotForwardedRepliedOrReturned) {
    struct Case {
        std::string sender;
        const char* forward;
        const char* reply;
        const char* back;
    } cases[] = {
        {"gm", "MAIL_RECEIVE_NOT_TRANS_GM_MAIL", "MAIL_RECEIVE_NOT_REVERT_GM_MAIL", "MAIL_RECEIVE_NOT_BACK_GM_MAIL"},
        {kSystem, "MAIL_RECEIVE_NOT_TRANS_SYSTEM_MAIL", "MAIL_RECEIVE_NOT_REVERT_SYSTEM_MAIL",
         "MAIL_RECEIVE_NOT_BACK_SYSTEM_MAIL"},
        {"aNN", nullptr, nullptr, "MAIL_RECEIVE_BACK_TO_SELF"},
    };
    // The third case is the player's own name in different case, so the comparison of sender and
    // player must ignore case.
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        ASSERT_EQ(consume(titleList({Letter{3, c.sender, "t", 1, 0, 86400 * 2, 0, 0, 1}})), 0);
        // The attached item keeps the reader in return mode. Without it the button clicked at the
        // end of the case would delete the letter, and the return refusals would not be reached.
        open(0, content(3, "", {{101, 0, 1, 1}}));
        // A null key skips both clicks, so for the player's own letter only the return is checked.
        if (c.forward != nullptr) {
            reader->ProcessMsg(event(GUIEVENT_MOUSECLICK, reader->button(CDlgMailReceive::kForward)));
            EXPECT_TRUE(hinted(c.forward));
            reader->ProcessMsg(event(GUIEVENT_MOUSECLICK, reader->button(CDlgMailReceive::kReply)));
            EXPECT_TRUE(hinted(c.reply));
            EXPECT_FALSE(CDlgMailSend::IsShow());
        }
        reader->ProcessMsg(event(GUIEVENT_MOUSECLICK, reader->button(CDlgMailReceive::kBack)));
        EXPECT_TRUE(hinted(c.back));
        EXPECT_TRUE(CMsgBox::openBoxes().empty());
    }
}

TEST_P(MailDialogs, SendRefusalsComeInTheirOrder) {
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    writer->Show(true, false);
    // Limits count bytes: eleven two-byte characters are 22 bytes, sixteen
    // are 32, 251 are 502.
    auto chars = [](int32_t n) {
        std::string out;
        for (int32_t i = 0; i < n; ++i) out += "\xd6\xd0";
        return out;
    };
    // The variable names give the first refused length; two-byte characters land on the next even
    // one. With only 11, 16 and 251 characters, a check that counted characters would let these
    // texts through.
    const std::string long21 = chars(11), title31 = chars(16), text501 = chars(251);
    using game::mail::keyText;
    // Several rows break two rules at once to fix which check comes first. "GM" with an empty
    // title must report the name, the long title with the long text must report the title, and
    // "ann" with an apostrophe in the title must report sending to oneself. The last two rows pass
    // the checks and reach the confirmation, with and without money.
    struct Case {
        std::string name, title, body, money;
        std::string box;   // a message box's text
        const char* hint;  // or a hint's key
    } cases[] = {
        {"", "t", "", "0", keyText("NAME_LEN_VALID", {g_StringRes.GetString("MAIL_RECEIVE_NAME"), 20}), nullptr},
        {long21, "t", "", "0", keyText("NAME_LEN_VALID", {g_StringRes.GetString("MAIL_RECEIVE_NAME"), 20}), nullptr},
        {"GM", "", "", "0", keyText("NEW_NAME_FIND_KEYWORD", {g_StringRes.GetString("NAME"), 20}), nullptr},
        {"Bo", "", "", "0", keyText("NAME_LEN_VALID", {g_StringRes.GetString("MAIL_TITLE"), 30}), nullptr},
        {"Bo", title31, text501, "0", keyText("NAME_LEN_VALID", {g_StringRes.GetString("MAIL_TITLE"), 30}), nullptr},
        {"Bo", "t", text501, "-1", keyText("NORMAL_MAIL_CONTEXT_MAX_LEN", {500}), nullptr},
        {"Bo", "t", "", "-1", "", "MAIL_SEND_NEGATIVE_MONEY"},
        {"Bo", "t", "", "10000001", "", "MAIL_SEND_OVERFLOW_MONEY"},
        {"ann", "it's", "", "0", "", "MAIL_SEND_TO_SELF"},
        {"Bo", "it's", "", "0", "", "STRING_TITLE_VALID"},
        {"Bo", "t", "100%", "0", "", "STRING_CONTENT_VALID"},
        {"Bo", "badword", "", "0", g_StringRes.GetString("CHAT_FIND_KEYWORD"), nullptr},
        {"Bo", "t", "badword", "0", g_StringRes.GetString("CHAT_FIND_KEYWORD"), nullptr},
        {"Bo", "t", "", "20000", "", "MAIL_SEND_NOTENOUGH_MONEY"},
        {"Bo", "t", "", "9000", keyText("MAIL_SEND_MONEY_WARRRING", {9000, "Bo"}), nullptr},
        {"Bo", "t", "", "0", g_StringRes.GetString("MAIL_SEND_NEEDNOTPAYMONEY_WARRING"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "|" + c.title + "|" + c.money);
        writer->edit(CDlgMailSend::kName)->setText(c.name.c_str());
        writer->edit(CDlgMailSend::kTitle)->setText(c.title.c_str());
        writer->edit(CDlgMailSend::kContent)->setText(c.body.c_str());
        writer->edit(CDlgMailSend::kMoneyEdit)->setText(c.money.c_str());
        // Taken before the click, so that a case answered by a box can also prove that no hint was
        // logged beside it.
        const size_t linesBefore = mainLines().size();
        writer->ProcessMsg(event(GUIEVENT_MOUSECLICK, writer->button(CDlgMailSend::kSend)));
        if (c.hint != nullptr) {
            EXPECT_TRUE(CMsgBox::openBoxes().empty());
            EXPECT_TRUE(hinted(c.hint));
        } else {
            EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{w936(c.box)}));
            EXPECT_EQ(mainLines().size(), linesBefore);
        }
        // A box left open would be counted in the next case, which expects either none or exactly
        // one.
        closeAllBoxes();
    }
    // Cash on delivery asks with the recipient first.
    writer->ProcessMsg(event(GUIEVENT_MOUSECLICK, writer->check(CDlgMailSend::kPayMoney)));
    // The name and title are still those of the last row. The same 20000 was refused above as more
    // than the player's gold; as a price on delivery the recipient pays it, so the question
    // appears instead.
    writer->edit(CDlgMailSend::kMoneyEdit)->setText("20000");
    writer->ProcessMsg(event(GUIEVENT_MOUSECLICK, writer->button(CDlgMailSend::kSend)));
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], w936(keyText("MAIL_SEND_PAYMONEY_WARRING", {"Bo", 20000})));
}

TEST_P(MailDialogs, ALetterWhoseAttachedSlotNowHoldsAnotherItemIsNotSent) {
    connectGame();
    if (HasFatalFailure()) return;
    CDlgItem* inventory = CDlgItem::GetInstance();
    tarrow::Item stone{};
    stone._nID = 701;
    stone._wCountOrEndure = 5;
    *inventory->getItem(0) = stone;
    tarrow::Item pill{};
    pill._nID = 101;
    // The pill records its own slot number, as it lies in slot 3.
    pill._cSlot = 3;
    pill._wCountOrEndure = 2;
    *inventory->getItem(3) = pill;
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    writer->Show(true, false);
    rightClickInventory(0);
    // The source is the inventory slot an attachment came from, and -1 means an empty place.
    // Because the slot can receive another item later, the number alone does not identify what was
    // attached.
    ASSERT_EQ(writer->source(0), 0);
    writer->edit(CDlgMailSend::kName)->setText("Bo");
    writer->edit(CDlgMailSend::kTitle)->setText("t");
    writer->edit(CDlgMailSend::kMoneyEdit)->setText("0");
    // While the letter is written the server exchanges slots 0 and 3.
    send("send game ITEM_MOVE source=0 target=3 count=0");
    // The exchange arrives from the server in its own time. Sending before slot 0 has changed
    // would post a valid letter and test nothing.
    ASSERT_TRUE(pollUntil([&] { return inventory->getItem(0)->_nID == 101u; }));
    writer->ProcessMsg(event(GUIEVENT_MOUSECLICK, writer->button(CDlgMailSend::kSend)));
    ASSERT_EQ(boxTexts().size(), 1u);
    // The usual confirmation still opens; the changed slot is noticed when it is answered, so the
    // check has to run at that moment and not only at the click.
    answerOldestBox();
    EXPECT_TRUE(hinted("STRING_STALL_ITEM_INFO_ERROR"));
    // The next request the server reads is this marker: no letter went out.
    CDlgItem::sendRemoveFreeze(0, 99);
    expectFromClient("expect game REMOVE_FREEZE place=0 slot=99");
}

TEST_P(MailDialogs, PostageFollowsTheAttachmentsAndTheLastRemovalSwitchesTheMoneyBack) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    tarrow::Item stone{};
    stone._nID = 701;  // stackable, value 8
    stone._wCountOrEndure = 5;
    *inventory->getItem(0) = stone;
    tarrow::Item letterItem{};
    letterItem._nID = 601;  // not tradable
    *inventory->getItem(1) = letterItem;
    mailPets(12);
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    writer->Show(true, false);
    EXPECT_EQ(writer->getPostage(), 100);
    // True offers an inventory slot and false a pet. With -1 as the place, the attachment goes to
    // the first free one, as the later calls show.
    writer->attachItem(1, -1, true);
    EXPECT_TRUE(hinted("GIVE_ITEM_NOTMAILSEND"));
    EXPECT_EQ(writer->source(0), -1);

    // The inventory's right click offers its slot to the shown writing tab.
    rightClickInventory(0);
    EXPECT_EQ(writer->source(0), 0);
    EXPECT_TRUE(inventory->isSlotLocked(0));
    EXPECT_EQ(writer->getPostage(), 110);  // 8 x 10 x 5 / 100 = 4, at least 10
    offerPet(2);
    // Each pet adds 1200 to the 100 for the letter and the 10 for the item.
    EXPECT_EQ(writer->getPostage(), 1310);
    EXPECT_TRUE(petInMail(2));
    EXPECT_TRUE(writer->check(CDlgMailSend::kPayMoney)->isEnabled());
    for (int32_t i = 3; i < 11; ++i) writer->attachItem(i, -1, false);
    EXPECT_EQ(writer->getPostage(), 110 + 9 * 1200);
    // Nine pets make the postage 110 + 10800 = 10910. The label stops at 9999, while getPostage
    // keeps the real sum.
    EXPECT_EQ(caption(writer->label(CDlgMailSend::kPostage)), "9999");

    // Place 0 holds the item and places 1 to 9 the pets. The last step takes out place 1, which is
    // pet 2, and so releases its mark in the pet list.
    for (int32_t place = 9; place >= 1; --place) writer->removeAttachment(place);
    EXPECT_EQ(writer->getPostage(), 110);
    EXPECT_FALSE(petInMail(2));
    writer->ProcessMsg(event(GUIEVENT_MOUSECLICK, writer->check(CDlgMailSend::kPayMoney)));
    EXPECT_TRUE(writer->check(CDlgMailSend::kPayMoney)->isChecked());
    // Removes the only attachment left while payment on delivery is chosen. A letter with nothing
    // attached cannot ask for a price, so the choice must return to sending money and both boxes
    // must be disabled.
    writer->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, writer->getCellWidget(), 0));
    EXPECT_EQ(writer->getPostage(), 100);
    EXPECT_FALSE(inventory->isSlotLocked(0));
    EXPECT_TRUE(writer->check(CDlgMailSend::kSendMoney)->isChecked());
    EXPECT_FALSE(writer->check(CDlgMailSend::kSendMoney)->isEnabled());
    EXPECT_FALSE(writer->check(CDlgMailSend::kPayMoney)->isChecked());
    EXPECT_FALSE(writer->check(CDlgMailSend::kPayMoney)->isEnabled());
    EXPECT_EQ(caption(writer->label(CDlgMailSend::kMoneyMeaning)), g_StringRes.GetString("MAIL_INBOX_SEND_MONEY_TITLE"));

    // A pet's place shows the pet dialog's tool tip: its first line is the
    // pet's (the pet scripts, absent here, would add the rest).
    writer->attachItem(2, -1, false);
    // Place 0 is free again, so the pet takes it; the source now holds a pet's index instead of an
    // inventory slot.
    EXPECT_EQ(writer->source(0), 2);
    vexel::engine::GUIPrompt prompt;
    writer->createPromptInfo(writer->getCellWidget()->getItem(0), prompt);
    EXPECT_FALSE(prompt.getLines().empty());
}

TEST_P(MailDialogs, SwitchedOffMailAttachmentsRefuseItemsAndForwarding) {
    CVerFlag::GetInstance().setFlags(0);
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    EXPECT_FALSE(reader->button(CDlgMailReceive::kForward)->isEnabled());
    tarrow::Item stone{};
    stone._nID = 701;
    stone._wCountOrEndure = 1;
    *CDlgItem::GetInstance()->getItem(0) = stone;
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    writer->Show(true, false);
    // The switch covers money as well as items: neither an amount nor payment on delivery can be
    // chosen.
    EXPECT_FALSE(writer->edit(CDlgMailSend::kMoneyEdit)->isEnabled());
    EXPECT_FALSE(writer->check(CDlgMailSend::kPayMoney)->isEnabled());
    writer->attachItem(0, -1, true);
    EXPECT_EQ(writer->source(0), -1);
    EXPECT_EQ(writer->getPostage(), 100);
    // The slot can be offered by a direct call, a right click or a drag, and each way must be
    // stopped. The two made by the mouse also explain themselves with a hint.
    rightClickInventory(0);
    EXPECT_TRUE(hinted("MAIL_DISABLE_SEND_ITEM"));
    EXPECT_EQ(writer->source(0), -1);
    writer->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSEDRAG, writer->getCellWidget(), 0, 0));
    EXPECT_TRUE(hinted("MAIL_DISABLE_SEND_ITEM"));
    writer->setForwardMode(true);
    // The request for forward mode is ignored, so the writer cannot be brought into it by a caller
    // that bypasses the disabled button.
    EXPECT_FALSE(writer->getForwardMode());
}

TEST_P(MailDialogs, TheScriptsSetTheRatesWithinTheirRanges) {
    game::lua::gameLuaGroups().mailFunctions(L);
    std::string script;
    ASSERT_TRUE(platform::readWholeFile(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client/mail.lua").string(), &script));
    run("SetRateOfSendingItem(50) SetRateOfSendingPet(9999)");
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    EXPECT_EQ(writer->getItemRate(), 50);
    EXPECT_EQ(writer->getPetRate(), 9999);
    // Values outside the range are dropped, not clamped: after 1 and 101 the item rate is still
    // 50, and after 1 and 10000 the pet rate is still 9999.
    run("SetRateOfSendingItem(1) SetRateOfSendingItem(101) SetRateOfSendingPet(1) SetRateOfSendingPet(10000)");
    EXPECT_EQ(writer->getItemRate(), 50);
    EXPECT_EQ(writer->getPetRate(), 9999);
    // The sample script runs last, over the odd rates set above, so the 10 and 100 below must come
    // from it and not from defaults.
    run(script);
    EXPECT_EQ(writer->getItemRate(), 10);
    EXPECT_EQ(writer->getPetRate(), 100);
}

TEST_P(MailDialogs, SwitchingTabsKeepsTheContactAndTheCanMoveReplyClearsTheSwitch) {
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    ASSERT_EQ(consume(titleList(letters(1))), 0);
    inbox->ProcessMsg(event(GUIEVENT_MOUSECLICK, inbox->tab(1)));
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    EXPECT_TRUE(CDlgMailSend::IsShow());
    EXPECT_FALSE(CDlgMailInbox::IsShow());
    EXPECT_FALSE(inbox->getSwitchFlag());  // used up by the hide
    writer->ProcessMsg(event(GUIEVENT_MOUSECLICK, writer->check(CDlgMailSend::kTabInbox)));
    EXPECT_TRUE(CDlgMailInbox::IsShow());
    // Each tab click hides one dialog and shows the other, so exactly one of the two is visible
    // after it.
    EXPECT_FALSE(CDlgMailSend::IsShow());
    EXPECT_TRUE(inbox->tab(0)->isChecked());
    // The world reset marks both; the can-move reply clears them again.
    theView().GetGame()->resetDialogs(true);
    EXPECT_TRUE(inbox->getSwitchFlag());
    EXPECT_TRUE(writer->getSwitchFlag());
    // The reset also drops the letters, so the list has to be asked for again afterwards.
    EXPECT_TRUE(inbox->titles().empty());
    // The message is its number alone, low byte first: 260 is 0x0104, sent as 4 and then 1.
    ASSERT_EQ(consume({260 & 0xFF, 260 >> 8}), 0);  // the can-move reply
    EXPECT_FALSE(inbox->getSwitchFlag());
    EXPECT_FALSE(writer->getSwitchFlag());
}

// A single parameter value, so each test runs once, under a name such as
// Headless/MailDialogs.SendRefusalsComeInTheirOrder/0 when a filter is needed.
INSTANTIATE_TEST_SUITE_P(Headless, MailDialogs, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
