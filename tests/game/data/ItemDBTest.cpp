// The item database: one item fixture written both as "item.xml" and as
// "item.bin" from the same records must load into identical records; the
// loading rules callers rely on (empty .bin, cut .bin, the function list,
// gem ids, colours only after the first item lookup), item sets, titles,
// record addresses, and the two item computations (endurance points and
// the sell price).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigFolder.h"
#include "TextFixtures.h"
#include "game/data/DataLua.h"
#include "game/data/ItemDB.h"
#include "game/data/Item.h"
#include "game/data/StringRes.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "tests/library/luabind/LuaFixture.h"

namespace ferro::test {
namespace {

// One record of the fixture, as plain numbers.
struct Rec {
    // The records below are filled by position, so a field added or moved here shifts their
    // values. The order also follows the binary layout, apart from the two reserved gaps that
    // binOf writes itself.
    uint32_t id, nextLvl, nextQuality;
    uint16_t setId;
    uint8_t level;
    uint32_t type;
    uint8_t rare;
    uint32_t price, sold;
    uint16_t countMax;
    uint8_t occasion;
    uint16_t target;
    uint8_t cond[3];
    uint32_t condValue[3];
    uint16_t func[8];
    int32_t x[8], y[8];
    uint32_t flag;
    std::string name, desc;
    uint16_t icon, sound, show;
};

// Four records with different jobs: a sword with two functions and non-ASCII text, a potion with
// one function, a gem whose function 63 carries gem id 17, and one record that pushes fields to
// their limits. Tests address them by index, so their order matters.
std::vector<Rec> fixtureRecords() {
    std::vector<Rec> recs(4);
    Rec& sword = recs[0];
    sword = Rec{1001, 1002, 1003, 7, 20, 0x200, 3, 5000, 1200, 6000, 1, 2, {1, 2, 0}, {30, 40, 0},
                {1, 5, 0}, {0x2D0001, 8, 0}, {512, 9, 0}, 0x4 | 0x100, cp936("青铜剑"), cp936("一把剑"), 11, 12, 13};
    Rec& potion = recs[1];
    potion = Rec{2001, 0, 0, 0, 1, 0x1000, 0, 10, 4, 20, 0, 0, {}, {}, {7}, {100}, {0}, 0, "Potion", "", 21, 0, 0};
    Rec& gem = recs[2];
    gem = Rec{3001, 0, 0, 0, 5, 0x100000, 2, 500, 100, 1, 0, 0, {}, {}, {2, 4, 63}, {3, 6, 17}, {1, 1, 0}, 0, "Ruby",
              "red", 31, 32, 33};
    Rec& big = recs[3];
    // The id does not fit a signed 32-bit integer, and type, price and flag use the top bit or
    // above what a signed field holds. Eight functions leave no closing 0, so loops over the list
    // must stop at the array's end, and the x values check that negative numbers survive. The 0
    // between two conditions shows that conditions, unlike functions, have no end mark.
    big = Rec{4000000000u, 0, 0, 65535, 255, 0x8000000, 9, 0xFFFFFFFFu, 0, 0xFFFF, 255, 0xFFFF, {255, 0, 1},
              {0xFFFFFFFFu, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, {-1, -2, -3, -4, -5, -6, -7, -8},
              {1, 2, 3, 4, 5, 6, 7, 8}, 0xFFFFFFFFu, "Big", "", 0xFFFF, 0xFFFF, 0xFFFF};
    return recs;
}

// Name and desc go in without escaping, so fixture texts must stay free of quotes, ampersands and
// angle brackets. Their bytes are code page 936, which matches the encoding declared in the
// header.
std::string xmlOf(const std::vector<Rec>& recs) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
    for (const Rec& r : recs) {
        // The 64-bit parameter holds both 4294967295 and -8 exactly; a 32-bit one would spoil one
        // of them before it is printed.
        auto attr = [&](const char* name, int64_t value) { xml += " " + std::string(name) + "=\"" + std::to_string(value) + "\""; };
        xml += "<item";
        attr("id", r.id);
        attr("nNextLvlId", r.nextLvl);
        attr("nNextQualityId", r.nextQuality);
        attr("setid", r.setId);
        attr("level", r.level);
        attr("type", r.type);
        attr("rare", r.rare);
        attr("price", r.price);
        attr("price_sold_to_npc", r.sold);
        attr("countorenduremax", r.countMax);
        attr("needoccasion", r.occasion);
        attr("needtarget", r.target);
        // The three condition slots are written even when they are 0, so a gap such as {255, 0, 1}
        // keeps its positions.
        for (int i = 0; i < 3; ++i) {
            attr(("condition" + std::to_string(i + 1)).c_str(), r.cond[i]);
            attr(("conditionvalue" + std::to_string(i + 1)).c_str(), r.condValue[i]);
        }
        // The list ends at the first 0 code, and whatever follows it is not written. This is why
        // records compared across both forms first go through comparable().
        for (int i = 0; i < 8 && r.func[i] != 0; ++i) {
            attr(("func" + std::to_string(i + 1)).c_str(), r.func[i]);
            attr(("valuex" + std::to_string(i + 1)).c_str(), r.x[i]);
            attr(("valuey" + std::to_string(i + 1)).c_str(), r.y[i]);
        }
        attr("flag", r.flag);
        xml += " name=\"" + r.name + "\" desc=\"" + r.desc + "\"";
        attr("icon", r.icon);
        attr("sound", r.sound);
        attr("show", r.show);
        xml += "/>\n";
    }
    return xml + "</root>\n";
}

// Appends the low bytes of the value, lowest first: 1001 is 0x3E9, so four bytes come out as E9 03
// 00 00. Higher bytes are dropped silently, so the caller must pass the width of the field.
void le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A record is a fixed base of 141 bytes, two texts with a 16-bit length in front, and three 16-bit
// numbers. There is no file header, count or separator, so a reader finds the next record by
// consuming the one before it to the last byte.
std::string binOf(const std::vector<Rec>& recs) {
    std::string bin;
    for (const Rec& r : recs) {
        const size_t start = bin.size();
        le(bin, r.id, 4);
        le(bin, r.nextLvl, 4);
        le(bin, r.nextQuality, 4);
        le(bin, r.setId, 2);
        le(bin, r.level, 1);
        le(bin, r.type, 4);
        le(bin, r.rare, 1);
        le(bin, 0, 1);  // reserved
        le(bin, r.price, 4);
        le(bin, r.sold, 4);
        le(bin, r.countMax, 2);
        le(bin, r.occasion, 1);
        le(bin, r.target, 2);
        for (uint8_t c : r.cond) le(bin, c, 1);
        for (uint32_t v : r.condValue) le(bin, v, 4);
        // Unlike the XML form, the eight slots of codes and values are written whatever they hold,
        // so a function behind a 0 code survives here.
        for (uint16_t f : r.func) le(bin, f, 2);
        for (int32_t v : r.x) le(bin, static_cast<uint32_t>(v), 4);
        for (int32_t v : r.y) le(bin, static_cast<uint32_t>(v), 4);
        le(bin, 0, 8);  // reserved
        le(bin, r.flag, 4);
        // The base adds up to 34 bytes up to the target, 15 for conditions, 16 for codes, 64 for
        // values, 8 reserved and 4 for the flag. Tests patch and cut files by these offsets.
        // EXPECT is used because a fatal assertion cannot return from a function with a result.
        EXPECT_EQ(bin.size() - start, 141u);
        le(bin, r.name.size(), 2);
        bin += r.name;
        le(bin, r.desc.size(), 2);
        bin += r.desc;
        le(bin, r.icon, 2);
        le(bin, r.sound, 2);
        le(bin, r.show, 2);
    }
    return bin;
}

// Compares field by field and puts the id in the trace, so a failure inside a loop over records
// names the one that differs.
void expectRecord(const ItemInfoClient& info, const Rec& r) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(info.nID, r.id);
    EXPECT_EQ(info.nNextLvlId, r.nextLvl);
    EXPECT_EQ(info._nNextQualityID, r.nextQuality);
    EXPECT_EQ(info._wSetID, r.setId);
    EXPECT_EQ(info.level, r.level);
    EXPECT_EQ(info.nType, r.type);
    EXPECT_EQ(info._cRare, r.rare);
    EXPECT_EQ(info.price, r.price);
    EXPECT_EQ(info.priceSoldToNpc, r.sold);
    EXPECT_EQ(info.wCountOrEndureMax, r.countMax);
    EXPECT_EQ(info.needOccasion, r.occasion);
    EXPECT_EQ(info._wNeedTarget, r.target);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info.condition[i], r.cond[i]);
        EXPECT_EQ(info.conditionValue[i], r.condValue[i]);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(info.func[i], r.func[i]);
        // A slot without a function must have zero values in the loaded record, whatever the
        // fixture says for it.
        EXPECT_EQ(info.valueX[i], r.func[i] != 0 ? r.x[i] : 0) << i;
        EXPECT_EQ(info.valueY[i], r.func[i] != 0 ? r.y[i] : 0) << i;
    }
    EXPECT_EQ(info.flag, r.flag);
    EXPECT_EQ(info.sName, r.name);
    EXPECT_EQ(info.sDesc, r.desc);
    EXPECT_EQ(info.wIcon, r.icon);
    EXPECT_EQ(info.wSoundPick, r.sound);
    EXPECT_EQ(info.wShow, r.show);
}

