// Item drops between dialogs: the drop table over (target kind, source
// kind) on the inventory and equipment dialogs loaded from their layouts,
// with real drag events; and the drops the inventory handles itself, dragged
// with the mouse against the protocol test server.
#include "InventoryFixture.h"

#include <array>
#include <map>
#include <set>
#include <sstream>

#include "engine/gui/DlgMgr.h"
#include "game/net/ClientNetIO.h"
#include "game/data/GameClock.h"
#include "game/data/Level.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/ItemDrop.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using game::items::ItemDrop;
using game::items::ItemDropAction;
using game::items::ItemPlaceClassifier;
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
// The rows the inventory brings itself.
const std::set<std::pair<int32_t, int32_t>> kDropOwnRows = {{1, 0}, {1, 1}, {1, 21}, {14, 1}};
// Targets whose dialogs take every drop, listed or not.
const std::set<int32_t> kDropTakeAll = {1, 2, 3, 11, 12};
const int32_t kDropAllKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 25};

struct DropRecord {
    std::vector<std::string> actions;
    int32_t containerSlot = -1;  // the test's item container cell (kind 21)
};
DropRecord& dropRecord() {
    static DropRecord r;
    return r;
}

int32_t recordingDropAction(const ItemDrop& drop) {
    dropRecord().actions.push_back(std::to_string(drop.target.kind) + "<-" + std::to_string(drop.source.kind) +
                                   " " + std::to_string(drop.target.slot) + "<-" +
                                   std::to_string(drop.source.slot));
    return 2;
}

class ItemDrops : public InventoryTest {
protected:
    bool entersOwnUser() const override { return false; }
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>)");
        dropRecord() = DropRecord();
        for (int32_t t = 0; t < kDropKinds; ++t) {
            places_[size_t(t)] = game::items::itemPlaceClassifier(t);
            for (int32_t s = 0; s < kDropKinds; ++s) rows_[size_t(t)][size_t(s)] = game::items::itemDropRow(t, s);
        }
        CDlgEquip::installSeams();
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
        // The table is the process's: every case leaves it as it found it.
        for (int32_t t = 0; t < kDropKinds; ++t) {
            game::items::registerItemPlace(t, places_[size_t(t)]);
            for (int32_t s = 0; s < kDropKinds; ++s) game::items::registerItemDropRow(t, s, rows_[size_t(t)][size_t(s)]);
        }
        closeAllBoxes();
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

    std::array<ItemPlaceClassifier, kDropKinds> places_{};
    std::array<std::array<ItemDropAction, kDropKinds>, kDropKinds> rows_{};
    CDlgEquip* equip_ = nullptr;
};

// The kinds of the other dialogs stand for themselves on the money text of
// the inventory: the item index names the kind.
bool dropStandIn(int32_t kind, const Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr || widget != CDlgItem::GetInstance()->getMoneyText() || index != kind) return false;
    slot = 3;
    return true;
}

TEST_P(ItemDrops, TheTableAnswersEveryPairOfKinds) {
    // Every registered row records; the others answer as the table says.
    for (int32_t t = 0; t < kDropKinds; ++t)
        for (int32_t s = 0; s < kDropKinds; ++s)
            if (game::items::itemDropRow(t, s) != nullptr) game::items::registerItemDropRow(t, s, &recordingDropAction);
    // The places of the other dialogs (registered or not) stand in on the
    // money text; those of the inventory and the equipment are their own
    // widgets.
    for (int32_t kind : kDropAllKinds)
        if (kind != 0 && kind != 1 && kind != 14) game::items::registerItemPlace(kind, &dropStandIn);
    std::map<int32_t, std::pair<Widget*, int32_t>> widgets;
    for (int32_t kind : kDropAllKinds) widgets[kind] = {item_->getMoneyText(), kind};
    widgets[0] = {equip_->getCell(2), 0};
    widgets[1] = {item_->getCellWidget(), 4};
    widgets[14] = {item_->getPageTab(2), 0};
    item_->setPage(0);
    for (int32_t t : kDropAllKinds) {
        for (int32_t s : kDropAllKinds) {
            dropRecord().actions.clear();
            const auto [sourceWidget, sourceIndex] = widgets[s];
            const auto [targetWidget, targetIndex] = widgets[t];
            const int32_t answer =
                item_->dispatchItemDrop(item_, dropEvent(sourceWidget, sourceIndex, targetWidget, targetIndex));
            const bool registered = game::items::itemDropRow(t, s) != nullptr;
            const int32_t expected = registered ? 2 : kDropTakeAll.count(t) != 0 ? 2 : 0;
            EXPECT_EQ(answer, expected) << "target " << t << ", source " << s;
            EXPECT_EQ(dropRecord().actions.size(), registered ? 1u : 0u) << "target " << t << ", source " << s;
            if (registered && !dropRecord().actions.empty() && s == 1) {
                EXPECT_EQ(dropRecord().actions[0].substr(dropRecord().actions[0].find(' ')),
                          " " + std::to_string(t == 1 ? 4 : t == 14 ? 2 : t == 0 ? 2 : 3) + "<-4")
                    << "the slots: the grid's page x 30 + index, the tab's number, the part";
            }
        }
    }
    // Widgets of no item place, and kind 1 below its dialog's own rows.
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(item_->getStallButton(), 0, item_->getCellWidget(), 1)), 0);
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(item_->getCellWidget(), 1, item_->getGiveButton(), 0)), 0);
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(item_->getCellWidget(), 30, item_->getCellWidget(), 1)), 0)
        << "an index past the grid's cells";
}

