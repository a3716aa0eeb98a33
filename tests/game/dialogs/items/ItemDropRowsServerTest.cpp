// The drop table between the real item dialogs against the protocol test
// server: every dialog's cells as the table sees them (and not once the
// dialog is gone), the answer of every pair without a row, and each row
// dropped from one real dialog onto another, read where its effect lands:
// the request the server receives or the receiving dialog's own state.
#include "StorageFixture.h"

#include <functional>
#include <map>
#include <set>

#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgSalePacket.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/ItemDrop.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"
#include "game/dialogs/social/mail/DlgMailSend.h"

namespace ferro::test {
namespace {

using game::items::ItemPlace;
using vexel::engine::Widget;

constexpr uint32_t kRowGlassBall = 60000;  // stacks of 50
constexpr uint32_t kRowBallGood = 752;     // a glass-ball shop good: not stackable, 7 balls
constexpr uint64_t kRowLetter = 9;         // the mail of the mail rows

// One widget of an item place: the item index a drop names on it, and the
// place the table should see (kind -1: none).
struct RowPlace {
    const char* what;
    Widget* widget;
    int32_t index;
    int32_t kind;
    int32_t slot;
};

// One drop and what it must do.
struct RowCase {
    const char* what;
    Widget* source;
    int32_t from;
    Widget* target;
    int32_t to;
    int32_t answer;
    std::function<void()> effect;  // asserts the row's effect (or that there was none)
};

class DropRowServer : public StorageServer {
protected:
    void SetUp() override {
        StorageServer::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="window"><style name="default"><render mode="null" /></style></gui>)");
        // The mail carries items in this version of the game.
        savedFlags_ = CVerFlag::GetInstance().getFlags();
        CVerFlag::GetInstance().setFlags(1u << VERFLAG_MAILITEM);
        // The sample goods file, where the gamble shop reads it.
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/gamable.xml").string(), &bytes));
        host_.write("config/gamable.xml", bytes);
    }
    void TearDown() override {
        closeAllBoxes();
        for (void (*destroy)() : {&DlgGamable::Destroy, &DlgTradeGlassball::Destroy, &CDlgSalePacket::Destroy,
                                  &CDlgTradePlayer::Destroy, &CDlgStall::Destroy, &CDlgMailSend::Destroy,
                                  &CDlgMailReceive::Destroy, &CDlgMailInbox::Destroy})
            destroy();
        CVerFlag::GetInstance().setFlags(savedFlags_);
        StorageServer::TearDown();
    }

    // A drop as the dialogs hand it to the table.
    int32_t dropOnto(Widget* source, int32_t from, Widget* target, int32_t to) {
        return item_->dispatchItemDrop(item_, drag(source, from, target, to));
    }
    void runRows(const std::vector<RowCase>& cases) {
        for (const RowCase& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(dropOnto(c.source, c.from, c.target, c.to), c.answer);
            c.effect();
            if (HasFatalFailure()) return;
        }
        expectNothingSent();
    }
    static ItemPlace placeOf(const Widget* widget, int32_t index) {
        ItemPlace place;
        if (!game::items::classifyItemPlace(widget, index, place)) place = ItemPlace{};
        return place;
    }

