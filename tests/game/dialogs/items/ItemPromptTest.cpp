// Item function and condition texts, and the item prompts built from them:
// a small string table whose entries are real printf formats, an item
// catalogue with a three-piece set, the Lua hooks answered by scripts run
// in the client's state, and the world's user whose real equipment page
// holds its level, gold and worn items. Prompts are compared as (colour,
// text) lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/data/ConfigFolder.h"
#include "game/data/TextFixtures.h"
#include "engine/gui/popups/Prompt.h"
#include "game/data/GameClock.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/ItemTexts.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/PlayerLists.h"
#include "game/support/WorldPlayers.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using vexel::engine::PromptLine;
using vexel::engine::QePrompt;

constexpr const char* kStrings = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="STRING_PRO_STR" str="Str"/>
  <string id="STRING_PRO_INT" str="Int"/>
  <string id="STRING_PRO_ATK" str="Atk"/>
  <string id="STRING_PRO_CRTATK" str="Crit"/>
  <string id="STRING_ATK_M_TITLE" str="Magic"/>
  <string id="STRING_ATK_M_ABS" str=" +%d%%"/>
  <string id="GATHEREFFECT_TIME" str="time -%d%%"/>
  <string id="STRING_ADD_ALL_ACTION" str="actions"/>
  <string id="STRING_ADD_ALL_FACE" str="faces"/>
  <string id="STRING_CONDITION_LEVEL" str="Level %d"/>
  <string id="STRING_CONDITION_AGI" str="Agi %d"/>
  <string id="STRING_CONDITION_SKILL" str="Skill %s"/>
  <string id="STRING_CONDITION_SKILL_AND_LV" str="Skill %s Lv%d"/>
  <string id="NAME_NULL" str="none"/>
  <string id="STRING_ITEM_HELM" str="Helm"/>
  <string id="STRING_ITEM_WEAPON" str="Weapon"/>
  <string id="STRING_ITEM_EXPENDABLE" str="Expendable"/>
  <string id="WEAPONTYPE_1" str="Sword"/>
  <string id="WEAPONTYPE_2" str="Bow"/>
  <string id="STRING_ITEM_SET_COUNT" str="(%d) "/>
  <string id="STRING_ITEM_COUNT" str="Count %d/%d"/>
  <string id="STRING_STALLITEM_PRICE" str="Stall %s"/>
  <string id="STRING_STALLITEM_PRICE_STACK" str="Stall %d for %s"/>
  <string id="STRING_ITEM_CREATOR" str="Made by %s"/>
  <string id="STRING_ITEM_REMAIN_TIME_DAILY" str="Left %s"/>
  <string id="STRING_ITEM_REMAIN_TIME_ONLINE" str="Online left %s"/>
  <string id="STRING_ITEM_FREEZE_TIME_DAILY" str="Frozen %s"/>
  <string id="STRING_ITEM_RECIPE" str="Recipe"/>
  <string id="STRING_ALREADY_LEARN" str="[known]"/>
  <string id="RECIPE_MATERIAL" str="Needs "/>
  <string id="RECIPE_PRODUCT" str="Makes "/>
  <string id="RECIPE_PRODUCT_MORE" str=" and more"/>
</root>
)";

// Colour id k is 0x0k0000ff, so every line's colour names its id.
std::string colourTable() {
    std::string xml = "<root>\n";
    for (int k = 1; k <= 29; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "<itemInfoColor id=\"%d\" color=\"%x\"/>\n", k, (k << 24) | 0xff);
        xml += line;
    }
    return xml + "</root>\n";
}
constexpr uint32_t c(int id) { return (uint32_t(id) << 24) | 0xffu; }
constexpr uint32_t kWhite = 0xffffffffu;

constexpr const char* kItems = R"(<root>
<item id="5001" setid="7" type="1" rare="3" condition1="1" conditionvalue1="30"
      func1="1" valuex1="327680" valuey1="10" func2="1" valuex2="196608" valuey2="5" func3="1" valuex3="0" valuey3="3"
      name="Helm"/>
<item id="5002" setid="7" type="1" rare="4" name="Boots"/>
<item id="5003" setid="7" type="1" rare="5" name="Gloves"/>
<item id="6001" type="512" rare="1" func1="1" valuex1="2949120" valuey1="1" func2="1" valuex2="196608" valuey2="5"
      func3="1" valuex3="2949120" valuey3="2" name="Blade"/>
