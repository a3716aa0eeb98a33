// The character parameter table: job keys, the base shift, the binary rows
// and the XML rows made from the same values, and the loader's choice of
// file through the virtual file system.
#include "game/world/CharParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../data/ConfigFolder.h"
#include "game/data/FormulaManager.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using game::CharParamRow;

// A row whose every value is distinct, so a value read into the wrong slot
// shows.
CharParamRow makeRow(int32_t id, int32_t seed) {
    CharParamRow row;
    row[0] = id;
    // A failing number names its own origin: the thousands are the seed and the rest is the slot,
    // so 2003 is slot 3 of the row made with seed 2. This holds while the rows compared have
    // different seeds.
    for (size_t i = 1; i < row.size(); ++i) row[i] = seed * 1000 + static_cast<int32_t>(i);
    return row;
}

std::string binaryOf(const std::vector<CharParamRow>& rows) {
    std::string bytes;
    // Rows follow each other with no header or padding, 78 values of 4 bytes making 312 bytes a
    // row. Each value goes lowest byte first, and the cast to unsigned shifts its bit pattern, so
    // -300 (0xFFFFFED4) becomes D4 FE FF FF.
    for (const CharParamRow& row : rows)
        for (int32_t value : row)
            for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(uint32_t(value) >> shift));
    return bytes;
}

// The XML form lists agility's growth before vitality's, as the files do.
std::string xmlOf(const std::vector<CharParamRow>& rows) {
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";
    // The rows stand side by side with no root element around them, so the loader has to accept
    // several top-level elements.
    for (const CharParamRow& row : rows) {
        text += "<row";
        // Slot 3 is written ahead of slot 2, so a reader that went by position instead of
        // attribute name would swap the two growth values.
        for (size_t i : {size_t(0), size_t(1), size_t(3), size_t(2)})
            text += std::string(" ") + game::kCharParamAttributes[i] + "=\"" + std::to_string(row[i]) + "\"";
        for (size_t i = 4; i < row.size(); ++i)
            text += std::string(" ") + game::kCharParamAttributes[i] + "=\"" + std::to_string(row[i]) + "\"";
        text += "/>\n";
    }
    return text;
}

void expectSame(const CharFormulaParam* a, const CharFormulaParam* b) {
    // A failed ASSERT leaves this helper but not the calling test. It still keeps memcmp from
    // reading through a null pointer.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a, b, sizeof(CharFormulaParam)), 0);
}

