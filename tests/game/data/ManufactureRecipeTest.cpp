// Manufacture recipes: the XML and binary forms of one generated table give
// the same records; a cut binary keeps the complete records and reads no
// XML; defaults of the XML form; the key; the recipe lines of a prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConfigFolder.h"
#include "SampleSite.h"
#include "TextFixtures.h"
#include "game/data/ItemDB.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/StringRes.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIPrompt;

std::string readHost(const char* relative) {
    std::string bytes;
    EXPECT_TRUE(platform::readWholeFile(dataPath(std::string("../data/sample/site/config/") + relative).string(), &bytes))
        << relative;
    return bytes;
}

void expectSameRecipe(const ManufactureRecipeClient& a, const ManufactureRecipeClient& b) {
    EXPECT_EQ(0, std::memcmp(static_cast<const tarrow::ManufactureRecipe*>(&a),
                             static_cast<const tarrow::ManufactureRecipe*>(&b), sizeof(tarrow::ManufactureRecipe)))
        << a.key();
    EXPECT_EQ(a._nIconID1, b._nIconID1);
    EXPECT_EQ(a._nIconID2, b._nIconID2);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.desc, b.desc);
}

using RecipeSample = SampleSite;

TEST_F(RecipeSample, TheBinaryAndTheXmlFormGiveTheSameRecords) {
    ItemDBClient fromBin;
    ASSERT_TRUE(fromBin.loadManufactureRecipeBin());
    ItemDBClient fromXml;
    ASSERT_TRUE(fromXml.loadManufactureRecipe());
    ASSERT_EQ(fromBin.recipes().size(), 10u);  // weapons 3, cooking 1, armour 4, herbs 1, disenchanting 1
    ASSERT_EQ(fromXml.recipes().size(), fromBin.recipes().size());
    for (const auto& [key, recipe] : fromBin.recipes()) {
        ASSERT_EQ(fromXml.recipes().count(key), 1u) << key;
        expectSameRecipe(recipe, fromXml.recipes().at(key));
    }
    // Writing the records again gives the file's bytes.
    EXPECT_EQ(game::recipeBinOf(fromXml.recipes()), readHost("ManufactureRecipe.bin"));

    // The key holds the type in its high and the id in its low 16 bits.
    const ManufactureRecipeClient* helm = fromBin.getRecipe(5, 201);
    ASSERT_NE(helm, nullptr);
    EXPECT_EQ(helm, fromBin.getRecipeByKey(201u << 16 | 5));
    EXPECT_EQ(helm->name, cp936("青铜盔铸造"));
    EXPECT_EQ(fromBin.getRecipe(0x10005, 0x100c9), helm);  // both reduced to 16 bits
    EXPECT_EQ(fromBin.getRecipe(201, 5), nullptr);
}

TEST(RecipeTable, ABinaryCutInsideADescriptionKeepsTheCompleteRecordsAndReadsNoXml) {
    ConfigFolder config;
    RecipeTable table;
    game::parseRecipeXml(readHost("ManufactureRecipe.xml"), table);
    const std::string full = game::recipeBinOf(table);
    // Cut two bytes before the end: inside the last record's description.
    config.write("ManufactureRecipe.bin", full.substr(0, full.size() - 2));
    config.write("ManufactureRecipe.xml", readHost("ManufactureRecipe.xml"));
    ItemDBClient db;
    EXPECT_NE(db.getRecipe(1, 201), nullptr);
    EXPECT_EQ(db.recipes().size(), table.size() - 1);
    EXPECT_EQ(db.getRecipeByKey(table.rbegin()->first), nullptr);
}

