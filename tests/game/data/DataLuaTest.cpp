// The item and recipe classes, the fatigue setters and the user's recipe
// lookup as scripts see them.
#include "game/data/DataLua.h"

#include <gtest/gtest.h>

#include "ConfigFolder.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/GameClock.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "tests/library/luabind/LuaFixture.h"

namespace {

// Puts the item and fatigue bindings into the fixture's Lua state before each test. The recipe
// binding is added only by the recipe test, because its class list also needs the character
// classes.
class DataLua : public ferro::test::LuaFixture {
protected:
    DataLua() {
        registerItemLua(L);
        registerFatigueLua(L);
    }
    // The fatigue settings are one object shared by the whole process, so values a script has set
    // would reach later tests. Assigning a freshly built object puts the defaults back.
    ~DataLua() override { FatigueSettings::getInstance() = FatigueSettings{}; }
};

TEST_F(DataLua, ItemFieldsReadAndWriteTheRecord) {
    tarrow::ItemStallInfo stall{};
    // This value lies above 2147483647, so it shows that the id reaches Lua unsigned. Read as a
    // signed 32-bit number it would come out as -294967296.
    stall._nID = 4000000000u;
    stall._wCountOrEndure = 12;
    stall.hole[3] = 7;
    stall.addPro[0] = 9;
    stall._nPrice = 250;
    stall._cIndex = 3;
    // Lua gets the address of the local record, so script writes land in it and can be checked
    // from C++ below.
    luabind::globals(L)["stall"] = &stall;
    EXPECT_EQ(eval<double>("stall._nID"), 4000000000.0);
    EXPECT_EQ(eval<int>("stall._wCountOrEndure"), 12);
    EXPECT_EQ(eval<int>("stall:GetEquipHole(3)"), 7);
    EXPECT_EQ(eval<int>("stall:GetEquipHole(4)"), 0);
    // An index before the array answers 0 and raises no script error.
    EXPECT_EQ(eval<int>("stall:GetEquipHole(-1)"), 0);
    EXPECT_EQ(eval<int>("stall:GetEquipAddPro(0)"), 9);
    EXPECT_EQ(eval<int>("stall._nPrice"), 250);
    EXPECT_EQ(eval<int>("stall._cIndex"), 3);
    // run returns the error text, empty on success. The -1 stored in the unsigned 32-bit id
    // arrives as 0xFFFFFFFF.
    EXPECT_EQ(run("stall._wFlag = 0x8001; stall._bFreeze = 1; stall._cSlot = 5; stall._nID = -1"), "");
    EXPECT_EQ(stall._wFlag, 0x8001);
    EXPECT_EQ(stall._bFreeze, 1);
    EXPECT_EQ(stall._cSlot, 5);
    EXPECT_EQ(stall._nID, 0xFFFFFFFFu);
    // The stall fields are read-only.
    EXPECT_NE(run("stall._nPrice = 1"), "");
    EXPECT_EQ(stall._nPrice, 250u);
}

TEST_F(DataLua, FatigueSettersChangeTheSettings) {
    // Taken from a new object and not from the shared one, so the check doesn't depend on what ran
    // earlier.
    const FatigueSettings defaults;
    EXPECT_EQ(defaults.timeToReduced, 10800);
    EXPECT_EQ(defaults.callExhausted, 900);
    // Five different values, so a setter bound to the wrong field would show. The DE setters
    // belong to the reduced stage and the NO setters to the exhausted one.
    EXPECT_EQ(run("SetFatigueTime_DE(1) SetFatigueTime_NO(2) SetFatigueCallNormal(3) SetFatigueCallDE(4) "
                  "SetFatigueCallNO(5)"),
              "");
    const FatigueSettings& s = FatigueSettings::getInstance();
    EXPECT_EQ(s.timeToReduced, 1);
    EXPECT_EQ(s.timeToExhausted, 2);
    EXPECT_EQ(s.callNormal, 3);
    EXPECT_EQ(s.callReduced, 4);
    EXPECT_EQ(s.callExhausted, 5);
}

TEST_F(DataLua, TheUserLooksUpARecipeByIdAndType) {
    ferro::test::ConfigFolder config;
    config.write("ManufactureRecipe.xml", R"(<root>
        <recipe id="5" ProfessionType="201" icon1="11" icon2="12" name="a" desc="b"/>
    </root>)");
    ItemDBClient db;
    // The lookup goes through this global, which must not keep pointing at the local database
    // after the test. The checks up to the restore are EXPECT, which don't return early, so a
    // failed one doesn't skip it.
    ItemDBClient* const saved = g_ItemDB;
    g_ItemDB = &db;
    // Bound the way the client characters' registration binds it.
    registerRecipeLua(L);
    using luabind::class_;
    luabind::module(L)[(class_<CClientCharBase>("ClientChar"),
                        class_<CClientCharPlayer, CClientCharBase>("ClientPlayer"),
                        class_<CClientCharUser, CClientCharPlayer>("ClientUser")
                            .def("getManufactureRecipeClient", &getManufactureRecipeClient))];
    {
        // The inner block ends the user's life while the test database is still installed.
        CClientCharUser user(0);
        luabind::globals(L)["user"] = &user;
        EXPECT_EQ(run("recipe = user:getManufactureRecipeClient(5, 201)"), "");
        EXPECT_EQ(eval<int>("recipe._nIconID1"), 11);
        EXPECT_EQ(eval<int>("recipe._nIconID2"), 12);
        // Both reduced to 16 bits.
        EXPECT_EQ(eval<int>("user:getManufactureRecipeClient(5 + 65536, 201 + 65536)._nIconID1"), 11);
        // With id and type swapped nothing is found, so the two parts of the key are not
        // interchangeable.
        EXPECT_TRUE(eval<bool>("user:getManufactureRecipeClient(201, 5) == nil"));
        EXPECT_TRUE(eval<bool>("user:getManufactureRecipeClient(6, 201) == nil"));
        EXPECT_NE(run("recipe._nIconID1 = 3"), "");  // read-only
        EXPECT_EQ(db.getRecipe(5, 201)->_nIconID1, 11u);
        // Lua holds plain pointers to the user and the recipe. Both globals are cleared before the
        // objects they point to go away.
        run("recipe = nil user = nil");
    }
    g_ItemDB = saved;
}

}  // namespace
