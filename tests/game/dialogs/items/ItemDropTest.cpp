// Item drops between dialogs: the game's drop table over (target kind,
// source kind), the item places of the real inventory, equipment, stall,
// bank and item container dialogs loaded from their layouts, with real drag
// events; and the drops the inventory handles itself, dragged with the mouse
// against the protocol test server.
#include "InventoryFixture.h"

#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/net/ClientNetIO.h"
#include "game/data/GameClock.h"
#include "game/data/Level.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/ItemDrop.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using game::items::ItemPlace;
using testserver::Role;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::Widget;

constexpr uint32_t kDropHelm = 901;
constexpr int32_t kDropKinds = game::items::kPlaceKindCount;

// The pairs of the drop table the game knows, (target, source).
const std::set<std::pair<int32_t, int32_t>>& dropFullTable() {
    static const std::set<std::pair<int32_t, int32_t>> rows = {
        {1, 0},  {1, 1},  {1, 2},  {1, 3},   {1, 4},   {1, 5},  {1, 6},   {1, 7},   {1, 8},   {1, 9},
        {1, 11}, {1, 13}, {1, 16}, {1, 17},  {1, 21},  {1, 22}, {2, 1},   {2, 2},   {3, 0},   {3, 1},
        {11, 1}, {11, 11}, {12, 10}, {12, 12}, {14, 1}, {14, 2}, {15, 1}, {15, 2}, {16, 1}, {22, 1},
        {22, 22}, {25, 1}, {25, 22}};
    return rows;
}
// Targets whose dialogs take every drop, listed or not.
const std::set<int32_t> kDropTakeAll = {1, 2, 3, 11, 12};
const int32_t kDropAllKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 25};

class ItemDrops : public InventoryTest {
protected:
    bool entersOwnUser() const override { return false; }
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>)");
        run(R"(
ItemManager.getItemExtraIdentify = function(slot) return true end
ItemManager.getItemExtraBind = function(slot) return true end
ItemManager.moveItemToEquip = function() end
ItemManager.moveEquipToItem = function() end
ItemManager.delEquipItem = function() end)");
        std::filesystem::create_directories(host_.path() / "level" / "t");
        host_.write("level/t/t.3sg", "<node class=\"Ntransform\" name=\"ground\" />");
        CLevel grid;
        ASSERT_TRUE(grid.setBounds(0.0f, 0.0f, 16.0f, 8.0f));
        ASSERT_TRUE(grid.save("/data/level/t/t.lvl"));
        host_.write("config/level.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <level id="7" name="Fixture" tree="/data/level/t/t.3sg" lvl="/data/level/t/t.lvl" minimap="/data/level/t/t.png"/>
</root>)");
        g_LevelRes = CLevelRes();
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(Role::Game).empty()) << "the game handshake";
        send("send game WORLD_LOGIN id_key=11 id_index=1 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4");
        ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().m_bLevelLoaded; }));
        ASSERT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{32, 0}));  // map loaded
        equip_ = CDlgEquip::GetInstance();
        // The two dialogs side by side on the screen, four pages of slots.
        setExtraSlots(90);
        item_->Show(true, false);
        equip_->Show(true, false);
        placeRoot(item_, 10, 10);
        placeRoot(equip_, 300, 10);
        clearShownTexts();
    }
    void TearDown() override {
        closeAllBoxes();
        for (void (*destroy)() : {&CDlgStall::Destroy, &CDlgBank::Destroy, &CDlgItemContainer::Destroy,
                                  &CInputBox::Destroy})
            destroy();
        CDlgEquip::Destroy();
        GameClock::getInstance().reset();
        g_LevelRes = CLevelRes();
        InventoryTest::TearDown();
    }

    CGame& world() { return *theView().GetGame(); }
    static void placeRoot(vexel::engine::CDlgBase* dialog, int32_t x, int32_t y) {
        vexel::engine::GUI_window* root = dialog->getRootWindow();
        const vexel::engine::GuiRect rect = root->getRect();
        root->setRect(x, y, rect.w, rect.h);
    }
    std::pair<int32_t, int32_t> centreOf(vexel::engine::GUI_cell* grid, int32_t cell) {
        const vexel::engine::GuiRect screen = grid->getScreenRect();
        const vexel::engine::GuiRect slot = grid->slotRect(cell);
        return {screen.x + slot.x + slot.w / 2, screen.y + slot.y + slot.h / 2};
    }
    static std::pair<int32_t, int32_t> centreOf(const Widget* widget) {
        const vexel::engine::GuiRect r = widget->getScreenRect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // Presses at one point, moves to another and lets go there: the frame's
    // own drag and drop posts the events.
    void dragMouse(std::pair<int32_t, int32_t> from, std::pair<int32_t, int32_t> to) {
        const auto [x0, y0] = from;
        const auto [x1, y1] = to;
        step();
        mouse(platform::WM_MOUSEMOVE, 0, x0, y0);
        mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x0, y0);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, x1, y1);
        mouse(platform::WM_LBUTTONUP, 0, x1, y1);
        step();
    }
    // A drop record as the frame posts it, routed through the dialog
    // manager to the receiving dialog; the dispatch's answer.
    static GuiQueuedEvent dropEvent(Widget* source, int32_t sourceIndex, Widget* target, int32_t targetIndex) {
        GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSEDRAG;
        event.Data1 = int32_t(source->getHandle());
        event.Data2 = int32_t(uint32_t(sourceIndex & 0xFFFF) | (uint32_t(targetIndex) << 16));
        event.sender = target;
        return event;
    }
    void sendInventory(const std::vector<tarrow::Item>& items) {
        sendBytes(Role::Game, inventoryRecord(items));
        const uint8_t last = items.empty() ? 0 : items.back()._cSlot;
        const uint32_t id = items.empty() ? 0 : uint32_t(items.back()._nID);
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(last)->_nID == id; }));
    }
    // A request the client sends now proves that nothing went out before it.
    void expectNothingSentBefore() {
        const uint8_t record[3] = {uint8_t(CDlgItem::kMsgItemDrop), uint8_t(CDlgItem::kMsgItemDrop >> 8), 99};
        CClientNetIO_M::GetInstance().Send(record, sizeof record);
        expectFromClient("expect game ITEM_DROP slot=99");
    }

    // The place a widget (and the item index the drop names on it) is, or
    // kind -1.
    static ItemPlace placeOf(const Widget* widget, int32_t index) {
        ItemPlace place;
        if (!game::items::classifyItemPlace(widget, index, place)) place = ItemPlace{};
        return place;
    }
    CDlgEquip* equip_ = nullptr;
};

