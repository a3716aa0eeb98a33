// The equipment page's prompts and the durability figure: the worn items'
// prompts (with the repair price under the repair cursor), the attribute
// explanations, the comparison prompt other dialogs ask for, and the
// figure's looks by part and set. Sample items: 902 a sword, 903 a
// greatsword (weapons), 905 a ring, 101 a potion; 901 a helm.
#include "EquipPeripheryFixture.h"

#include "game/lua/GameLua.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemPrompts.h"

namespace ferro::test {
namespace equip_prompt_cases {

using EquipPrompts = EquipPeriphery;

constexpr uint32_t kHelm = 901, kSwordItem = 902, kGreatsword = 903, kRing = 905, kPotion = 101;

tarrow::Item worn(uint8_t slot, uint32_t id, uint16_t durability = 100, uint16_t maximum = 100) {
    tarrow::Item item{};
    item._nID = id;
    item._cSlot = slot;
    item._wCountOrEndure = durability;
    item._wCurrEndureMax = maximum;
    return item;
}

std::vector<vexel::engine::PromptLine> linesOf(std::initializer_list<std::string> texts) {
    vexel::engine::QePrompt prompt;
    for (const std::string& text : texts) prompt.addLine(text.c_str());
    return prompt.getLines();
}

TEST_P(EquipPrompts, WornItemPromptsAddTheRepairPriceUnderTheRepairCursor) {
    // A bracer of the sample (price 1000) at half its endurance.
    constexpr uint32_t kBracer = 745;
    *equip_->getEquipItem(7) = worn(7, kBracer, 1000, 2000);
    // The repair shop's price rule: 250 whatever the wear.
    run("formula_fix_price = function() return 250 end");
    vexel::engine::QePrompt empty;
    EXPECT_FALSE(equip_->createPromptInfo(equip_->getCell(3), empty));
    EXPECT_TRUE(empty.getLines().empty());

    vexel::engine::QePrompt plain, item;
    ASSERT_TRUE(ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*equip_->getEquipItem(7), item));
    ASSERT_TRUE(equip_->createPromptInfo(equip_->getCell(7), plain));
    EXPECT_EQ(plain.getLines(), item.getLines());

    world().SetMouseOperation(12, false);
    vexel::engine::QePrompt repairing;
    ASSERT_TRUE(equip_->createPromptInfo(equip_->getCell(7), repairing));
    // The item's lines, then the price line.
    std::vector<std::u16string> want, got;
    for (const vexel::engine::PromptLine& line : item.getLines()) want.push_back(line.text);
    want.push_back(linesOf({periphery936("修理价格：250")})[0].text);
    for (const vexel::engine::PromptLine& line : repairing.getLines()) got.push_back(line.text);
    EXPECT_EQ(got, want);
    world().SetMouseOperation(0, false);
    run("formula_fix_price = nil");
}

TEST_P(EquipPrompts, AnAttributeTextExplainsBaseAndScriptExtra) {
    equip_->getPlayerData()->wStr = 20;
    run("ClientPlayer_PlayerExtData.bonus._wStr = 7");
    equip_->refreshAll(false);
    ASSERT_EQ(user()->getDataExtValue("_wStr"), 27);
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(equip_->createPromptInfo(control("equip.statictext.str"), prompt));
    EXPECT_EQ(prompt.getLines(), linesOf({"20+7", periphery936("力量提高攻击。")}));
    run("ClientPlayer_PlayerExtData.bonus._wStr = 0");
}

TEST_P(EquipPrompts, TheComparisonShowsTheWornItemOfTheShownSet) {
    vexel::engine::CDlgPrompt* box = vexel::engine::CDlgPrompt::GetInstance();
    const std::string current = periphery936("当前装备");
    // No ring worn.
    equip_->showCompare(kRing);
    EXPECT_EQ(box->GetSubPrompt().getLines(), linesOf({current, "", periphery936("该部位没有装备")}));
    // A potion is no equipment: no comparison is begun.
    box->GetSubPrompt().clear();
    box->GetSubPrompt().addLine("untouched");
    equip_->showCompare(kPotion);
    equip_->showCompare(0);
    EXPECT_EQ(box->GetSubPrompt().getLines(), linesOf({"untouched"}));
    // Set 1 worn and shown: its weapon, not set 0's.
    *equip_->getEquipItem(7) = worn(7, kSwordItem);
    *equip_->getEquipItem(19) = worn(19, kGreatsword);
    equip_->getPlayerData()->equipSet = 1;
    equip_->showCompare(kSwordItem);
    vexel::engine::QePrompt want;
    want.addLine(current.c_str());
    want.addLine("");
    ASSERT_TRUE(ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*equip_->getEquipItem(19), want));
    EXPECT_EQ(box->GetSubPrompt().getLines(), want.getLines());
    // The scripts' "showCompareEquipPrompt" asks the same.
    box->GetSubPrompt().clear();
    ASSERT_NE(game::lua::gameLuaGroups().equipCompareFunctions, nullptr);
    game::lua::gameLuaGroups().equipCompareFunctions(L());
    run("showCompareEquipPrompt(" + std::to_string(kSwordItem) + ")");
    EXPECT_EQ(box->GetSubPrompt().getLines(), want.getLines());
    run("showCompareEquipPrompt = nil");
}

