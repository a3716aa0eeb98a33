// The equipment page against the protocol test server: the user enters the
// fixture map wearing the sample player's look (10, dressed from parts),
// the equipment list (296) and the inventory (298) arrive on the game
// connection, and what the user drags and clicks goes out as the
// equipment's requests, which the server answers.
#include "InventoryFixture.h"

#include <filesystem>

#include "engine/animation/CharacterPlayer.h"
#include "engine/scene/files/EngineClasses.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using testserver::Role;

// Sample items (scripts/sample/equipment.py).
constexpr uint32_t kHelmItem = 901;        // model 1
constexpr uint32_t kSwordItem = 902;       // one-handed, model 2
constexpr uint32_t kGreatswordItem = 903;  // two-handed, model 3
constexpr uint32_t kShieldItem = 904;      // off-hand, model 4
constexpr uint32_t kRingItem = 905;

class EquipmentServer : public InventoryTest {
protected:
    bool entersOwnUser() const override { return false; }
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="progressbar"><style name="default"><render mode="null" /></style></gui>)");
        vexel::engine::fillCharacterPlayerEngineClasses();
        // The fixture map 7: a grid and a small scene.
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
        // The glow table and the effects it names.
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* name : {"embed_effect.xml", "texiao.xml"})
            std::filesystem::copy_file(site / "config" / name, host_.path() / "config" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        CClientCharBase::releaseEmbedEffectConfig();
        run(R"(
local function record(...) calls[#calls + 1] = table.concat({...}, " ") end
unidentified = {}
unbound = {}
ItemManager.getItemExtraIdentify = function(slot) record("identify", slot) return not unidentified[slot] end
ItemManager.getItemExtraBind = function(slot) return not unbound[slot] end
ItemManager.moveItemToEquip = function(s, t) record("moveItemToEquip", s, t) end
ItemManager.moveEquipToItem = function(c, s, t) record("moveEquipToItem", s, t) end
ItemManager.delEquipItem = function(s) record("delEquipItem", s) end)");
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(Role::Game).empty()) << "the game handshake";
        // The user shows the helm and the face part (display switches 0x800
        // and 0x1000 of the record's first switch word), at level 10: the
        // binding sword's condition.
        send("send game WORLD_LOGIN id_key=11 id_index=1 kind=0 name=\"Ann\" level=10 look_set=10 map=7 grid_x=3 "
             "grid_y=4 switches=\"\\x00\\x18\"");
        ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().m_bLevelLoaded; }));
        ASSERT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{32, 0}));  // map loaded
        equip_ = CDlgEquip::GetInstance();
        // The two dialogs side by side on the screen.
        item_->Show(true, false);
        equip_->Show(true, false);
        placeRoot(item_, 10, 10);
        placeRoot(equip_, 300, 10);
    }
    void TearDown() override {
        run("unidentified = nil unbound = nil");
        closeAllBoxes();
        CDlgEquip::Destroy();
        CDlgPortraitUser::Destroy();
        CClientCharBase::releaseEmbedEffectConfig();
        GameClock::getInstance().reset();
        g_LevelRes = CLevelRes();
        InventoryTest::TearDown();
    }

    CGame& world() { return *theView().GetGame(); }
    CClientCharBase* user() { return world().GetUser(); }
    vexel::engine::CharacterPlayer* userModel() {
        return dynamic_cast<vexel::engine::CharacterPlayer*>(user()->getModelNode());
    }
    static void placeRoot(vexel::engine::CDlgBase* dialog, int32_t x, int32_t y) {
        vexel::engine::GUI_window* root = dialog->getRootWindow();
        const vexel::engine::GuiRect rect = root->getRect();
        root->setRect(x, y, rect.w, rect.h);
    }

    // The network forms of items one after another.
    static std::string forms(const std::vector<tarrow::Item>& items) {
        std::string out;
        for (const tarrow::Item& item : items) {
            uint8_t packed[tarrow::Item::kMaxPacked];
            const size_t n = tarrow::Item::pack(item, packed, true);
            out.append(reinterpret_cast<const char*>(packed), n);
        }
        return out;
    }
    static std::string tail(const std::string& bytes) {
        std::string out = "\"";
        char hex[5];
        for (unsigned char c : bytes) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        return out + "\"";
    }
    static tarrow::Item worn(uint8_t slot, uint32_t id, uint16_t durability = 3000) {
        tarrow::Item item = record(slot, id, durability);
        item._wCurrEndureMax = 3000;
        return item;
    }
    // The equipment list, as the server sends it after the entry; the
    // cells and the model follow with the inventory list after it.
    void sendEquipment(const std::vector<tarrow::Item>& items, const std::function<bool()>& arrived) {
        const std::string bytes = forms(items);
        send("send game EQUIP_LIST item_bytes=" + std::to_string(bytes.size()) + " tail=" + tail(bytes));
        ASSERT_TRUE(pollUntil(arrived));
    }
    void sendInventory(const std::vector<tarrow::Item>& items) {
        sendBytes(Role::Game, inventoryRecord(items));
        const uint8_t last = items.empty() ? 0 : items.back()._cSlot;
        const uint32_t id = items.empty() ? 0 : uint32_t(items.back()._nID);
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(last)->_nID == id; }));
    }

    std::pair<int32_t, int32_t> centreOf(vexel::engine::GUI_cell* grid, int32_t cell) {
        const vexel::engine::GuiRect screen = grid->getScreenRect();
        const vexel::engine::GuiRect slot = grid->slotRect(cell);
        return {screen.x + slot.x + slot.w / 2, screen.y + slot.y + slot.h / 2};
    }
    // Presses on an inventory cell, moves onto an equipment part's cell and
    // lets go there.
    void dragToPart(int32_t cell, int32_t part) {
        const auto [x0, y0] = centreOf(item_->getCellWidget(), cell);
        const auto [x1, y1] = centreOf(equip_->getCell(part), 0);
        step();
        mouse(platform::WM_MOUSEMOVE, 0, x0, y0);
        mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x0, y0);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, x1, y1);
        mouse(platform::WM_LBUTTONUP, 0, x1, y1);
        step();
    }
    void rightClickPart(int32_t part) {
        const auto [x, y] = centreOf(equip_->getCell(part), 0);
        step();
        mouse(platform::WM_MOUSEMOVE, 0, x, y);
        mouse(platform::WM_RBUTTONDOWN, platform::MK_RBUTTON, x, y);
        mouse(platform::WM_RBUTTONUP, 0, x, y);
        step();
    }
    // What an equipment cell shows: its item's icon or nothing.
    bool cellShows(int32_t part) { return equip_->getCell(part)->getItem(0) != nullptr; }
    // A request the client sends now proves that nothing went out before it.
    void expectNothingSentBefore(uint8_t set) {
        equip_->requestSwitchSet(set);
        expectFromClient("expect game EQUIP_SWITCH_ASK set=" + std::to_string(set));
    }

    CDlgEquip* equip_ = nullptr;
};