    // Every item dialog made from its layout (hidden), the item container
    // on the bag of inventory slot 12 and the inventory on its page 1; one
    // widget of each kind of place, and some of none.
    std::vector<RowPlace> openEveryPlace() {
        tarrow::Item bag = record(12, kStoneBag);
        bag.extraB = uint32_t(kStone) << 16;  // the content id
        bag.extraC = 45;                       // the content count
        sendInventory({bag});
        setExtraSlots(30);
        item_->setPage(1);
        CDlgItemContainer::GetInstance()->setItem(12);
        CDlgBank* bank = CDlgBank::GetInstance();
        CDlgHomeItem* box = CDlgHomeItem::GetInstance();
        CDlgTradeNPC* shop = CDlgTradeNPC::GetInstance();
        CDlgTradeNPCFix* repair = CDlgTradeNPCFix::GetInstance();
        CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
        CDlgStall* stall = CDlgStall::GetInstance();
        CDlgMailSend* writer = CDlgMailSend::GetInstance();
        CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
        return {
            {"an equipment cell: the part", equip_->getCell(2), 0, 0, 2},
            {"the inventory's grid: page x 30 + index", item_->getCellWidget(), 4, 1, 34},
            {"an index past the inventory's grid", item_->getCellWidget(), 30, -1, -1},
            {"an inventory tab: its page", item_->getPageTab(1), 0, 14, 1},
            {"the bank's grid", bank->getCell(), 7, 2, 7},
            {"a bank tab", bank->getPageTab(1), 0, 15, 1},
            {"the house box's grid", box->getCellWidget(), 5, 22, 5},
            {"a house box tab", box->getTab(2), 0, 25, 2},
            {"the sale packet", CDlgSalePacket::GetInstance()->getCell(), 3, 3, 3},
            {"an index past the sale packet", CDlgSalePacket::GetInstance()->getCell(), 8, -1, -1},
            {"the trade dialog's buy-back cell", shop->getRestoreCell(), 0, 4, 0},
            {"the trade dialog's goods", shop->getGoodsCell(), 6, 5, 6},
            {"the repair dialog's buy-back cell", repair->getRestoreCell(), 0, 4, 0},
            {"the repair dialog's goods", repair->getGoodsCell(), 2, 5, 2},
            {"the own offer of a player trade", trade->getOwnItemCell(), 2, 6, 2},
            {"the other side's offer", trade->getTargetItemCell(), 2, -1, -1},
            {"the gamble shop's goods", DlgGamable::GetInstance()->getGoodsCell(), 3, 7, 3},
            {"the glass-ball shop's goods", DlgTradeGlassball::GetInstance()->getGoodsCell(), 4, 8, 4},
            {"the composite box's cells", CDlgCompositeBox::GetInstance()->getSourceCells(), 1, 9, 1},
            {"a pet list row: no slot", CDlgPet::GetInstance()->getRowWindow(0), 0, 10, -1},
            {"the stall's goods", stall->getItemCell(), 5, 11, 5},
            {"the stall's pets", stall->getPetCell(), 1, 12, 1},
            {"the gem removal's equipment cell", CDlgGemRemove::GetInstance()->getEquipCell(), 0, 13, 0},
            {"the item container: the bag's slot", CDlgItemContainer::GetInstance()->getCellWidget(), 0, 21, 12},
            {"a mail attachment cell", writer->getCellWidget(), 3, 16, 3},
            {"an index past the attachments", writer->getCellWidget(), CDlgMailSend::kPlaces, -1, -1},
            {"a letter's attachment", reader->getItemCell(), 2, 17, 2},
            {"an index past the letter's", reader->getItemCell(), CDlgMailReceive::kSlots, -1, -1},
            {"the inventory's stall button", item_->getStallButton(), 0, -1, -1},
        };
    }

