// Tables keyed by ids a downloaded file chose: each file below is made so
// that a fixed hash piles all its ids into one bucket or one probe run (ids
// that are multiples of the bucket count the table grows to, or ids a
// multiplicative slot function sends to the first eight slots). Loaded
// through the table's own loader, the table must still find every id, and
// its longest bucket chain or probe run must stay short: a count, not a
// time, so a loaded machine cannot make the case pass or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConfigFolder.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/TalkRes.h"

namespace ferro::test {
namespace {

// Ids per file: small enough for the sanitizers, large enough that a chain
// of all of them is far past any run a random hash gives at this load (a
// run of 64 or more at the index's load of at most 3000 / 8192 is less
// likely than one in a billion).
constexpr uint32_t kIds = 3000;
constexpr size_t kLongestAllowed = 64;

std::string u32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Multiples of the bucket count a standard map reaches: after reserve(n)
// when reserved, else after n inserts.
template <class Value>
std::vector<uint32_t> multiplesOfBuckets(bool reserved) {
    std::unordered_map<uint32_t, Value> probe;
    if (reserved) {
        probe.reserve(kIds);
    } else {
        for (uint32_t i = 0; i < kIds; ++i) probe[i];
    }
    const auto buckets = static_cast<uint32_t>(probe.bucket_count());
    std::vector<uint32_t> ids;
    for (uint32_t k = 1; k <= kIds; ++k) ids.push_back(k * buckets);
    return ids;
}

// Ids that slot(id) = (h ^ h >> 15) & 8191 with h = id * 0x9e3779b1 sends to
// slots 0-7: the slot function inverted (the xorshift, then the odd
// multiplier modulo 2^32).
std::vector<uint32_t> firstSlotsOfAMultiplicativeHash() {
    constexpr uint32_t kMultiplier = 0x9e3779b1u;
    uint32_t inverse = kMultiplier;
    for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
    std::vector<uint32_t> ids;
    for (uint32_t k = 1; k <= kIds; ++k) {
        const uint32_t mixed = k << 13 | (k & 7u);
        const uint32_t h = mixed ^ mixed >> 15 ^ mixed >> 30;
        ids.push_back(h * inverse);
    }
    return ids;
}

template <class Map>
size_t longestChain(const Map& map) {
    size_t longest = 0;
    for (size_t b = 0; b < map.bucket_count(); ++b) longest = std::max(longest, map.bucket_size(b));
    return longest;
}

// In id order the groups are searched as a sorted list; in any other order
// they go through the index, so both orders are loaded.
TEST(ChosenIds, TalkBinaryWithMultiplesOfTheReservedBucketCount) {
    std::vector<uint32_t> ids = multiplesOfBuckets<size_t>(true);
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        if (descending) std::reverse(ids.begin(), ids.end());
        std::string bin = u32(kIds);
        for (uint32_t id : ids) bin += u32(id) + u32(1) + u32(1) + "x";
        ConfigFolder config;
        config.write("talk.bin", bin);
        TalkRes talk;
        ASSERT_TRUE(talk.loadFromBin());
        EXPECT_LE(talk.longestProbe(), kLongestAllowed);
        for (uint32_t id : ids) ASSERT_NE(talk.findGroup(id), nullptr) << id;
        EXPECT_LE(talk.longestProbe(), kLongestAllowed);
        EXPECT_EQ(talk.groups().size(), size_t{kIds});
        // A line added out of order indexes the sorted list again.
        talk.addTalk(1, "first", -1);
        EXPECT_LE(talk.longestProbe(), kLongestAllowed);
        EXPECT_EQ(talk.getTalk(ids.front(), 0), "x");
        EXPECT_EQ(talk.getTalk(1, 0), "first");
    }
}

TEST(ChosenIds, ItemFilesWithIdsAimedAtTheFirstSlots) {
    const std::vector<uint32_t> ids = firstSlotsOfAMultiplicativeHash();
    std::string bin, xml = "<root>";
    for (uint32_t id : ids) {
        std::string record = u32(id) + std::string(sizeof(tarrow::ItemInfoBase) - 4, '\0');
        bin += record + std::string(2 + 2 + 6, '\0');  // empty name and description, three zero numbers
        xml += "<item id=\"" + std::to_string(id) + "\" name=\"n\"/>";
    }
    ConfigFolder config;
    config.write("item.bin", bin);
    config.write("item.xml", xml + "</root>");
    struct Case {
        const char* name;
        bool (ItemDBClient::*load)();
    };
    for (const Case& c : {Case{"item.bin", &ItemDBClient::loadItemInfoBin}, Case{"item.xml", &ItemDBClient::loadItemInfo}}) {
        SCOPED_TRACE(c.name);
        ItemDBClient db;
        ASSERT_TRUE((db.*c.load)());
        ASSERT_EQ(db.items().size(), size_t{kIds});
        EXPECT_LE(db.items().longestProbe(), kLongestAllowed);
        for (uint32_t id : ids) ASSERT_EQ(db.getItemInfo(id)->nID.get(), id);
    }
}

TEST(ChosenIds, MobTableWithMultiplesOfTheBucketCountItGrowsTo) {
    const std::vector<uint32_t> ids = multiplesOfBuckets<MobInfo>(false);
    std::string xml = "<root>";
    for (uint32_t id : ids) xml += "<mobbase id=\"" + std::to_string(id) + "\" name=\"m\"/>";
    ConfigFolder config;
    config.write("mob.xml", xml + "</root>");
    CMobDB mobs;
    mobs.loadMobInfo();
    ASSERT_EQ(mobs.mobs().size(), size_t{kIds});
    EXPECT_LE(longestChain(mobs.mobs()), size_t{16});
    for (uint32_t id : ids) ASSERT_STREQ(mobs.getMobInfo(id).base.Name, "m") << id;
}

}  // namespace
}  // namespace ferro::test
