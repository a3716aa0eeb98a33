// The prompt of an inventory item, built by the item database from the
// sample world's item, colour, set and string tables and answered by the
// sample item scripts: the lines of a stack, a uses counter and a filled
// container, and the box drawn over a hovered cell.
#include "InventoryFixture.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using vexel::engine::CDlgPrompt;
using vexel::engine::GuiRect;
using vexel::engine::PromptLine;
using vexel::engine::QePrompt;

// Colours of the sample colour table (0xRRGGBBAA) by colour id.
constexpr uint32_t kWhite = 0xffffffffu;      // 0 (rarity 0), 12, 20
constexpr uint32_t kKind = 0xc0c0c0ffu;       // 10
constexpr uint32_t kDesc = 0xe0e0e0ffu;       // 11
constexpr uint32_t kPrice = 0xffff00ffu;      // 21, and rarity 5
constexpr uint32_t kRarity2 = 0x0080ffffu;    // the sword's name
constexpr uint32_t kUnmet = 0xff0000ffu;      // 13: a condition the user does not meet
constexpr uint32_t kSetName = 0x00ff00ffu;    // 15
constexpr uint32_t kNotWorn = 0x808080ffu;    // 17

constexpr uint32_t kRecipeBook = 801;  // teaches recipe 5 of the weapon smiths
constexpr uint32_t kTalisman = 802;    // a stack with a line from the scripts

PromptLine Ln(uint32_t colour, const char* utf8) {
    return {colour, platform::toUtf16(utf8, platform::CodePage::Utf8, platform::Unmappable::Replace).value()};
}

class InventoryPrompt : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        // The database the prompts read, with the sample colours and sets.
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        std::string bytes;
        for (const char* table : {"config/ItemSet.xml", "config/ManufactureRecipe.xml"}) {
            ASSERT_TRUE(platform::readWholeFile((site / table).string(), &bytes)) << table;
            host_.write(table, bytes);
        }
        savedDb_ = g_ItemDB;
        g_ItemDB = &db_;
        db_.loadItemTables();
        ASSERT_GT(db_.items().count(kStone), 0u);
        for (const char* script : {"items.lua", "item_prompts.lua"}) {
            ASSERT_TRUE(platform::readWholeFile((site / "script/client" / script).string(), &bytes)) << script;
            run(bytes);
        }
    }
    void TearDown() override {
        CDlgPrompt::Destroy();
        run("Func = nil");
        g_ItemDB = savedDb_;
        InventoryTest::TearDown();
    }

    std::vector<PromptLine> promptOf(uint8_t slot) {
        QePrompt prompt;
        EXPECT_TRUE(item_->createPromptInfo(item_->getCellWidget()->getItem(slot), prompt)) << int(slot);
        return prompt.getLines();
    }

    ItemDBClient db_;
    ItemDBClient* savedDb_ = nullptr;
};

TEST_P(InventoryPrompt, StackUsesCounterAndContainerLines) {
    put(record(0, kStone, 15));
    tarrow::Item charm = record(1, kCharm);
    charm.extraB = 40;  // uses left
    put(charm);
    tarrow::Item bag = record(2, kStoneBag);
    bag.extraB = uint32_t(kStone) << 16;  // holds 12 stones
    bag.extraC = 12;
    put(bag);

    // A stack: its count of the stack size, and the price of the whole
    // stack.
    EXPECT_EQ(promptOf(0), (std::vector<PromptLine>{
                               Ln(kWhite, "灵石"),
                               Ln(kKind, "材料"),
                               Ln(kWhite, "数量 15/20"),
                               Ln(kDesc, ""),
                               Ln(kDesc, "可以装进灵石袋。"),
                               Ln(kDesc, ""),
                               Ln(kPrice, "卖出价格 15个共30"),
                           }));
    // The uses counter: the uses left, and the price of one.
    EXPECT_EQ(promptOf(1), (std::vector<PromptLine>{
                               Ln(kWhite, "传音符"),
                               Ln(kKind, "无"),
                               Ln(kWhite, "剩余次数 40"),
                               Ln(kDesc, ""),
                               Ln(kDesc, "可以使用多次。"),
                               Ln(kDesc, ""),
                               Ln(kPrice, "卖出价格 6"),
                           }));
    // The container: what it holds in the colour of rarity 5, no function
    // lines.
    EXPECT_EQ(promptOf(2), (std::vector<PromptLine>{
                               Ln(kWhite, "灵石袋"),
                               Ln(kKind, "无"),
                               Ln(kPrice, "灵石 : 12"),
                               Ln(kDesc, ""),
                               Ln(kDesc, "装灵石的袋子。"),
                               Ln(kDesc, ""),
                               Ln(kPrice, "卖出价格 20"),
                           }));
}

