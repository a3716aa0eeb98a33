// The sample scenario mail.scn against the client: the mailbox opens with
// the server's four letters; the cash-on-delivery letter's first
// attachment is paid for, the second taken without asking, then its money;
// the player replies, forwards a letter, returns one to its sender,
// deletes one and sends a letter with two items and a pet. The server
// checks every request's bytes.
#include "game/dialogs/social/mail/MailFixture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;

class MailScenario : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        if (HasFatalFailure()) return;
        loadScenario("mail.scn", scenario_);
        if (HasFatalFailure()) return;
        connectGame();
    }
    // Plays the scenario up to its mark.
    void playTo(const std::string& mark) { playScenarioTo(scenario_, step_, mark); }
    static void click(vexel::engine::CDlgBase* dialog, vexel::engine::Widget* widget, int32_t data1 = 0) {
        dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, widget, data1));
    }
    static void rightClick(vexel::engine::CDlgBase* dialog, vexel::engine::Widget* widget, int32_t data1 = 0) {
        dialog->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, widget, data1));
    }
    // The inbox's row of a letter (-1: not on the page).
    static int32_t rowOf(uint64_t id) {
        const auto& titles = CDlgMailInbox::GetInstance()->titles();
        for (size_t i = 0; i < titles.size() && i < 6; ++i)
            if (titles[i].id == id) return int32_t(i);
        return -1;
    }
    testserver::Scenario scenario_;
    size_t step_ = 0;
};

TEST_P(MailScenario, LettersAreTakenRepliedForwardedReturnedDeletedAndSent) {
    if (HasFatalFailure()) return;
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    askForTheInbox();
    playTo("mail-listed");
    ASSERT_TRUE(pollUntil([&] { return inbox->titles().size() == 4; }));
    EXPECT_EQ(rowOf(0x100000001ull), 0);

    // Cash on delivery: the first attachment after the confirmation.
    click(inbox, inbox->rowCell(), 0);
    playTo("cod-opened");
    ASSERT_TRUE(pollUntil([&] { return CDlgMailReceive::IsShow() && reader->isPresent(1); }));
    EXPECT_EQ(reader->getCodMoney(), 300);
    rightClick(reader, reader->getItemCell(), 0);
    ASSERT_EQ(vexel::engine::CMsgBox::openBoxes().size(), 1u);
    answerOldestBox();
    playTo("first-taken");
    ASSERT_TRUE(pollUntil([&] { return !reader->isPresent(0); }));
    EXPECT_EQ(reader->getCodMoney(), 0);
    rightClick(reader, reader->getItemCell(), 1);
    EXPECT_TRUE(vexel::engine::CMsgBox::openBoxes().empty());
    playTo("second-taken");
    ASSERT_TRUE(pollUntil([&] { return !reader->isPresent(1); }));
    rightClick(reader, reader->getMoneyCell(), 0);
    playTo("money-taken");
    ASSERT_TRUE(pollUntil([&] { return !reader->getMoneyFlag(); }));
    EXPECT_FALSE(reader->getReturnMode());

    // The reply goes to the sender with the reply title.
    click(reader, reader->button(CDlgMailReceive::kReply));
    ASSERT_TRUE(CDlgMailSend::IsShow());
    click(writer, writer->button(CDlgMailSend::kSend));
    answerOldestBox();
    playTo("replied");
    ASSERT_TRUE(pollUntil([&] { return writer->button(CDlgMailSend::kSend)->isEnabled(); }));

    // A forward carries only the recipient and the title.
    click(writer, writer->check(CDlgMailSend::kTabInbox));
    ASSERT_TRUE(CDlgMailInbox::IsShow());
    click(inbox, inbox->rowCell(), rowOf(2));
    playTo("forward-opened");
    ASSERT_TRUE(pollUntil([&] { return CDlgMailReceive::IsShow() && reader->getText() == "Hello"; }));
    click(reader, reader->button(CDlgMailReceive::kForward));
    ASSERT_TRUE(writer->getForwardMode());
    writer->setRecipient("Fay");
    click(writer, writer->button(CDlgMailSend::kSend));
    EXPECT_TRUE(vexel::engine::CMsgBox::openBoxes().empty());
    playTo("forwarded");
    ASSERT_TRUE(pollUntil([&] { return inbox->titles().size() == 3; }));

    // A letter with an attachment goes back to its sender.
    click(writer, writer->check(CDlgMailSend::kTabInbox));
    click(inbox, inbox->rowCell(), rowOf(3));
    playTo("return-opened");
    ASSERT_TRUE(pollUntil([&] { return CDlgMailReceive::IsShow() && reader->isPresent(0); }));
    ASSERT_TRUE(reader->getReturnMode());
    click(reader, reader->button(CDlgMailReceive::kBack));
    answerOldestBox();
    playTo("returned");
    ASSERT_TRUE(pollUntil([&] { return inbox->titles().size() == 2; }));
    EXPECT_FALSE(CDlgMailReceive::IsShow());

    // A letter without anything is deleted; the button waits for the answer.
    click(inbox, inbox->rowCell(), rowOf(4));
    playTo("delete-opened");
    ASSERT_TRUE(pollUntil([&] { return CDlgMailReceive::IsShow() && !reader->getReturnMode(); }));
    click(reader, reader->button(CDlgMailReceive::kBack));
    EXPECT_FALSE(reader->button(CDlgMailReceive::kBack)->isEnabled());
    playTo("deleted");
    ASSERT_TRUE(pollUntil([&] { return inbox->titles().size() == 1; }));

    // Two stacks of the inventory and a level-12 pet.
    CDlgItem* inventory = CDlgItem::GetInstance();
    for (uint8_t slot : {0, 1}) {
        tarrow::Item pill{};
        pill._nID = 101;
        pill._cSlot = slot;
        pill._wCountOrEndure = 5;
        *inventory->getItem(slot) = pill;
    }
    mailPets(3);
    click(inbox, inbox->tab(1));
    ASSERT_TRUE(CDlgMailSend::IsShow());
    rightClickInventory(0);
    rightClickInventory(1);
    offerPet(2);
    EXPECT_EQ(writer->getPostage(), 1320);
    writer->setRecipient("Bo");
    writer->setTitle("Gifts");
    writer->setContent("Two items and a pet");
    click(writer, writer->button(CDlgMailSend::kSend));
    answerOldestBox();
    playTo("sent");
    ASSERT_TRUE(pollUntil([&] { return writer->getPostage() == 100; }));
    EXPECT_FALSE(inventory->isSlotLocked(0));
    EXPECT_FALSE(petInMail(2));
}

INSTANTIATE_TEST_SUITE_P(Headless, MailScenario, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