<item id="6002" type="512" rare="1" name="Stick"/>
<item id="7001" type="4096" rare="2" countorenduremax="20" flag="2" name="Odd %s%n%%%%"/>
<item id="9001" type="262144" name="Note"/>
<item id="7002" setid="9" type="1" rare="2" name="Lost"/>
<item id="8001" type="1" rare="2" func1="100" valuex1="1" valuey1="255" func2="1" valuex2="196608" valuey2="1"
      func3="136" valuex3="2" valuey3="256" func4="100" valuex4="3" valuey4="300" func5="100" valuex5="4" valuey5="1"
      name="Scripted"/>
<item id="9101" type="16384" rare="2" func1="1" valuex1="196608" valuey1="2" func2="1" valuex2="0" valuey2="1"
      func3="1" valuex3="327680" valuey3="4" func4="51" valuex4="201" valuey4="3" name="Plan"/>
<item id="9102" type="16384" rare="2" func1="51" valuex1="201" valuey1="4" name="Loop A"/>
<item id="9103" type="16384" rare="2" func1="51" valuex1="201" valuey1="5" name="Loop B"/>
<item id="310" type="131072" name="Ore"/>
</root>
)";

// Recipe 3 makes the set's helm (the third product is shown) and needs
// level 2; recipes 4 and 5 make each other's books.
constexpr const char* kRecipes = R"(<root>
<recipe id="3" ProfessionType="201" exp="200" icon1="1" icon2="1" material1="310" materialcount1="6"
        product1="5002" product3="5001" name="Helm %s plan" desc="Cast it"/>
<recipe id="4" ProfessionType="201" icon1="1" icon2="1" product1="9103" name="A" desc="a"/>
<recipe id="5" ProfessionType="201" icon1="1" icon2="1" product1="9102" name="B" desc="b"/>
</root>
)";

constexpr const char* kSets = R"(<root>
<itemset id="7" name="Bronze" func2="1" valuex2="196608" valuey2="2" func3="1" valuex3="196608" valuey3="4"
         item1="5001" item2="5002" item3="5003"/>
</root>
)";

// Func.doExe(kind, a, b): kind 4 (conditions) and 9 (script lines) answer
// a string of a bytes; a = 1 raises an error.
constexpr const char* kScripts = R"(
Func = { doExe = function(kind, a, b)
  if a == 1 then error("broken hook") end
  return string.rep("x", a)
end }
ItemManager = {}
)";

class ItemTexts : public ::testing::Test {
protected:
    ItemTexts() : savedDb_(g_ItemDB) {
        config_.write("stringres.xml", kStrings);
        config_.write("itemInfoColor.xml", colourTable());
        config_.write("item.xml", kItems);
        config_.write("ItemSet.xml", kSets);
        config_.write("ManufactureRecipe.xml", kRecipes);
        g_StringRes.load();
        g_ItemDB = &db_;
        // The world's user: level 30 with 5,000 gold on its equipment page,
        // wearing the set's helm and boots in the shown set, and an agility
        // of 4 in its script data (below every agility condition here).
        worldBefore_ = theView().peekGame() != nullptr;
        user_.setMPID(vexel::kernel::rvMPID(7, 7));
        players_.enter(user_);
        CDlgEquip* equip = CDlgEquip::GetInstance();
        equip->getPlayerData()->Level = 30;
        equip->getPlayerData()->dwGold = 5000;
        equip->getEquipItem(0)->_nID = 5001;
        equip->getEquipItem(6)->_nID = 5002;
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        luabind::object ext = luabind::newtable(L);
        ext["_wAgi"] = 4;
        user_.setExtObj(ext);
        // Making (201) at level 2, the scripts' level being a level per 100
        // of the experience limit.
        lua("function formula_manufacture_expupplimit2lvl(limit) return math.floor(limit / 100) end");
        giveProfessions({professionOf(201, 0, 200)});
        lua("Func = nil; ItemManager = nil");
        lua(kScripts);
    }
    ~ItemTexts() override {
        players_.release();
        if (!worldBefore_) theView().endWorld();
        // The owners the texts read, with the role pages the profession
        // store made.
        for (void (*destroy)() : {&CDlgProfession::Destroy, &CDlgEquip::Destroy, &CDlgPet::Destroy,
                                  &CDlgSkill::Destroy, &CDlgItem::Destroy, &CQuestManage::Destroy})
            destroy();
        lua("Func = nil; ItemManager = nil; formula_manufacture_expupplimit2lvl = nil");
        g_ItemDB = savedDb_;
        g_StringRes.clear();
    }

