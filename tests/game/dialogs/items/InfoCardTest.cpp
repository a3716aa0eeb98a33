// The information card through the protocol test server: another player's
// parts from 547, the card of the user (who wears set 1), its set boxes,
// and how it follows equipment changes. Sample items: 902 sword, 903
// greatsword, 907 armour, 901 helm.
#include "EquipPeripheryFixture.h"
#include "game/dialogs/items/ItemPrompts.h"

namespace ferro::test {
namespace info_card_cases {

using InfoCard = EquipPeriphery;

constexpr uint32_t kHelm = 901, kSwordItem = 902, kGreatsword = 903, kArmour = 907;

tarrow::Item part(uint8_t slot, uint32_t id) {
    tarrow::Item item{};
    item._nID = id;
    item._cSlot = slot;
    item._wCountOrEndure = 100;
    item._wCurrEndureMax = 100;
    return item;
}

std::string tailOf(const std::vector<tarrow::Item>& items, size_t& bytes) {
    std::string out = "\"";
    bytes = 0;
    for (const tarrow::Item& item : items) {
        uint8_t packed[tarrow::Item::kMaxPacked];
        const size_t n = tarrow::Item::pack(item, packed, false);
        bytes += n;
        char hex[5];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(hex, sizeof hex, "\\x%02X", packed[i]);
            out += hex;
        }
    }
    return out + "\"";
}

std::vector<uint32_t> cardIds(const CDlgInfoCard* card) {
    std::vector<uint32_t> out;
    for (int32_t p = 0; p < CDlgInfoCard::kParts; ++p) out.push_back(card->cardItem(p)._nID);
    return out;
}

TEST_P(InfoCard, TheServersPartsGoToSlotModuloTwelve) {
    size_t bytes = 0;
    const std::string tail = tailOf({part(19, kGreatsword), part(2, kArmour)}, bytes);
    send("send game EQUIP_INFO item_bytes=" + std::to_string(bytes) + " tail=" + tail);
    settle();
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    std::vector<uint32_t> want(12, 0);
    want[7] = kGreatsword;
    want[2] = kArmour;
    EXPECT_EQ(cardIds(card), want);
    EXPECT_NE(card->cell(7)->getItem(0), nullptr);
    EXPECT_NE(card->cell(2)->getItem(0), nullptr);
    EXPECT_EQ(card->findCardItem(kGreatsword), &card->cardItem(7));
    EXPECT_EQ(card->findCardItem(0), nullptr);
    // A record whose items run past it is refused; the card stays.
    send("send game EQUIP_INFO item_bytes=200");
    settle();
    EXPECT_EQ(cardIds(card), want);
    // The next one replaces every part.
    const std::string one = tailOf({part(0, kHelm)}, bytes);
    send("send game EQUIP_INFO item_bytes=" + std::to_string(bytes) + " tail=" + one);
    settle();
    want.assign(12, 0);
    want[0] = kHelm;
    EXPECT_EQ(cardIds(card), want);
    EXPECT_EQ(card->cell(7)->getItem(0), nullptr);
}

TEST_P(InfoCard, TheCardShowsTheWornSetAndKeepsItsOwnSetOnRefreshes) {
    for (const tarrow::Item& item : {part(0, kHelm), part(7, kSwordItem), part(19, kGreatsword), part(14, kArmour)})
        *equip_->getEquipItem(item._cSlot) = item;
    // The user switches to set 1.
    send("send game SUIT_CHANGE id_key=11 id_index=1 suit=1");
    settle();
    ASSERT_EQ(user()->getSuit(), 1);
    CDlgInfoCard::showCardOf(vexel::kernel::rvMPID());
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    ASSERT_TRUE(CDlgInfoCard::IsShown());
    EXPECT_EQ(card->GetDlgCtrl("card.static.name")->getCaption(), "Ann");
    EXPECT_EQ(card->GetDlgCtrl("card.static.level")->getCaption(), "9");
    std::string id;
    CDlgEquip::formatPlayerId(user()->DBID(), id);
    EXPECT_EQ(card->GetDlgCtrl("card.label.id_detail")->getCaption(), id);
    auto boxes = [&] {
        return std::vector<bool>{card->setBox(0)->isChecked(), card->setBox(0)->isEnabled(),
                                 card->setBox(1)->isChecked(), card->setBox(1)->isEnabled()};
    };
    std::vector<uint32_t> set0(12, 0), set1(12, 0);
    set0[0] = kHelm;
    set0[7] = kSwordItem;
    set1[7] = kGreatsword;
    set1[2] = kArmour;
    EXPECT_EQ(cardIds(card), set1);
    EXPECT_EQ(boxes(), (std::vector<bool>{false, true, true, false}));
    // Set 0 chosen on the card.
    EXPECT_EQ(clickOn(card, card->setBox(0)), vexel::engine::kDlgHandled);
    EXPECT_EQ(cardIds(card), set0);
    EXPECT_EQ(boxes(), (std::vector<bool>{true, false, false, true}));
    // An equipment change while the card shows: it refreshes set 0, the
    // card's, though the user wears set 1.
    *equip_->getEquipItem(7) = part(7, kGreatsword);
    CDlgInfoCard::followEquipmentChange();
    set0[7] = kGreatsword;
    EXPECT_EQ(cardIds(card), set0);
    // While hidden it changes nothing.
    card->Show(false, false);
    *equip_->getEquipItem(0) = part(0, 0);
    CDlgInfoCard::followEquipmentChange();
    EXPECT_EQ(cardIds(card), set0);
}

TEST_P(InfoCard, ACardPartExplainsItselfBesideTheWornItem) {
    *equip_->getEquipItem(7) = part(7, kSwordItem);
    CDlgInfoCard::showCardOf(vexel::kernel::rvMPID());
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    size_t bytes = 0;
    const std::string tail = tailOf({part(7, kGreatsword)}, bytes);
    send("send game EQUIP_INFO item_bytes=" + std::to_string(bytes) + " tail=" + tail);
    settle();
    vexel::engine::QePrompt prompt, want;
    ASSERT_TRUE(card->createPromptInfo(card->cell(7), prompt));
    ASSERT_TRUE(ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(card->cardItem(7), want));
    EXPECT_EQ(prompt.getLines(), want.getLines());
    // The comparison names the user's sword.
    vexel::engine::QePrompt compare;
    compare.addLine(periphery936("当前装备").c_str());
    compare.addLine("");
    ASSERT_TRUE(ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*equip_->getEquipItem(7), compare));
    EXPECT_EQ(vexel::engine::CDlgPrompt::GetInstance()->GetSubPrompt().getLines(), compare.getLines());
    // An empty part has no prompt.
    vexel::engine::QePrompt none;
    EXPECT_FALSE(card->createPromptInfo(card->cell(3), none));
}

