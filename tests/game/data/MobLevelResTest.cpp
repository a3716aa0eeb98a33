// Monster, level, log-book and experience tables: what each file's elements
// give, the defaults callers get for unknown ids, when a table reads its
// file again, and the experience table's clamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ConfigFolder.h"
#include "game/data/MobLevelRes.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

TEST(MobTable, RecordsDefaultsAndTheBookIndex) {
    ConfigFolder config;
    config.write("mob.xml", R"(<root>
        <mobbase id="6" lookat="70001" name="Wolf" type="1" race="3" learnskill="2" rare="300" bookid="4"
                 icon="12" strrank="1" vitrank="2" agirank="3" intrank="4" desc="grey"/>
        <mobbase id="7" name="Boss of the cave" type="2" bookid="5" Resrank="3"/>
        <mobbase id="8" name="ABCDEFGHIJKLMNOPQRSTUVWXYZ" type="1" bookid="x"/>
        <mobbase id="9" type="1"/>
    </root>)");
    CMobDB mobs;
    const MobInfo& wolf = mobs.getMobInfo(6);
    EXPECT_EQ(wolf.base.ID, 6);
    EXPECT_EQ(wolf.base.lookId, 70001u);
    EXPECT_STREQ(wolf.base.Name, "Wolf");
    EXPECT_EQ(wolf.base.Type, 1);
    EXPECT_EQ(wolf.base.Race, 3);
    EXPECT_EQ(wolf.base.learnSkill, 2);
    EXPECT_EQ(wolf.base.rare, 300);
    EXPECT_EQ(wolf.base.bookId, 4);
    EXPECT_EQ(wolf.icon, 12);
    EXPECT_EQ(wolf.strRank + wolf.vitRank * 10 + wolf.agiRank * 100 + wolf.intRank * 1000, 4321);
    EXPECT_EQ(wolf.resRank, 1);
    EXPECT_EQ(wolf.desc, "grey");

    // Type 2 keeps its book number but stays out of the book; a name is cut
    // to 20 bytes; "x" is no number and reads as book 0.
    EXPECT_EQ(mobs.getMobInfo(7).base.bookId, 5);
    EXPECT_EQ(mobs.getMobInfo(7).resRank, 3);
    EXPECT_EQ(mobs.getMobInfoByBook(5), nullptr);
    EXPECT_STREQ(mobs.getMobInfo(8).base.Name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(mobs.getMobInfoByBook(0), &mobs.getMobInfo(8));
    EXPECT_EQ(mobs.getMobInfo(9).base.bookId, 0xffff);
    EXPECT_EQ(mobs.getMobInfoByBook(4), &wolf);
    EXPECT_EQ(mobs.getBookCount(), 2u);

    const MobInfo& unknown = mobs.getMobInfo(1234);
    EXPECT_EQ(unknown.base.ID, 0);
    EXPECT_STREQ(unknown.base.Name, "");
}

TEST(MobTable, AMissingFileIsReadAgainAtTheNextLookup) {
    ConfigFolder config;
    CMobDB mobs;
    ScopedLogCapture log;
    EXPECT_EQ(mobs.getMobInfo(6).base.ID, 0);
    EXPECT_EQ(log.count("[CMobDB::loadMobInfo]Create failed, open /data/config/mob.xml failed"), 1);
    config.write("mob.xml", R"(<root><mobbase id="6" name="Wolf"/></root>)");
    EXPECT_STREQ(mobs.getMobInfo(6).base.Name, "Wolf");
    // The book index is empty, so book lookups read again; the record the
    // caller holds keeps its address.
    const MobInfo* held = &mobs.getMobInfo(6);
    EXPECT_EQ(mobs.getBookCount(), 0u);
    EXPECT_EQ(&mobs.getMobInfo(6), held);
}

// Monster files number their monsters closely: once read, such ids are
// looked up by their offset from the smallest, ids spread wider through the
// keyed hash. Either way every monster is found, no other id is, and a file
// read again keeps the records callers hold while new ids join them.
TEST(MobTable, MonstersAreFoundWhetherTheirIdsLieCloseOrSpread) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        bool byOffset;
    };
    std::vector<uint32_t> everyThird, eightApart, justOverEight;
    for (uint32_t i = 0; i < 50; ++i) everyThird.push_back(100 + 3 * i);
    // Eight ids a monster between the smallest and the largest at the most.
    for (uint32_t i = 0; i < 4; ++i) eightApart.push_back(1 + 10 * i);
    justOverEight = {1, 11, 21, 33};
    const Case cases[] = {
        {"every third id", everyThird, true},
        {"at the top of the range", {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}, true},
        {"one id", {0}, true},
        {"eight ids a monster", eightApart, true},
        {"just over eight", justOverEight, false},
        {"both ends of the range", {0, 0xFFFFFFFFu}, false},
    };
    const auto file = [](const std::vector<uint32_t>& ids, const char* name) {
        std::string xml = "<root>";
        for (uint32_t id : ids) xml += "<mobbase id=\"" + std::to_string(id) + "\" name=\"" + name + "\"/>";
        return xml + "</root>";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        config.write("mob.xml", file(c.ids, "m"));
        CMobDB mobs;
        mobs.loadMobInfo();
        EXPECT_EQ(mobs.byOffset(), c.byOffset);
        const std::set<uint32_t> stored(c.ids.begin(), c.ids.end());
        for (uint32_t id : c.ids) {
            ASSERT_STREQ(mobs.getMobInfo(id).base.Name, "m") << id;
            // Neighbours, ids 16 away and with the top bit flipped are not
            // monsters (the offset wraps at both ends of the range).
            for (uint32_t other : {id - 1, id + 1, id - 16, id + 16, id ^ 0x80000000u}) {
                if (stored.count(other) == 0) {
                    EXPECT_STREQ(mobs.getMobInfo(other).base.Name, "") << other;
                }
            }
        }

        // Read again with one id far from the rest: the held record stays
        // where it is and takes the new name, the new monster is found, and
        // the ids now lie too far apart for the offset.
        const MobInfo* held = &mobs.getMobInfo(c.ids.front());
        std::vector<uint32_t> again = c.ids;
        const uint32_t far = c.ids.front() ^ 0x80000000u;
        again.push_back(far);
        config.write("mob.xml", file(again, "n"));
        mobs.loadMobInfo();
        EXPECT_FALSE(mobs.byOffset());
        EXPECT_EQ(&mobs.getMobInfo(c.ids.front()), held);
        EXPECT_STREQ(held->base.Name, "n");
        EXPECT_STREQ(mobs.getMobInfo(far).base.Name, "n");
        for (uint32_t id : c.ids) ASSERT_STREQ(mobs.getMobInfo(id).base.Name, "n") << id;
        EXPECT_EQ(mobs.mobs().size(), stored.size() + 1);
    }
}