    static void lua(const char* code) { ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(code)); }

    static std::string func(uint16_t code, int32_t x, int32_t y, uint8_t quality = 0, int32_t flow = 0) {
        std::string out = "stale";
        ItemDB::getFuncString(out, code, x, y, nullptr, quality, flow);
        return out;
    }
    std::string condition(uint8_t kind, uint32_t value, bool mark = false) {
        std::string out = "stale";
        ItemPrompts(db_).getConditionString(out, kind, value, mark, ">", "<");
        return out;
    }
    static std::vector<PromptLine> lines(const QePrompt& prompt) { return prompt.getLines(); }

    ConfigFolder config_;
    ItemDBClient db_;
    ItemDBClient* savedDb_;
    CClientCharUser user_{0};
    WorldPlayers players_;
    bool worldBefore_ = false;
};

PromptLine L(uint32_t colour, const char* utf8) {
    return {colour, platform::toUtf16(utf8, platform::CodePage::Utf8, platform::Unmappable::Replace).value()};
}

TEST_F(ItemTexts, FunctionAndPropertyTexts) {
    const struct {
        uint16_t code;
        int32_t x, y;
        uint8_t quality;
        int32_t flow;
        const char* expected;
    } cases[] = {
        {1, 0x2d0003, 5, 0, 0, ""},                 // the weapon type shows on the kind line
        {1, 0x30000, 100, 2, 0, "+110  Int  "},     // (2 x 0.05 + 1) x 100
        {1, 0x50001, 10, 0, 5, "10% - 15%  Atk  "},  // a range; the flow widens it
        {1, 0x50003, 10, 0, 5, "-10% - 15%  Atk  "},
        {1, 0x50004, 10, 0, 5, ""},                 // no such mode for a range
        {1, 0xd0000, 255, 0, 0, "+100%  Crit  "},   // 255 / 2.56 rounded up
        {1, 0xd0000, 1, 0, 0, "+1%  Crit  "},
        {1, 0xd0000, 256, 0, 0, "+101%  Crit  "},   // single precision: 2.56f is a little below 2.56
        {1, 0x30001, 7, 0, 0, "+7%  Int  "},
        {1, 0x30002, 7, 0, 0, "-7  Int  "},
        // Values at the 32-bit limit: the raised value keeps to the largest
        // one the text takes instead of overflowing.
        {1, 0x30000, INT32_MAX, 0, 0, "+2147483647  Int  "},
        {1, 0x30000, -1, 255, 0, "+2147483647  Int  "},  // valueY is unsigned: 4294967295 x 13.75
        {1, 0x30000, 1000000000, 20, 0, "+2000000014  Int  "},
        {1, 0x30000, 1073741824, 20, 0, "+2147483647  Int  "},
        {17, 0, 99, 0, 0, "Magic"},                 // valueY is never shown
        {17, 255, 99, 0, 0, "Magic +100%"},
        {43, 0, 256, 0, 0, "time -100%"},
        {43, 3, 256, 0, 0, ""},
        {78, 0, 1, 0, 0, "faces"},
        {78, 1, 1, 0, 0, "actions,faces"},
        {78, 0, 0, 0, 0, ""},
        {40, 1, 1, 0, 0, ""},
        {999, 1, 1, 0, 0, ""},
    };
    for (const auto& t : cases)
        EXPECT_EQ(func(t.code, t.x, t.y, t.quality, t.flow), t.expected) << t.code << " " << std::hex << t.x;
}

