// The stall, the stall buyer's view and the player trade drawn on a
// headless frame from their sample layouts: the cells where the layouts
// put them, an icon in its cell, the lock mark over an offered own item,
// and a price above the user's money drawn red.
#include "InventoryFixture.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;

class StallTradePicture : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path icons = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon";
        ASSERT_TRUE(readPng(icons / "icon.png", sheet_));
        ASSERT_TRUE(readPng(icons / "lock.png", locks_));
    }
    void TearDown() override {
        CDlgTradePlayer::Destroy();
        CDlgStallBuy::Destroy();
        CDlgStall::Destroy();
        InventoryTest::TearDown();
    }
    // The screen rectangle of a grid's place k.
    static GuiRect place(vexel::engine::GUI_cell* grid, int32_t k) {
        const GuiRect area = grid->getScreenRect();
        const GuiRect r = grid->slotRect(k);
        return GuiRect{area.x + r.x, area.y + r.y, r.w, r.h};
    }
    // A window of the layout: its rectangle centred on the screen.
    static GuiRect window(int32_t x, int32_t y, int32_t w, int32_t h) { return GuiRect{kW / 2 + x, kH / 2 + y, w, h}; }
    void expectColour(const std::vector<Pixel>& pixels, int32_t x, int32_t y, const uint8_t* want, const char* what) {
        const Pixel p = pixels[size_t(y * kW + x)];
        EXPECT_NEAR(p.r, want[0], 2) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.g, want[1], 2) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.b, want[2], 2) << what << " at " << x << "," << y;
    }

    Picture sheet_, locks_;
};

TEST_P(StallTradePicture, TheTradesCellsAndTheLockMarkOfAnOfferedItem) {
    put(record(0, kStone, 15));  // icon 2
    CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
    // The user (7, 7) offers the stones in cell 0; the other side shows the
    // same kind of stone in its cell 4.
    std::vector<uint8_t> own = message(177, {});
    user(own);
    own.insert(own.end(), {0, 0, 0, 0});
    ASSERT_EQ(consume(own), 0);
    std::vector<uint8_t> other = message(177, {});
    le32(other, 8);
    le32(other, 8);
    uint8_t packed[tarrow::Item::kMaxPacked];
    const size_t n = tarrow::Item::pack(record(6, kStone, 2), packed, true);
    other.insert(other.end(), {6, 4});
    le16(other, uint16_t(n));
    other.insert(other.end(), packed, packed + n);
    ASSERT_EQ(consume(other), 0);
    trade->CDlgBase::Show(true, false);
    draw();

    // The layout's 260 x 440 window centred; its cells of 38 with 2 between,
    // six to a row: the other side's items at (10, 30), the own at (10, 210).
    const GuiRect box = window(-340, -220, 260, 440);
    EXPECT_EQ(trade->getTargetItemCell()->getScreenRect(), (GuiRect{box.x + 10, box.y + 30, 240, 80}));
    EXPECT_EQ(trade->getOwnItemCell()->getScreenRect(), (GuiRect{box.x + 10, box.y + 210, 240, 80}));
    EXPECT_EQ(trade->getOwnPetCell()->getScreenRect(), (GuiRect{box.x + 10, box.y + 292, 240, 40}));
    const GuiRect own0 = place(trade->getOwnItemCell(), 0);
    const GuiRect target4 = place(trade->getTargetItemCell(), 4);
    EXPECT_EQ(target4.x - place(trade->getTargetItemCell(), 0).x, 160);
    EXPECT_EQ(place(trade->getOwnItemCell(), 6).y - own0.y, 40) << "the second row";

    const auto pixels = frame();
    // The other side's stone: the icon's colour; the own one: the lock
    // sheet's square in the middle, the icon at its corner.
    expectColour(pixels, target4.x + 19, target4.y + 19, sheet_.at(38 * 2 + 19, 19), "the other side's icon");
    vexel::engine::Widget* lock = trade->getOwnItemCell()->getItem(0)->getLockLabel();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->isShown());
    const GuiRect mark = lock->getScreenRect();
    expectColour(pixels, mark.x + 19, mark.y + 19, locks_.at(38 * 2 + 19, 19), "the lock mark");
    expectColour(pixels, own0.x + 6, own0.y + 6, sheet_.at(38 * 2 + 6, 6), "the own icon");
    const GuiRect empty = place(trade->getOwnItemCell(), 1);
    const Pixel blank = pixels[size_t((empty.y + 19) * kW + empty.x + 19)];
    EXPECT_EQ(blank.r + blank.g + blank.b, 0) << "an empty own cell";
}

