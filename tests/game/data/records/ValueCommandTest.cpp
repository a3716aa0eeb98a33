// Value commands on a unit's extension record: how amounts are listed by
// property and mode, the two passes with the enchant bonuses the item
// scripts report, the caps of the rates and of luck, a damaged list entry
// passed over, and the rebirth-tier values of the player record.
#include "game/data/records/ValueCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/data/PlayerData.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"

namespace ferro::test {
namespace {

using tarrow::ReceiveValueCommand;
using tarrow::UnitExtData;

// "未知的Affect Mode" as the log writes it (CP936).
const std::string kAffectModeLine = "\xCE\xB4\xD6\xAA\xB5\xC4" "Affect Mode";

uint32_t command(int32_t property, int32_t mode) { return uint32_t(property) << 16 | uint32_t(mode); }

class ValueCommands : public ::testing::Test {
protected:
    void TearDown() override { vexel::kernel::l3Kernel_Finalize(); }
    static void run(const char* text) { ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text)) << text; }
};

TEST_F(ValueCommands, AmountsAreListedByPropertyAndModeOrApplyAtOnce) {
    UnitExtData unit{};
    unit.rage = 10;
    ReceiveValueCommand cmd;
    cmd.bind(&unit);
    cmd.receiveFunc(command(9, 1), 50);   // speed, add percent
    cmd.receiveFunc(command(9, 3), 20);   // speed, subtract percent: one entry of 30
    cmd.receiveFunc(command(0, 2), 7);    // strength, subtract absolute
    cmd.receiveFunc(command(0, 0), 3);    // grows the same entry
    cmd.receiveFunc(command(2, 1), 10);   // agility percent
    cmd.receiveFunc(command(25, 0), 100); // HP maximum
    cmd.receiveFunc(command(32, 0), 4);   // race: neither list, set at once
    cmd.receiveFunc(command(31, 2), 3);   // rage: neither list, at once

    ASSERT_EQ(cmd.derivedPercent.count, 1u);
    EXPECT_EQ(cmd.derivedPercent.getProperty(0), 9);
    EXPECT_EQ(cmd.derivedPercent.getValue(0), 30);
    EXPECT_EQ(cmd.derivedPercent.getProperty(1), 255);  // past the count
    ASSERT_EQ(cmd.baseAbsolute.count, 1u);
    EXPECT_EQ(cmd.baseAbsolute.getValue(0), -4);
    ASSERT_EQ(cmd.basePercent.count, 1u);
    EXPECT_EQ(cmd.basePercent.getProperty(0), 2);
    ASSERT_EQ(cmd.derivedAbsolute.count, 1u);
    EXPECT_EQ(cmd.derivedAbsolute.getProperty(0), 25);
    EXPECT_EQ(unit.race, 4);
    EXPECT_EQ(unit.rage, 7);

    // Percentages of a property no list takes, and modes outside 0..3, are
    // logged and change nothing.
    for (const uint32_t bad : {command(20, 1), command(20, 3), command(5, 4), command(0, 0xFFFF)}) {
        SCOPED_TRACE(bad);
        ScopedLogCapture log;
        const UnitExtData before = unit;
        cmd.receiveFunc(bad, 5);
        EXPECT_EQ(log.count(kAffectModeLine), 1);
        EXPECT_EQ(std::memcmp(&before, &unit, sizeof unit), 0);
        EXPECT_EQ(cmd.basePercent.count + cmd.baseAbsolute.count + cmd.derivedPercent.count + cmd.derivedAbsolute.count,
                  4u);
    }
}

TEST_F(ValueCommands, TheFirstPassTakesPercentagesOfTheSnapshotAndTheSecondOfTheCurrentValues) {
    UnitExtData unit{};
    unit.agi = 55;
    unit.str = 40;
    unit.atk = 200;
    unit.vel = 100;
    ReceiveValueCommand cmd;
    cmd.bind(&unit);
    cmd.receiveFunc(command(2, 1), 10);  // 10 % of agility 55: +5
    cmd.receiveFunc(command(0, 0), 6);
    cmd.receiveFunc(command(5, 0), 50);  // attack +50 after its percentage
    cmd.receiveFunc(command(5, 1), 50);  // +50 % of the current 200
    cmd.receiveFunc(command(9, 3), 25);  // speed -25 %
    cmd.receiveFunc(command(41, 1), 10); // listed, but nothing to take a share of

    // A pass runs from the snapshot: running it twice gives the same.
    for (int pass = 0; pass < 2; ++pass) {
        cmd.executeLv1();
        EXPECT_EQ(unit.agi, 60);
        EXPECT_EQ(unit.str, 46);
    }
    ScopedLogCapture log;
    cmd.executeLv2();
    EXPECT_EQ(unit.atk, 200 + 100 + 50);
    EXPECT_EQ(unit.vel, 75);
    EXPECT_EQ(log.count("[ReceiveValueCommand::executeLv2]"), 1);
}