TEST_P(EquipmentServer, ARingDroppedOnTheHelmCellGoesOnItsOwnPart) {
    sendEquipment({worn(0, kHelmItem)}, [&] { return equip_->getEquipItem(0)->_nID == kHelmItem; });
    EXPECT_FALSE(cellShows(0)) << "drawn with the inventory's list";
    sendInventory({record(0, kRingItem)});
    EXPECT_TRUE(cellShows(0));
    EXPECT_EQ(userModel()->getAppearance(1), 1) << "the helm's model on the head part";

    dragToPart(0, 0);
    expectFromClient("expect game EQUIP_ASK inventory=0 part=10");
    const std::string ring = forms({worn(10, kRingItem)});
    // Answers naming an inventory slot past the capacity (30) are refused
    // and change nothing; then the right one.
    ScopedLogCapture log;
    send("send game ITEM_EQUIP id_key=11 id_index=1 slot=40 item_bytes=" + std::to_string(ring.size()) +
         " tail=" + tail(ring));
    send("send game ITEM_UNEQUIP id_key=11 id_index=1 slot=0 flag=30");
    ASSERT_TRUE(pollUntil([&] { return log.count("does not exist") >= 2; }));
    EXPECT_EQ(uint32_t(equip_->getEquipItem(10)->_nID), 0u);
    EXPECT_EQ(uint32_t(equip_->getEquipItem(0)->_nID), kHelmItem);
    EXPECT_EQ(uint32_t(item_->getItem(0)->_nID), kRingItem);
    send("send game ITEM_EQUIP id_key=11 id_index=1 slot=0 item_bytes=" + std::to_string(ring.size()) +
         " tail=" + tail(ring));
    ASSERT_TRUE(pollUntil([&] { return equip_->getEquipItem(10)->_nID == kRingItem; }));
    EXPECT_EQ(uint32_t(item_->getItem(0)->_nID), 0u);
    EXPECT_TRUE(cellShows(10));
    EXPECT_TRUE(cellShows(0));
    EXPECT_EQ(userModel()->getAppearance(1), 1) << "the helm stays";
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"identify 0", "moveItemToEquip 0 10"}));

    // Taken off again by a right click on its cell: the answer moves it into
    // the inventory slot the server names.
    rightClickPart(0);
    expectFromClient("expect game UNEQUIP_ASK position=0 inventory=0");
    send("send game ITEM_UNEQUIP id_key=11 id_index=1 slot=0 flag=4");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(4)->_nID == kHelmItem; }));
    EXPECT_EQ(uint32_t(equip_->getEquipItem(0)->_nID), 0u);
    EXPECT_FALSE(cellShows(0));
    EXPECT_EQ(userModel()->getAppearance(1), 0) << "the hair style (0) shows again";
}

