// The profession table read from "profession.xml" of a mounted
// configuration folder and from fixture texts: order, limits, duplicates,
// missing attributes, names, tool models and the actions.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/DlgTestSupport.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

// Wraps the elements in the root the loader expects. The declared encoding matters because the
// names are passed as raw code page bytes, not as UTF-8.
std::string table(const std::string& skills) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<profession>\n" + skills + "</profession>\n";
}
// Nothing is escaped, so a name must not contain quotes, ampersands or angle brackets. Further
// attributes in extra must bring their own leading space.
std::string skill(int32_t id, int32_t subid, const std::string& name, const std::string& extra = "") {
    return "<skill id=\"" + std::to_string(id) + "\" subid=\"" + std::to_string(subid) + "\" name=\"" + name +
           "\"" + extra + "/>\n";
}

// The table is one object for the whole process, so what one case loads would be seen by the next.
// Each case therefore loads its own text, and TearDown puts the table back.
class ProfessionTable : public DataMountDlgFixture {
protected:
    void SetUp() override {
        DataMountDlgFixture::SetUp();
        ProfessionDB::GetInstance();  // made (and its missing file logged) before any case looks
    }
    void TearDown() override {
        // The process's table goes back to what its folder held.
        ProfessionDB::GetInstance().loadFromBytes("");
        DataMountDlgFixture::TearDown();
    }
    ProfessionDB& db() { return ProfessionDB::GetInstance(); }
};

// The limit is checked as records arrive, not after sorting. Ids 301 to 350 fill the fifty places,
// so the record (sub id 0, id 1) is dropped although it would have come first.
TEST_F(ProfessionTable, KeepsFiftyRecordsSortedBySubIdThenIdAndDropsTheFiftyFirstSilently) {
    std::string skills;
    for (int32_t i = 1; i <= 50; ++i) skills += skill(300 + i, i % 3, "x");
    skills += skill(1, 0, "late");  // would sort first, but the table is full
    ScopedLogCapture log;
    db().loadFromBytes(table(skills));
    EXPECT_EQ(log.lines.size(), 0u) << (log.lines.empty() ? "" : log.lines[0]);
    ASSERT_EQ(db().count(), 50);
    for (int32_t i = 1; i < 50; ++i) {
        const ProfessionInfo& a = db().at(i - 1);
        const ProfessionInfo& b = db().at(i);
        // The comparison is strict, so it also proves that no pair of sub id and id occurs twice.
        EXPECT_TRUE(a.subid < b.subid || (a.subid == b.subid && uint32_t(a.id) < uint32_t(b.id))) << i;
    }
    EXPECT_EQ(db().GetProfessionInfo(1, 0), nullptr);
    // The fiftieth record is still taken: i = 50 gives id 350 and sub id 50 % 3 = 2.
    EXPECT_NE(db().GetProfessionInfo(350, 2), nullptr);
}

// Four elements give three records, because the second (212, 0) overwrites the first, name
// included. Id 101 is the smallest positive id, yet it comes last because its sub id is 1.
TEST_F(ProfessionTable, OrdersBySubIdFirstAndTheLaterDuplicateWins) {
    db().loadFromBytes(table(skill(101, 1, "a") + skill(212, 0, "b") + skill(-5, 0, "c") + skill(212, 0, "d")));
    ASSERT_EQ(db().count(), 3);
    // Unsigned ids within a sub id: -5 comes after 212.
    EXPECT_EQ(db().at(0).id, 212);
    EXPECT_STREQ(db().at(0).name, "d");
    // As an unsigned number -5 is 4294967291, which puts it behind 212. A signed comparison would
    // place it first.
    EXPECT_EQ(db().at(1).id, -5);
    EXPECT_EQ(db().at(2).id, 101);
    EXPECT_EQ(db().at(2).subid, 1);
}

TEST_F(ProfessionTable, AnElementMissingARequiredAttributeIsReportedAndAddsNothing) {
    const struct {
        const char* element;
        const char* line;
    } cases[] = {
        {"<skill subid=\"0\" name=\"n\"/>", "profession.xml\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDCID\xB6\xC1\xC8\xEB"},
        {"<skill id=\"101\" name=\"n\"/>", "profession.xml\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDCsubID\xB6\xC1\xC8\xEB"},
        {"<skill id=\"101\" subid=\"0\"/>", "profession.xml\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDCname\xB6\xC1\xC8\xEB"},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        // The faulty element stands before a good one, so a count of 1 with id 102 shows that
        // loading goes on after the report.
        db().loadFromBytes(table(std::string(c.element) + skill(102, 0, "ok")));
        EXPECT_EQ(log.count(std::string("[ProfessionDB::setProfessionInfo]: ") + c.line), 1) << c.element;
        EXPECT_EQ(db().count(), 1) << c.element;
        EXPECT_EQ(db().at(0).id, 102) << c.element;
    }
    // Other elements and a null element are passed over.
    db().loadFromBytes(table("<tool id=\"5\" subid=\"0\" name=\"t\"/>"));
    // A null element must be accepted without effect. The count of 0 also shows that a load
    // replaces the table, since the last case above had left 102 in it.
    db().setProfessionInfo(nullptr);
    EXPECT_EQ(db().count(), 0);
}