// The fixture's records carry zero values after their first 0 function, as
// the XML form cannot hold them.
std::vector<Rec> comparable(std::vector<Rec> recs) {
    // Works on its own copy. Once a 0 code is met the mark stays set, so codes {2, 0, 63} become
    // {2, 0, 0} and the values of the last two slots are cleared too.
    for (Rec& r : recs) {
        bool ended = false;
        for (int i = 0; i < 8; ++i) {
            ended = ended || r.func[i] == 0;
            if (ended) r.func[i] = 0, r.x[i] = 0, r.y[i] = 0;
        }
    }
    return recs;
}

TEST(ItemDatabase, TheBinaryAndTheXmlFormGiveIdenticalRecords) {
    const std::vector<Rec> recs = comparable(fixtureRecords());
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "item.bin" : "item.xml");
        ConfigFolder config;
        if (binary) {
            config.write("item.bin", binOf(recs));
            config.write("item.xml", "<root><item id=\"1\" name=\"from xml\"/></root>");  // not read
        } else {
            config.write("item.xml", xmlOf(recs));
        }
        // A fresh database for each form: the file is read at the first lookup, so it has to be in
        // the folder by then.
        ItemDBClient db;
        for (const Rec& r : recs) expectRecord(*db.getItemInfo(r.id), r);
        EXPECT_EQ(db.items().size(), recs.size());
        // An unknown id gives a blank record rather than a null pointer, which is why the tests
        // dereference lookups directly and recognise a miss by nID 0.
        const ItemInfoClient* unknown = db.getItemInfo(5);
        EXPECT_EQ(unknown->nID, 0u);
        EXPECT_EQ(unknown->sName, "");
        // The sword's first function is a weapon kind the shared rule reads
        // from the packed image.
        EXPECT_EQ(tarrow::Item::getWeaponKind(reinterpret_cast<const uint8_t*>(
                                                  static_cast<const tarrow::ItemInfoBase*>(db.getItemInfo(1001))),
                                              sizeof(tarrow::ItemInfoBase)),
                  512u);
    }
}

