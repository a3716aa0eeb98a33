// The skill base table, the buff table and the skill presentation scripts,
// read from files of a mounted "/data/config" folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/gui/DlgTestSupport.h"
#include "game/dialogs/progression/skills/SkillTables.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

// A file that cannot be read records a failure, but the function still returns, since ASSERT
// cannot be used in a function with a result. An empty result would then be written as an empty
// table, so later failures in the same test may only follow from this one.
std::string fixture(const char* name) {
    const std::filesystem::path path = std::filesystem::path(FERRO_SAMPLE_FOLDER) / ".." / ".." / "tests" / "game" /
                                       "dialogs" / "progression" / "skills" / "data" / name;
    std::string bytes;
    EXPECT_TRUE(platform::readWholeFile(path.string(), &bytes)) << path;
    return bytes;
}

// Each test gets a new fixture object and so its own unfilled tables. Lookups load the files by
// themselves, so a test puts its files in place before the first lookup that should see them.
class SkillTablesTest : public DataMountDlgFixture {
protected:
    // Names are relative to the config folder, and a second put under the same name replaces the
    // file's contents.
    void put(const char* name, const std::string& bytes) { host_.write(std::string("config/") + name, bytes); }
    SkillTables tables;
};

// Every field of a record the fixture script made from `base`.
void expectFixtureRecord(const SkillInfoClient& r, uint16_t id, uint8_t level, const char* name, const char* desc,
                         int32_t base) {
    // The numeric fields hold base plus a different offset each, so a field read from the wrong
    // place shows up as a wrong number. With base 50 the type is 51, the range 68 and the icon 79.
    EXPECT_EQ(r._wID, id);
    EXPECT_EQ(r._cLevel, level);
    EXPECT_STREQ(r._sName, name);
    EXPECT_EQ(r._cType, base + 1);
    EXPECT_EQ(r.property, base + 2);
    EXPECT_EQ(r.res, base + 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.learnLimit[k], base + 4 + k) << k;
    EXPECT_EQ(r.learnLimitPara[0], base + 7);
    // The negated values here and in valueY check that the sign survives: with base 50 this one is
    // -58.
    EXPECT_EQ(r.learnLimitPara[1], -(base + 8));
    EXPECT_EQ(r.learnLimitPara[2], base + 9);
    EXPECT_EQ(r.learnCost, base + 10);
    EXPECT_EQ(r.needSituation, base + 11);
    EXPECT_EQ(r._wNeedTarget, base + 12);
    EXPECT_EQ(r.needWeapon, base + 13);
    EXPECT_EQ(r._nUseItem, base + 14);
    EXPECT_EQ(r._wUseMP, base + 15);
    EXPECT_EQ(r._wUseRage, base + 16);
    EXPECT_EQ(r._nSpeed, base + 17);
    EXPECT_EQ(r.range, base + 18);
    EXPECT_EQ(r.rate, base + 19);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.func[k], base + 20 + k) << k;
        EXPECT_EQ(r.valueX[k], base + 23 + k) << k;
    }
    EXPECT_EQ(r.valueY[0], base + 26);
    EXPECT_EQ(r.valueY[1], base + 27);
    EXPECT_EQ(r.valueY[2], -(base + 28));
    EXPECT_EQ(r.icon, base + 29);
    EXPECT_EQ(r.desc, desc);
}

// The file holds the key (1, 1) more than once, and the record with base 50 must be the one kept.
// Reading then ends at the record whose text length exceeds the bytes left, and the records stored
// before it stay usable.
TEST_F(SkillTablesTest, BinaryTableKeepsTheLaterDuplicateAndStopsAtADescriptionRunningPastTheEnd) {
    put("skillbase.bin", fixture("skillbase_overrun.bin"));
    ScopedLogCapture log;
    expectFixtureRecord(tables.GetSkillBaseInfo(1, 1), 1, 1, "Cleave", "replaced", 50);
    expectFixtureRecord(tables.GetSkillBaseInfo(1, 2), 1, 2, "Slash", "second", 100);
    // The record with the overrunning text is not stored, nor anything after it.
    EXPECT_EQ(tables.skills().size(), 2u);
    EXPECT_STREQ(tables.GetSkillBaseInfo(2, 1)._sName, "NoSkill");
    EXPECT_EQ(log.count("says 200 bytes of text"), 1);
}