TEST(RecipeTable, AMissingOrEmptyFileIsTriedAgainAtTheNextLookup) {
    ConfigFolder config;
    ItemDBClient db;
    {
        ScopedLogCapture log;
        EXPECT_EQ(db.getRecipe(1, 201), nullptr);
        EXPECT_EQ(log.count("[ItemDBClient::loadManufactureRecipe]Create failed, open "), 1);
    }
    config.write("ManufactureRecipe.bin", "");
    config.write("ManufactureRecipe.xml", readHost("ManufactureRecipe.xml"));
    EXPECT_EQ(db.getRecipe(1, 201), nullptr);  // an empty .bin: no XML
    config.write("ManufactureRecipe.bin", readHost("ManufactureRecipe.bin"));
    EXPECT_NE(db.getRecipe(1, 201), nullptr);
}

TEST(RecipeTable, XmlDefaultsAndErrors) {
    ConfigFolder config;
    config.write("ManufactureRecipe.xml", R"(<root>
        <recipe id="7" ProfessionType="202" icon2="9" material1="301" materialcount1="2"
                material3="302" materialcount3="4" product2="5" productratio2="60"/>
        <recipe id="8" ProfessionType="202" icon1="3" name="a" desc="b"/>
    </root>)");
    ItemDBClient db;
    ScopedLogCapture log;
    const ManufactureRecipeClient* seven = db.getRecipe(7, 202);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->_nIconID1, 1u);
    EXPECT_EQ(seven->_nIconID2, 9u);
    EXPECT_EQ(log.count("配方图标1找不到.配方类型=202 配方ID=7 "), 1);
    EXPECT_EQ(log.count("配方图标1找不到"), 1);
    EXPECT_EQ(log.count("配方图标2找不到.配方类型=202 配方ID=8 "), 1);
    // An absent material is skipped; the ones after it are still read.
    EXPECT_EQ(seven->materials[0], 301u);
    EXPECT_EQ(seven->materialCounts[0], 2);
    EXPECT_EQ(seven->materials[1], 0u);
    EXPECT_EQ(seven->materials[2], 302u);
    EXPECT_EQ(seven->materialCounts[2], 4);
    EXPECT_EQ(seven->products[1], 5u);
    EXPECT_EQ(seven->productRatios[1], 60);
    EXPECT_EQ(seven->name, g_StringRes.GetString("NAME_NULL"));
    EXPECT_EQ(seven->desc, seven->name);
    EXPECT_EQ(db.getRecipe(8, 202)->name, "a");

    ItemDBClient noRoot;
    config.write("ManufactureRecipe.xml", "<recipes/>");
    EXPECT_EQ(noRoot.getRecipe(7, 202), nullptr);
    EXPECT_EQ(log.count("[ItemDBClient::loadManufactureRecipe]no root recipe. "), 1);
}

// The sample tables with a string table of the recipe texts, and the
// database reached as the game reaches it.
class RecipeChecks : public ::testing::Test {
protected:
    void SetUp() override {
        config_.write("item.xml", readHost("item.xml"));
        config_.write("ManufactureRecipe.xml", readHost("ManufactureRecipe.xml"));
        config_.write("stringres.xml", R"(<root>
            <string id="RECIPE_MATERIAL" str="M:"/>
            <string id="RECIPE_PRODUCT" str="P:"/>
            <string id="RECIPE_PRODUCT_MORE" str="+more"/>
        </root>)");
        savedDb_ = g_ItemDB;
        g_ItemDB = &db_;
        g_StringRes.clear();
        // The scripts' level of an experience limit: a level per 100.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "function formula_manufacture_expupplimit2lvl(limit) return math.floor(limit / 100) end");
    }
    void TearDown() override {
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("formula_manufacture_expupplimit2lvl = nil");
        g_ItemDB = savedDb_;
        g_StringRes.clear();
    }

    ConfigFolder config_;
    ItemDBClient db_;

private:
    ItemDBClient* savedDb_ = nullptr;
};

