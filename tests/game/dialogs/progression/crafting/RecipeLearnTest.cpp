// The learnability check of a recipe against the profession store, with
// its refusals on the game's hint line.
#include <gtest/gtest.h>

#include <string>

#include "game/data/ConfigFolder.h"
#include "support/TestSupport.h"
#include "engine/gui/display/GUIManager.h"
#include "game/app/CGameHint.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/PlayerLists.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

std::string readHost(const char* relative) {
    std::string bytes;
    EXPECT_TRUE(platform::readWholeFile(dataPath(std::string("../data/sample/site/config/") + relative).string(), &bytes))
        << relative;
    return bytes;
}

// The sample tables with a string table of the recipe texts, the database
// reached as the game reaches it, the real profession store, and the game's
// hint line that shows the refusals.
class RecipeChecks : public ::testing::Test {
protected:
    void SetUp() override {
        config_.write("item.xml", readHost("item.xml"));
        config_.write("ManufactureRecipe.xml", readHost("ManufactureRecipe.xml"));
        // The refusals go to the game's hint line only (flag 3), where the
        // cases read them.
        config_.write("stringres.xml", R"(<root>
            <string id="RECIPE_INFO_ERROR" str="no such recipe" flag="3"/>
            <string id="RECIPE_ALREADY_LEARN" str="known" flag="3"/>
            <string id="STRING_NEED_PROFESSION" str="need profession" flag="3"/>
            <string id="RECIPE_MATERIAL" str="M:"/>
            <string id="RECIPE_PRODUCT" str="P:"/>
            <string id="RECIPE_PRODUCT_MORE" str="+more"/>
        </root>)");
        savedDb_ = g_ItemDB;
        g_ItemDB = &db_;
        g_StringRes.clear();
        CGameHint::getInstance().Clear();
        // The hint line measures its texts with the GUI's font: a GUI made
        // for that goes with the case.
        guiBefore_ = vexel::engine::GUIManager::peekInstance() != nullptr;
        // The scripts' level of an experience limit: a level per 100.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "function formula_gather_expupplimit2lvl(limit) return math.floor(limit / 100) end "
            "function formula_manufacture_expupplimit2lvl(limit) return math.floor(limit / 100) end");
        // Making (201) at level 10, no recipe learned.
        giveProfessions({professionOf(201, 0, 1000)});
    }
    void TearDown() override {
        // The profession store and the role pages it made.
        for (void (*destroy)() : {&CDlgProfession::Destroy, &CDlgEquip::Destroy, &CDlgPet::Destroy,
                                  &CDlgSkill::Destroy})
            destroy();
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "formula_gather_expupplimit2lvl = nil formula_manufacture_expupplimit2lvl = nil");
        // The hint lines are engine objects: they go with the case.
        CGameHint::getInstance().Shutdown();
        if (!guiBefore_) vexel::engine::GUIManager::deleteInstance();
        g_ItemDB = savedDb_;
        g_StringRes.clear();
    }

    // The hint line's texts so far, each followed by "|".
    static std::string hints() {
        std::string out;
        for (const GameHintEntry& entry : CGameHint::getInstance().hints())
            out += platform::fromUtf16(entry.text, platform::CodePage::Cp936).value_or("?") + "|";
        return out;
    }
    static void clearHints() { CGameHint::getInstance().Clear(); }

    ConfigFolder config_;
    ItemDBClient db_;

private:
    ItemDBClient* savedDb_ = nullptr;
    bool guiBefore_ = false;
};

TEST_F(RecipeChecks, IsCanRecipeLearn) {
    ScopedLogCapture log;
    EXPECT_FALSE(CDlgProfession::isCanRecipeLearn(99, 201, false, true));
    EXPECT_EQ(log.count("the recipe(ID:99, Type:201) not find! "), 1);
    EXPECT_EQ(hints(), "");
    EXPECT_FALSE(CDlgProfession::isCanRecipeLearn(0x10063, 201, true, true));
    EXPECT_EQ(log.count("the recipe(ID:99, Type:201) not find! "), 2);
    EXPECT_EQ(hints(), "no such recipe|");

    clearHints();
    EXPECT_TRUE(CDlgProfession::isCanRecipeLearn(2, 201, true, true));
    giveProfessions({professionOf(201, 0, 1000, {2})});
    EXPECT_FALSE(CDlgProfession::isCanRecipeLearn(2, 201, true, true));
    EXPECT_EQ(log.count("player already learn the recipe! "), 1);
    EXPECT_TRUE(CDlgProfession::isCanRecipeLearn(2, 201, true, false));  // not checked
    giveProfessions({professionOf(201, 0, 299, {2})});  // below the recipe's 300
    EXPECT_FALSE(CDlgProfession::isCanRecipeLearn(2, 201, false, false));
    EXPECT_EQ(hints(), "known|");
    EXPECT_FALSE(CDlgProfession::isCanRecipeLearn(2, 201, true, false));
    EXPECT_EQ(hints(), "known|need profession|");
}

}  // namespace
}  // namespace ferro::test