TEST(ItemDatabase, TheBinaryFormCarriesReservedFieldsAndEveryGemFunction) {
    std::vector<Rec> recs = fixtureRecords();
    recs[1].func[0] = 0;  // a 0 code before a gem function still counts in the binary form
    recs[1].func[2] = 63;
    recs[1].x[2] = 44;
    std::string bin = binOf(recs);
    // The sword's record is the 141-byte base, both texts with their 2-byte lengths, and 6 bytes
    // of trailing numbers. The reserved byte then sits 20 bytes into the potion: 4 + 4 + 4 + 2 + 1
    // + 4 + 1.
    bin[141 + 2 + recs[0].name.size() + 2 + recs[0].desc.size() + 6 + 20] = 9;  // potion's reserved byte
    // Offset 129 is where the value arrays end: 65 bytes up to the last function code, then twice
    // 32 bytes of values. Setting the lowest byte of the word makes it 1.
    bin[129] = 1;  // the sword's first reserved word
    ConfigFolder config;
    config.write("item.bin", bin);
    ItemDBClient db;
    EXPECT_EQ(db.getItemInfo(1001)->reserved2[0], 1u);
    EXPECT_EQ(db.getItemInfo(2001)->reserved, 9);
    // The potion's gem function stands in slot 2 behind a 0 code and is still indexed under its x
    // value, 44.
    EXPECT_EQ(db.getItemInfoByGemId(44)->nID, 2001u);
    EXPECT_EQ(db.getItemInfoByGemId(17)->nID, 3001u);
}

