// The item record's network forms from hand-built bytes, its companions with
// a price, the equipment-slot rules and the expiry rules against the clock.
#include "game/data/Item.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/data/GameClock.h"

namespace {

using tarrow::Item;
using tarrow::ItemSaleInfo;
using tarrow::ItemStallInfo;
using Bytes = std::vector<uint8_t>;

// Little-endian pieces of a hand-built form.
void put(Bytes& b, uint64_t value, int size) {
    // Low byte first, and whatever does not fit in size bytes is dropped: put(b, 0x0506, 2)
    // appends 06 05.
    for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Neither a length nor a terminator is written, so the caller must announce the text's length in
// the low five bits of the flag word.
void put(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// The fixed part that starts every form is 4 + 1 + 2 + 2 + 2 = 11 bytes, with the flag word at
// offsets 9 and 10. A form whose flags announce nothing ends here.
Bytes head(uint32_t id, uint8_t slot, uint16_t count, uint16_t max, uint16_t flags) {
    Bytes b;
    put(b, id, 4);
    put(b, slot, 1);
    put(b, count, 2);
    put(b, max, 2);
    put(b, flags, 2);
    return b;
}

uint32_t g_itemTick = 0;
uint32_t itemFakeTick() { return g_itemTick; }

// The game clock's instance reads g_itemTick; each case leaves it unset.
class ItemClock : public ::testing::Test {
protected:
    // The clock is a single instance shared by all cases, so it is reset before each one. The fake
    // tick stays at 777, so the time does not move on from what setNow gives.
    void SetUp() override {
        GameClock::getInstance().reset();
        GameClock::getInstance().setTickSource(itemFakeTick);
        g_itemTick = 777;
    }
    // The fake source is taken out again so that tests outside this fixture do not go on reading
    // g_itemTick.
    void TearDown() override {
        GameClock::getInstance().reset();
        GameClock::getInstance().setTickSource(nullptr);
    }
    static void setNow(uint32_t seconds) { GameClock::getInstance().set(seconds); }
};

// Everything optional: name "Axe", A, B/C/D, added properties 0 and 2,
// holes 0 and 2, an expiry.
Bytes fullForm(uint32_t expire, uint16_t extraFlags = 0) {
    // The low five bits hold the name length and each higher bit announces one part: 0x20 is A,
    // 0x40 the B/C/D group, 0x80 and 0x200 the added properties 0 and 2, 0x800 and 0x2000 the
    // holes 0 and 2, 0x4000 the expiry. The parts must follow in exactly this order, giving 11 + 3
    // + 4 + 7 + 2 + 2 + 4 = 33 bytes.
    Bytes b = head(0x01020304, 9, 0x0506, 0x0708,
                   static_cast<uint16_t>(3 | 0x0020 | 0x0040 | 0x0080 | 0x0200 | 0x0800 | 0x2000 | 0x4000 | extraFlags));
    put(b, "Axe");
    put(b, 0xA1A2A3A4, 4);
    put(b, 0xB1B2B3B4, 4);
    put(b, 0xC1C2, 2);
    put(b, 0xD1, 1);
    put(b, 0x11, 1);  // added property 0
    put(b, 0x33, 1);  // added property 2
    put(b, 0x44, 1);  // hole 0
    put(b, 0x66, 1);  // hole 2
    put(b, expire, 4);
    return b;
}

TEST_F(ItemClock, UnpackReadsWhatTheFlagWordAnnounces) {
    setNow(1000);
    Item item;
    {
        const Bytes b = head(0x01020304, 9, 7, 8, 0);
        // unpack returns the number of bytes it consumed. A success is at least the 11 header
        // bytes, which leaves 0 free to mean failure.
        ASSERT_EQ(Item::unpack(item, b.data(), b.size(), true), 11u);
        EXPECT_EQ(item._nID, 0x01020304u);
        EXPECT_EQ(item._cSlot, 9);
        EXPECT_EQ(item._wCountOrEndure, 7);
        EXPECT_EQ(item._wCurrEndureMax, 8);
        EXPECT_EQ(item._wFlag, 0);
        EXPECT_STREQ(item.name, "");
        EXPECT_EQ(item.extraA, 0u);
        EXPECT_EQ(item.expire, 0);
        EXPECT_EQ(item._bFreeze, 0);
    }
    {
        // A name length of 31 counts as 20.
        Bytes b = head(1, 0, 0, 0, 31);
        // Of these 26 letters only 20 are read, so 11 + 20 = 31 bytes are consumed and "UVWXYZ"
        // stays behind. The flag word is still stored as received, not with the capped length.
        put(b, "abcdefghijklmnopqrstUVWXYZ");
        ASSERT_EQ(Item::unpack(item, b.data(), b.size(), true), 31u);
        EXPECT_STREQ(item.name, "abcdefghijklmnopqrst");
        EXPECT_EQ(item._wFlag, 31);
    }
    {
        // The frozen bit carries no bytes of its own, so the form is still 11 bytes long.
        const Bytes b = head(1, 0, 0, 0, 0x8000);
        ASSERT_EQ(Item::unpack(item, b.data(), b.size(), true), 11u);
        EXPECT_EQ(item._bFreeze, 1);
        EXPECT_EQ(item.expire, 0);
    }
    {
        const Bytes b = fullForm(1234);
        ASSERT_EQ(Item::unpack(item, b.data(), b.size(), true), b.size());
        EXPECT_STREQ(item.name, "Axe");
        EXPECT_EQ(item.extraA, 0xA1A2A3A4u);
        EXPECT_EQ(item.extraB, 0xB1B2B3B4u);
        EXPECT_EQ(item.extraC, 0xC1C2);
        EXPECT_EQ(item.extraD, 0xD1);
        // Entries whose bit is not set take no byte on the wire and must read as 0, so the second
        // byte sent lands in index 2, not 1.
        const uint8_t addPro[4] = {0x11, 0, 0x33, 0}, hole[4] = {0x44, 0, 0x66, 0};
        EXPECT_EQ(0, std::memcmp(item.addPro, addPro, 4));
        EXPECT_EQ(0, std::memcmp(item.hole, hole, 4));
        EXPECT_EQ(item.expire, 1234);
        EXPECT_EQ(item.reserved, 0);
        // Every shorter input stops at the part it cannot finish.
        for (size_t n = 0; n < b.size(); ++n) EXPECT_EQ(Item::unpack(item, b.data(), n, true), 0u) << n;
    }
}

TEST_F(ItemClock, RelativeExpiriesBecomeDeadlinesAndBack) {
    setNow(1000);
    // A positive expiry is a deadline on the clock. A negative one is the remaining time on the
    // wire and, once converted, a negated deadline: at 1000, -3600 becomes -(1000 + 3600) = -4600,
    // and 4600 - 1000 = 3600 seconds remain. Unconverted, -3600 is itself taken for a deadline,
    // leaving 2600. A frozen value is the duration itself, whatever the clock says.
    const struct {
        int32_t received;
        bool frozen, convert;
        int32_t stored, remaining;
    } cases[] = {
        {-3600, false, true, -4600, 3600},   // negated remaining seconds -> negated deadline
        {-3600, false, false, -3600, 2600},  // kept as received
        {-3600, true, true, -3600, 3600},    // a frozen duration is never converted
        {4000, false, true, 4000, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.received) + (c.frozen ? " frozen" : "") + (c.convert ? " convert" : ""));
        const Bytes in = fullForm(static_cast<uint32_t>(c.received), c.frozen ? 0x8000 : 0);
        Item item;
        ASSERT_EQ(Item::unpack(item, in.data(), in.size(), c.convert), in.size());
        EXPECT_EQ(item.expire, c.stored);
        EXPECT_EQ(Item::getRemainSeconds(item), c.remaining);
        // Packed with the same choice, the wire value comes back.
        uint8_t out[Item::kMaxPacked];
        // pack has to get the same convert choice as unpack: it turns -4600 back into -(4600 -
        // 1000) = -3600, while an unconverted value must go out untouched.
        ASSERT_EQ(Item::pack(item, out, c.convert), in.size());
        EXPECT_EQ(Bytes(out, out + in.size()), in);
    }
}

TEST_F(ItemClock, PackedFormsRoundTrip) {
    Item item{};
    item._nID = 42;
    item._cSlot = 3;
    item._wCountOrEndure = 99;
    item._wCurrEndureMax = 120;
    item._wFlag = 0xFFFF;  // rebuilt by pack, not copied
    std::memcpy(item.name, "Twenty-one characters", 21);  // no terminator: one byte too many for the wire
    item.extraA = 5;
    item.extraB = 6;
    item.extraC = 7;
    item.extraD = 8;
    item.addPro[1] = 9;
    item.addPro[3] = 10;
    item.hole[1] = 11;
    // The clock is unset in this case. That does not matter to the expiry, since positive and
    // frozen values are not converted.
    item.expire = 700;
    item._bFreeze = 1;
    uint8_t out[Item::kMaxPacked];
    const size_t used = Item::pack(item, out, true);
    Item back;
    ASSERT_EQ(Item::unpack(back, out, used, true), used);
    EXPECT_EQ(back._wFlag, 20 | 0x0020 | 0x0040 | 0x0100 | 0x0400 | 0x1000 | 0x4000 | 0x8000);
    EXPECT_STREQ(back.name, "Twenty-one character");
    // The flag word and the 21st name character are the two things the wire cannot bring back.
    // With them patched in, the whole records are compared byte by byte, so unpack must also leave
    // matching values in fields that no flag announces.
    back._wFlag = 0xFFFF;
    back.name[20] = 's';
    EXPECT_EQ(0, std::memcmp(&back, &item, sizeof(Item)));

    // The compact form drops name and A and keeps the rest.
    const size_t compact = Item::packCompact(item, out);
    // The same unpack reads both forms, because the flag word alone tells which parts are present.
    ASSERT_EQ(Item::unpack(back, out, compact, true), compact);
    EXPECT_EQ(back._wFlag, 0x0040 | 0x0100 | 0x0400 | 0x1000 | 0x4000 | 0x8000);
    EXPECT_STREQ(back.name, "");
    EXPECT_EQ(back.extraA, 0u);
    EXPECT_EQ(back.extraB, 6u);
    EXPECT_EQ(back.extraD, 8);
    EXPECT_EQ(back.expire, 700);
}

TEST_F(ItemClock, GroupBCDAndFrozenFlagDependOnTheForm) {
    uint8_t out[Item::kMaxPacked];
    const struct {
        uint32_t b;
        uint16_t c;
        uint8_t d, frozen;
        int32_t expire;
        uint16_t packFlags, compactFlags;
    } cases[] = {
        {0, 7, 0, 0, 0, 0x0040, 0},             // C alone: pack sends the group, compact does not
        {0, 0, 7, 0, 0, 0x0040, 0},             // so does D alone
        {0x10000, 0, 0, 0, 0, 0x0040, 0},       // B's high half: the compact test sees 16 bits
        {0x1, 0, 0, 0, 0, 0x0040, 0x0040},
        {0, 0, 0, 1, 0, 0, 0x8000},             // frozen without expiry: only compact marks it
        {0, 0, 0, 1, -50, 0xC000, 0xC000},
    };
    for (const auto& c : cases) {
        Item item{};
        item._nID = 1;
        item.extraB = c.b;
        item.extraC = c.c;
        item.extraD = c.d;
        item._bFreeze = c.frozen;
        item.expire = c.expire;
        Item::pack(item, out, true);
        // The flag word is read straight from offsets 9 and 10, low byte first. The unary plus
        // makes the one-byte fields print as numbers instead of characters.
        EXPECT_EQ(out[9] | out[10] << 8, c.packFlags) << c.b << " " << c.c << " " << +c.d << " " << +c.frozen;
        Item::packCompact(item, out);
        EXPECT_EQ(out[9] | out[10] << 8, c.compactFlags) << c.b << " " << c.c << " " << +c.d << " " << +c.frozen;
    }
}

TEST_F(ItemClock, ExpiryFollowsTheClock) {
    Item item{};
    item._nID = 5;
    item._wCountOrEndure = 3;
    item.expire = 900;
    // Before the login reply nothing expires and nothing has time left.
    EXPECT_EQ(Item::getRemainSeconds(item), 0);
    EXPECT_TRUE(Item::checkExpire(item));
    EXPECT_EQ(item._nID, 5u);

    setNow(1000);
    // The clock stands at 1000. A deadline reached exactly gives -1 instead of 0, because 0 also
    // stands for an item without expiry, which is kept. The sign of a deadline does not change the
    // result: -4600 leaves 3600, and -999 is one second past.
    const struct {
        int32_t expire;
        uint8_t frozen;
        int32_t remaining;
        bool kept;
    } cases[] = {
        {5000, 0, 4000, true},  {1000, 0, -1, false}, {900, 0, -100, false}, {-4600, 0, 3600, true},
        {-999, 0, -1, false},   {600, 1, 600, true},  {0, 0, 0, true},
    };
    for (const auto& c : cases) {
        Item it{};
        it._nID = 5;
        it._wCountOrEndure = 3;
        it.expire = c.expire;
        it._bFreeze = c.frozen;
        EXPECT_EQ(Item::getRemainSeconds(it), c.remaining) << c.expire;
        // checkExpire returns true while the item may stay. On an expired item it returns false
        // and clears the id and the count, as the next two checks show.
        EXPECT_EQ(Item::checkExpire(it), c.kept) << c.expire;
        EXPECT_EQ(it._nID, c.kept ? 5u : 0u) << c.expire;
        EXPECT_EQ(it._wCountOrEndure, c.kept ? 3 : 0) << c.expire;
    }

    Item frozen{};
    frozen.expire = 600;
    frozen._bFreeze = 1;
    // Starting the timer turns the duration into a deadline, 1000 + 600 = 1600, and unfreezes the
    // item, so 600 seconds still remain.
    Item::startExpireTimer(frozen);
    EXPECT_EQ(frozen._bFreeze, 0);
    EXPECT_EQ(frozen.expire, 1600);
    EXPECT_EQ(Item::getRemainSeconds(frozen), 600);
    frozen.expire = -600;
    // The sign is kept: -600 becomes -1600. The item is no longer frozen at this point, so the
    // call moves the duration without looking at the flag.
    Item::startExpireTimer(frozen);
    EXPECT_EQ(frozen.expire, -1600);
}

TEST(ItemRules, EquipmentSlotsAndWeaponKinds) {
    // Where a type has two bits set, the higher slot number is expected: 0x30 gives 6 and not 4,
    // 0x180 gives 10 and not 9, 0x900 gives 11 and not 10. A type without a slot gives 255.
    const struct {
        uint32_t type;
        uint8_t part;
    } cases[] = {{0x1, 0},    {0x2, 1},    {0x4, 2},   {0x8, 3},    {0x10, 6},   {0x20, 4},
                 {0x30, 6},   {0x40, 5},   {0x80, 9},  {0x100, 10}, {0x180, 10}, {0x200, 7},
                 {0x400, 8},  {0x800, 11}, {0x900, 11}, {0, 255},    {0x1000, 255}};
    for (const auto& c : cases) EXPECT_EQ(Item::typeToEquipSlot(c.type), c.part) << std::hex << c.type;
    // Slots are numbered in sets of twelve, parts 0 to 11, and the second argument picks the set:
    // 3 + 12 * 1 = 15.
    EXPECT_EQ(Item::equipSlotIndex(3, 1), 15);
    EXPECT_EQ(Item::equipSlotIndex(11, 0), 11);

    // An item table record: type at 15, functions from 49, X from 65, Y from 97.
    auto info = [](uint32_t type, std::initializer_list<std::array<uint32_t, 3>> entries) {
        // There is room for eight entries, kept as three parallel arrays: 49 + 8 * 2 = 65, 65 + 8
        // * 4 = 97 and 97 + 8 * 4 = 129.
        std::vector<uint8_t> r(129, 0);
        auto set = [&r](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        set(15, type, 4);
        size_t i = 0;
        for (const auto& e : entries) {
            set(49 + 2 * i, e[0], 2);
            set(65 + 4 * i, e[1], 4);
            set(97 + 4 * i, e[2], 4);
            ++i;
        }
        return r;
    };
    // The kind is the Y of the first entry with function 1 and an X whose upper half is 0x2D. The
    // first record skips an entry for its function, the second skips 0x2E0000 and takes 0x2DFFFF.
    // Without a match the kind is 0.
    const struct {
        std::vector<uint8_t> record;
        uint32_t kind;
    } weapons[] = {
        {info(512, {{2, 0x2D0001, 9}, {1, 0x2D0005, 77}}), 77},
        {info(512, {{1, 0x2E0000, 5}, {1, 0x2DFFFF, 66}}), 66},
        {info(512, {{1, 0x2CFFFF, 5}}), 0},
        {info(513, {{1, 0x2D0005, 77}}), 0},                 // not exactly the weapon type
        {info(512, {{3, 0, 0}, {0, 0, 0}, {1, 0x2D0005, 77}}), 0},  // function 0 ends the list
    };
    for (const auto& w : weapons) EXPECT_EQ(Item::getWeaponKind(w.record.data(), w.record.size()), w.kind);
    // The record that gave 77 above gives 0 when one byte short, although the matching entry
    // itself is complete.
    EXPECT_EQ(Item::getWeaponKind(weapons[0].record.data(), 128), 0u);
}

TEST_F(ItemClock, StallAndSaleFormsCarryThePrice) {
    Bytes item = head(77, 2, 1, 1, 2);
    put(item, "ok");
    Bytes stall = item;
    put(stall, 123456, 4);
    put(stall, 4, 1);
    ItemStallInfo s;
    ASSERT_EQ(ItemStallInfo::unpack(s, stall.data(), stall.size(), true), stall.size());
    EXPECT_EQ(s._nID, 77u);
    EXPECT_STREQ(s.name, "ok");
    EXPECT_EQ(s._nPrice, 123456u);
    EXPECT_EQ(s._cIndex, 4);
    uint8_t image[62];
    // Copying the raw bytes checks the layout in memory: the price directly follows the 57 bytes
    // of the item, without padding, and the index is the last of the 62 bytes.
    std::memcpy(image, &s, sizeof(image));
    EXPECT_EQ(image[57] | image[58] << 8 | image[59] << 16 | image[60] << 24, 123456);
    EXPECT_EQ(image[61], 4);
    EXPECT_EQ(image[31], 'o');  // the item's name at its own offset
    uint8_t out[ItemStallInfo::kMaxPacked];
    ASSERT_EQ(ItemStallInfo::pack(s, out, true), stall.size());
    EXPECT_EQ(Bytes(out, out + stall.size()), stall);
    // From 13 bytes on the item part is complete and only the price or index is cut, and the
    // result must still be 0.
    for (size_t n = 0; n < stall.size(); ++n) EXPECT_EQ(ItemStallInfo::unpack(s, stall.data(), n, true), 0u) << n;

    Bytes sale = item;
    // The largest price must come back whole, which a signed field would not allow. This form ends
    // after the price, with no index byte.
    put(sale, 0xFFFFFFFF, 4);
    ItemSaleInfo t;
    ASSERT_EQ(ItemSaleInfo::unpack(t, sale.data(), sale.size(), true), sale.size());
    EXPECT_EQ(t._nPrice, 0xFFFFFFFFu);
    uint8_t saleOut[ItemSaleInfo::kMaxPacked];
    ASSERT_EQ(ItemSaleInfo::pack(t, saleOut, true), sale.size());
    EXPECT_EQ(Bytes(saleOut, saleOut + sale.size()), sale);
    for (size_t n = 0; n < sale.size(); ++n) EXPECT_EQ(ItemSaleInfo::unpack(t, sale.data(), n, true), 0u) << n;
}

}  // namespace