// Names are cut by bytes: thirty letters come back as twenty-three. The first name must come back
// byte for byte, not converted to another encoding.
TEST_F(ProfessionTable, NamesKeepTheirBytesUpToTwentyThreeAndToolModelsDefaultToOne) {
    const std::string mining = "\xB2\xC9\xBF\xF3";  // 采矿 in code page 936
    db().loadFromBytes(table(skill(101, 0, mining, " toolmodel=\"11\"") + skill(104, 0, std::string(30, 'a'))));
    const ProfessionInfo* mine = db().GetProfessionInfo(101, 0);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(std::string(mine->name), mining);
    EXPECT_EQ(db().getToolModel(101), 11);
    const ProfessionInfo* herb = db().GetProfessionInfo(104, 0);
    ASSERT_NE(herb, nullptr);
    EXPECT_EQ(std::string(herb->name), std::string(23, 'a'));
    EXPECT_EQ(db().getToolModel(104), 1);
}

// The tool model is looked up under sub id 0, so a record for 201 with sub id 1 does not count.
// The answer 1 is also what a found record without the attribute gives; the log lines are what
// prove the miss, first from the lookup and then from getToolModel.
TEST_F(ProfessionTable, AToolModelMissAnswersOneAfterTwoLines) {
    db().loadFromBytes(table(skill(201, 1, "sub")));
    ScopedLogCapture log;
    EXPECT_EQ(db().getToolModel(201), 1);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("[ProfessionDB::GetProfessionInfo]"), std::string::npos);
    EXPECT_NE(log.lines[1].find("[ProfessionDB::getToolModel] \xD5\xD2\xB2\xBB\xB5\xBD\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDC"
                                "201"),
              std::string::npos);
}

// Unknown types fall back to action 22, which is also the proper answer for 101. Only the log line
// separates the two, so each row states whether one is expected.
TEST_F(ProfessionTable, ActionsByType) {
    const struct {
        uint16_t type;
        int32_t action;
        bool logged;
    } cases[] = {
        {4, 27, false},   {101, 22, false}, {102, 23, false}, {103, 22, true},  {104, 27, false},
        {106, 24, false}, {107, 25, false}, {201, 27, false}, {205, 22, true},  {210, 27, false},
        {212, 27, false}, {0, 22, true},    {5, 22, true},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        EXPECT_EQ(ProfessionDB::getAction(c.type), c.action) << c.type;
        const std::string line = "[ProfessionDB::getAction] \xD5\xD2\xB2\xBB\xB5\xBD\xD7\xA8\xD2\xB5\xBC\xBC\xC4\xDC" +
                                 std::to_string(c.type);
        EXPECT_EQ(log.count(line), c.logged ? 1 : 0) << c.type;
    }
}

TEST_F(ProfessionTable, LoadsTheConfigurationFoldersFileAndAnUnreadableOneLeavesItEmpty) {
    host_.write("config/profession.xml", table(skill(210, 0, "c", " toolmodel=\"26\"")));
    // The table was already made in SetUp, so a changed file is not seen until it is read again.
    ProfessionDB::GetInstance().reloadForTesting();
    EXPECT_EQ(db().getToolModel(210), 26);
    // The text is well-formed XML with a different root. The 210 record of the load before must
    // not survive it.
    host_.write("config/profession.xml", "<notprofession/>");
    ProfessionDB::GetInstance().reloadForTesting();
    EXPECT_EQ(db().count(), 0);
}

// Word and bit follow from the id: word (id - 1) / 30, bit 31 - (id - 1) % 30. For 60 that is 59 /
// 30 = 1 and 31 - 29 = 2. Bits 1 and 0 of a word stay unused, so a plain division by 32 would
// misplace ids from 31 on.
TEST(ProfessionRecord, RecipeBitsLieInThirtyBitWordsFromTheTop) {
    const struct {
        uint32_t recipe;
        int word;
        uint32_t bit;
    } cases[] = {{1, 0, 31}, {30, 0, 2}, {31, 1, 31}, {60, 1, 2}, {360, 11, 2}};
    for (const auto& c : cases) {
        tarrow::Profession p{};
        EXPECT_TRUE(p.setRecipeLearned(c.recipe)) << c.recipe;
        // Every word is compared, so a bit set in a neighbouring word fails as well.
        for (int w = 0; w < tarrow::Profession::kRecipeWords; ++w)
            EXPECT_EQ(p.dwRecipe[w].get(), w == c.word ? 1u << c.bit : 0u) << c.recipe << " word " << w;
        EXPECT_TRUE(p.isRecipeLearned(c.recipe));
        EXPECT_FALSE(p.isRecipeLearned(c.recipe + 1));
    }
    tarrow::Profession full{};
    // With all bits set, unused ones included, a false answer can come only from the range check
    // and not from an empty bit.
    for (int w = 0; w < tarrow::Profession::kRecipeWords; ++w) full.dwRecipe[w] = 0xFFFFFFFFu;
    // Ids outside 1..360 are never learned nor set.
    for (uint32_t id : {0u, 361u, 1000u}) {
        EXPECT_FALSE(full.isRecipeLearned(id)) << id;
        tarrow::Profession empty{};
        EXPECT_FALSE(empty.setRecipeLearned(id)) << id;
    }
}

}  // namespace
}  // namespace ferro::test