TEST(ItemDatabase, ABinaryFileCutInsideItsLastRecordKeepsTheCompleteOnes) {
    const std::vector<Rec> recs = fixtureRecords();
    const std::string bin = binOf(recs);
    // The length of the three intact records gives the offset at which the fourth begins. Adding
    // 50 ends inside its base, adding 143 leaves the name's length but no name, and the last cut
    // leaves half of the final 16-bit number.
    const std::string firstThree = binOf({recs[0], recs[1], recs[2]});
    // Cut inside the base, inside the name, and one byte short of the end.
    for (const size_t cut : {firstThree.size() + 50, firstThree.size() + 143, bin.size() - 1}) {
        ConfigFolder config;
        config.write("item.bin", bin.substr(0, cut));
        ItemDBClient db;
        EXPECT_EQ(db.getItemInfo(1001)->nID, 1001u) << cut;
        EXPECT_EQ(db.items().size(), 3u) << cut;
        EXPECT_EQ(db.getItemInfo(4000000000u)->nID, 0u) << cut;
    }
}

TEST(ItemDatabase, ALaterRecordOfAnIdReplacesTheEarlierUnlessItIsCut) {
    std::vector<Rec> recs = fixtureRecords();
    Rec again = recs[1];
    again.name = "Potion again";
    again.price = 11;
    const std::string first = binOf({recs[1]});
    const std::string second = binOf({again});
    for (const bool cut : {false, true}) {
        ConfigFolder config;
        // The record ends with 6 bytes of numbers, so dropping 3 cuts through the middle one. Name
        // and price of the second record are complete in the file, yet must not reach the earlier
        // entry: a record counts once it has been read to its end.
        config.write("item.bin", first + (cut ? second.substr(0, second.size() - 3) : second));
        ItemDBClient db;
        const ItemInfoClient* potion = db.getItemInfo(2001);
        EXPECT_EQ(potion->sName, cut ? "Potion" : "Potion again");
        EXPECT_EQ(potion->price, cut ? 10u : 11u);
        EXPECT_EQ(db.items().size(), 1u);
    }
}

TEST(ItemDatabase, AnEmptyBinaryFileReadsNoXmlAndIsTriedAgain) {
    ConfigFolder config;
    config.write("item.bin", "");
    config.write("item.xml", xmlOf(fixtureRecords()));
    ItemDBClient db;
    // The XML does hold 2001, so a miss here shows that the mere presence of the .bin file rules
    // it out.
    EXPECT_EQ(db.getItemInfo(2001)->nID, 0u);
    EXPECT_TRUE(db.items().empty());
    // The failed load left the database empty, so the next lookup reads the file again and finds
    // the new content without a new object.
    config.write("item.bin", binOf({fixtureRecords()[1]}));
    EXPECT_EQ(db.getItemInfo(2001)->nID, 2001u);
}

TEST(ItemDatabase, XmlReadingRules) {
    ConfigFolder config;
    config.write("item.xml", R"(<root>
        <item id="1" func1="5" valuex1="10" func3="6" valuex3="30" type="abc" level="300" rare="12x"/>
        <item id="2" name="first"/>
        <item id="2" name="second"/>
    </root>)");
    ItemDBClient db;
    const ItemInfoClient* one = db.getItemInfo(1);
    EXPECT_EQ(one->func[0], 5);
    EXPECT_EQ(one->valueX[0], 10);
    EXPECT_EQ(one->func[2], 0);  // the list ended at the missing func2
    EXPECT_EQ(one->valueX[2], 0);
    EXPECT_EQ(one->nType, 0u);  // not a number
    // 300 is 0x12C, and the 8-bit field keeps 0x2C, which is 44; the value is neither clamped nor
    // rejected.
    EXPECT_EQ(one->level, 300 & 0xff);  // low bits
    // The leading digits of "12x" count and the rest is ignored, whereas "abc" has none and gives
    // 0.
    EXPECT_EQ(one->_cRare, 12);
    // An item without a name attribute receives the string table's NAME_NULL text.
    EXPECT_EQ(one->sName, g_StringRes.GetString("NAME_NULL"));
    EXPECT_EQ(db.getItemInfo(2)->sName, "second");

    // Building the object reads nothing, so the file can still be replaced and the log capture
    // started before the lookup below triggers the load.
    ItemDBClient noRoot;
    config.write("item.xml", "<items/>");
    ScopedLogCapture log;
    EXPECT_EQ(noRoot.getItemInfo(1)->nID, 0u);
    EXPECT_EQ(log.count("[ItemDBClient::loadItemInfo]no root item. "), 1);
}

