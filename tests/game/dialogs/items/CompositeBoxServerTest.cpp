// The workbench against the protocol test server: items and pets put into
// its cells, the prices and rates of the sample world's formulas, the
// composite requests as the server receives them, and the answers that
// come back through the inventory and the pet list.
#include "ServiceFixture.h"

#include "game/data/MobLevelRes.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {
namespace {

using Box = CDlgCompositeBox;

class CompositeBoxServer : public ServiceServer {
protected:
    void SetUp() override {
        ServiceServer::SetUp();
        if (HasFatalFailure()) return;
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* name : {"mob.xml", "petcompound.xml"})
            std::filesystem::copy_file(site / "config" / name, host_.path() / "config" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        g_MobDB.loadMobInfo();
        g_MobDB.loadPetCompoundInfo();
        setGold(100000);
        box_ = Box::GetInstance();
        box_->Show(true, false);
    }

    // Pet slot `slot` of monster kind `mob` at a level.
    static void pet(int32_t slot, int32_t mob, uint8_t level) {
        CDlgPet::GetInstance()->writePet(slot, petRecordOf(uint8_t(slot), mob, level));
    }
    // The scripts' extension data of a pet: its evolution stage.
    static void evolution(int32_t slot, int32_t stage) {
        luabind::object ext = luabind::newtable(vexel::kernel::l3Kernel_GetLuaManager()->state());
        ext["_nEvolution"] = stage;
        CDlgPet::GetInstance()->getPet(slot)->setExtObj(ext);
    }
    std::string caption(const char* name) {
        vexel::engine::Widget* w = box_->control(name);
        return w != nullptr ? w->getCaption() : "(none)";
    }
    bool visible(const char* name) {
        vexel::engine::Widget* w = box_->control(name);
        return w != nullptr && w->isShown();
    }
    std::string rateFor(double rate) {
        run("formula_upgrade_quality_success_rate = function() return " + std::to_string(rate) + " end");
        box_->setMode(Box::kModeQuality);
        EXPECT_TRUE(box_->putItem(0, Box::kEmpty));
        return caption("compositeBox.statictext.successrate");
    }