TEST_P(EquipmentServer, AnUnequipOntoAnOccupiedInventorySlotKeepsBothItems) {
    sendEquipment({worn(0, kHelmItem)}, [&] { return equip_->getEquipItem(0)->_nID == kHelmItem; });
    sendInventory({record(3, kRingItem)});
    ScopedLogCapture log;
    send("send game ITEM_UNEQUIP id_key=11 id_index=1 slot=0 flag=3");
    ASSERT_TRUE(pollUntil([&] { return log.count("[CDlgEquip::OnA2CUnequip]") >= 1; }));
    EXPECT_EQ(log.count("stays worn"), 1) << "an error line names the refusal";
    EXPECT_EQ(uint32_t(item_->getItem(3)->_nID), kRingItem) << "the ring is not written over";
    EXPECT_EQ(uint32_t(equip_->getEquipItem(0)->_nID), kHelmItem);
    EXPECT_TRUE(cellShows(0));
    // Onto a free slot the same answer takes the helm off.
    send("send game ITEM_UNEQUIP id_key=11 id_index=1 slot=0 flag=4");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(4)->_nID == kHelmItem; }));
    EXPECT_EQ(uint32_t(item_->getItem(3)->_nID), kRingItem);
    EXPECT_EQ(uint32_t(equip_->getEquipItem(0)->_nID), 0u);
}

// While an equipment item is dragged out of the inventory, the cell of
// its part is marked; the drop anywhere clears the mark.
TEST_P(EquipmentServer, ADraggedEquipmentItemMarksItsPartsCellUntilItIsDropped) {
    sendInventory({record(0, kShieldItem), record(1, kStone, 1)});
    const auto [x0, y0] = centreOf(item_->getCellWidget(), 0);
    const auto [x1, y1] = centreOf(item_->getCellWidget(), 2);
    step();
    mouse(platform::WM_MOUSEMOVE, 0, x0, y0);
    mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x0, y0);
    mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, (x0 + x1) / 2, y0 + 3);
    mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, x1, y1);
    step();
    EXPECT_EQ(equip_->getCell(8)->getSelect(), 0) << "the off-hand's cell";
    for (int32_t part : {0, 7, 10}) EXPECT_EQ(equip_->getCell(part)->getSelect(), -1) << part;
    mouse(platform::WM_LBUTTONUP, 0, x1, y1);
    step();
    EXPECT_EQ(equip_->getCell(8)->getSelect(), -1);
}