TEST(ItemDatabase, GemIdsUseTheirLowByteAndUnknownOnesAreEntered) {
    ConfigFolder config;
    config.write("item.xml", xmlOf(fixtureRecords()));
    ItemDBClient db;
    // The first lookup of all is a gem lookup: the items load first.
    EXPECT_EQ(db.getItemInfoByGemId(17)->nID, 3001u);
    // 273 is 256 + 17, so its low byte leads to the same entry and the same record address.
    EXPECT_EQ(db.getItemInfoByGemId(273), db.getItemInfoByGemId(17));
    EXPECT_EQ(db.gems().count(18), 0u);
    // The lookup itself changes the index: the miss is remembered as gem 18 with item id 0. Code
    // that counts gems must expect such entries.
    EXPECT_EQ(db.getItemInfoByGemId(18)->nID, 0u);
    ASSERT_EQ(db.gems().count(18), 1u);
    EXPECT_EQ(db.gems().at(18), 0u);
}

TEST(ItemDatabase, ColoursAreGreyUntilTheFirstItemLookup) {
    ConfigFolder config;
    config.write("item.xml", xmlOf(fixtureRecords()));
    config.write("itemInfoColor.xml", R"(<root>
        <itemInfoColor id="12" color="ff8000ff"/>
        <itemInfoColor id="3" color="0x00ff00ff"/>
        <itemInfoColor id="4"/>
        <itemInfoColor id="5" color="zz"/>
    </root>)");
    ItemDBClient db;
    // Asking for a colour does not start a load, so even a listed id gets the default here.
    EXPECT_EQ(db.getItemColor(12), 0xc0c0c0ffu);
    // The result is not needed; the call is made because the first item lookup also reads the
    // colours.
    db.getItemInfo(1001);
    EXPECT_EQ(db.getItemColor(12), 0xff8000ffu);
    // Colours are read as hexadecimal with or without the 0x prefix. A missing attribute, text
    // that is not hexadecimal and an unlisted id end in the same grey.
    EXPECT_EQ(db.getItemColor(3), 0x00ff00ffu);
    EXPECT_EQ(db.getItemColor(4), 0xc0c0c0ffu);
    EXPECT_EQ(db.getItemColor(5), 0xc0c0c0ffu);
    EXPECT_EQ(db.getItemColor(99), 0xc0c0c0ffu);
}

TEST(ItemDatabase, ItemSets) {
    ConfigFolder config;
    ItemDBClient db;
    ScopedLogCapture log;
    EXPECT_EQ(db.getItemSetById(7), nullptr);
    EXPECT_EQ(log.count("[ItemDBClient::loadItemSet]Create failed, open /data/config/ItemSet.xml failed"), 1);
    // The failed attempt above is not final: the set file is looked for again at the next lookup,
    // unlike the title file.
    config.write("ItemSet.xml", R"(<root>
        <itemset id="7" name="old" func2="1" valuex2="2"/>
        <itemset id="7" name="Bronze" func2="11" valuex2="21" valuey2="31" func3="12" func5="14"
                 item1="1001" item2="1004" item4="1006"/>
        <itemset id="8" item1="5"/>
    </root>)");
    const tarrow::ItemSet* set = db.getItemSetById(7 + 0x10000);  // low 16 bits
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->name, "Bronze");
    // Function attributes of a set start at func2, so funcN lands in slot N - 2: func2 in slot 0,
    // func3 in slot 1. Item attributes start at item1 and land in slot N - 1. The entry also shows
    // the later record of id 7 replacing the earlier.
    EXPECT_EQ(set->func[0], 11);
    EXPECT_EQ(set->valueX[0], 21);
    EXPECT_EQ(set->valueY[0], 31);
    EXPECT_EQ(set->func[1], 12);
    EXPECT_EQ(set->func[3], 0);  // the list ended at the missing func4
    EXPECT_EQ(set->items[1], 1004u);
    EXPECT_EQ(set->items[3], 0u);  // ended at item3
    EXPECT_EQ(db.getItemSetById(8)->name, "");
    // For sets a miss is a null pointer, not a blank record as for items, so callers have to test
    // it.
    EXPECT_EQ(db.getItemSetById(9), nullptr);
    EXPECT_EQ(db.getItemSetById(7), set);
}