TEST_F(RecipeChecks, PromptLines) {
    struct Case {
        uint32_t type, id;
        int32_t userLevel;
        uint32_t nameColour;
        const char16_t* material;
        const char16_t* product;
    };
    // Recipe 2 of type 201 needs level 3; recipe 1 of type 210 level 0.
    const Case cases[] = {
        {201, 2, 3, 0xff8800ff, u"M:铁矿石(8)红宝石(1)", u"P:精良青铜剑+more"},  // (0, 2, 3): the third
        {201, 2, 4, 0xffff00ff, nullptr, nullptr},
        {201, 2, 5, 0x00ff00ff, nullptr, nullptr},
        {201, 2, 6, 0x888888ff, nullptr, nullptr},
        {201, 2, 2, 0x888888ff, nullptr, nullptr},  // below the recipe's level
        {210, 1, 0, 0xff8800ff, u"M:铁矿石(1)蓝宝石(1)", u"P:小还丹+more"},  // type 210: the second
        {201, 1, 0, 0xff8800ff, u"M:铁矿石(5)", u"P:青铜剑"},  // one product, no "more"
    };
    for (const Case& c : cases) {
        // The user's level is asked for the recipe's own type.
        uint32_t askedType = 0;
        const game::ProfessionLevelOf userLevelOf = [&](uint32_t type) {
            askedType = type;
            return c.userLevel;
        };
        GUIPrompt prompt;
        uint32_t shown = 0;
        ASSERT_TRUE(game::addRecipePromptLines(db_, c.type, c.id, prompt, userLevelOf, false, &shown));
        EXPECT_EQ(askedType, c.type);
        const auto& lines = prompt.getLines();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0].color, c.nameColour) << c.type << "/" << c.id << " at " << c.userLevel;
        EXPECT_EQ(lines[1].color, 0xffffffffu);
        if (c.material == nullptr) continue;
        EXPECT_EQ(lines[2].text, c.material);
        EXPECT_EQ(lines[3].text, c.product);
        EXPECT_TRUE(lines[4].text.empty());
    }

    // The product shown for (0, 700, 800)-like slots, by type.
    ManufactureRecipeClient r;
    r.products[1] = 700;
    r.products[2] = 800;
    r.professionType = 201;
    EXPECT_EQ(game::shownRecipeProduct(r), 800u);
    r.professionType = 210;
    EXPECT_EQ(game::shownRecipeProduct(r), 700u);
    r.products[1] = 0;
    EXPECT_EQ(game::shownRecipeProduct(r), 800u);
    r.products[2] = 0;
    EXPECT_EQ(game::shownRecipeProduct(r), 0u);

    // Without the level colour the name keeps the prompt's colour; without
    // the header only the material and product lines come.
    GUIPrompt plain;
    plain.setColor(0x123456ff);
    ASSERT_TRUE(game::addRecipePromptLines(db_, 201, 1, plain, {}, false));
    EXPECT_EQ(plain.getLines()[0].color, 0x123456ffu);
    GUIPrompt bare;
    const game::ProfessionLevelOf levelZero = [](uint32_t) { return 0; };
    ASSERT_TRUE(game::addRecipePromptLines(db_, 201, 1, bare, levelZero, true));
    EXPECT_EQ(bare.getLines().size(), 3u);
    EXPECT_FALSE(game::addRecipePromptLines(db_, 201, 99, bare, levelZero, false));
    EXPECT_EQ(bare.getLines().size(), 3u);
}

TEST_F(RecipeChecks, ItemNamesAreShownAsText) {
    config_.write("item.xml", R"(<root><item id="301" name="%s%n%%"/></root>)");
    config_.write("ManufactureRecipe.xml",
                 R"(<root><recipe id="1" ProfessionType="201" icon1="1" icon2="1" material1="301" materialcount1="2" product1="301"/></root>)");
    ItemDBClient db;
    GUIPrompt prompt;
    ASSERT_TRUE(game::addRecipePromptLines(db, 201, 1, prompt, {}, true));
    EXPECT_EQ(prompt.getLines()[0].text, u"M:%s%n%%(2)");
    EXPECT_EQ(prompt.getLines()[1].text, u"P:%s%n%%");
}

}  // namespace
}  // namespace ferro::test