// Another player in view (Bob, 12:1) who wears set 1, while the user
// wears set 0: the card shows Bob's set 1, and an equipment refresh keeps
// the card's set, not the user's. His title from 379 is his own.
TEST_P(InfoCard, AnotherPlayersCardKeepsItsSetAndHisTitleIsHis) {
    CClientCharPlayer other(0);
    other.setMPID(vexel::kernel::rvMPID(12, 1));
    other.setName("Bob");
    other.setLevel(30);
    other.setRebirthCount(2);
    other.setSuit(1);
    *other.getEquipItem(7) = part(7, kSwordItem);
    *other.getEquipItem(19) = part(19, kGreatsword);
    // Bob stands in the world's view.
    WorldPlayers inView;
    inView.add(other);
    ASSERT_EQ(equip_->getShownSet(), 0);
    CDlgInfoCard::showCardOf(other.MPID());
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    EXPECT_EQ(card->GetDlgCtrl("card.static.name")->getCaption(), "Bob");
    EXPECT_EQ(card->GetDlgCtrl("card.static.level")->getCaption(), "30");
    EXPECT_EQ(card->GetDlgCtrl("card.static.rebirth")->getCaption(), "2");
    EXPECT_EQ(card->cardItem(7)._nID, kGreatsword);
    EXPECT_TRUE(card->setBox(1)->isChecked());
    EXPECT_FALSE(card->setBox(1)->isEnabled());
    *other.getEquipItem(19) = part(19, kArmour);
    CDlgInfoCard::followEquipmentChange();
    EXPECT_EQ(card->cardItem(7)._nID, kArmour);
    clickOn(card, card->setBox(0));
    EXPECT_EQ(card->cardItem(7)._nID, kSwordItem);
    // A player not in view leaves the card as it is.
    card->showPlayer(vexel::kernel::rvMPID(99, 1));
    EXPECT_EQ(card->shownPlayer(), other.MPID());
    // Bob's title: his name plate's, not the user's.
    equip_->getPlayerData()->cTitle = CDlgEquip::kNoTitle;
    send("send game TITLE_SELECT id_key=12 id_index=1 title=5");
    settle();
    EXPECT_EQ(other.getTitle(), 5);
    EXPECT_EQ(equip_->getTitle(), CDlgEquip::kNoTitle);
    card->Show(false, false);
    inView.release();
}

INSTANTIATE_TEST_SUITE_P(Headless, InfoCard, ::testing::Values(false));

}  // namespace info_card_cases
}  // namespace ferro::test