    uint32_t savedFlags_ = 0;
};

TEST_P(DropRowServer, EveryItemDialogsCellsAreItsPlacesWhileItExists) {
    const std::vector<RowPlace> places = openEveryPlace();
    ASSERT_FALSE(HasFatalFailure());
    for (const RowPlace& p : places) {
        SCOPED_TRACE(p.what);
        ASSERT_NE(p.widget, nullptr);
        const ItemPlace place = placeOf(p.widget, p.index);
        EXPECT_EQ(place.kind, p.kind);
        if (p.kind >= 0) {
            EXPECT_EQ(place.slot, p.slot);
        }
    }
    // A bag without content is no place of the container.
    tarrow::Item empty = record(13, kStoneBag);
    sendInventory({empty});
    CDlgItemContainer::GetInstance()->setItem(13);
    EXPECT_EQ(placeOf(CDlgItemContainer::GetInstance()->getCellWidget(), 0).kind, -1);

    // The widgets outlive their dialogs here; without its dialog a cell is
    // no place. (The inventory and the equipment stay.)
    std::vector<vexel::utils::AutoRef<Widget>> kept;
    for (const RowPlace& p : places)
        if (p.kind > 1 && p.kind != 14) kept.emplace_back(p.widget);
    for (void (*destroy)() : {&CDlgBank::Destroy, &CDlgHomeItem::Destroy, &CDlgSalePacket::Destroy,
                              &CDlgTradeNPC::Destroy, &CDlgTradeNPCFix::Destroy, &CDlgTradePlayer::Destroy,
                              &DlgGamable::Destroy, &DlgTradeGlassball::Destroy, &CDlgCompositeBox::Destroy,
                              &CDlgPet::Destroy, &CDlgStall::Destroy, &CDlgGemRemove::Destroy,
                              &CDlgItemContainer::Destroy, &CDlgMailSend::Destroy, &CDlgMailReceive::Destroy})
        destroy();
    for (const vexel::utils::AutoRef<Widget>& widget : kept) EXPECT_EQ(placeOf(widget.get(), 1).kind, -1);
}

// A pair without a row is taken (and dropped) only by the dialogs that
// take every drop: the inventory, the bank, the sale packet and the stall.
TEST_P(DropRowServer, APairWithoutARowIsAnsweredByItsTargetAlone) {
    const std::vector<RowPlace> places = openEveryPlace();
    ASSERT_FALSE(HasFatalFailure());
    std::map<int32_t, const RowPlace*> ofKind;
    for (const RowPlace& p : places)
        if (p.kind >= 0 && ofKind.count(p.kind) == 0) ofKind[p.kind] = &p;
    ASSERT_EQ(ofKind.size(), 21u) << "every kind but the speed bar's";
    const std::set<int32_t> takeAll = {1, 2, 3, 11, 12};
    for (const auto& [target, to] : ofKind) {
        for (const auto& [source, from] : ofKind) {
            if (game::items::itemDropRow(target, source) != nullptr) continue;
            EXPECT_EQ(dropOnto(from->widget, from->index, to->widget, to->index), takeAll.count(target) != 0 ? 2 : 0)
                << from->what << " onto " << to->what;
        }
    }
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_TRUE(boxTexts().empty());
    expectNothingSent();
}

// The bank's and the house box's rows: their grids, tabs and the inventory.
TEST_P(DropRowServer, TheBankAndHouseBoxRowsAskTheServer) {
    grantVipRoom(kBankRoomEntry, 30);
    sendInventory({record(3, kFish, 5), record(5, kFish, 2), key(10, kHouseKey, 3, 9, 77)});
    ownHouse(45);
    ASSERT_FALSE(HasFatalFailure());
    CDlgBank* bank = openBank({record(0, kFish, 4)});
    ASSERT_FALSE(HasFatalFailure());
    CDlgHomeItem* box = CDlgHomeItem::GetInstance();
    Widget* grid = item_->getCellWidget();
    Widget* bankGrid = bank->getCell();
    Widget* boxGrid = box->getCellWidget();
    // Each request locks its slots until the answer; none comes here.
    auto asked = [&](const char* line) {
        return [this, bank, box, line] {
            expectFromClient(std::string("expect game ") + line);
            bank->unlockAll();
            item_->unlockAllSlots();
            for (int32_t slot = 0; slot < box->getSlotCount(); ++slot) box->setHomeSlotLocked(slot, false);
        };
    };
    auto none = [] {};
    runRows({
        {"a bank item onto the inventory", bankGrid, 0, grid, 9, 2, asked("BANK_WITHDRAW_ASK bank=0 slot=9")},
        {"an inventory item onto the bank", grid, 3, bankGrid, 5, 2, asked("BANK_DEPOSIT_ASK slot=3 bank=5")},
        {"a bank item onto another bank cell", bankGrid, 0, bankGrid, 4, 2, asked("BANK_MOVE_ASK from=0 to=4")},
        {"a bank item onto an inventory tab: that page's first empty slot", bankGrid, 0, item_->getPageTab(0), 0, 2,
         asked("BANK_WITHDRAW_ASK bank=0 slot=0")},
        {"an inventory item onto a bank tab: that page's first empty slot", grid, 3, bank->getPageTab(1), 0, 2,
         asked("BANK_DEPOSIT_ASK slot=3 bank=30")},
        {"a bank item onto another page's tab", bankGrid, 0, bank->getPageTab(1), 0, 2,
         asked("BANK_MOVE_ASK from=0 to=30")},
        {"a bank item onto its own page's tab", bankGrid, 0, bank->getPageTab(0), 0, 0, none},
        {"a box item onto the inventory", boxGrid, 0, grid, 9, 2,
         asked("HOME_WITHDRAW_ITEM_ASK box=0 slot=9 key=10 zero=0")},
        {"an inventory item into the box", grid, 3, boxGrid, 1, 2,
         asked("HOME_DEPOSIT_ITEM_ASK slot=3 box=1 key=10 zero=0")},
        {"a box item onto another box cell", boxGrid, 0, boxGrid, 2, 2,
         asked("HOME_MOVE_ITEM_ASK from=0 to=2 key=10 zero=0")},
        {"an inventory item onto a box tab: that page's first empty cell", grid, 5, box->getTab(1), 0, 2,
         asked("HOME_DEPOSIT_ITEM_ASK slot=5 box=30 key=10 zero=0")},
        {"a box item onto another page's tab", boxGrid, 0, box->getTab(1), 0, 2,
         asked("HOME_MOVE_ITEM_ASK from=0 to=30 key=10 zero=0")},
        {"a box item onto its own page's tab", boxGrid, 0, box->getTab(0), 0, 0, none},
    });
}

// The shops' rows: the sale packet, the repair shop's goods and buy-back
// item, the gamble and the glass-ball shop's goods.
TEST_P(DropRowServer, TheShopRowsPriceBuyAndTakeBack) {
    sendInventory({record(0, kArrows, 30), record(1, kRowGlassBall, 50), record(4, kStone, 3)});
    CDlgSalePacket* packet = CDlgSalePacket::GetInstance();
    // The repair shop keeper in contact, arrows among his goods; the
    // arrows of slot 0 sold to him are his buy-back item.
    ASSERT_NE(contactNpc(41, 3022, 13, "Smithy"), nullptr);
    std::string goods = "\\xE8\\x02";  // 744
    for (int i = 0; i < 10; ++i) goods += "\\x00";
    send("send game NPC_GOODS id_key=41 list_kind=2 count=1 price_mode=100 tail=\"" + goods + "\"");
    ASSERT_TRUE(pollUntil([] { return CDlgTradeNPCFix::IsShow(); }));
    CDlgTradeNPCFix* shop = CDlgTradeNPCFix::GetInstance();
    ASSERT_EQ(shop->getGoods().size(), 1u);
    ASSERT_TRUE(shop->SellItem(0));
    expectFromClient("expect game SHOP_SELL slot=0 count=30");
    send("send game ITEM_COUNT reason=9 slot=0 count=0");
    ASSERT_TRUE(pollUntil([&] { return shop->getLastSoldItem() != nullptr; }));
    // One gamble good of 5 balls; one glass-ball good.
    DlgGamable* gamble = DlgGamable::GetInstance();
    gamble->loadGoods(R"(<root><good icon="1" price="5"/></root>)", "test");
    DlgTradeGlassball* glass = DlgTradeGlassball::GetInstance();
    const uint8_t ballGoods[12] = {uint8_t(kRowBallGood & 0xFF), uint8_t(kRowBallGood >> 8)};
    glass->setGoods(ballGoods, 1);
    scriptCalls();
    Widget* grid = item_->getCellWidget();
    auto asked = [this](const char* line) { return [this, line] { expectFromClient(std::string("expect game ") + line); }; };
    runRows({
        {"an inventory item onto the sale packet: its price asked", grid, 4, packet->getCell(), 2, 2,
         [&] {
             ASSERT_TRUE(CInputBox::IsShow());
             CInputBox::GetInstance()->getEdit()->setText("250");
             CInputBox::GetInstance()->m_funcOnOk.call();
             CInputBox::Hide();
             expectFromClient("expect game SALE_PUT price=250 from_type=1 from_index=4 slot=2");
         }},
        {"an equipment part onto the sale packet: its price asked", equip_->getCell(0), 0, packet->getCell(), 5, 2,
         [&] {
             ASSERT_TRUE(CInputBox::IsShow());
             packet->sendPutWithPrice("70");
             CInputBox::Hide();
             expectFromClient("expect game SALE_PUT price=70 from_type=0 from_index=0 slot=5");
         }},
        {"a packet item onto the inventory: asked back", packet->getCell(), 4, grid, 7, 2,
         asked("SALE_TAKE_BACK slot=4")},
        {"the shop's goods onto the inventory: one bought into that cell", shop->getGoodsCell(), 0, grid, 9, 2,
         asked("SHOP_BUY goods=0 slot=9 count=1")},
        {"the buy-back item onto the inventory: bought back where there is room", shop->getRestoreCell(), 0, grid,
         9, 2,
         [&] {
             expectFromClient("expect game SHOP_RESTORE slot=0");
             EXPECT_NE(shop->getLastSoldItem(), nullptr) << "kept until the server gives it back";
             EXPECT_TRUE(shop->isRestoreWaiting());
             EXPECT_EQ(scriptCalls(), (std::vector<std::string>{}));
         }},
        {"a gamble good onto the inventory: its purchase confirmed first", gamble->getGoodsCell(), 0, grid, 9, 2,
         [&] {
             ASSERT_EQ(boxTexts(), (std::vector<std::u16string>{text("STRING_GAMABLE_BUY")}));
             answerOldestBox();
             expectFromClient("expect game GAMBLE_BUY index=0");
         }},
        {"a glass-ball good onto the inventory: bought into that cell", glass->getGoodsCell(), 0, grid, 9, 2,
         asked("GLASSBALL_SHOP_BUY goods=0 slot=9 count=1")},
    });
}

// The player trade's and the stall's rows.
TEST_P(DropRowServer, TheTradeAndStallRowsMoveTheOffers) {
    sendInventory({record(3, kArrows, 5), record(4, kArrows, 7)});
    // The server took slot 3 into the own offer's cell 2.
    CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
    std::vector<uint8_t> offer = message(177, {});
    for (uint32_t v : {11u, 1u}) le32(offer, v);  // the user
    offer.insert(offer.end(), {3, 2, 0, 0});
    sendBytes(testserver::Role::Game, offer);
    ASSERT_TRUE(pollUntil([&] { return trade->ownSlot(2) == 3; }));
    // The stall; pet 2 of the list on its pet cell 0 for 30.
    CDlgStall* stall = CDlgStall::GetInstance();
    CDlgPet::GetInstance()->writePet(2, petRecordOf(2, 1, 12));
    ASSERT_TRUE(stall->reserveSlot(CDlgStall::kKindPet, 2, 0, false));
    stall->applyPrice("30");
    ASSERT_EQ(stall->petGood(0).index, 2);
    Widget* grid = item_->getCellWidget();
    Widget* goods = stall->getItemCell();
    Widget* pets = stall->getPetCell();
    runRows({
        {"an offered item onto the inventory: taken from the offer", trade->getOwnItemCell(), 2, grid, 9, 2,
         [&] { expectFromClient("expect game TRADE_TAKE_ITEM slot=2"); }},
        {"an inventory item onto the stall: its price asked", grid, 4, goods, 2, 2,
         [&] {
             ASSERT_TRUE(CInputBox::IsShow());
             CInputBox::GetInstance()->getEdit()->setText("50");
             CInputBox::GetInstance()->OnOk();
             EXPECT_EQ(stall->itemGood(2).price, 50);
             EXPECT_EQ(stall->itemGood(2).index, 4);
             EXPECT_TRUE(item_->isSlotLocked(4));
         }},
        {"a stall good onto another stall cell", goods, 2, goods, 5, 2,
         [&] {
             EXPECT_TRUE(stall->itemGood(2).empty());
             EXPECT_EQ(stall->itemGood(5).index, 4);
         }},
        {"a stall good onto the inventory: off the stall", goods, 5, grid, 9, 2,
         [&] {
             EXPECT_TRUE(stall->itemGood(5).empty());
             EXPECT_EQ(stall->removedItem(5).index, 4);
             EXPECT_FALSE(item_->isSlotLocked(4));
         }},
        {"a stall pet onto another pet cell", pets, 0, pets, 1, 2,
         [&] {
             EXPECT_TRUE(stall->petGood(0).empty());
             EXPECT_EQ(stall->petGood(1).index, 2);
         }},
        // The stall hands the list's pets to the pet list itself.
        {"a pet of the list onto the stall: not the table's", CDlgPet::GetInstance()->getRowWindow(0), 0, pets, 3, 0,
         [&] {
             EXPECT_TRUE(stall->petGood(3).empty());
             EXPECT_FALSE(CInputBox::IsShow());
         }},
    });
}

// A mail's title list and one letter's content, as the server sends them:
// letter kRowLetter from Bo with one item attachment at position 1.
std::vector<uint8_t> rowMailTitles() {
    std::vector<uint8_t> out = {uint8_t(685 & 0xFF), uint8_t(685 >> 8), 0, 0, 1};
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(kRowLetter));
    put32(0);
    out.insert(out.end(), {2, 'B', 'o', 1, 'G'});
    put32(10);          // time
    out.push_back(0);   // read
    put32(86400 * 2);   // seconds left
    put32(0);           // money
    put32(0);           // cash on delivery
    out.push_back(1);   // with items
    return out;
}
std::vector<uint8_t> rowMailContent() {
    std::vector<uint8_t> out = {uint8_t(687 & 0xFF), uint8_t(687 >> 8), 0};
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(kRowLetter));
    put32(0);
    out.insert(out.end(), {0, 0, 1});  // no text, one attachment
    put32(kSmallPill);
    out.insert(out.end(), {0, 1, 0});  // an item, at position 1
    put32(5);
    put32(0);
    return out;
}