// The id lookup points into the table's own records: a copy would look its
// monsters up in the table it was made from. Tables are saved and put back
// by moving or swapping, which takes the records along.
static_assert(!std::is_copy_constructible_v<CMobDB> && !std::is_copy_assignable_v<CMobDB>);

TEST(MobTable, ATableMovedAwayAndBackFindsItsMonstersWhereTheyWere) {
    const struct {
        const char* name;
        uint32_t step;
        bool byOffset;
    } cases[] = {{"ids close together", 1, true}, {"ids spread", 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        std::string xml = "<root>";
        for (uint32_t i = 0; i < 5; ++i)
            xml += "<mobbase id=\"" + std::to_string(100 + c.step * i) + "\" name=\"m" + std::to_string(i) + "\"/>";
        config.write("mob.xml", xml + "</root>");
        CMobDB table;
        table.loadMobInfo();
        ASSERT_EQ(table.byOffset(), c.byOffset);
        std::vector<const MobInfo*> held;
        for (uint32_t i = 0; i < 5; ++i) held.push_back(&table.getMobInfo(100 + c.step * i));

        // Saved, emptied and filled from another file, then put back.
        CMobDB saved(std::move(table));
        EXPECT_TRUE(table.mobs().empty());
        config.write("mob.xml", "<root><mobbase id=\"100\" name=\"other\"/></root>");
        table = CMobDB();
        EXPECT_STREQ(table.getMobInfo(100).base.Name, "other");
        table = std::move(saved);
        EXPECT_TRUE(saved.mobs().empty());
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(&table.getMobInfo(100 + c.step * i), held[i]) << i;
            EXPECT_EQ(held[i]->base.Name, "m" + std::to_string(i)) << i;
        }
        EXPECT_STREQ(table.getMobInfo(101 + c.step * 4).base.Name, "");

        // Swapped with an emptied table and back.
        CMobDB aside;
        aside.swap(table);
        EXPECT_TRUE(table.mobs().empty());
        EXPECT_EQ(&aside.getMobInfo(100), held[0]);
        table.swap(aside);
        EXPECT_EQ(&table.getMobInfo(100 + c.step * 4), held[4]);
        EXPECT_EQ(table.mobs().size(), 5u);
    }
}