TEST_F(ItemTexts, ConditionTextsAndMarking) {
    EXPECT_EQ(condition(1, 30), "Level 30");
    EXPECT_EQ(condition(1, 30, true), "Level 30");  // met: unmarked
    EXPECT_EQ(condition(17, 5, true), "<Agi 5>");
    EXPECT_EQ(condition(17, 5, false), "Agi 5");
    EXPECT_EQ(condition(9, 5, true), "<>");  // no text, still marked
    for (uint8_t kind : {0, 13, 26, 29, 32, 255}) EXPECT_EQ(condition(kind, 5, true), "") << int(kind);

    // A skill condition without a record on the skill page, then with the
    // page's records: one of a level names it, one of level 0 does not.
    ScopedLogCapture log;
    EXPECT_EQ(condition(6, (12u << 16) | 3u), "none");
    EXPECT_EQ(log.count("[ItemDB::getConditionString] skill not find! id:12, level:3"), 1);
    ASSERT_TRUE(CDlgSkill::GetInstance()->tables().loadSkillBaseXml(
        R"(<skills><skill id="12" level="3" name="Fire %s"/><skill id="13" level="0" name="Ice"/></skills>)",
        "test"));
    EXPECT_EQ(condition(6, (12u << 16) | 3u), "Skill Fire %s Lv3");
    EXPECT_EQ(condition(6, 13u << 16), "Skill Ice");
    EXPECT_EQ(condition(6, (13u << 16) | 1u), "none");
}

TEST_F(ItemTexts, ScriptConditionTextsAreLimitedTo255Bytes) {
    ScopedLogCapture log;
    EXPECT_EQ(condition(30, 255), std::string(255, 'x'));
    EXPECT_EQ(condition(30, 256, true), "");  // and not marked
    EXPECT_EQ(condition(30, 300), "");
    EXPECT_EQ(log.count("[ItemDBClient::getConditionString]: Func.doExe() return string length over range!"), 2);
    EXPECT_EQ(condition(30, 1), "");
    EXPECT_EQ(log.count("[LUA]error occurred when call [ItemDBClient::getConditionString]: Func.doExe(). bug:"), 1);
    EXPECT_EQ(log.count("broken hook"), 1);
    EXPECT_EQ(condition(30, 0), "");  // an empty string is no text

    lua("Func = { doExe = 5 }");
    EXPECT_EQ(condition(30, 5, true), "");
    EXPECT_EQ(log.count("[ItemDBClient::getConditionString]: Func.doExe is not function!"), 1);
    lua("Func = nil");
    EXPECT_EQ(condition(30, 5), "");
    EXPECT_EQ(log.count("[ItemDBClient::getConditionString]: Func is not table!"), 1);
}

TEST_F(ItemTexts, SetItemPromptWithTwoOfThreeWorn) {
    QePrompt prompt;
    EXPECT_TRUE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(5001), prompt));
    const std::vector<PromptLine> expected = {
        L(c(3), "Helm"),
        L(c(10), "Helm"),
        L(kWhite, "10 - 10  Atk  "),         // a range stands alone
        L(kWhite, "+5  Int    +3  Str  "),  // the two others share a line
        L(c(12), "Level 30"),
        L(c(12), ""),  // the last condition's colour stays set
        L(c(15), "Bronze 2/3"),
        L(c(3), "Helm"),
        L(c(4), "Boots"),
        L(c(17), "Gloves"),
        L(c(18), "(2) +2  Int  "),
        L(c(17), "(3) +4  Int  "),
    };
    EXPECT_EQ(lines(prompt), expected);
    EXPECT_TRUE(prompt.hasCustomMargins());
    EXPECT_EQ(prompt.getMarginH(), 10);
    EXPECT_EQ(prompt.getMarginV(), 7);

    // Without Func the set part is missing and the builder fails.
    lua("Func = nil");
    QePrompt withoutFunc;
    ScopedLogCapture log;
    EXPECT_FALSE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(5001), withoutFunc));
    EXPECT_EQ(lines(withoutFunc), std::vector<PromptLine>(expected.begin(), expected.begin() + 5));
    EXPECT_EQ(log.count("[ItemDBClient::createItemPromptBase]: Func is not table!"), 1);

    // An unknown set: the separator line, then false.
    QePrompt lost;
    lua(kScripts);
    EXPECT_FALSE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(7002), lost));
    EXPECT_EQ(lost.getLines().back(), L(c(12), ""));
    EXPECT_EQ(log.count("[ItemDBClient::createItemPrompt]"), 1);

    QePrompt none;
    EXPECT_FALSE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(4242), none));
    EXPECT_TRUE(none.getLines().empty());
}

