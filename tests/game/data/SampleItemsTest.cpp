// The sample game's item database and data tables (scripts/sample/items.py),
// read by their own loaders from the site: the binary and the XML item file
// hold the same records, and the records the client asks for first exist.
#include <gtest/gtest.h>

#include <cstring>

#include "SampleSite.h"
#include "TextFixtures.h"
#include "game/data/ItemDB.h"
#include "game/data/MissionText.h"
#include "game/data/MobLevelRes.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using SampleItems = SampleSite;

TEST_F(SampleItems, TheBinaryCacheHoldsTheRecordsOfTheXml) {
    ItemDBClient fromXml, fromBin;
    ScopedLogCapture log;
    ASSERT_TRUE(fromXml.loadItemInfo());
    ASSERT_TRUE(fromBin.loadItemInfoBin());
    EXPECT_TRUE(log.lines.empty());
    ASSERT_GE(fromXml.items().size(), 10u);
    ASSERT_EQ(fromBin.items().size(), fromXml.items().size());
    for (const auto& [id, xml] : fromXml.items()) {
        const ItemInfoClient& bin = fromBin.items().at(id);
        EXPECT_EQ(std::memcmp(static_cast<const tarrow::ItemInfoBase*>(&bin),
                              static_cast<const tarrow::ItemInfoBase*>(&xml), sizeof(tarrow::ItemInfoBase)),
                  0)
            << id;
        EXPECT_EQ(bin.sName, xml.sName) << id;
        EXPECT_EQ(bin.sDesc, xml.sDesc) << id;
        EXPECT_EQ(bin.wIcon + bin.wSoundPick * 65536u, xml.wIcon + xml.wSoundPick * 65536u) << id;
        EXPECT_EQ(bin.wShow, xml.wShow) << id;
    }
    EXPECT_EQ(fromBin.gems(), fromXml.gems());
}

TEST_F(SampleItems, TheTablesTheClientReadsFirst) {
    ItemDBClient items;
    EXPECT_EQ(items.getItemInfo(1)->sName, cp936("新手木剑"));
    EXPECT_EQ(items.getItemInfoByGemId(17)->nID, 201u);
    EXPECT_EQ(items.getItemColor(21), 0xffff00ffu);
    ASSERT_NE(items.getItemSetById(1), nullptr);
    EXPECT_EQ(items.getItemSetById(1)->items[2], 5u);
    ASSERT_NE(items.getTitleName(2), nullptr);

    CMobDB mobs;
    EXPECT_EQ(mobs.getMobInfo(6).base.ID, 6);
    // The type-2 boss is not in the book; the bonus pick's four monsters
    // (1101 to 1104) and the monster book's seven more are. The book's
    // type-6 monster is not: only type-1 monsters take a book number.
    EXPECT_EQ(mobs.getBookCount(), 15u);
    EXPECT_EQ(mobs.getMobInfoByBook(5)->base.ID, 1101);
    EXPECT_TRUE(mobs.getPetCompound(6, 2));

    CLevelRes levels;
    EXPECT_EQ(levels.GetLevel(1).lvl, "/data/level/select/select.lvl");
    EXPECT_EQ(levels.getMapName(2), cp936("青石镇"));
    EXPECT_STREQ(levels.getLoadingStyle(2), "loading_town");
    ASSERT_NE(levels.getBookPoint(1), nullptr);
    EXPECT_EQ(levels.getBookPoint(1)->mapId, 2);

    ExpTable exp;
    EXPECT_EQ(exp.getExpInfo(1).exp, 100);
    EXPECT_EQ(exp.getExpInfo(10).petNum, 2);

    CStringTransform transform;
    EXPECT_EQ(std::u16string(transform.TransformStr("|p3|", FixedMissionFacts{})), u"请把\\cff0000信件\\c7BBFDB交给[#7]村长[#]。");
}

}  // namespace
}  // namespace ferro::test