TEST(MobTable, PetPairsInEitherOrder) {
    ConfigFolder config;
    config.write("petCompound.xml", R"(<root><entry pet1="5" pet2="3"/><entry pet1="4000000000" pet2="1"/></root>)");
    CMobDB mobs;
    EXPECT_TRUE(mobs.getPetCompound(5, 3));
    EXPECT_TRUE(mobs.getPetCompound(3, 5));
    EXPECT_TRUE(mobs.getPetCompound(1, 4000000000u));  // compared unsigned
    EXPECT_FALSE(mobs.getPetCompound(3, 4));
    EXPECT_FALSE(mobs.getPetCompound(5, 5));

    CMobDB noRoot;
    config.write("petCompound.xml", "<pairs/>");
    ScopedLogCapture log;
    EXPECT_FALSE(noRoot.getPetCompound(5, 3));
    EXPECT_EQ(log.count("[CMobDB::loadPetCompoundInfo]no root item. "), 1);
}

const char* const kLevels = R"(<root>
    <level id="1" name="Town" tree="town.tree" lvl="town.lvl" minimap="town.png" battlefield="12,34" freePk="3">
        <battlemap name="b1"/><battlemap name="b2"/><battleBGM name="fight.ogg"/>
        <loading stylename="dawn"/>
    </level>
    <level id="2" name="Field" base="1" freePk="0"/>
    <level id="3" freePk="4"/>
    <level name="no id"/>
    <level id="2" name="Field again" freePk="9"/>
    <default name="Somewhere" battlefield="5,5" base="7" freePk="1"/>
</root>)";

