// Gem removal and giving against the protocol test server: the requests as
// the server receives them, and the values the give dialog corrects
// instead of sending.
#include "ServiceFixture.h"

#include <algorithm>

#include "engine/gui/textboxes/EditBox.h"
#include "game/world/Game.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSECLICK;

class GemRemoveGiveServer : public ServiceServer {
protected:
    void typeInto(vexel::engine::GUI_edit* edit, const char* text) {
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }
    std::string textOf(vexel::engine::GUI_edit* edit) {
        edit->prepareCaption();
        return edit->getCaption();
    }
};

TEST_P(GemRemoveGiveServer, ARingWithTwoGemsGivesUpTheOneChosen) {
    // Gems in positions 1 and 3 (ids 17 and 18), an empty hole in 0.
    tarrow::Item ring = record(0, kRing, 3000);
    ring.hole[0] = 1;
    ring.hole[1] = 17;
    sendInventory({ring, record(1, kArrows, 5)});
    // The network form carries three hole bytes: the fourth gem is inlaid
    // by the server's answer.
    sendBytes(testserver::Role::Game, {0xE2, 0x01, 11, 0, 0, 0, 1, 0, 0, 0, 0, 3, 18});
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->hole[3] == 18; }));
    CDlgGemRemove* dialog = CDlgGemRemove::GetInstance();
    dialog->Show(true, true);
    ASSERT_TRUE(CDlgGemRemove::IsShow());

    // Not equipment: the dialog stays empty.
    dialog->putEquip(1);
    EXPECT_EQ(dialog->getEquipSlot(), CDlgGemRemove::kNone);
    EXPECT_FALSE(item_->isSlotLocked(1));

    dialog->ProcessMsg(dragFromInventory(dialog->getEquipCell(), 0, 0));
    EXPECT_EQ(dialog->getEquipSlot(), 0);
    EXPECT_TRUE(item_->isSlotLocked(0));
    const uint8_t gems[4] = {CDlgGemRemove::kNone, 17, CDlgGemRemove::kNone, 18};
    for (int32_t cell = 0; cell < 4; ++cell) {
        EXPECT_EQ(dialog->getGem(cell), gems[cell]) << cell;
        EXPECT_EQ(dialog->getGemCells()->getItem(cell) != nullptr, gems[cell] != CDlgGemRemove::kNone) << cell;
    }
    // Cell 0 holds no gem: OK stays off and nothing can be sent.
    dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, dialog->getGemCells(), 0));
    EXPECT_FALSE(dialog->getOkButton()->isEnabled());
    EXPECT_FALSE(dialog->sendRemove());
    // Cell 3: formula_remove_gem_price(ring level 1, 2 gems) = 210.
    dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, dialog->getGemCells(), 3));
    EXPECT_TRUE(dialog->getOkButton()->isEnabled());
    EXPECT_EQ(dialog->getPriceText()->getCaption(), "210");
    dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, dialog->getOkButton()));
    expectFromClient("expect game GEM_REMOVE_ASK zero1=0 zero2=0 slot=0 position=3");
    EXPECT_EQ(dialog->getPriceText()->getCaption(), "0");

    // The answer: the hole is empty again, the dialog reads the ring anew.
    sendBytes(testserver::Role::Game, {0xE6, 0x01, 11, 0, 0, 0, 1, 0, 0, 0, 0, 3});
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->hole[3] == 1; }));
    EXPECT_EQ(dialog->getEquipSlot(), 0);
    EXPECT_EQ(dialog->getGem(3), CDlgGemRemove::kNone);
    EXPECT_EQ(dialog->getGem(1), 17);

    // A right click on the equipment cell empties the dialog and frees the
    // slot; hiding does too.
    dialog->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, dialog->getEquipCell(), 0));
    EXPECT_EQ(dialog->getEquipSlot(), CDlgGemRemove::kNone);
    EXPECT_FALSE(item_->isSlotLocked(0));
    item_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 0));
    EXPECT_EQ(dialog->getEquipSlot(), 0) << "the inventory's right click";
    dialog->Show(false, true);
    EXPECT_FALSE(item_->isSlotLocked(0));
    expectNothingSent();
}