TEST(ItemDatabase, TitlesStopAtOneWithoutTextAndAreReadOnce) {
    ConfigFolder config;
    {
        ItemDBClient db;
        EXPECT_EQ(db.getTitleInfo(1), nullptr);
        config.write("title.xml", R"(<root><title id="1" str="Hero"/></root>)");
        EXPECT_EQ(db.getTitleInfo(1), nullptr);  // a missing file is not tried again
    }
    config.write("title.xml", R"(<root>
        <title id="1" str="Hero" icon="5" func1="3" valuex1="4" func3="7" valuey3="8" condition2="2" conditionvalue2="9"/>
        <title id="2"/>
        <title id="3" str="Never"/>
    </root>)");
    // A second database is needed because the first has already used up its one attempt to read
    // titles.
    ItemDBClient db;
    // 257 is 256 + 1; title ids are cut to their low byte, so this finds title 1.
    const tarrow::TitleInfo* hero = db.getTitleInfo(257);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->icon, 5u);
    EXPECT_EQ(hero->func[0], 3);
    EXPECT_EQ(hero->valueX[0], 4);
    EXPECT_EQ(hero->func[2], 7);  // func2 is skipped, func3 still read
    EXPECT_EQ(hero->valueY[2], 8);
    // Conditions may have gaps as well: condition2 fills slot 1 although condition1 is missing.
    EXPECT_EQ(hero->condition[1], 2);
    EXPECT_EQ(hero->conditionValue[1], 9);
    EXPECT_STREQ(db.getTitleName(1), "Hero");
    EXPECT_EQ(db.getTitleInfo(2), nullptr);
    // Title 3 is well formed, but reading stopped at title 2, which has no str, so entries after
    // such a title are lost.
    EXPECT_EQ(db.getTitleInfo(3), nullptr);
    EXPECT_EQ(db.getTitleName(3), nullptr);
}

TEST(ItemDatabase, RecordAddressesStayAcrossFurtherLoads) {
    ConfigFolder config;
    config.write("item.xml", xmlOf(fixtureRecords()));
    ItemDBClient db;
    const ItemInfoClient* sword = db.getItemInfo(1001);
    // Further loads (the cache appears later) fill the same entries.
    config.write("item.bin", binOf(comparable(fixtureRecords())));
    EXPECT_TRUE(db.loadItemInfoBin());
    db.loadItemInfo();
    // Gem ids are cut to their low byte, so the 2000 calls touch 256 different ids, and the
    // unknown ones among them add entries.
    for (int i = 0; i < 2000; ++i) db.getItemInfoByGemId(i);  // grows the gem index
    // Comparing pointers is the point here: callers may keep a record's address, so a reload has
    // to write into the existing entry instead of making a new one. The name is then read through
    // the old pointer.
    EXPECT_EQ(db.getItemInfo(1001), sword);
    EXPECT_EQ(sword->sName, cp936("青铜剑"));
}