TEST(LevelTable, LevelsAndTheDefault) {
    ConfigFolder config;
    config.write("level.xml", kLevels);
    CLevelRes levels;
    const LevelInfo& town = levels.GetLevel(1);
    EXPECT_EQ(town.name, "Town");
    EXPECT_EQ(town.tree, "town.tree");
    EXPECT_EQ(town.lvl, "town.lvl");
    EXPECT_EQ(town.minimap, "town.png");
    EXPECT_EQ(town.battleX, 12);
    EXPECT_EQ(town.battleY, 34);
    EXPECT_EQ(town.battleMaps, (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(town.battleMusic, (std::vector<std::string>{"fight.ogg"}));
    EXPECT_EQ(town.freePk, 3);
    EXPECT_EQ(town.base, 0);

    // The later element of an id wins; free-PK modes other than 1, 3, 4 are 2.
    EXPECT_EQ(levels.GetLevel(2).name, "Field again");
    EXPECT_EQ(levels.GetLevel(2).base, 0);
    EXPECT_EQ(levels.GetLevel(2).freePk, 2);
    EXPECT_EQ(levels.GetLevel(3).freePk, 4);
    EXPECT_EQ(levels.levels().size(), 3u);

    // The default reads its element; it has no "loading" children, so it
    // gets the two standard styles.
    const LevelInfo& fallback = levels.defaultLevel();
    EXPECT_EQ(fallback.name, "Somewhere");
    EXPECT_EQ(fallback.base, 7);
    EXPECT_EQ(fallback.freePk, 1);
    EXPECT_EQ(fallback.loadingStyles, (std::vector<std::string>{"loading1", "loading2"}));

    ScopedLogCapture log;
    EXPECT_EQ(&levels.GetLevel(99), &fallback);
    EXPECT_EQ(log.count("[CLevelRes::GetLevel]Can't find level 99 "), 1);
}

TEST(LevelTable, MapNamesAndLoadingStyles) {
    ConfigFolder config;
    config.write("level.xml", kLevels);
    CLevelRes levels;
    EXPECT_STREQ(levels.getMapName(1), "Town");
    // A level without a name, and an unknown id, get "Map:<id>" written
    // into their record (for the unknown id: the default level).
    EXPECT_STREQ(levels.getMapName(3), "Map:3");
    EXPECT_EQ(levels.GetLevel(3).name, "Map:3");
    EXPECT_STREQ(levels.getMapName(42), "Map:42");
    EXPECT_EQ(levels.defaultLevel().name, "Map:42");
    EXPECT_STREQ(levels.getMapName(-5), "Map:-5");

    EXPECT_STREQ(levels.getLoadingStyle(1), "dawn");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) seen.insert(levels.getLoadingStyle(2));  // none of its own
    EXPECT_EQ(seen, (std::set<std::string>{"loading1", "loading2"}));
}

TEST(LevelTable, AFileWithoutRootLogsFatalAndTheClientGoesOn) {
    ConfigFolder config;
    config.write("level.xml", R"(<levels><level id="1" name="Town"/></levels>)");
    CLevelRes levels;
    ScopedLogCapture log;
    EXPECT_STREQ(levels.getMapName(1), "Map:1");
    EXPECT_EQ(log.count("<Fatal> "), 1);
    EXPECT_EQ(log.count("[CLevelRes::GetLevel]Load level.xml failed"), 1);
    EXPECT_TRUE(levels.levels().empty());
    // Still empty, so the next lookup reads it again.
    config.write("level.xml", kLevels);
    EXPECT_STREQ(levels.getMapName(1), "Town");
}

TEST(LogBook, ElementsInheritTextsButNotQuestsOrRectangles) {
    ConfigFolder config;
    config.write("logBook.xml", R"(<root>
        <log id="1" questID1="10" condition1="2" questID2="11" nmapid="3" placename="Port" godSaid="g" geography="h"
             climate="c" species="s" boss="b" image="i.png" image_rect="1,2,3,4"/>
        <log id="2" condition1="4" placename="Hill"/>
        <log id="3" condition1="3" nmapid="9"/>
    </root>)");
    CLevelRes levels;
    const LogBookInfo* first = levels.getBookPoint(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->questId1, 10);
    EXPECT_EQ(first->condition1, 2);
    EXPECT_EQ(first->questId2, 11);
    EXPECT_EQ(first->mapId, 3);
    EXPECT_EQ(first->imageWidth, 3);
    EXPECT_EQ(first->imageHeight, 4);

    const LogBookInfo* second = levels.getBookPoint(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->questId1, 0);
    EXPECT_EQ(second->condition1, 0);  // 4 is out of range
    EXPECT_EQ(second->placeName, "Hill");
    EXPECT_EQ(second->boss, "b");
    EXPECT_EQ(second->mapId, 3);
    EXPECT_EQ(second->imageX + second->imageY + second->imageWidth + second->imageHeight, 0);

    const LogBookInfo* third = levels.getBookPoint(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->condition1, 3);
    EXPECT_EQ(third->placeName, "Hill");
    EXPECT_EQ(third->mapId, 9);

    ScopedLogCapture log;
    EXPECT_EQ(levels.getBookPoint(4), nullptr);
    EXPECT_EQ(log.count("[CLevelRes::getBookPoint]Can't find book log 4 "), 1);
}

TEST(ExperienceTable, InheritedValuesAndTheLevelClamp) {
    ConfigFolder config;
    config.write("exp.xml", R"(<root>
        <expinfo level="1" exp="100" petnum="1"/>
        <expinfo level="21" exp="2100"/>
        <expinfo level="255" exp="25500" petnum="8"/>
        <expinfo level="256" exp="25600" petnum="9"/>
        <expinfo level="257" exp="99999" petnum="99"/>
        <expinfo level="-1" exp="1" petnum="1"/>
    </root>)");
    ExpTable table;
    const struct {
        int32_t asked;
        int32_t level, exp, petNum;
    } cases[] = {
        {1, 1, 100, 1},        {21, 21, 2100, 1},      // petnum kept from the element before
        {255, 255, 25500, 8},  {256, 256, 25600, 9},   // 256 is reachable
        {257, 256, 25600, 9},  {300, 256, 25600, 9},   // above it: the last level, not level 21
        {2, 0, 0, 0},          {-3, 0, 0, 0},          // no record; negative levels read level 0
    };
    for (const auto& c : cases) {
        const ExpInfo& info = table.getExpInfo(c.asked);
        EXPECT_EQ(info.level, c.level) << c.asked;
        EXPECT_EQ(info.exp, c.exp) << c.asked;
        EXPECT_EQ(info.petNum, c.petNum) << c.asked;
    }
}

TEST(ExperienceTable, IsReadOnceEvenWhenMissing) {
    ConfigFolder config;
    ExpTable table;
    ScopedLogCapture log;
    EXPECT_EQ(table.getExpInfo(1).exp, 0);
    config.write("exp.xml", R"(<root><expinfo level="1" exp="100"/></root>)");
    EXPECT_EQ(table.getExpInfo(1).exp, 0);
    EXPECT_EQ(log.count("[ExpTable::load]Create failed"), 1);
}

}  // namespace
}  // namespace ferro::test