// The composite box's, the gem removal's and the mail dialogs' rows.
TEST_P(DropRowServer, TheWorkbenchAndMailRowsGiveBackAndAttach) {
    sendInventory({record(0, kBronzeSword, 1), record(2, kRing, 1), record(3, kArrows, 5)});
    CDlgCompositeBox* composite = CDlgCompositeBox::GetInstance();
    composite->setMode(CDlgCompositeBox::kModeQuality);
    ASSERT_TRUE(composite->putItem(0, CDlgCompositeBox::kEmpty));
    ASSERT_EQ(composite->getCellSlot(0), 0);
    CDlgGemRemove* gems = CDlgGemRemove::GetInstance();
    gems->putEquip(2);
    ASSERT_EQ(gems->getEquipSlot(), 2);
    CDlgMailSend* writer = CDlgMailSend::GetInstance();
    // Letter 9 opened: its row clicked, its content read.
    sendBytes(testserver::Role::Game, rowMailTitles());
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    ASSERT_TRUE(pollUntil([&] { return inbox->titles().size() == 1u; }));
    inbox->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, inbox->rowCell(), 0));
    expectFromClient("expect game MAIL_CONTEXT_ASK zero=0 id_low=9 id_high=0");
    sendBytes(testserver::Role::Game, rowMailContent());
    CDlgMailReceive* reader = CDlgMailReceive::GetInstance();
    ASSERT_TRUE(pollUntil([&] { return reader->isPresent(0); }));
    Widget* grid = item_->getCellWidget();
    runRows({
        {"a composite cell onto the inventory: the item leaves the box", composite->getSourceCells(), 0, grid, 9, 2,
         [&] {
             EXPECT_EQ(composite->getCellSlot(0), CDlgCompositeBox::kEmpty);
             EXPECT_FALSE(item_->isSlotLocked(0));
         }},
        {"the gem removal's cell onto the inventory: the dialog empties", gems->getEquipCell(), 0, grid, 9, 2,
         [&] {
             EXPECT_EQ(gems->getEquipSlot(), CDlgGemRemove::kNone);
             EXPECT_FALSE(item_->isSlotLocked(2));
         }},
        {"an inventory item onto an attachment cell", grid, 3, writer->getCellWidget(), 2, 2,
         [&] {
             EXPECT_EQ(writer->source(2), 3);
             EXPECT_TRUE(writer->isItemPlace(2));
             EXPECT_TRUE(item_->isSlotLocked(3));
         }},
        {"an attachment onto the inventory: out of the letter", writer->getCellWidget(), 2, grid, 9, 2,
         [&] {
             EXPECT_EQ(writer->source(2), -1);
             EXPECT_FALSE(item_->isSlotLocked(3));
         }},
        {"a received attachment onto the inventory: asked for", reader->getItemCell(), 0, grid, 9, 2,
         [&] { expectFromClient("expect game MAIL_TAKE zero=0 id_low=9 id_high=0 position=1 rest=0"); }},
    });
}

INSTANTIATE_TEST_SUITE_P(Headless, DropRowServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