TEST_P(EquipmentServer, ATwoHanderTakesTheOffhandOffFirstUnlessTheInventoryIsFull) {
    sendEquipment({worn(8, kShieldItem)}, [&] { return equip_->getEquipItem(8)->_nID == kShieldItem; });
    sendInventory({record(0, kGreatswordItem)});
    dragToPart(0, 7);
    expectFromClient("expect game UNEQUIP_ASK position=8 inventory=1");
    expectFromClient("expect game EQUIP_ASK inventory=0 part=7");

    // A full inventory: only the hint, nothing goes out.
    std::vector<tarrow::Item> full;
    for (uint8_t slot = 0; slot < 30; ++slot) full.push_back(record(slot, slot == 0 ? kGreatswordItem : kStone, 1));
    sendInventory(full);
    clearShownTexts();
    dragToPart(0, 7);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("STRING_ITEM_FULL")}));
    expectNothingSentBefore(1);

    // Not equipment at all: the hint, nothing sent.
    clearShownTexts();
    dragToPart(1, 3);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("STRING_CANNOT_EQUIP")}));
    expectNothingSentBefore(1);
}

TEST_P(EquipmentServer, TheSecondSetIsTakenOffByPositionOrBySlotAndLockedAgainstTheHotKey) {
    sendEquipment({worn(7, kSwordItem), worn(19, kGreatswordItem)},
                  [&] { return equip_->getEquipItem(19)->_nID == kGreatswordItem; });
    sendInventory({record(29, kStone, 1)});
    EXPECT_EQ(userModel()->getAppearance(12), 2) << "the first set's sword";
    send("send game SUIT_CHANGE id_key=11 id_index=1 suit=1");
    ASSERT_TRUE(pollUntil([&] { return equip_->getShownSet() == 1; }));
    EXPECT_TRUE(equip_->getSetBox(1)->isChecked());
    EXPECT_FALSE(equip_->getSetBox(0)->isChecked());
    EXPECT_EQ(user()->getSuit(), 1);
    EXPECT_EQ(userModel()->getAppearance(12), 3) << "the second set's two-hander";

    rightClickPart(7);
    expectFromClient("expect game UNEQUIP_ASK position=7 inventory=0");
    ASSERT_TRUE(item_->Unequip(19, CDlgItem::kNoSlot, true));
    expectFromClient("expect game UNEQUIP_SLOT_ASK slot=19 inventory=0 absolute=1");
    ASSERT_TRUE(item_->Unequip(7, 3, true));
    expectFromClient("expect game UNEQUIP_SLOT_ASK slot=7 inventory=3 absolute=1");

    // The hidden set's item taken off leaves the shown cells as they are.
    send("send game ITEM_UNEQUIP id_key=11 id_index=1 slot=7 flag=3");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(3)->_nID == kSwordItem; }));
    EXPECT_TRUE(cellShows(7));
    EXPECT_EQ(userModel()->getAppearance(12), 3);

    // A set of 2 does not exist: refused, nothing changes.
    send("send game SUIT_CHANGE id_key=11 id_index=1 suit=2");
    send("send game ENCHANT_EQUIP_OK slot=19");
    send("send game PRIVITY_CHANGE slot=19 value=5");
    ASSERT_TRUE(pollUntil([&] { return game::items::field16(*equip_->getEquipItem(19), 15) == 5; }));
    EXPECT_EQ(equip_->getShownSet(), 1);

    // Locked, the hot key asks nothing; unlocked it asks for the other set.
    equip_->lockEquip();
    EXPECT_FALSE(equip_->getSetBox(1)->isEnabled());
    equip_->toggleSetKey();
    equip_->sendEquipMsg(0, 7);
    equip_->unlockEquip();
    EXPECT_TRUE(equip_->getSetBox(1)->isChecked());
    equip_->toggleSetKey();
    expectFromClient("expect game EQUIP_SWITCH_ASK set=0");

    // The display mode goes out only when it changes.
    equip_->setDisplayMode(2);
    expectFromClient("expect game DISPLAY_MODE mode=2");
    equip_->setDisplayMode(2);
    equip_->setDisplayMode(4);
    EXPECT_EQ(equip_->getPlayerData()->displayMode, 2);
    expectNothingSentBefore(0);
}