TEST_P(InventoryPrompt, RecipeBookAndScriptedLines) {
    put(record(0, kRecipeBook));
    put(record(1, kTalisman, 3));
    // The book: its recipe (named in the colour of an equal level: the
    // profession slots are empty), then the prompt of the helm it makes
    // with the helm's set, then the book's own description and price.
    EXPECT_EQ(promptOf(0), (std::vector<PromptLine>{
                               Ln(kRarity2, "青铜盔图谱"),
                               Ln(kKind, "配方"),
                               Ln(0xff8800ffu, "青铜盔铸造"),
                               Ln(kWhite, "用铁矿石打造头盔。"),
                               Ln(kWhite, "材料：铁矿石(4)"),
                               Ln(kWhite, "产品：青铜盔"),
                               Ln(kWhite, ""),
                               Ln(kRarity2, "青铜盔"),
                               Ln(kKind, "头盔"),
                               Ln(kUnmet, "需要等级 10"),
                               Ln(kWhite, ""),  // no second condition: met
                               Ln(kSetName, "青铜套装 0/3"),
                               Ln(kNotWorn, "青铜剑"),
                               Ln(kNotWorn, "青铜盔"),
                               Ln(kNotWorn, "青铜甲"),
                               Ln(kDesc, ""),
                               Ln(kDesc, "学会打造青铜盔。"),
                               Ln(kDesc, ""),
                               Ln(kPrice, "卖出价格 60"),
                           }));
    // The talisman: the scripts' line for its function, in the colour the
    // conditions left (it has none: met).
    EXPECT_EQ(promptOf(1), (std::vector<PromptLine>{
                               Ln(0x00ff00ffu, "传功符"),
                               Ln(kKind, "消耗品"),
                               Ln(kWhite, "使用后领悟一次心得。"),
                               Ln(kWhite, "数量 3/20"),
                               Ln(kDesc, ""),
                               Ln(kDesc, "记载着前人的心得。"),
                               Ln(kDesc, ""),
                               Ln(kPrice, "卖出价格 3个共24"),
                           }));
}

TEST_P(InventoryPrompt, TheBoxOverAHoveredCellShowsTheNameInItsRarityColour) {
    put(record(4, kSword));
    item_->Show(true, false);
    vexel::engine::Widget* cell = item_->getCellWidget()->getItem(4);
    ASSERT_NE(cell, nullptr);
    CDlgPrompt* box = CDlgPrompt::GetInstance();
    box->ShowWidgetPrompt(cell, 0.0f);
    box->update(0.0f);
    ASSERT_TRUE(box->CDlgBase::IsShow());
    ASSERT_FALSE(box->getLabels().empty());
    EXPECT_EQ(box->getPrompt().getLines().front(), Ln(kRarity2, "青铜剑"));
    draw();

    // The box is too tall to stand above the cell, so it stands below it,
    // and holds every line.
    const GuiRect r = box->getRootWindow()->getScreenRect();
    const GuiRect c = cell->getScreenRect();
    EXPECT_GT(r.h, c.y);
    EXPECT_GE(r.y, c.y + c.h);
    EXPECT_LE(r.y + r.h, kH);
    EXPECT_EQ(box->getLabels().size(), box->getPrompt().getLines().size());
    for (const auto& label : box->getLabels()) {
        const GuiRect l = label->getScreenRect();
        EXPECT_TRUE(l.x >= r.x && l.y >= r.y && l.x + l.w <= r.x + r.w && l.y + l.h <= r.y + r.h);
    }
    // The name line's ink has the hue of the name's colour: no red, and
    // twice as much blue as green (0x0080ff) wherever the ink is strong
    // enough to tell.
    const auto pixels = frame();
    const GuiRect name = box->getLabels().front()->getScreenRect();
    int32_t strong = 0, offHue = 0;
    for (int32_t y = name.y; y < name.y + name.h; ++y)
        for (int32_t x = name.x; x < name.x + name.w; ++x) {
            const auto p = pixels[size_t(y * kW + x)];
            if (p.r + p.g + p.b == 0) continue;
            offHue += p.r > 2;
            if (p.b < 0x40) continue;
            ++strong;
            offHue += std::abs(2 * p.g - p.b) > 6;
        }
    EXPECT_GT(strong, 20);
    EXPECT_EQ(offHue, 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, InventoryPrompt, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