// The table holds the game's rows and no other; a pair without a row is
// taken (and dropped) only by the dialogs that take every drop.
TEST_P(ItemDrops, TheTableHoldsTheGamesRowsAndAnswersTheRest) {
    for (int32_t t = 0; t < kDropKinds; ++t) {
        for (int32_t s = 0; s < kDropKinds; ++s) {
            EXPECT_EQ(game::items::itemDropRow(t, s) != nullptr, dropFullTable().count({t, s}) == 1)
                << "target " << t << ", source " << s;
        }
    }
    for (int32_t t : kDropAllKinds)
        EXPECT_EQ(game::items::unlistedDropAnswer(t), kDropTakeAll.count(t) != 0 ? 2 : 0) << "target " << t;
}

// Widgets name their places: the grid's page x 30 + index, the tab's
// number, the equipment part, the stall's and the bank's cells; a place
// whose dialog is gone, or a widget of none, is no place, and a drop on it
// is not handled.
TEST_P(ItemDrops, TheDialogsWidgetsAreTheirPlaces) {
    struct Case {
        const char* what;
        std::function<Widget*()> widget;
        int32_t index;
        int32_t kind;  // -1: no place
        int32_t slot;
    };
    const Case cases[] = {
        {"an equipment cell", [&] { return equip_->getCell(2); }, 0, 0, 2},
        {"the inventory's grid on page 1", [&] { return item_->getCellWidget(); }, 4, 1, 34},
        {"an index past the grid's cells", [&] { return item_->getCellWidget(); }, 30, -1, -1},
        {"an inventory page tab", [&] { return item_->getPageTab(2); }, 0, 14, 2},
        {"the money text", [&] { return item_->getMoneyText(); }, 0, -1, -1},
        {"the stall button", [&] { return item_->getStallButton(); }, 0, -1, -1},
        {"the stall's item cell", [] { return CDlgStall::GetInstance()->getItemCell(); }, 3, 11, 3},
        {"the stall's pet cell", [] { return CDlgStall::GetInstance()->getPetCell(); }, 1, 12, 1},
        {"the bank's grid", [] { return CDlgBank::GetInstance()->getCell(); }, 5, 2, 5},
    };
    item_->setPage(1);
    for (const Case& c : cases) {
        const ItemPlace place = placeOf(c.widget(), c.index);
        EXPECT_EQ(place.kind, c.kind) << c.what;
        if (c.kind >= 0) {
            EXPECT_EQ(place.slot, c.slot) << c.what;
        }
    }
    // The stall's cells are no places once the stall is gone.
    vexel::utils::AutoRef<Widget> kept(CDlgStall::GetInstance()->getItemCell());
    CDlgStall::Destroy();
    EXPECT_EQ(placeOf(kept.get(), 0).kind, -1);
    item_->setPage(0);
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(item_->getStallButton(), 0, item_->getCellWidget(), 1)), 0);
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(item_->getCellWidget(), 1, item_->getGiveButton(), 0)), 0);
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(item_->getCellWidget(), 30, item_->getCellWidget(), 1)), 0)
        << "an index past the grid's cells";
}