TEST_P(EquipmentServer, RepairsAbandonedItemsAndAnotherPlayersShownEquipment) {
    sendEquipment({worn(7, kSwordItem, 0), worn(0, kHelmItem, 1200), worn(10, kRingItem)},
                  [&] { return equip_->getEquipItem(10)->_nID == kRingItem; });
    sendInventory({record(29, kStone, 1)});
    EXPECT_EQ(userModel()->getAppearance(1), 1) << "the helm";
    EXPECT_EQ(userModel()->getAppearance(12), 0) << "a broken sword is not shown";

    // A broken item mended: the property displays refreshed from the
    // record (the portrait's HP bar among them) and the model dressed.
    CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
    auto* hpBar = dynamic_cast<vexel::engine::GUI_progressbar*>(portrait->GetDlgCtrl("portraituser.hp"));
    ASSERT_NE(hpBar, nullptr);
    auto barShows = [&](int32_t pos, int32_t max) { return hpBar->getPos() == pos && hpBar->getMax() == max; };
    equip_->getPlayerData()->nHP = 40;
    portrait->SetHP(7, 9);
    send("send game EQUIP_FIX slot=7 endure=2500 maximum=2800 id_key=11 id_index=1");
    ASSERT_TRUE(pollUntil([&] { return equip_->getEquipItem(7)->_wCountOrEndure == 2500; }));
    EXPECT_EQ(equip_->getEquipItem(7)->_wCurrEndureMax, 2800);
    const int32_t hpMax = world().GetUser()->getDataExtValue("_nHPMax");
    EXPECT_TRUE(barShows(std::min(40, hpMax), hpMax)) << hpBar->getPos() << "/" << hpBar->getMax();
    EXPECT_EQ(userModel()->getAppearance(12), 2);
    // A worn one: only its values.
    portrait->SetHP(7, 9);
    send("send game EQUIP_FIX slot=0 endure=3000 maximum=3000 id_key=11 id_index=1");
    ASSERT_TRUE(pollUntil([&] { return equip_->getEquipItem(0)->_wCountOrEndure == 3000; }));
    EXPECT_TRUE(barShows(7, 9)) << "no refresh";
    // A slot past the 24 records changes nothing.
    send("send game EQUIP_FIX slot=24 endure=1 maximum=1 id_key=11 id_index=1");

    // Abandoned: a wrong id keeps the item, the right one empties the slot.
    send("send game EQUIP_ABANDON slot=10 item=904");
    send("send game PRIVITY_CHANGE slot=10 value=77");
    ASSERT_TRUE(pollUntil([&] { return game::items::field16(*equip_->getEquipItem(10), 15) == 77; }));
    EXPECT_EQ(uint32_t(equip_->getEquipItem(10)->_nID), kRingItem);
    send("send game EQUIP_ABANDON slot=10 item=905");
    ASSERT_TRUE(pollUntil([&] { return equip_->getEquipItem(10)->_nID == 0u; }));
    EXPECT_FALSE(cellShows(10));

    // Another player comes into view and shows a helm.
    send("send game OTHER_APPEAR id_key=21 dbid=21 name=\"Bo\" model=10 level=9 grid_x=5 grid_y=4 dest_x=5 "
         "dest_y=4 dir=2");
    ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(vexel::kernel::rvMPID(21, 0)) != nullptr; }));
    CClientCharBase* bo = world().FindPlayer(vexel::kernel::rvMPID(21, 0));
    const std::string helm = forms({worn(0, kHelmItem)});
    send("send game EQUIP_SHOW id_key=21 slot=0 item_bytes=" + std::to_string(helm.size()) + " tail=" + tail(helm));
    ASSERT_TRUE(pollUntil([&] { return bo->getEquipItem(0)->_nID == kHelmItem; }));
    auto* boModel = dynamic_cast<vexel::engine::CharacterPlayer*>(bo->getModelNode());
    ASSERT_NE(boModel, nullptr);
    EXPECT_EQ(boModel->getAppearance(1), 1);
    // And takes it off: an empty item.
    send("send game EQUIP_SHOW id_key=21 slot=0 item_bytes=0");
    ASSERT_TRUE(pollUntil([&] { return bo->getEquipItem(0)->_nID == 0u; }));
    // Its repair reaches its own record.
    const std::string sword = forms({worn(7, kSwordItem, 0)});
    send("send game EQUIP_SHOW id_key=21 slot=7 item_bytes=" + std::to_string(sword.size()) + " tail=" + tail(sword));
    send("send game EQUIP_FIX slot=7 endure=900 maximum=3000 id_key=21 id_index=0");
    ASSERT_TRUE(pollUntil([&] { return bo->getEquipItem(7)->_wCountOrEndure == 900; }));
    EXPECT_EQ(boModel->getAppearance(12), 2);
}