    Box* box_ = nullptr;
};

TEST_P(CompositeBoxServer, EachModeShowsItsCaptionsAndCells) {
    struct Row {
        int32_t mode;
        const char* title;
        const char* tip1;
        const char* tip2;
        const char* tip3;  // null: hidden
        int32_t cells;
        bool price, rate, result;
    };
    const Row rows[] = {
        {0, "MODE_EQUIP_QULITY", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL", "", 3, true, true, true},
        {1, "MODE_EQUIP_HOLE", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL", "", 3, true, true, true},
        {2, "MODE_EQUIP_GEM", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL", "", 3, true, true, true},
        {4, "MODE_EQUIP_REPAIR", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL", nullptr, 2, true, true,
         true},
        {5, "MODE_PET_EXTRACT", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM", "", 3, false, true, true},
        {6, "MODE_PET_COMPOUND", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_PET", "EVOLUTION_ITEM", 3, true,
         false, false},
        {7, "MODE_PET_DOMESTICATE", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM", "", 3, false, true, true},
        {8, "MODE_PET_SKILL", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM", "", 3, false, true, true},
        {9, "MODE_PET_SKILL_MAXNUM", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM", "", 3, false, true, true},
        {10, "MODE_PET_SKILL_FORGET", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM", "", 3, false, true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        box_->setMode(Box::kModeHole);  // a mode whose third caption shows
        box_->setMode(row.mode);
        EXPECT_EQ(box_->getMode(), row.mode);
        EXPECT_EQ(caption("compositeBox.title"), g_StringRes.GetString(row.title));
        EXPECT_EQ(caption("compositeBox.celltip1"), g_StringRes.GetString(row.tip1));
        EXPECT_EQ(caption("compositeBox.celltip2"), g_StringRes.GetString(row.tip2));
        EXPECT_EQ(visible("compositeBox.celltip3"), row.tip3 != nullptr);
        if (row.tip3 != nullptr && *row.tip3 != '\0') {
            EXPECT_EQ(caption("compositeBox.celltip3"), g_StringRes.GetString(row.tip3));
        }
        EXPECT_EQ(box_->getSourceCells()->getCount(), row.cells);
        EXPECT_EQ(visible("compositeBox.statictext.price"), row.price);
        EXPECT_EQ(visible("compositeBox.label.priceName"), row.price);
        EXPECT_EQ(visible("compositeBox.statictext.successrate"), row.rate);
        EXPECT_EQ(box_->getResultCell()->isShown(), row.result);
    }
    // Mode 3 keeps the texts of the mode before; unknown modes say so.
    box_->setMode(Box::kModeGem);
    box_->setMode(Box::kModeGemOnly);
    EXPECT_EQ(caption("compositeBox.title"), g_StringRes.GetString("MODE_EQUIP_GEM"));
    box_->setMode(12);
    EXPECT_EQ(caption("compositeBox.title"), "Do not use this mode!!!");
}

TEST_P(CompositeBoxServer, TheRequestOfEachModeAsTheServerReadsIt) {
    tarrow::Item holed = record(4, kBronzeSword, 1);
    holed.hole[0] = 17;
    sendInventory({record(0, kBronzeSword, 1), record(1, kQualityStone, 3), record(2, kHoleDrill, 2),
                   record(3, kQualityCharm, 1), holed});
    // Quality: the sword, the stone, the charm in the third cell.
    box_->setMode(Box::kModeQuality);
    ASSERT_TRUE(box_->putItem(0, Box::kEmpty));
    ASSERT_TRUE(box_->putItem(1, Box::kEmpty));
    ASSERT_TRUE(box_->putItem(3, 0)) << "a support item goes to the third cell";
    EXPECT_EQ(box_->getCellSlot(2), 3);
    EXPECT_TRUE(item_->isSlotLocked(0) && item_->isSlotLocked(1) && item_->isSlotLocked(3));
    EXPECT_TRUE(box_->getOkButton()->isEnabled());
    box_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, box_->getOkButton()));
    expectFromClient("expect game COMPOSITE mode=0 count=2 tail=\"\\x00\\x01\\x03\"");
    EXPECT_EQ(box_->getCellSlot(1), Box::kEmpty) << "the material leaves the box";
    EXPECT_FALSE(item_->isSlotLocked(1));

    // Holes: the drill; the third cell empty.
    box_->setMode(Box::kModeHole);
    EXPECT_FALSE(item_->isSlotLocked(0)) << "a new mode empties the box";
    ASSERT_TRUE(box_->putItem(0, 0));
    ASSERT_TRUE(box_->putItem(2, 1));
    box_->onOK();
    expectFromClient("expect game COMPOSITE mode=1 count=2 tail=\"\\x00\\x02\\xFF\"");

    // The gem mode without a title takes the main item alone.
    box_->setMode(Box::kModeGemOnly);
    ASSERT_TRUE(box_->putItem(4, 0));
    EXPECT_TRUE(box_->getOkButton()->isEnabled());
    box_->onOK();
    expectFromClient("expect game COMPOSITE mode=3 count=1 tail=\"\\x04\\xFF\"");

    // Compounding monsters 7 and 3: the key holds 3 in its high half.
    equip_->getPlayerData()->Level = 20;
    pet(0, 7, 10);
    pet(1, 3, 10);
    box_->setMode(Box::kModePetCompound);
    ASSERT_TRUE(box_->putPet(0, Box::kEmpty));
    ASSERT_TRUE(box_->putPet(1, Box::kEmpty));
    EXPECT_EQ(box_->getCellKind(1), Box::kSourcePet);
    EXPECT_EQ(Box::compoundKey(7, 3), (uint64_t(3) << 32) | 7u);
    box_->onOK();
    expectFromClient(
        "expect game COMPOSITE mode=6 count=2 tail=\"\\x00\\x01\\x07\\x00\\x00\\x00\\x03\\x00\\x00\\x00\\xFF\"");
    expectNothingSent();
}

TEST_P(CompositeBoxServer, RefusalsPricesAndRates) {
    tarrow::Item threeHoles = record(0, kBronzeSword, 1);
    threeHoles.hole[0] = 1;
    threeHoles.hole[1] = 17;
    threeHoles.hole[2] = 1;
    tarrow::Item fourHoles = threeHoles;
    fourHoles._cSlot = 1;
    sendInventory({threeHoles, fourHoles, record(2, kQualityStone, 3), record(3, kQualityCharm, 1),
                   record(4, kArrows, 5)});
    // The fourth hole is punched by the server's answer (the network form
    // carries three hole bytes).
    sendBytes(testserver::Role::Game, {0xE0, 0x01, 11, 0, 0, 0, 1, 0, 0, 0, 1});
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(1)->hole[3] == 1; }));
    box_->resetBox();
    // Four holes: refused with its hint; three: the fourth costs
    // formula_make_hole_price(10, 4) = 900 at a rate of 1 / 4.
    box_->setMode(Box::kModeHole);
    EXPECT_FALSE(box_->putItem(1, 0));
    EXPECT_TRUE(shown("ERROR_COMPOSITE_MAXHOLE"));
    EXPECT_FALSE(item_->isSlotLocked(1));
    ASSERT_TRUE(box_->putItem(0, 0));
    EXPECT_EQ(caption("compositeBox.statictext.price"), "900");
    EXPECT_EQ(caption("compositeBox.statictext.successrate"), "25.00%");
    // Something else than a material is refused for the second cell.
    EXPECT_FALSE(box_->putItem(4, 1));
    box_->removeSource(0);
    EXPECT_EQ(caption("compositeBox.statictext.price"), "0");
    EXPECT_FALSE(item_->isSlotLocked(0));

    // Quality: the charm dropped on the first cell lands in the third and
    // adds 10 % to formula_upgrade_quality_success_rate(10, 0, 0) = 0.8.
    box_->setMode(Box::kModeQuality);
    ASSERT_TRUE(box_->putItem(3, 0));
    EXPECT_EQ(box_->getCellSlot(0), Box::kEmpty);
    EXPECT_EQ(box_->getCellSlot(2), 3);
    ASSERT_TRUE(box_->putItem(0, 0));
    EXPECT_EQ(caption("compositeBox.statictext.successrate"), "90.00%");
    EXPECT_EQ(caption("compositeBox.statictext.price"), "1000");
    // Not enough gold for the price: nothing goes out.
    ASSERT_TRUE(box_->putItem(2, 1));
    setGold(999);
    clearShownTexts();
    box_->onOK();
    EXPECT_TRUE(shown("ERROR_MONEY_SHORTAGE"));
    EXPECT_EQ(box_->getCellSlot(1), 2) << "the material stays";
    expectNothingSent();

    // The rate shows within 1 % and 100 %.
    item_->unlockAllSlots();
    EXPECT_EQ(rateFor(0.004), "1.00%");
    EXPECT_EQ(rateFor(1.3), "100.00%");
    EXPECT_EQ(rateFor(0.5), "50.00%");
}

TEST_P(CompositeBoxServer, PetCompoundingRulesAndTheEvolutionItems) {
    sendInventory({record(0, 16286, 1), record(1, 16287, 1), record(2, kQualityStone, 1)});
    box_->setMode(Box::kModePetCompound);
    // Two level-10 pets that may be compounded: the player needs level 20.
    pet(0, 7, 10);
    pet(1, 3, 10);
    ASSERT_TRUE(box_->putPet(0, Box::kEmpty));
    EXPECT_FALSE(box_->putPet(1, Box::kEmpty));
    EXPECT_TRUE(shown("ERROR_COMPOSITE_PLAYERLEVELMISMATCH"));
    equip_->getPlayerData()->Level = 20;
    ASSERT_TRUE(box_->putPet(1, Box::kEmpty));
    // formula_pet_compound_price of the other pet's rarity (monster 7 has
    // no row: 0).
    EXPECT_EQ(caption("compositeBox.statictext.price"), "0");
    EXPECT_FALSE(box_->putPet(1, Box::kEmpty)) << "already in the box";

    // Levels, kinds, rebirths that differ.
    box_->removeSource(1);
    pet(2, 3, 11);
    EXPECT_FALSE(box_->putPet(2, 1));
    EXPECT_TRUE(shown("ERROR_COMPOSITE_PETLEVELMISMATCH"));
    pet(2, 1, 10);
    EXPECT_FALSE(box_->putPet(2, 1));
    EXPECT_TRUE(shown("ERROR_COMPOSITE_PETTYPEMISMATCH"));
    pet(2, 3, 10);
    CDlgPet::GetInstance()->getPetDataPtr(2)->_nRebirth = 1;
    EXPECT_FALSE(box_->putPet(2, 1));
    EXPECT_TRUE(shown("ERROR_COMPOSITE_PETREBIRTHMISMATCH"));

    // The third cell takes only the evolution items.
    EXPECT_FALSE(box_->putItem(2, 2));
    EXPECT_EQ(box_->getCellSlot(2), Box::kEmpty);
    ASSERT_TRUE(box_->putItem(1, 2));
    EXPECT_EQ(box_->getCellSlot(2), 1);
    // A first-stage pet pair needs the second-stage stone at OK.
    evolution(0, 1);
    evolution(1, 1);
    ASSERT_TRUE(box_->putPet(1, 1));
    clearShownTexts();
    box_->onOK();
    EXPECT_TRUE(shown("ERROR_COMPOSITE_PETITEM2MISMATCH"));
    expectNothingSent();
    ASSERT_TRUE(box_->putItem(0, 2));
    box_->onOK();
    expectFromClient(
        "expect game COMPOSITE mode=6 count=2 tail=\"\\x00\\x01\\x07\\x00\\x00\\x00\\x03\\x00\\x00\\x00\\x00\"");
}

TEST_P(CompositeBoxServer, AnswersResetTheBoxAndShowTheResult) {
    sendInventory({record(0, kBronzeSword, 1), record(1, kQualityStone, 3)});
    box_->setMode(Box::kModeQuality);
    ASSERT_TRUE(box_->putItem(0, 0));
    ASSERT_TRUE(box_->putItem(1, 1));
    box_->onOK();
    expectFromClient("expect game COMPOSITE mode=0 count=2 tail=\"\\x00\\x01\\xFF\"");
    // The raise: the sword becomes its better quality, the box empties and
    // shows it as the result.
    send("send game ITEM_QUALITY char_key=11 char_index=1 slot=0 item=3 property=5");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_nID == 3u; }));
    EXPECT_EQ(box_->getCellSlot(0), Box::kEmpty);
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_EQ(box_->getResultSlot(), 0);
    EXPECT_EQ(box_->getResultKind(), Box::kSourceItem);
    EXPECT_NE(box_->getResultCell()->getItem(0), nullptr);
    EXPECT_EQ(caption("compositeBox.statictext.price"), "0");

    // A failed answer empties the box too (the better sword has no better
    // quality: it is punched instead).
    box_->setMode(Box::kModeHole);
    ASSERT_TRUE(box_->putItem(0, 0));
    send("send game ITEM_QUALITY_FAILED char_key=11 char_index=1 slot=0 loss=100 result=1");
    ASSERT_TRUE(pollUntil([&] { return box_->getCellSlot(0) == Box::kEmpty; }));
    EXPECT_FALSE(item_->isSlotLocked(0));

    // The pet list's answers: a compounded pet shown, a failure's empty
    // result, the box emptied when the pets change.
    pet(2, 3, 10);
    box_->showResultPet(2);
    EXPECT_EQ(box_->getResultSlot(), 2);
    EXPECT_EQ(box_->getResultKind(), Box::kSourcePet);
    box_->showResultFailed();
    EXPECT_EQ(box_->getResultSlot(), Box::kEmpty);
    EXPECT_NE(box_->getResultCell()->getItem(0), nullptr) << "the failure icon";
    // An extracted pet's item (the pet list's answer to an extraction).
    box_->showResultItem(0);
    EXPECT_EQ(box_->getResultSlot(), 0);
    EXPECT_EQ(box_->getResultKind(), Box::kSourceItem);
    ASSERT_TRUE(box_->putItem(0, 0));
    box_->resetBox();
    EXPECT_EQ(box_->getCellSlot(0), Box::kEmpty);

    // A right click on the inventory offers the item to the shown box.
    item_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 0));
    EXPECT_EQ(box_->getCellSlot(0), 0);
    // Hiding ends the contact and empties the box.
    box_->Show(false, true);
    EXPECT_EQ(box_->getCellSlot(0), Box::kEmpty);
    EXPECT_FALSE(item_->isSlotLocked(0));
}

INSTANTIATE_TEST_SUITE_P(Headless, CompositeBoxServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