TEST_P(GemRemoveGiveServer, GiftsAreCorrectedBeforeTheyAreSent) {
    sendInventory({record(0, kArrows, 30), equipmentRecord(1, kBracer, 2000, 2000)});
    send("send game OTHER_APPEAR id_key=21 name=\"Bob\" grid_x=5 grid_y=4 dest_x=5 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(rvMPID(21, 0)) != nullptr; }));
    CDlgGive* give = CDlgGive::GetInstance();
    EXPECT_FALSE(give->openGiveItem(rvMPID(99, 0), 255, false)) << "nobody of that id";

    // Gold only, to a player: 999 with 500 in the purse becomes 500, and
    // nothing goes out until OK again.
    ASSERT_TRUE(give->openGiveItem(rvMPID(21, 0), 255, false));
    EXPECT_EQ(give->getTargetName(), "Bob");
    EXPECT_FALSE(give->control("give.edit.item")->isShown());
    typeInto(give->getGoldEdit(), "999");
    give->ProcessMsg(event(GUIEVENT_MOUSECLICK, give->control("give.button.ok")));
    EXPECT_EQ(textOf(give->getGoldEdit()), "500");
    EXPECT_TRUE(CDlgGive::IsShow());
    expectNothingSent();
    give->ProcessMsg(event(GUIEVENT_MOUSECLICK, give->control("give.button.ok")));
    expectFromClient("expect game GIVE_ITEM_ASK kind=0 id_key=21 id_index=0 slot=255 count=0 gold=500 zero=0");
    EXPECT_FALSE(CDlgGive::IsShow());
    EXPECT_TRUE(std::any_of(shownTexts().begin(), shownTexts().end(),
                            [](const std::string& line) { return line.find("Bob") != std::string::npos; }))
        << "the hint names the player";

    // A stack: at most what the stack holds (30), not the stack limit.
    ASSERT_TRUE(give->openGiveItem(rvMPID(21, 0), 0, false));
    EXPECT_EQ(give->getMost(), 30);
    EXPECT_EQ(textOf(give->getCountEdit()), "30");
    typeInto(give->getCountEdit(), "45");
    typeInto(give->getGoldEdit(), "0");
    EXPECT_FALSE(give->onOK());
    EXPECT_EQ(textOf(give->getCountEdit()), "30");
    typeInto(give->getCountEdit(), "-3");
    EXPECT_FALSE(give->onOK());
    EXPECT_EQ(textOf(give->getCountEdit()), "0");
    // Nothing to give: nothing sent, the dialog stays.
    EXPECT_FALSE(give->onOK());
    EXPECT_TRUE(CDlgGive::IsShow());
    expectNothingSent();
    typeInto(give->getCountEdit(), "12");
    typeInto(give->getGoldEdit(), "7");
    EXPECT_TRUE(give->onOK());
    expectFromClient("expect game GIVE_ITEM_ASK kind=0 id_key=21 id_index=0 slot=0 count=12 gold=7 zero=0");

    // An item that does not stack gives one; cancel closes.
    ASSERT_TRUE(give->openGiveItem(rvMPID(21, 0), 1, false));
    EXPECT_EQ(give->getMost(), 1);
    give->ProcessMsg(event(GUIEVENT_MOUSECLICK, give->control("give.button.cancel")));
    EXPECT_FALSE(CDlgGive::IsShow());

    // A pet, also the one in slot 0.
    givePets({petRecordOf(0, 1)});
    ASSERT_TRUE(give->openGivePet(rvMPID(21, 0), 0, false));
    EXPECT_EQ(give->getMode(), CDlgGive::kModePet);
    EXPECT_TRUE(give->onOK());
    expectFromClient("expect game GIVE_PET_ASK kind=0 id_key=21 id_index=0 pet=0 zero=0");
    EXPECT_FALSE(give->openGivePet(rvMPID(21, 0), 3, false)) << "no pet there";
    expectNothingSent();
}

// The give mouse mode's target: the dialog opens for it with the
// inventory's selected item only when that item may be given.
TEST_P(GemRemoveGiveServer, TheGiveModeOffersTheSelectedItemOnlyWhenItMayBeGiven) {
    // The user's script says whether the item may be traded.
    const bool hadCallBack = luabind::type(global("CallBack")) == LUA_TTABLE;
    run("CallBack = CallBack or {} CallBack.canItemTrade = function(player, slot) return allowsTrade end");
    struct Forget {
        bool keepTable;
        ~Forget() {
            luabind::object globals = luabind::globals(vexel::kernel::l3Kernel_GetLuaManager()->state());
            if (keepTable)
                globals["CallBack"]["canItemTrade"] = luabind::object();
            else
                globals["CallBack"] = luabind::object();
            globals["allowsTrade"] = luabind::object();
        }
    } forget{hadCallBack};
    // Item 501 may not be given (no flag 4); 503 may.
    g_ItemDB->parseItemXml("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                           "<item id=\"501\" name=\"Heirloom\" type=\"1\"/>\n"
                           "<item id=\"503\" name=\"Gift\" type=\"1\" flag=\"4\"/>\n</root>\n");
    sendInventory({record(4, 503, 1), record(5, 501, 1)});
    send("send game OTHER_APPEAR id_key=21 name=\"Bob\" grid_x=5 grid_y=4 dest_x=5 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(rvMPID(21, 0)) != nullptr; }));
    CClientCharBase* bob = world().FindPlayer(rvMPID(21, 0));
    CDlgGive* give = CDlgGive::GetInstance();
    struct Case {
        int32_t selected;  // -1: none
        bool locked;
        bool allows;
        int32_t slot;
    };
    const Case cases[] = {
        {4, false, true, 4}, {4, true, true, CDlgGive::kNoSlot}, {4, false, false, CDlgGive::kNoSlot},
        {5, false, true, CDlgGive::kNoSlot}, {6, false, true, CDlgGive::kNoSlot}, {-1, false, true, CDlgGive::kNoSlot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        give->close();
        item_->getCellWidget()->select(c.selected);
        ASSERT_EQ(item_->getSelectedSlot(), c.selected);
        item_->setSlotLocked(4, c.locked);
        run(c.allows ? "allowsTrade = true" : "allowsTrade = false");
        world().openGiveDialog(bob);
        EXPECT_TRUE(CDlgGive::IsShow());
        EXPECT_EQ(give->getTargetName(), "Bob");
        EXPECT_EQ(give->getMode(), CDlgGive::kModeItem);
        EXPECT_EQ(give->getSlot(), c.slot);
    }
    item_->setSlotLocked(4, false);
    give->close();
    world().openGiveDialog(world().GetUser());
    world().openGiveDialog(nullptr);
    EXPECT_FALSE(CDlgGive::IsShow()) << "never to the user";
}

INSTANTIATE_TEST_SUITE_P(Headless, GemRemoveGiveServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