TEST_F(ItemTexts, WeaponKindLinesPerWeaponTypeFunction) {
    QePrompt blade;
    ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(6001), blade);
    const std::vector<PromptLine> expected = {
        L(c(1), "Blade"),
        L(c(10), "Weapon Sword"),
        L(c(10), "Weapon Sword Bow"),
        L(kWhite, "+5  Int  "),
    };
    EXPECT_EQ(lines(blade), expected);
    QePrompt stick;
    ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(6002), stick);
    EXPECT_EQ(lines(stick), std::vector<PromptLine>{L(c(1), "Stick")});
}

TEST_F(ItemTexts, ScriptLinesOfFunctions100And136) {
    ScopedLogCapture log;
    QePrompt prompt;
    EXPECT_TRUE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(8001), prompt));
    // Hook texts of 255, 256 and 300 bytes, then a hook that fails: only
    // the first shows, in the colour the last condition left.
    std::vector<PromptLine> expected = {L(c(2), "Scripted"), L(c(10), "Helm"), L(kWhite, "+1  Int  "),
                                        L(c(12), std::string(255, 'x').c_str())};
    EXPECT_EQ(lines(prompt), expected);
    EXPECT_EQ(log.count("[ItemDBClient::createItemPromptBase]: Func.doExe() return string length over range!"), 2);
    EXPECT_EQ(log.count("[LUA]error occurred when call [ItemDBClient::createItemPromptBase]: Func.doExe(). bug:"),
              1);
}

TEST_F(ItemTexts, OwnedItemWithPercentSignsInItsNameAndStallPrices) {
    tarrow::Item item{};
    item._nID = 7001;
    item._wCountOrEndure = 3;
    std::strcpy(item.name, "Bo%n%s");
    const struct {
        uint32_t price;
        uint32_t colour;
        const char* line;
    } cases[] = {{999, c(21), "Stall 3 for 999"}, {1000, c(21), "Stall 3 for 1,000"}, {5001, c(25), "Stall 3 for 5,001"}};
    for (const auto& t : cases) {
        QePrompt prompt;
        EXPECT_TRUE(ItemPrompts(db_).createPromptForItem(item, prompt, t.price));
        const std::vector<PromptLine> expected = {
            L(c(2), "Odd %s%n%%%%"),  // data, shown as it is
            L(c(10), "Expendable"),
            L(kWhite, "唯一"),
            L(c(20), "Count 3/20"),
            L(c(22), "Made by Bo%n%s"),
            L(t.colour, ""),
            L(t.colour, t.line),
        };
        EXPECT_EQ(lines(prompt), expected) << t.price;
    }
    // As the item dialogs build it, without a stall price.
    QePrompt ofDialogs;
    EXPECT_TRUE(game::buildItemPrompt(item, ofDialogs));
    EXPECT_EQ(ofDialogs.getLines().size(), 5u);
}

// The hooks a recipe prompt calls for its product, recorded in order.
constexpr const char* kRecipeHooks = R"(
ItemManager = { calls = "" }
function ItemManager.MakeItemExtraNeed(info) ItemManager.calls = ItemManager.calls .. "need;" end
function ItemManager.getGearSkill() ItemManager.calls = ItemManager.calls .. "gear;" end
function ItemManager.getQualityStr() return "Fine %d" end
function ItemManager.clearItemExtraPrompt() ItemManager.calls = ItemManager.calls .. "clear;" end
)";

std::string recipeHookCalls() {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    vexel::kernel::LuaStackGuard stack(L);
    lua_getglobal(L, "ItemManager");
    lua_getfield(L, -1, "calls");
    return lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
}