// The figure by the worn items: (slot, item, durability, maximum) each.
TEST_P(EquipPrompts, TheDurabilityFigureLightsWornPartsOfEitherSet) {
    struct Worn {
        uint8_t slot;
        uint32_t id;
        uint16_t durability, maximum;
    };
    struct Case {
        const char* what;
        std::vector<Worn> items;
        bool shown;
        std::vector<std::pair<int32_t, std::string>> lit;  // part, style
    };
    const Case cases[] = {
        {"all sound", {{0, kHelm, 100, 100}, {7, kSwordItem, 20, 100}}, false, {}},
        {"weapon at 19", {{7, kSwordItem, 19, 100}}, true, {{7, "weapon_warn"}}},
        {"weapon at 0", {{7, kSwordItem, 0, 100}}, true, {{7, "weapon_break"}}},
        {"necklace, ring and mount broken", {{9, kRing, 0, 100}, {10, kRing, 0, 100}, {11, kRing, 0, 100}}, false, {}},
        {"a broken helm in the hidden set", {{0, kHelm, 100, 100}, {12, kHelm, 0, 100}}, true, {{0, "head_break"}}},
        {"no maximum", {{7, kSwordItem, 5, 0}}, false, {}},
    };
    CDlgEndure* figure = CDlgEndure::GetInstance();
    for (const Case& c : cases) {
        for (int32_t slot = 0; slot < CDlgEquip::kSlots; ++slot) *equip_->getEquipItem(slot) = worn(uint8_t(slot), 0);
        for (const Worn& w : c.items) *equip_->getEquipItem(w.slot) = worn(w.slot, w.id, w.durability, w.maximum);
        figure->refresh();
        EXPECT_EQ(CDlgEndure::IsShown(), c.shown) << c.what;
        std::vector<std::pair<int32_t, std::string>> lit;
        for (int32_t part = 0; part < CDlgEndure::kParts; ++part)
            if (figure->isMarked(part)) lit.push_back({part, figure->partStyle(part)});
        EXPECT_EQ(lit, c.lit) << c.what;
    }
    // The figure takes no mouse input and stays through the close key.
    EXPECT_FALSE(figure->getRootWindow()->isEnabled());
    EXPECT_TRUE(figure->_bAlwaysShow);
    EXPECT_TRUE(figure->_bExemptFromHideAll);
    // Leaving the world hides it.
    theView().GetGame()->Show(true);
    CDlgEndure::GetInstance()->Show(true);
    theView().GetGame()->Show(false);
    EXPECT_FALSE(CDlgEndure::IsShown());
}

INSTANTIATE_TEST_SUITE_P(Headless, EquipPrompts, ::testing::Values(false));

}  // namespace equip_prompt_cases
}  // namespace ferro::test