TEST_P(ItemDrops, LockedSlotsAndTheRunningStallAreRefusedBeforeAnyRow) {
    for (int32_t t = 0; t < kDropKinds; ++t)
        for (int32_t s = 0; s < kDropKinds; ++s)
            if (game::items::itemDropRow(t, s) != nullptr) game::items::registerItemDropRow(t, s, &recordingDropAction);
    for (int32_t kind : {11, 12, 2}) game::items::registerItemPlace(kind, &dropStandIn);
    Widget* money = item_->getMoneyText();
    Widget* grid = item_->getCellWidget();
    struct Case {
        const char* what;
        Widget* source;
        int32_t sourceIndex;
        Widget* target;
        int32_t targetIndex;
        bool stalling;
        const char* hint;  // null: none
        size_t rowsRun;
    };
    const Case cases[] = {
        {"a locked inventory item onto another slot", grid, 5, grid, 6, false, "STRING_STALL_ITEM_USING", 0},
        {"a locked inventory item onto a tab", grid, 5, item_->getPageTab(1), 0, false, "STRING_STALL_ITEM_USING", 0},
        {"a locked item onto the bank", grid, 5, money, 2, false, "STRING_STALL_ITEM_USING", 0},
        {"onto a locked inventory slot", grid, 6, grid, 7, false, "STRING_STALL_ITEM_USING", 0},
        {"the stall's item back onto a locked slot", money, 11, grid, 7, false, nullptr, 1},
        {"the stall's item back while stalling", money, 11, grid, 6, true, "STRING_STALL_STATE_CANNOT_CHANGE", 0},
        {"onto the stall's pets while stalling", money, 12, money, 12, true, "STRING_STALL_STATE_CANNOT_CHANGE", 0},
        {"an item onto the stall while stalling is the row's own check", grid, 6, money, 11, true, nullptr, 1},
        {"an unlocked item", grid, 6, grid, 8, false, nullptr, 1},
    };
    item_->setSlotLocked(5, true);
    item_->setSlotLocked(7, true);
    for (const Case& c : cases) {
        world().GetUser()->setState(c.stalling ? 4 : 1);
        clearShownTexts();
        dropRecord().actions.clear();
        const int32_t answer =
            item_->dispatchItemDrop(item_, dropEvent(c.source, c.sourceIndex, c.target, c.targetIndex));
        EXPECT_EQ(answer, 2) << c.what;
        if (c.hint != nullptr)
            EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString(c.hint)}) << c.what;
        else
            EXPECT_TRUE(shownTexts().empty()) << c.what;
        EXPECT_EQ(dropRecord().actions.size(), c.rowsRun) << c.what;
    }
    world().GetUser()->setState(1);
}

TEST_P(ItemDrops, TheRowsOfTheTableNotRegisteredYetAreListed) {
    std::ostringstream missing;
    int32_t count = 0;
    for (const auto& [target, source] : dropFullTable()) {
        const bool registered = game::items::itemDropRow(target, source) != nullptr;
        if (kDropOwnRows.count({target, source}) != 0) EXPECT_TRUE(registered) << target << " <- " << source;
        if (!registered) {
            missing << " (" << target << ", " << source << ")";
            ++count;
        }
    }
    // No row outside the table is registered.
    for (int32_t t = 0; t < kDropKinds; ++t)
        for (int32_t s = 0; s < kDropKinds; ++s)
            if (game::items::itemDropRow(t, s) != nullptr)
                EXPECT_EQ(dropFullTable().count({t, s}), 1u) << "an unknown row " << t << " <- " << s;
    for (int32_t kind : {0, 1, 14}) EXPECT_NE(game::items::itemPlaceClassifier(kind), nullptr) << kind;
    RecordProperty("rows_missing", missing.str());
    std::printf("[ item drops ] %d rows of the table are not registered yet:%s\n", count, missing.str().c_str());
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

// The item container's cell is registered by the container dialog; here a
// stand-in of it on the money text gives the slot of the container.
bool containerStandIn(int32_t, const Widget* widget, int32_t, int32_t& slot) {
    if (widget == nullptr || widget != CDlgItem::GetInstance()->getMoneyText() || dropRecord().containerSlot < 0)
        return false;
    slot = dropRecord().containerSlot;
    return true;
}

TEST_P(ItemDrops, AContainersContentTakenOutGoesOnlyIntoAnEmptySlot) {
    game::items::registerItemPlace(game::items::kPlaceContainer, &containerStandIn);
    tarrow::Item bag = record(5, kStoneBag);
    bag.extraB = uint32_t(kStone) << 16;  // the content id
    bag.extraC = 45;                       // the content count
    sendInventory({record(1, kStone, 3), bag});
    dropRecord().containerSlot = 5;
    Widget* money = item_->getMoneyText();
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(money, 0, item_->getCellWidget(), 1)), 2);
    // At most one stack (20) of the content comes out.
    EXPECT_EQ(item_->dispatchItemDrop(item_, dropEvent(money, 0, item_->getCellWidget(), 8)), 2);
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