// A record cut in its fixed part ends the reading, and the complete records before it are kept.
// The XML file is there to show that even a damaged binary table keeps it from being read.
TEST_F(SkillTablesTest, BinaryTableEndsBeforeARecordCutInsideItsFixedPart) {
    put("skillbase.bin", fixture("skillbase_cut.bin"));
    put("skillbase.xml", R"(<skills><skill id="4" level="1" name="Xml"/></skills>)");
    expectFixtureRecord(tables.GetSkillBaseInfo(1, 1), 1, 1, "Slash", "first", 0);
    // A description of length zero is valid and does not end the reading.
    expectFixtureRecord(tables.GetSkillBaseInfo(3, 1), 3, 1, "Guard", "", 70);
    EXPECT_EQ(tables.skills().size(), 2u);
    EXPECT_STREQ(tables.GetSkillBaseInfo(4, 1)._sName, "NoSkill");  // neither the cut record nor the XML
}

// A failed load is not remembered: each of the two lookups tries the files again and adds its own
// log line, so the count goes from 1 to 2. Callers get a default record with id 0 rather than a
// null.
TEST_F(SkillTablesTest, BothFilesMissingGiveTheDefaultRecordAndEveryLookupTriesAgain) {
    ScopedLogCapture log;
    const SkillInfoClient& r = tables.GetSkillBaseInfo(1, 1);
    EXPECT_STREQ(r._sName, "NoSkill");
    EXPECT_EQ(r._wID, 0);
    EXPECT_EQ(r._wUseMP, 0);
    EXPECT_EQ(r.icon, 0);
    EXPECT_EQ(r.desc, "\\cFF0000Can not find this skill info\xA3\xA1");
    EXPECT_EQ(log.count("[loadSkillFromXml]open /data/config/skillbase.xml failed"), 1);
    tables.GetSkillBaseInfo(1, 1);
    EXPECT_EQ(log.count("[loadSkillFromXml]open /data/config/skillbase.xml failed"), 2);
    // The file appearing later is read by the next lookup.
    put("skillbase.xml", R"(<skills><skill id="1" level="1" name="Late"/></skills>)");
    EXPECT_STREQ(tables.GetSkillBaseInfo(1, 1)._sName, "Late");
}

// The presence of the binary file decides, not its contents. With zero bytes it still counts as
// the table, so the lookup gives the default record although the XML has the key.
TEST_F(SkillTablesTest, AnEmptyBinaryTableWinsOverTheXmlTable) {
    put("skillbase.bin", "");
    put("skillbase.xml", R"(<skills><skill id="1" level="1" name="Xml"/></skills>)");
    EXPECT_STREQ(tables.GetSkillBaseInfo(1, 1)._sName, "NoSkill");
    EXPECT_TRUE(tables.skills().empty());
}