// Ids that lie close together are looked up by their offset from the
// smallest once a file is read, wider ones through the hashed index; either
// way every item is found and nothing else is, also at the ends of the id
// range, and a later file (close or not) joins the same entries.
TEST(ItemDatabase, ItemsAreFoundWhetherTheirIdsLieCloseOrSpread) {
    // Records that are blank apart from id and name. The name repeats the id, so a lookup that
    // lands on the wrong entry shows up in the text.
    auto named = [](const std::vector<uint32_t>& ids) {
        std::vector<Rec> recs;
        for (uint32_t id : ids) {
            Rec r{};
            r.id = id;
            r.name = "item " + std::to_string(id);
            recs.push_back(r);
        }
        return recs;
    };
    std::vector<uint32_t> everyThird;
    for (uint32_t k = 0; k < 50; ++k) everyThird.push_back(1000 + 3 * k);
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        bool byOffset;
    };
    // The limit is eight ids of range per item, both ends counted. 100 to 115 is 16 ids for two
    // items and just fits; 100 to 116 is 17 and does not. Every third id from 1000 to 1147 spans
    // 148, well under 400. With both ends of the range present the span is 2^32, which a 32-bit
    // count would wrap to 0.
    const Case cases[] = {
        {"every third id", everyThird, true},
        {"the top of the range", {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFF8u}, true},
        {"the bottom of the range", {3, 0, 1}, true},
        {"one id", {77}, true},
        {"spread", {1001, 2001, 3001, 4000000000u}, false},
        {"both ends", {0, 1, 2, 0xFFFFFFFFu}, false},
        {"eight ids an item", {100, 115}, true},
        {"more than eight ids an item", {100, 116}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder config;
        config.write("item.bin", binOf(named(c.ids)));
        ItemDBClient db;
        // Loaded directly instead of through a lookup, so that the index can be examined before
        // anything has been asked of it.
        ASSERT_TRUE(db.loadItemInfoBin());
        EXPECT_EQ(db.items().byOffset(), c.byOffset);
        ASSERT_EQ(db.items().size(), c.ids.size());
        std::vector<uint32_t> absent;
        for (uint32_t id : c.ids) {
            // The name is checked rather than nID because some cases contain id 0, and a blank
            // record has nID 0 too.
            EXPECT_EQ(db.getItemInfo(id)->sName, "item " + std::to_string(id));
            // Neighbours just outside the range, some a little further off, and one with the top
            // bit flipped. The arithmetic is unsigned, so 0 - 1 becomes 0xFFFFFFFF; in the case
            // with both ends that id exists, hence the search before it is listed as absent.
            for (uint32_t near : {id - 1, id + 1, id - 16, id + 16, id ^ 0x80000000u})
                if (std::find(c.ids.begin(), c.ids.end(), near) == c.ids.end()) absent.push_back(near);
        }
        for (uint32_t id : absent) EXPECT_EQ(db.getItemInfo(id)->nID, 0u) << id;

        // A later file: one item again with a new name, one far away.
        const ItemInfoClient* first = db.getItemInfo(c.ids.front());
        // The added id lies far from the ids of each case, so a table kept by offset has to cope
        // with an item outside its range. The size grows by one, since the repeated id reuses its
        // entry.
        std::vector<Rec> later = named({c.ids.front(), 2000000000u});
        later[0].name = "again";
        config.write("item.bin", binOf(later));
        ASSERT_TRUE(db.loadItemInfoBin());
        EXPECT_EQ(db.items().size(), c.ids.size() + 1);
        EXPECT_EQ(db.getItemInfo(c.ids.front()), first);
        EXPECT_EQ(first->sName, "again");
        EXPECT_EQ(db.getItemInfo(2000000000u)->sName, "item 2000000000");
        for (size_t i = 1; i < c.ids.size(); ++i)
            EXPECT_EQ(db.getItemInfo(c.ids[i])->sName, "item " + std::to_string(c.ids[i]));
        for (uint32_t id : absent) {
            // An absent id equal to the one just added would now be found, so it is left out of
            // the check.
            if (id != 2000000000u) {
                EXPECT_EQ(db.getItemInfo(id)->nID, 0u) << id;
            }
        }
    }
}

// A file cut short settles what it read like a whole one.
TEST(ItemDatabase, ACutFileOfCloseIdsIsLookedUpByOffset) {
    std::vector<Rec> recs = fixtureRecords();
    // Renumbering to 500 to 503 puts the ids side by side; the fixture's own ids are too far apart
    // for lookup by offset.
    for (size_t i = 0; i < recs.size(); ++i) recs[i].id = 500 + static_cast<uint32_t>(i);
    const std::string bin = binOf(recs);
    ConfigFolder config;
    config.write("item.bin", bin.substr(0, bin.size() - 1));
    ItemDBClient db;
    ASSERT_TRUE(db.loadItemInfoBin());
    EXPECT_TRUE(db.items().byOffset());
    ASSERT_EQ(db.items().size(), 3u);
    for (int i = 0; i < 3; ++i) expectRecord(*db.getItemInfo(500 + i), recs[static_cast<size_t>(i)]);
    // The cut record's id is one past the end of the offset range, so this also checks the upper
    // bound.
    EXPECT_EQ(db.getItemInfo(503)->nID, 0u);
}

TEST(ItemComputations, EndurancePoints) {
    tarrow::Item item{};
    // Points are hundredths rounded up: 150 gives 2, 1 gives 1, and 65535 gives 656 from 655.35. A
    // plain division would lose the last started point.
    const struct {
        uint16_t hundredths;
        uint32_t points;
    } cases[] = {{150, 2}, {100, 1}, {0, 0}, {1, 1}, {65535, 656}};
    for (const auto& c : cases) {
        // The current value in one field, the maximum in the other.
        item._wCountOrEndure = c.hundredths;
        // 7 hundredths round up to 1 point. With 150, 0 or 65535 in the other field, a mix-up of
        // current and maximum changes the result.
        item._wCurrEndureMax = 7;
        EXPECT_EQ(tarrow::Item::getEndurePoints(item, false), c.points) << c.hundredths;
        EXPECT_EQ(tarrow::Item::getEndurePoints(item, true), 1u) << c.hundredths;
        item._wCountOrEndure = 7;
        item._wCurrEndureMax = c.hundredths;
        EXPECT_EQ(tarrow::Item::getEndurePoints(item, true), c.points) << c.hundredths;
    }
}