TEST_P(ItemDrops, LockedSlotsAndTheRunningStallAreRefusedBeforeAnyRow) {
    sendInventory({record(5, kStone, 1), record(6, kStone, 2), record(7, kStone, 3), record(9, kSmallPill, 1)});
    // The stall offers slot 7 on its place 0 (which locks the slot); the
    // bank is made; slot 5 is locked too.
    CDlgStall* stall = CDlgStall::GetInstance();
    ASSERT_TRUE(stall->reserveSlot(CDlgStall::kKindItem, 7, 0, false));
    stall->applyPrice("5");
    ASSERT_FALSE(stall->itemGood(0).empty());
    ASSERT_TRUE(item_->isSlotLocked(7));
    CDlgBank* bank = CDlgBank::GetInstance();
    item_->setSlotLocked(5, true);
    Widget* grid = item_->getCellWidget();
    Widget* stallItems = stall->getItemCell();
    Widget* stallPets = stall->getPetCell();
    struct Case {
        const char* what;
        Widget* source;
        int32_t sourceIndex;
        Widget* target;
        int32_t targetIndex;
        bool stalling;
        const char* hint;             // null: none
        std::function<void()> after;  // the row's effect, or that none ran
    };
    auto nothingMoved = [&] { expectNothingSentBefore(); };
    const Case cases[] = {
        {"a locked inventory item onto another slot", grid, 5, grid, 6, false, "STRING_STALL_ITEM_USING", nothingMoved},
        {"a locked inventory item onto a tab", grid, 5, item_->getPageTab(1), 0, false, "STRING_STALL_ITEM_USING",
         nothingMoved},
        {"a locked item onto the bank", grid, 5, bank->getCell(), 2, false, "STRING_STALL_ITEM_USING", nothingMoved},
        {"onto a locked inventory slot", grid, 6, grid, 5, false, "STRING_STALL_ITEM_USING", nothingMoved},
        {"the stall's item back while stalling", stallItems, 0, grid, 6, true, "STRING_STALL_STATE_CANNOT_CHANGE",
         [&] { EXPECT_FALSE(stall->itemGood(0).empty()) << "still offered"; }},
        {"onto the stall's pets while stalling", stallPets, 0, stallPets, 1, true, "STRING_STALL_STATE_CANNOT_CHANGE",
         nothingMoved},
        // The row itself refuses an item put on a running stall.
        {"an item onto the stall while stalling reaches the row", grid, 6, stallItems, 2, true,
         "STRING_STALL_STATE_CANNOT_CHANGE", [&] { EXPECT_EQ(stall->pending().source, CDlgStall::kNone); }},
        // Its own locked slot does not keep the stall's item from going back.
        {"the stall's item back onto its locked slot", stallItems, 0, grid, 7, false, nullptr,
         [&] {
             EXPECT_TRUE(stall->itemGood(0).empty());
             EXPECT_FALSE(item_->isSlotLocked(7));
         }},
        {"an unlocked item", grid, 6, grid, 8, false, nullptr,
         [&] { expectFromClient("expect game ITEM_MOVE_ASK source=6 target=8 count=0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world().GetUser()->setState(c.stalling ? 4 : 1);
        clearShownTexts();
        const int32_t answer =
            item_->dispatchItemDrop(item_, dropEvent(c.source, c.sourceIndex, c.target, c.targetIndex));
        EXPECT_EQ(answer, 2);
        if (c.hint != nullptr) {
            EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString(c.hint)});
        } else {
            EXPECT_TRUE(shownTexts().empty());
        }
        world().GetUser()->setState(1);
        c.after();
    }
}

TEST_P(ItemDrops, DraggedWithTheMouseOntoCellsAndTabs) {
    sendInventory({record(0, kStone, 5), record(1, kSmallPill, 2), record(30, kSmallPill, 1), record(31, kStone, 1),
                   record(4, kStone, 3)});
    item_->setPage(0);
    Widget* tab1 = item_->getPageTab(1);
    ASSERT_TRUE(tab1->isShown());
    // Onto the tab of page 1: the first empty slot of that page, 32.
    dragMouse(centreOf(item_->getCellWidget(), 0), centreOf(tab1));
    expectFromClient("expect game ITEM_MOVE_ASK source=0 target=32 count=0");
    // Onto the tab of the current page: nothing, and not handled.
    const GuiQueuedEvent own = dropEvent(item_->getCellWidget(), 1, item_->getPageTab(0), 1);
    EXPECT_EQ(item_->ProcessMsg(own), vexel::engine::kDlgNotHandled);
    dragMouse(centreOf(item_->getCellWidget(), 1), centreOf(item_->getPageTab(0)));
    // A locked cell does not even start a drag (the table's own refusal of
    // locked slots is the case above); nothing is sent.
    item_->setSlotLocked(4, true);
    clearShownTexts();
    dragMouse(centreOf(item_->getCellWidget(), 4), centreOf(item_->getCellWidget(), 9));
    EXPECT_TRUE(shownTexts().empty());
    expectNothingSentBefore();
}

TEST_P(ItemDrops, AnEquipmentPartOntoTheInventoryIsTakenOffOrExchanged) {
    tarrow::Item helm = record(0, kDropHelm, 3000);
    helm._wCurrEndureMax = 3000;
    uint8_t packed[tarrow::Item::kMaxPacked];
    const size_t n = tarrow::Item::pack(helm, packed, true);
    std::string tail = "\"";
    for (size_t i = 0; i < n; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", packed[i]);
        tail += hex;
    }
    send("send game EQUIP_LIST item_bytes=" + std::to_string(n) + " tail=" + tail + "\"");
    ASSERT_TRUE(pollUntil([&] { return equip_->getEquipItem(0)->_nID == kDropHelm; }));
    sendInventory({record(2, kDropHelm, 3000)});
    // Onto an empty cell: taken off into it.
    const GuiQueuedEvent takeOff = dropEvent(equip_->getCell(0), 0, item_->getCellWidget(), 7);
    EXPECT_EQ(vexel::engine::CDlgMgr::getInstance()->ProcessGUIEvent(&takeOff), vexel::engine::kDlgHandled);
    expectFromClient("expect game UNEQUIP_ASK position=0 inventory=7");
    // Onto an occupied cell: that item is put on the part.
    const GuiQueuedEvent exchange = dropEvent(equip_->getCell(0), 0, item_->getCellWidget(), 2);
    EXPECT_EQ(vexel::engine::CDlgMgr::getInstance()->ProcessGUIEvent(&exchange), vexel::engine::kDlgHandled);
    expectFromClient("expect game EQUIP_ASK inventory=2 part=0");
}

// The item container's cell (the container open on the bag of slot 5)
// dropped onto the inventory.
TEST_P(ItemDrops, AContainersContentTakenOutGoesOnlyIntoAnEmptySlot) {
    tarrow::Item bag = record(5, kStoneBag);
    bag.extraB = uint32_t(kStone) << 16;  // the content id
    bag.extraC = 45;                       // the content count
    sendInventory({record(1, kStone, 3), bag});
    CDlgItemContainer* container = CDlgItemContainer::GetInstance();
    container->setItem(5);
    Widget* content = container->getCellWidget();
    ASSERT_EQ(placeOf(content, 0).kind, game::items::kPlaceContainer);
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(content, 0, item_->getCellWidget(), 1)), 2);
    // At most one stack (20) of the content comes out, and only there.
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(content, 0, item_->getCellWidget(), 8)), 2);
    expectFromClient("expect game ITEM_MOVE_ASK source=5 target=8 count=20");
}

TEST_P(ItemDrops, TheSpeedBarIsToldAboutOccupiedCellsOfTheGrid) {
    sendInventory({record(3, kStone, 5)});
    ActionBarInfo entry{};
    entry._cSkillLvl = 4;
    EXPECT_TRUE(item_->describeForSpeedBar(item_->getCellWidget(), 3, entry));
    EXPECT_EQ(entry._cType, ActionBarInfo::kItem);
    EXPECT_EQ(uint16_t(entry._wSkillId), kStone);
    EXPECT_EQ(entry._cValue3, 0xFF);
    ActionBarInfo other{};
    EXPECT_FALSE(item_->describeForSpeedBar(item_->getCellWidget(), 4, other)) << "an empty cell";
    EXPECT_FALSE(item_->describeForSpeedBar(item_->getMoneyText(), 3, other)) << "not the grid";
    item_->setPage(1);
    EXPECT_FALSE(item_->describeForSpeedBar(item_->getCellWidget(), 3, other)) << "slot 33 is empty";
    EXPECT_EQ(other._cType, 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, ItemDrops, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