TEST_F(ValueCommands, ADamagedFirstPassEntryIsLoggedAndPassedOver) {
    UnitExtData unit{};
    unit.str = 100;
    unit.intellect = 20;
    ReceiveValueCommand cmd;
    cmd.bind(&unit);
    cmd.receiveFunc(command(3, 1), 50);
    // A list entry no first-pass property can hold.
    cmd.basePercent.entries[1] = {7, 40};
    cmd.basePercent.count = 2;
    cmd.receiveFunc(command(0, 0), 1);
    ScopedLogCapture log;
    cmd.executeLv1();
    EXPECT_EQ(log.count("[ReceiveValueCommand::executeLv1] _Lv1PercentCount.getValue(1)"), 1);
    EXPECT_EQ(unit.intellect, 30);
    EXPECT_EQ(unit.str, 101);
    EXPECT_EQ(unit.matk, 0);
}

TEST_F(ValueCommands, AddPropertyAddsSetsOrCapsByProperty) {
    struct Case {
        int32_t property;
        int32_t start;
        int32_t amount;
        int32_t result;
    } cases[] = {
        {13, 100, 200, 255},  // critical attack
        {14, 250, 10, 255},   // block
        {12, 0, 300, 255},    // counter-strike
        {30, 80, 50, 100},    // luck
        {30, 80, -90, 0},
        {27, 3, 9, 9},        // attack type: set
        {45, 2, 1000, 1000},  // weapon type: set
        {46, 768, 256, 1024}, // move speed
        {25, 1000, -1, 999},
        {31, 5, 5, 10},       // rage
        {65, 7, 3, 10},       // rage regeneration
        {20, 0, 5, 0},        // no field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        UnitExtData unit{};
        unit.addProperty(c.property, c.start - unit.getProperty(c.property));
        ASSERT_EQ(unit.getProperty(c.property), c.property == 20 ? 0 : c.start);
        unit.addProperty(c.property, c.amount);
        EXPECT_EQ(unit.getProperty(c.property), c.result);
    }
}

TEST_F(ValueCommands, EnchantBonusesOfTheItemScriptsGoToTheirPass) {
    run(R"(
asked = {}
local types = { [0] = 0, [1] = 5, [2] = -1, [3] = 2, [4] = 13, [11] = 'x' }
local values = { [0] = 3, [1] = 10, [2] = 99, [3] = 'x', [4] = 400 }
ItemManager = {
    getEquipEnchantType = function(part) asked[#asked + 1] = 't' .. part return types[part] end,
    getEquipEnchantValue = function(part) asked[#asked + 1] = 'v' .. part return values[part] end,
})");
    UnitExtData unit{};
    unit.str = 10;
    unit.agi = 4;
    ReceiveValueCommand cmd;
    cmd.bind(&unit);
    cmd.executeLv1();
    EXPECT_EQ(unit.str, 13);  // part 0: type 0, value 3
    EXPECT_EQ(unit.agi, 4);   // part 3: type 2 with a value that is no number counts 0
    EXPECT_EQ(unit.atk, 0);
    cmd.executeLv2();
    EXPECT_EQ(unit.atk, 10);      // part 1: type 5
    EXPECT_EQ(unit.crtAtk, 255);  // part 4: type 13, capped
    EXPECT_EQ(unit.str, 13);      // the attribute types are the first pass's
    // The first pass asks for the value only of a type 0 or more; the
    // second asks both for every part.
    run("n = #asked");
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tointeger(L, -1), 12 + 4 + 24);
    lua_pop(L, 1);

    // Without the item scripts nothing is added.
    run("ItemManager = nil");
    cmd.executeLv1();
    EXPECT_EQ(unit.str, 10);
}

TEST_F(ValueCommands, TierValuesLieAfterTheRebirthCount) {
    tarrow::PlayerData record{};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    EXPECT_FALSE(tarrow::setTierValue(record, 1, 1, 7));
    EXPECT_FALSE(tarrow::setTierValue(record, 0, 0, 7));
    EXPECT_FALSE(tarrow::setTierValue(record, 4, 0, 7));
    for (size_t i = 0; i < sizeof record; ++i) ASSERT_EQ(bytes[i], 0) << i;
    struct Case {
        uint32_t tier, index;
        size_t offset;
    } places[] = {{1, 0, 303}, {2, 0, 305}, {2, 1, 307}, {3, 0, 309}, {3, 1, 311}, {3, 2, 313}};
    uint16_t value = 0x0101;
    for (const Case& c : places) {
        SCOPED_TRACE(c.offset);
        ASSERT_TRUE(tarrow::setTierValue(record, c.tier, c.index, value));
        EXPECT_EQ(bytes[c.offset] | bytes[c.offset + 1] << 8, value);
        EXPECT_EQ(tarrow::getTierValue(record, c.tier, c.index), value);
        value = uint16_t(value + 0x0101);
    }
    EXPECT_EQ(bytes[302], 0);  // the rebirth count
    EXPECT_EQ(record.houseInfo, 0u);
    EXPECT_EQ(tarrow::getTierValue(record, 1, 1), 0);
    EXPECT_EQ(tarrow::getTierValue(record, 3, 3), 0);
}

}  // namespace
}  // namespace ferro::test