TEST_F(ItemTexts, RecipeBookShowsItsRecipeBeforeItsFunctionLines) {
    lua(kRecipeHooks);
    QePrompt book;
    EXPECT_TRUE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(9101), book));
    const std::vector<PromptLine> expected = {
        L(c(2), "Plan"),
        L(c(10), "Recipe"),
        // The recipe, named in the colour of an equal level...
        L(0xff8800ff, "Helm %s plan"),
        L(kWhite, "Cast it"),
        L(kWhite, "Needs Ore(6)"),
        L(kWhite, "Makes Helm and more"),
        L(kWhite, ""),
        // ...then its product's own prompt and the scripts' gear line...
        L(c(3), "Helm"),
        L(c(10), "Helm"),
        L(kWhite, "10 - 10  Atk  "),
        L(kWhite, "+5  Int    +3  Str  "),
        L(c(12), "Level 30"),
        L(c(12), ""),
        L(c(15), "Bronze 2/3"),
        L(c(3), "Helm"),
        L(c(4), "Boots"),
        L(c(17), "Gloves"),
        L(c(18), "(2) +2  Int  "),
        L(c(17), "(3) +4  Int  "),
        L(c(17), "Fine %d"),
        // ...then the book's own functions, in the colour the product left.
        // Its third text (a range) stands alone although the product's
        // prompt, in between, marked its own first text instead.
        L(c(17), "+2  Int    +1  Str  "),
        L(c(17), "4 - 4  Atk  "),
    };
    EXPECT_EQ(lines(book), expected);
    EXPECT_EQ(recipeHookCalls(), "need;gear;clear;");

    // Without the header (the consignment market), and for a recipe that
    // does not exist.
    QePrompt bare;
    EXPECT_TRUE(ItemPrompts(db_).createReciptPrompt(201, 3, bare, true, true));
    const std::vector<PromptLine> bareLines = lines(bare);
    ASSERT_GE(bareLines.size(), 3u);
    EXPECT_EQ(std::vector<PromptLine>(bareLines.begin(), bareLines.begin() + 3),
              std::vector<PromptLine>(expected.begin() + 4, expected.begin() + 7));
    QePrompt none;
    EXPECT_FALSE(ItemPrompts(db_).createReciptPrompt(201, 99, none, true, false));
    EXPECT_TRUE(none.getLines().empty());
}

TEST_F(ItemTexts, RecipeBooksThatTeachEachOtherStopAtTheFirstRepeat) {
    ScopedLogCapture log;
    QePrompt prompt;
    EXPECT_TRUE(ItemPrompts(db_).createItemPromptBase(*db_.getItemInfo(9102), prompt));
    // Loop A -> recipe A -> Loop B -> recipe B -> Loop A -> recipe A again.
    std::vector<std::u16string> names;
    for (const PromptLine& line : lines(prompt))
        if (line.text == u"A" || line.text == u"B" || line.text == u"Loop A" || line.text == u"Loop B")
            names.push_back(line.text);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Loop A", u"A", u"Loop B", u"B", u"Loop A"}));
    EXPECT_EQ(log.count("[ItemDBClient::createReciptPrompt] the recipe(ID:4, Type:201)"), 1);
}

uint32_t fakeTick() { return 5000; }

TEST_F(ItemTexts, TimeLimitsInRealAndOnlineColours) {
    struct ClockScope {
        ClockScope() {
            GameClock::getInstance().setTickSource(&fakeTick);
            GameClock::getInstance().set(100000);
        }
        ~ClockScope() {
            GameClock::getInstance().reset();
            GameClock::getInstance().setTickSource(nullptr);
        }
    } clock;
    const struct {
        int32_t expire;
        uint8_t frozen;
        uint32_t colour;
        const char* key;
        int32_t shown;
    } cases[] = {
        {100000 + 3600, 0, c(28), "Left %s", 3600},
        {-(100000 + 90), 0, c(29), "Online left %s", 90},
        {3600 * 30, 1, c(26), "Frozen %s", 3600 * 30},  // frozen: the whole duration
    };
    for (const auto& t : cases) {
        tarrow::Item item{};
        item._nID = 9001;
        item.expire = t.expire;
        item._bFreeze = t.frozen;
        QePrompt prompt;
        EXPECT_TRUE(ItemPrompts(db_).createItemPromptPersonal(item, *db_.getItemInfo(9001), prompt, 0));
        char line[256];
        std::snprintf(line, sizeof line, t.key, StringRes::Time2String(t.shown));
        ASSERT_EQ(prompt.getLines().size(), 1u) << t.expire;
        EXPECT_EQ(prompt.getLines()[0].color, t.colour);
        EXPECT_EQ(prompt.getLines()[0].text, L(0, line).text);
    }
}

}  // namespace
}  // namespace ferro::test