TEST_P(EquipmentServer, TheScanOnceASecondUnfreezesAndEmptiesExpiredItems) {
    GameClock::getInstance().set(100000);
    tarrow::Item* frozen = equip_->getEquipItem(2);
    *frozen = worn(2, kHelmItem);
    frozen->_bFreeze = 1;
    frozen->expire = 3600;
    frozen->extraA = 4242;
    tarrow::Item* expired = equip_->getEquipItem(7);
    *expired = worn(7, kSwordItem);
    equip_->switchSet(0, true);
    ASSERT_EQ(userModel()->getAppearance(12), 2);
    expired->expire = 100;  // ended long ago

    ScopedLogCapture log;
    equip_->updateFrame(false, 50000);  // starts the interval: nothing yet
    EXPECT_EQ(uint32_t(expired->_nID), kSwordItem);
    equip_->updateFrame(false, 51000);
    EXPECT_EQ(uint32_t(expired->_nID), kSwordItem);
    equip_->updateFrame(false, 51001);
    expectFromClient("expect game REMOVE_FREEZE place=0 slot=2");
    EXPECT_EQ(frozen->_bFreeze, 0);
    EXPECT_GE(int32_t(frozen->expire), 100000 + 3600);
    EXPECT_EQ(log.count("[CDlgEquip::updateFrame]: Player(DBID:0) equip(index:2, UID:4242) not freeze!"), 1);
    EXPECT_EQ(uint32_t(equip_->getEquipItem(7)->_nID), 0u);
    EXPECT_FALSE(cellShows(7));
    EXPECT_EQ(userModel()->getAppearance(12), 0);
    // Forced, the scan runs again at once: nothing is frozen any more.
    equip_->updateFrame(true, 51002);
    expectNothingSentBefore(1);
}