// Some attributes count only together with another one: a limit parameter needs its limit, and the
// values of a function need that function. Otherwise they stay 0, as learnlimitpara2, valuex2 and
// valuey2 do here.
TEST_F(SkillTablesTest, XmlRecordsReadOnlyWhatTheirKeysAllow) {
    std::string longName = "a";
    // The single leading byte puts each double-byte character at an odd offset. Nine of them end
    // at 1 + 9 * 2 = 19 and the tenth would end at 21, so a plain cut at 20 would split it.
    for (int i = 0; i < 11; ++i) longName += "\xD5\xBD";  // then 11 double-byte characters
    put("skillbase.xml", R"(<skills>
  <skill id="7" level="1" name="Bolt" type="3" property="2" res="12" icon="40" desc="Hits."
         learnlimit1="5" learnlimitpara1="10" learnlimitpara2="99" needsituation="3" needtarget="16"
         needweapon="4" useitem="701" useMP="12" userage="3" speed="50" range="2" rate="300"
         func1="9" valuex1="11" valuey1="-12" valuex2="70" valuey2="71"/>
  <skill id="7" level="2" name=")" + longName + R"("/>
  <skill id="8"/>
</skills>)");
    const SkillInfoClient& r = tables.GetSkillBaseInfo(7, 1);
    EXPECT_STREQ(r._sName, "Bolt");
    EXPECT_EQ(r._cType, 3);
    EXPECT_EQ(r.property, 2);
    EXPECT_EQ(r.res, 12);
    EXPECT_EQ(r.icon, 40);
    EXPECT_EQ(r.desc, "Hits.");
    EXPECT_EQ(r.learnLimit[0], 5);
    EXPECT_EQ(r.learnLimitPara[0], 10);
    EXPECT_EQ(r.learnLimit[1], 0);
    EXPECT_EQ(r.learnLimitPara[1], 0);  // a parameter without its limit
    EXPECT_EQ(r.needSituation, 3);
    EXPECT_EQ(r._wNeedTarget, 16);
    EXPECT_EQ(r.needWeapon, 4);
    EXPECT_EQ(r._nUseItem, 701);
    EXPECT_EQ(r._wUseMP, 12);
    EXPECT_EQ(r._wUseRage, 3);
    EXPECT_EQ(r._nSpeed, 50);
    EXPECT_EQ(r.range, 2);
    EXPECT_EQ(r.rate, 300);
    EXPECT_EQ(r.func[0], 9);
    EXPECT_EQ(r.valueX[0], 11);
    EXPECT_EQ(r.valueY[0], -12);
    EXPECT_EQ(r.func[1], 0);
    EXPECT_EQ(r.valueX[1], 0);  // values without their function
    EXPECT_EQ(r.valueY[1], 0);
    EXPECT_EQ(r.learnCost, 0);
    // 23 bytes of text: cut before the double-byte character that would
    // not fit whole into 20.
    EXPECT_EQ(std::string(tables.GetSkillBaseInfo(7, 2)._sName), longName.substr(0, 19));
    // No fallback to another level; level 0 is an ordinary key.
    EXPECT_STREQ(tables.GetSkillBaseInfo(7, 3)._sName, "NoSkill");
    // Without a level attribute the record is stored under level 0. The empty name shows that it
    // was found, since a missing record would be called "NoSkill".
    EXPECT_STREQ(tables.GetSkillBaseInfo(8, 0)._sName, "");
    // The first argument decides which of the others count. With 1 and 2 the level 5 is ignored
    // and the record (8, 0) comes back, for 2 even when the id is 99. With 3 both id and level are
    // used. Comparing addresses shows that the table's own records are returned, not copies.
    EXPECT_EQ(tables.GetCommandSkillInfo(1, 8, 5), &tables.GetSkillBaseInfo(8, 0));
    EXPECT_EQ(tables.GetCommandSkillInfo(2, 99, 5), &tables.GetSkillBaseInfo(8, 0));
    EXPECT_EQ(tables.GetCommandSkillInfo(3, 7, 1), &tables.GetSkillBaseInfo(7, 1));
    // Another first argument gives null, not the default record, so a caller has to check for it.
    EXPECT_EQ(tables.GetCommandSkillInfo(4, 7, 1), nullptr);
}