TEST_P(StallTradePicture, TheStallsCellsAndTheRedPriceOfTheBuyersView) {
    put(record(0, kStone, 15));
    CDlgStall* stall = CDlgStall::GetInstance();
    ASSERT_TRUE(stall->reserveSlot(CDlgStall::kKindItem, 0, 6, false));
    stall->applyPrice("30");
    stall->CDlgBase::Show(true, false);

    // Bo's stall: a sword at 5000 in place 2, more than the user's 100.
    static CClientCharPlayer bo(0);
    bo.setMPID(vexel::kernel::rvMPID(8, 8));
    bo.setName("Bo");
    WorldPlayers inView;
    inView.add(bo);
    item_->setGold(100);
    tarrow::ItemStallInfo sword{};
    static_cast<tarrow::Item&>(sword) = record(4, kSword, 1);
    sword._nPrice = 5000;
    sword._cIndex = 2;
    uint8_t packed[tarrow::ItemStallInfo::kMaxPacked];
    const size_t n = tarrow::ItemStallInfo::pack(sword, packed, true);
    std::vector<uint8_t> info = message(493, {});
    le32(info, 8);
    le32(info, 8);
    info.insert(info.end(), {1, 0});
    le16(info, uint16_t(n));
    info.push_back(0);
    info.insert(info.end(), packed, packed + n);
    CDlgStallBuy* buy = CDlgStallBuy::GetInstance();
    ASSERT_EQ(consume(info), 0);
    buy->selectGood(CDlgStallBuy::kKindItem, 2);
    draw();

    // The stall: 230 x 380 centred at (-320, -190); its items five to a row
    // at (10, 84), its pets at (10, 250).
    const GuiRect stallFrame = window(-320, -190, 230, 380);
    EXPECT_EQ(stall->getItemCell()->getScreenRect(), (GuiRect{stallFrame.x + 10, stallFrame.y + 84, 200, 160}));
    EXPECT_EQ(stall->getPetCell()->getScreenRect(), (GuiRect{stallFrame.x + 10, stallFrame.y + 250, 200, 40}));
    const GuiRect good = place(stall->getItemCell(), 6);
    EXPECT_EQ(good.x - stallFrame.x - 10, 40) << "place 6: the second row's second cell";
    EXPECT_EQ(good.y - stallFrame.y - 84, 40);
    const auto pixels = frame();
    expectColour(pixels, good.x + 19, good.y + 19, sheet_.at(38 * 2 + 19, 19), "the stall's stone");

    // The buyer's view at (60, -190): the price edit shows "5000" in red.
    const GuiRect buyFrame = window(60, -190, 230, 400);
    EXPECT_EQ(buy->getItemCell()->getScreenRect(), (GuiRect{buyFrame.x + 10, buyFrame.y + 80, 200, 160}));
    vexel::engine::GUI_edit* money = buy->getMoneyEdit();
    EXPECT_EQ(money->getCaption(), "5000");
    const GuiRect edit = money->getScreenRect();
    EXPECT_EQ(edit, (GuiRect{buyFrame.x + 10, buyFrame.y + 296, 120, 22}));
    int32_t red = 0, other = 0;
    for (int32_t y = edit.y; y < edit.y + edit.h; ++y)
        for (int32_t x = edit.x; x < edit.x + edit.w; ++x) {
            const Pixel p = pixels[size_t(y * kW + x)];
            if (p.r + p.g + p.b == 0) continue;
            // The glyphs' edges blend into the black: the hue of (255, 0, 0).
            (p.r >= 100 && p.g <= p.r / 8 && p.b <= p.r / 8 ? red : p.g > 30 || p.b > 30 ? other : red) += 1;
        }
    EXPECT_GT(red, 0) << "the price drew no red";
    EXPECT_EQ(other, 0) << "the price drew in another colour";
    // Within the user's money it turns white again.
    item_->setGold(5000);
    buy->selectGood(CDlgStallBuy::kKindItem, 2);
    draw();
    const auto again = frame();
    int32_t white = 0;
    for (int32_t y = edit.y; y < edit.y + edit.h; ++y)
        for (int32_t x = edit.x; x < edit.x + edit.w; ++x) {
            const Pixel p = again[size_t(y * kW + x)];
            white += p.r > 100 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8;
        }
    EXPECT_GT(white, 0);
    inView.release();
}

INSTANTIATE_TEST_SUITE_P(Headless, StallTradePicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