// The formula runs in the game's Lua state.
class SellPrice : public ::testing::Test {
protected:
    // The Lua state belongs to the kernel and outlives the test, so the global formula is removed
    // before another test can meet it.
    ~SellPrice() override { runGame("formula_price_sold_to_npc = nil"); }
    static void runGame(const char* text) {
        vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text, std::strlen(text), "sell price test");
    }
};

TEST_F(SellPrice, EquipmentGoesThroughTheFormulaOtherItemsDoNot) {
    // A stand-in formula that shows its arguments in its answer.
    runGame("function formula_price_sold_to_npc(p, cur, max) return p + cur * 0.001 + max * 0.5 end");
    tarrow::Item item{};
    item._wCountOrEndure = 300;
    item._wCurrEndureMax = 601;
    ItemInfoClient info;
    info.priceSoldToNpc = 4000000000u;  // unsigned
    info.nType = 0x1000;
    // The price comes back unchanged for this type, and the result must be wider than a signed
    // 32-bit integer to hold it.
    EXPECT_EQ(ItemID::getSellPrice(item, info), 4000000000);
    info.nType = 0x200;
    info.priceSoldToNpc = 1000;
    // The different weights reveal swapped arguments: current 300 and maximum 601 give 1300.8,
    // while the reverse order would give 1150.601.
    EXPECT_EQ(ItemID::getSellPrice(item, info), 1300);  // 1000 + 0.3 + 300.5, fraction dropped
    runGame("function formula_price_sold_to_npc() return 1e300 end");
    // 1e300 is a finite number but fits no integer type, so the price falls back to 0 instead of
    // being converted.
    EXPECT_EQ(ItemID::getSellPrice(item, info), 0);
}

class ItemLua : public LuaFixture {
protected:
    ItemLua() { registerItemLua(L); }
};

TEST_F(ItemLua, RecordsOfTheDatabaseAsScriptsSeeThem) {
    ItemInfoClient info;
    info.nID = 3001;
    info.nType = 0x100000;
    // 6 has the bits 2 and 4 set, so the check for 2 succeeds and the check for 1 fails.
    info._wNeedTarget = 6;
    info.func[7] = 63;
    info.valueX[7] = -1;
    info.condition[2] = 4;
    info._nNextQualityID = 3002;
    // Scripts receive the base part of the record, and the members read below are reached through
    // it.
    luabind::globals(L)["info"] = static_cast<tarrow::ItemInfoBase*>(&info);
    EXPECT_EQ(eval<int>("info.nID"), 3001);
    EXPECT_EQ(eval<int>("info.nType"), 0x100000);
    EXPECT_TRUE(eval<bool>("info:checkNeedTargetType(2)"));
    EXPECT_FALSE(eval<bool>("info:checkNeedTargetType(1)"));
    EXPECT_EQ(eval<int>("info:getItemInfoBaseFunc(7)"), 63);
    // Slot 7 is the last of eight; an index past it, like the negative one further down, answers 0
    // instead of raising an error.
    EXPECT_EQ(eval<int>("info:getItemInfoBaseFunc(8)"), 0);
    // The stored -1 reaches scripts as 2^32 - 1, which is why it is fetched as a double: an int
    // could not hold it. Values of item sets keep their sign, as the -5 below shows.
    EXPECT_EQ(eval<double>("info:getItemInfoBaseValueX(7)"), 4294967295.0);  // unsigned
    EXPECT_EQ(eval<int>("info:getUseCondition(2)"), 4);
    EXPECT_EQ(eval<int>("info:getUseCondition(-1)"), 0);
    EXPECT_EQ(eval<int>("info._nNextQualityID"), 3002);
    // run() hands back the error text, so a non-empty answer means that the assignment was
    // refused.
    EXPECT_NE(run("info.nID = 1"), "");  // read-only

    tarrow::ItemSet set;
    set.func[3] = 14;
    set.valueX[3] = -5;
    set.valueY[0] = 9;
    luabind::globals(L)["set"] = &set;
    EXPECT_EQ(eval<int>("set:GetItemSetFunc(3)"), 14);
    EXPECT_EQ(eval<int>("set:GetItemSetValueX(3)"), -5);
    EXPECT_EQ(eval<int>("set:GetItemSetValueY(0)"), 9);
    EXPECT_EQ(eval<int>("set:GetItemSetFunc(4)"), 0);
}

}  // namespace
}  // namespace ferro::test