// A load adds to the records already there and does not clear them, so skills 1 and 2 are both
// present after two files. The presentation scripts behave differently: their reload replaces
// everything.
TEST_F(SkillTablesTest, ReloadingAddsToTheTableAndAnXmlWithoutItsRootIsLogged) {
    put("skillbase.xml", R"(<skills><skill id="1" level="1" name="One"/></skills>)");
    tables.LoadSkillBaseInfo();
    put("skillbase.xml", R"(<skills><skill id="2" level="1" name="Two"/></skills>)");
    tables.LoadSkillBaseInfo();
    EXPECT_EQ(tables.skills().size(), 2u);
    put("skillbase.xml", R"(<skill id="3" level="1" name="Three"/>)");
    ScopedLogCapture log;
    tables.LoadSkillBaseInfo();
    EXPECT_EQ(log.count("[CDlgSkill::LoadSkillBaseInfo]</data/config/skillbase.xml> is invalid, no root <skills>"),
              1);
    // The refused file leaves the earlier records in place.
    EXPECT_EQ(tables.skills().size(), 2u);
}

// An effect position is read only with its effect: fx_init has a name, so its position 3 is kept,
// while fx_hold_pos="6" stands alone and gives 0.
TEST_F(SkillTablesTest, BuffRecordsAndTheirEffectPositions) {
    put("buffinfo.xml", R"(<root>
  <buff id="5" type="2" level="3" stack="4" func0="13" valuex0="7" valuey2="-1" icon="9" name="Stun" desc="Stops."
        fx_init="flash" fx_init_pos="3" fx_hold_pos="6" sound="bang"/>
  <buff id="5" type="2" name="Stun again" fx_init="flash" fx_init_pos="3" fx_hold_pos="6"/>
  <buff id="6"/>
</root>)");
    const tarrow::BuffInfoClient& b = tables.GetBuffInfo(5);
    EXPECT_EQ(b._sName, "Stun again");  // the later record wins
    EXPECT_EQ(b._sFx_Init, "flash");
    EXPECT_EQ(b._nFx_Init_Pos, 3);
    EXPECT_EQ(b._sFx_Hold, "");
    EXPECT_EQ(b._nFx_Hold_Pos, 0);  // a position without its effect
    // Three elements give two records, because two of them share the id 5.
    EXPECT_EQ(tables.buffs().size(), 2u);
    EXPECT_EQ(tables.GetBuffInfo(6)._sName, "");
    // An unknown id gives a default record with id 0 and an error text. Buff 6 differs from it: it
    // exists, and its name is merely empty.
    const tarrow::BuffInfoClient& none = tables.GetBuffInfo(77);
    EXPECT_EQ(none._nID, 0u);
    EXPECT_EQ(none._sName, "Unknown buff");
    EXPECT_EQ(none._sDesc, "Error!");
    EXPECT_EQ(none._sFx_Init, "");
}

// As with the skill table, a failed load is tried again by the next lookup, so two lookups log two
// lines.
TEST_F(SkillTablesTest, AMissingBuffTableIsLoggedOnEveryLookup) {
    ScopedLogCapture log;
    tables.GetBuffInfo(1);
    tables.GetBuffInfo(1);
    EXPECT_EQ(log.count("[loadBuffInfoFromXml]open /data/config/buffinfo.xml failed"), 2);
}

// Only the first %d is filled. A second %d, or a %s, given to printf with one integer would read
// an argument that was never passed, so these stay in the text as they are. Where the number is
// filled in, %% becomes a single %, as in "Full 40%".
TEST(SkillTexts, EnchantLinesFillOnlyOneIntegerConversion) {
    const struct {
        const char* desc;
        int32_t value;
        const char* line;
    } cases[] = {
        {"Rate %d.", 12, "Rate 12."},
        {"%d and %d", 3, "3 and %d"},
        {"Name %s here", 5, "Name %s here"},
        {"Full %d%%", 40, "Full 40%"},
        {"%n%x%", 1, "%n%x%"},
        {"", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formatEnchantLine(c.desc, c.value), c.line) << c.desc;
    // The line is limited to 255 characters. The number would follow 400 letters here, so it is
    // cut off with the rest.
    EXPECT_EQ(formatEnchantLine(std::string(400, 'a') + "%d", 1).size(), 255u);
}

}  // namespace
}  // namespace ferro::test