TEST(CharParamFiles, JobKeysFollowTheIdRanges) {
    // Three ranges meet here. From 300000000 up the key is the id less 300000000; above 200000000
    // it is 0 for the whole range; above 100000000 it is 100000000 less the id, so 100000003 gives
    // -3. The exact bounds 200000000 and 100000000 belong to no range.
    const struct {
        int32_t id;
        std::optional<int32_t> key;
    } cases[] = {
        {300000005, 5},          {300000001, 1},         {300000000, 0},  {200000001, 0}, {200000000, std::nullopt},
        {199999999, -99999999},  {100000003, -3},        {100000001, -1}, {100000000, std::nullopt},
        {50, std::nullopt},      {0, std::nullopt},      {-7, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(game::charParamJobKey(c.id), c.key) << c.id;
    // Slot 12 and the last slot, 77, pin the name list: a name added or dropped before them would
    // move them.
    EXPECT_STREQ(game::kCharParamAttributes[12], "MP_BASE");
    EXPECT_STREQ(game::kCharParamAttributes[77], "HIT_BACK_LVL_FACTOR");
}

TEST(CharParamFiles, BinaryRowsAreShiftedAndRegisteredByName) {
    CharParamRow first = makeRow(300000005, 1);
    first[6] = 25600;  // HP_BASE
    // The shift by 8 rounds down, so -300 becomes -2, where a division by 256 would give -1.
    first[12] = -300;  // MP_BASE
    const CharParamRow second = makeRow(100000003, 2);
    std::string bytes = binaryOf({first, second, makeRow(200000000, 3)});
    bytes.resize(700);  // two whole rows and 76 bytes of a third

    FormulaManager formulas;
    EXPECT_EQ(game::addCharParamsBin(bytes, formulas), 2);
    EXPECT_EQ(formulas.charParamCount(), 2u);
    const CharFormulaParam* job = formulas.getCharParam(5);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->strGrowRate, 1001);
    EXPECT_EQ(job->vitGrowRate, 1002);
    EXPECT_EQ(job->agiGrowRate, 1003);
    EXPECT_EQ(job->intGrowRate, 1004);
    EXPECT_EQ(job->pointPerLvl, 1005);
    EXPECT_EQ(job->groups[CharFormulaParam::HP].base, 100);
    EXPECT_EQ(job->groups[CharFormulaParam::HP].strFactor, 1007);
    EXPECT_EQ(job->groups[CharFormulaParam::MP].base, -2);
    // From slot 6 on, the row holds groups of six values, the base first and the level factor
    // last, so the last group starts at slot 72. The base alone is shifted: 1072 becomes 4, while
    // 1077 stays whole.
    EXPECT_EQ(job->groups[CharFormulaParam::Cst].base, 1072 >> 8);
    EXPECT_EQ(job->groups[CharFormulaParam::Cst].lvlFactor, 1077);
    ASSERT_NE(formulas.getCharParam(-3), nullptr);
    EXPECT_EQ(formulas.getCharParam(-3)->strGrowRate, 2001);

    // Ids in no range and short files register nothing.
    FormulaManager none;
    EXPECT_EQ(game::addCharParamsBin(binaryOf({makeRow(50, 1)}), none), 0);
    // 311 bytes is one short of a whole row.
    EXPECT_EQ(game::addCharParamsBin(std::string(311, '\x01'), none), 0);
    EXPECT_EQ(none.charParamCount(), 0u);
}

// The text form: one line of the 78 values joined by '|'.
std::string textOf(const std::vector<CharParamRow>& rows) {
    std::string text;
    for (const CharParamRow& row : rows) {
        // The separator goes before each value but the first, so a line neither starts nor ends
        // with '|'.
        for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + std::to_string(row[i]);
        text += "\n";
    }
    return text;
}

TEST(CharParamFiles, TheXmlAndTheTextGiveTheRowsOfTheBinaryMadeFromThem) {
    // One id from each range, giving the keys 2, -9 and 0 looked up below.
    std::vector<CharParamRow> rows = {makeRow(300000002, 4), makeRow(100000009, 5), makeRow(250000000, 6)};
    // Slot 18 is the attack base. A negative value there checks that all three readers round the
    // shift the same way, to -2.
    rows[0][18] = -300;
    FormulaManager fromBinary, fromXml, fromText;
    EXPECT_EQ(game::addCharParamsBin(binaryOf(rows), fromBinary), 3);
    EXPECT_EQ(game::addCharParamsXml(xmlOf(rows), fromXml), 3);
    fromText.parseCharParamText(textOf(rows).c_str());
    for (int32_t key : {2, -9, 0}) {
        SCOPED_TRACE(key);
        expectSame(fromBinary.getCharParam(key), fromXml.getCharParam(key));
        expectSame(fromBinary.getCharParam(key), fromText.getCharParam(key));
    }
    // Every form holds vitality's growth at row index 2, where the XML
    // names it, and agility's at 3.
    for (const FormulaManager* formulas : {&fromBinary, &fromXml, &fromText}) {
        EXPECT_EQ(formulas->getCharParam(2)->vitGrowRate, 4002);
        EXPECT_EQ(formulas->getCharParam(2)->agiGrowRate, 4003);
    }
    EXPECT_EQ(fromXml.getCharParam(2)->groups[CharFormulaParam::Atk].base, -2);

    ScopedLogCapture log;
    FormulaManager broken;
    // The tag is left unclosed. Unparsable text answers -1, which a caller can tell from 0, a file
    // with no usable rows.
    EXPECT_EQ(game::addCharParamsXml("<row JOB_ID=\"300000001\"", broken), -1);
    EXPECT_EQ(log.count("[CGame::loadCharParams]"), 1);
    // A row lacking attributes reads them as 0.
    EXPECT_EQ(game::addCharParamsXml("<row JOB_ID=\"300000001\" HP_BASE=\"512\"/>", broken), 1);
    ASSERT_NE(broken.getCharParam(1), nullptr);
    EXPECT_EQ(broken.getCharParam(1)->groups[0].base, 2);
    EXPECT_EQ(broken.getCharParam(1)->strGrowRate, 0);
}

TEST(CharParamFiles, TheLoaderPrefersTheBinaryAndReadsOnce) {
    ConfigFolder config;
    const std::vector<CharParamRow> binaryRows = {makeRow(300000001, 1)};
    // Both files hold id 300000001 with different seeds, so a growth of 1001 means the binary and
    // 2001 the XML. The extra row 300000003 would raise the count if the two were merged.
    const std::vector<CharParamRow> xmlRows = {makeRow(300000001, 2), makeRow(300000003, 3)};
    FormulaManager formulas;
    {
        ScopedLogCapture log;
        // A failed load is not remembered as done: the same manager loads successfully below.
        EXPECT_FALSE(game::loadCharParamTable(formulas));
        EXPECT_EQ(log.count("[ItemDBClient::loadItemInfo]Create failed, open charparam.xml failed"), 1);
    }
    config.write("charparam.xml", xmlOf(xmlRows));
    config.write("charparam.bin", binaryOf(binaryRows));
    {
        ScopedLogCapture log;
        EXPECT_TRUE(game::loadCharParamTable(formulas));
        EXPECT_EQ(log.count("LoadConfig("), 1);
        // The log line names charparam.xml even though the values checked below come from the
        // binary.
        EXPECT_EQ(log.count(")charparam.xml."), 1);
    }
    EXPECT_EQ(formulas.charParamCount(), 1u);
    EXPECT_EQ(formulas.getCharParam(1)->strGrowRate, 1001);

    // Loaded once: a later call reads nothing.
    config.write("charparam.bin", binaryOf(xmlRows));
    EXPECT_TRUE(game::loadCharParamTable(formulas));
    EXPECT_EQ(formulas.getCharParam(1)->strGrowRate, 1001);

    // Without the binary the XML serves.
    FormulaManager fromXml;
    std::filesystem::remove(config.host().path() / "config" / "charparam.bin");
    // What was loaded is remembered per manager, so a fresh one reads the files again.
    EXPECT_TRUE(game::loadCharParamTable(fromXml));
    EXPECT_EQ(fromXml.charParamCount(), 2u);
    EXPECT_EQ(fromXml.getCharParam(3)->strGrowRate, 3001);
}

}  // namespace
}  // namespace ferro::test