// What is checked before an equip request: an item in the open trade,
// an unidentified item, an item that binds when worn (asked first); and
// the set boxes, which ask only for the set not shown.
TEST_P(EquipmentServer, AnEquipRequestGoesOutOnlyForAFreeIdentifiedItemAndBindsOnlyWhenConfirmed) {
    constexpr uint32_t kBindingSword = 2;  // binds when worn (flag 0x100)
    sendInventory({record(0, kSwordItem), record(1, kHelmItem), record(2, kBindingSword)});
    // The user's open trade offers inventory slot 0 on its place 0 (shown
    // alone, its own showing turns the role page to the pets; and out of
    // the way of the drags).
    CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
    trade->CDlgBase::Show(true, false);
    trade->getRootWindow()->setPosition(5000, 5000);
    const vexel::kernel::rvMPID own = user()->MPID();
    std::vector<uint8_t> offer = {177, 0};
    for (uint32_t v : {own.Key, own.Index})
        for (int b = 0; b < 4; ++b) offer.push_back(uint8_t(v >> (8 * b)));
    offer.insert(offer.end(), {0, 0, 0, 0});
    ASSERT_EQ(trade->OnA2CTradePlayerAddItem(nullptr, offer.data(), uint32_t(offer.size())), 0);
    ASSERT_TRUE(CDlgTradePlayer::shownOffers(0));
    run("unidentified[1] = true unbound[2] = true");

    clearShownTexts();
    // The offer locks the slot: it is not dragged out of the inventory; an
    // equip asked another way (an item use) is refused.
    dragToPart(0, 7);
    EXPECT_TRUE(shownTexts().empty());
    equip_->sendEquipMsg(0, 7);
    dragToPart(1, 0);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("EQUIP_ERROR_IN_TRADE"),
                                                      g_StringRes.GetString("ITEM_UNIDENTIFY_NOUSE")}));
    expectNothingSentBefore(1);
    trade->reset();
    trade->CDlgBase::Show(false, false);

    dragToPart(2, 7);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], text("ITEM_BIND_EQUIPED"));
    expectNothingSentBefore(1);
    answerOldestBox();
    expectFromClient("expect game EQUIP_ASK inventory=2 part=7");

    // The box of the shown set asks nothing; the other one asks for its set.
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    click.sender = equip_->getSetBox(0);
    EXPECT_EQ(equip_->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_TRUE(equip_->getSetBox(0)->isChecked());
    click.sender = equip_->getSetBox(1);
    EXPECT_EQ(equip_->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_FALSE(equip_->getSetBox(1)->isChecked()) << "checked when the server confirms";
    expectFromClient("expect game EQUIP_SWITCH_ASK set=1");
}

// The sample scenario: the sample player's equipment list, its set
// switch asked for with the hot key and confirmed. The first set dresses
// the user (helm, armour, sword, shield, riding the horse) with the glows
// of its gems; the second shows the two-handed sword alone.
TEST_P(EquipmentServer, TheSampleScenarioDressesTheSamplePlayerAndSwitchesItsSet) {
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/equipment.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "equipment.scn", scenario, error)) << error;
    ASSERT_EQ(scenario.steps.size(), 3u);
    uint16_t ports[testserver::kRoleCount] = {};
    auto play = [&](const testserver::Step& step) {
        const std::vector<uint8_t> record = testserver::buildStepRecord(step, ports);
        ASSERT_TRUE(server_->sendRecord(step.role, record.data(), uint32_t(record.size())));
    };
    play(scenario.steps[0]);
    ASSERT_TRUE(pollUntil([&] { return equip_->getEquipItem(19)->_nID == kGreatswordItem; }));
    sendInventory({record(29, kStone, 1)});

    vexel::engine::CharacterPlayer* model = userModel();
    ASSERT_NE(model, nullptr);
    // Helm 1, armour 1, sword 2, shield 4 on their appearance entries.
    EXPECT_EQ(model->getAppearance(1), 1);
    EXPECT_EQ(model->getAppearance(3), 1);
    EXPECT_EQ(model->getAppearance(12), 2);
    EXPECT_EQ(model->getAppearance(13), 4);
    EXPECT_EQ(user()->getRideLookId(), 4);
    EXPECT_TRUE(equip_->hasMount());
    EXPECT_TRUE(user()->isRiding());
    equip_->toggleMount(false);
    EXPECT_FALSE(user()->isRiding());
    equip_->toggleMount(true);
    EXPECT_TRUE(user()->isRiding());
    // One attack gem (level 3) on the sword: weapon glow 1; the hp gem
    // (level 5) on the armour lights "gem_hp1" under the root.
    EXPECT_EQ(model->getWeaponEffect(), 1);
    EXPECT_NE(user()->getEmbedNode(0), nullptr);

    equip_->toggleSetKey();
    const testserver::Step& asked = scenario.steps[1];
    ASSERT_EQ(asked.kind, testserver::Step::Kind::Expect);
    const std::vector<uint8_t> got = nextRecord(Role::Game);
    EXPECT_EQ(testserver::compareRecord(*asked.message, asked.fields, ports, got.data(), uint32_t(got.size())), "");
    play(scenario.steps[2]);
    ASSERT_TRUE(pollUntil([&] { return equip_->getShownSet() == 1; }));
    EXPECT_EQ(model->getAppearance(12), 3);
    EXPECT_EQ(model->getAppearance(1), 0) << "the hair style, no helm in the second set";
    EXPECT_EQ(model->getWeaponEffect(), -1);
    EXPECT_EQ(user()->getEmbedNode(0), nullptr);
    EXPECT_FALSE(equip_->hasMount());
    EXPECT_TRUE(cellShows(7));
    EXPECT_FALSE(cellShows(0));
}

INSTANTIATE_TEST_SUITE_P(Headless, EquipmentServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
