/*
 * Translates item records to and from their variable-length packed bytes and applies the expiry
 * rules to them. Decoding copies a fixed head, whose flag word then says which optional parts
 * follow; encoding walks the same parts in the same order, gathers the flags on the way and stores
 * them last. The stall and sale forms append their own fields to the item's bytes. A deadline's
 * size is what the expiry code compares with GameClock::now, while the sign is kept and decides
 * whether the network form is converted.
 */
#include "game/data/Item.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "game/data/GameClock.h"
#include "netio/Wire.h"

// The head and the optional parts are copied between buffer and record without swapping bytes.
static_assert(std::endian::native == std::endian::little, "the records are little-endian images");

namespace tarrow {

namespace {

using vexel::netio::getLE16;
using vexel::netio::getLE32;
using vexel::netio::putLE16;
using vexel::netio::putLE32;

uint8_t* bytesOf(Item& item) { return reinterpret_cast<uint8_t*>(&item); }
const uint8_t* bytesOf(const Item& item) { return reinterpret_cast<const uint8_t*>(&item); }

// Stops at 20 bytes even without a zero, so the result also fits the five length bits of the flag
// word.
size_t nameLength(const Item& item) {
    size_t n = 0;
    while (n < Item::kNameMax && item.name[n] != 0) ++n;
    return n;
}

// Widened first, because the smallest int32_t has no positive counterpart in 32 bits.
int64_t magnitude(int32_t value) { return std::llabs(static_cast<int64_t>(value)); }

// Reads the optional parts that follow the name, in wire order. Returns the
// new position, or 0 when a part's bytes are not all there.
size_t readOptional(Item& item, uint16_t flags, const uint8_t* in, size_t pos, size_t available) {
    uint8_t* record = bytesOf(item);
    auto take = [&](size_t offset, size_t count) {
        // pos does not exceed available here, so the subtraction cannot wrap.
        if (available - pos < count) return false;
        std::memcpy(record + offset, in + pos, count);
        pos += count;
        return true;
    };
    if ((flags & Item::kFlagExtraA) && !take(offsetof(Item, extraA), 4)) return 0;
    // B, C and D lie side by side in the record (4 + 2 + 1 bytes), so one copy fills all three.
    if ((flags & Item::kFlagExtraBCD) && !take(offsetof(Item, extraB), 7)) return 0;
    for (int k = 0; k < 4; ++k)
        if ((flags & (Item::kFlagAddPro0 << k)) && !take(offsetof(Item, addPro) + k, 1)) return 0;
    for (int k = 0; k < 3; ++k)
        if ((flags & (Item::kFlagHole0 << k)) && !take(offsetof(Item, hole) + k, 1)) return 0;
    return pos;
}

// The parts from the added-property bytes on, as both packed forms write
// them; flags gains their bits.
size_t writeTail(const Item& item, uint8_t* out, size_t pos, uint16_t& flags) {
    // Zero bytes are left out, and unpack's zeroed record restores them. An addPro of 0, 5, 0, 0
    // writes one byte and sets 0x0100.
    for (int k = 0; k < 4; ++k) {
        if (item.addPro[k] != 0) {
            flags |= static_cast<uint16_t>(Item::kFlagAddPro0 << k);
            out[pos++] = item.addPro[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (item.hole[k] != 0) {
            flags |= static_cast<uint16_t>(Item::kFlagHole0 << k);
            out[pos++] = item.hole[k];
        }
    }
    return pos;
}

size_t writeBCD(const Item& item, uint8_t* out, size_t pos) {
    std::memcpy(out + pos, bytesOf(item) + offsetof(Item, extraB), 7);
    return pos + 7;
}

}  // namespace

size_t Item::unpack(Item& item, const uint8_t* input, size_t available, bool convertRelative) {
    // Parts missing from the input must read as 0, and the name needs its terminating zero. This
    // also clears the record when the input is rejected below.
    std::memset(&item, 0, sizeof(item));
    if (!input || available < kHeadBytes) return 0;
    std::memcpy(&item, input, kHeadBytes);
    size_t pos = kHeadBytes;
    const uint16_t flags = item._wFlag;
    size_t n = flags & kNameLengthMask;
    // Five bits can say 31, but the field holds 20 bytes and a zero.
    if (n > kNameMax) n = kNameMax;
    if (n > 0) {
        if (available - pos < n) return 0;
        std::memcpy(item.name, input + pos, n);
        pos += n;
    }
    pos = readOptional(item, flags, input, pos, available);
    // A valid position is at least kHeadBytes, which leaves 0 free to mean failure.
    if (pos == 0) return 0;
    item._bFreeze = (flags & kFlagFrozen) ? 1 : 0;
    if (flags & kFlagExpire) {
        if (available - pos < 4) return 0;
        int32_t expire = static_cast<int32_t>(getLE32(input + pos));
        pos += 4;
        // At now = 1000, -60 becomes -1060. A frozen duration has no deadline yet and stays as it
        // is.
        if (!item._bFreeze && convertRelative && expire < 0)
            expire = static_cast<int32_t>(static_cast<uint32_t>(expire) - GameClock::now());
        item.expire = expire;
    }
    return pos;
}

size_t Item::pack(const Item& item, uint8_t* out, bool convertRelative) {
    // Nine bytes cover id, slot, count and maximum. The two flag bytes after them are skipped
    // until the parts written are known.
    std::memcpy(out, &item, 9);
    size_t pos = kHeadBytes;
    const size_t n = nameLength(item);
    uint16_t flags = static_cast<uint16_t>(n);
    std::memcpy(out + pos, item.name, n);
    pos += n;
    if (item.extraA != 0) {
        flags |= kFlagExtraA;
        putLE32(out + pos, item.extraA);
        pos += 4;
    }
    // The group goes out when B or the four bytes from C on are not 0.
    const uint8_t* record = bytesOf(item);
    if (getLE32(record + offsetof(Item, extraB)) != 0 || getLE32(record + offsetof(Item, extraC)) != 0) {
        flags |= kFlagExtraBCD;
        pos = writeBCD(item, out, pos);
    }
    pos = writeTail(item, out, pos, flags);
    if (item.expire != 0) {
        flags |= kFlagExpire;
        uint32_t expire = static_cast<uint32_t>(item.expire);
        // Undoes unpack's conversion: at now = 1000, -1060 goes out as -60. A frozen duration is
        // written unchanged.
        if (item._bFreeze)
            flags |= kFlagFrozen;
        else if (convertRelative && item.expire < 0)
            expire += GameClock::now();
        putLE32(out + pos, expire);
        pos += 4;
    }
    putLE16(out + 9, flags);
    return pos;
}

// The name length bits and kFlagExtraA stay 0, so unpack reads this form as an item with an empty
// name.
size_t Item::packCompact(const Item& item, uint8_t* out) {
    std::memcpy(out, &item, 9);
    size_t pos = kHeadBytes;
    uint16_t flags = 0;
    if (getLE16(bytesOf(item) + offsetof(Item, extraB)) != 0) {
        flags |= kFlagExtraBCD;
        pos = writeBCD(item, out, pos);
    }
    pos = writeTail(item, out, pos, flags);
    if (item.expire != 0) {
        flags |= kFlagExpire;
        putLE32(out + pos, static_cast<uint32_t>(item.expire));
        pos += 4;
    }
    // Unlike in pack, the frozen bit does not depend on an expiry being present.
    if (item._bFreeze == 1) flags |= kFlagFrozen;
    putLE16(out + 9, flags);
    return pos;
}

uint8_t Item::typeToEquipSlot(uint32_t typeBits) {
    // Bit 0x10 is tested before 0x20: a type carrying both is a foot part.
    static constexpr struct {
        uint32_t bit;
        uint8_t part;
    } kOrder[] = {{0x1, 0},  {0x2, 1},   {0x4, 2},   {0x8, 3},    {0x10, 6},  {0x20, 4},
                  {0x40, 5}, {0x200, 7}, {0x400, 8}, {0x800, 11}, {0x100, 10}, {0x80, 9}};
    // The first match in table order wins, not the lowest bit: 0x180 gives part 10, as 0x100
    // stands before 0x80.
    for (const auto& entry : kOrder)
        if (typeBits & entry.bit) return entry.part;
    return 255;
}

bool Item::checkExpire(Item& item) {
    const uint32_t now = GameClock::now();
    // A deadline of 1060 or -1060 holds at 1059 and expires at 1060. Empty, frozen and untimed
    // items pass, as does everything while the clock is unset.
    if (item._nID == 0 || item._bFreeze || item.expire == 0 || now == 0 || now < magnitude(item.expire))
        return true;
    item._wCountOrEndure = 0;
    // With the id gone the next call returns true, so an expiry is reported once.
    item._nID = 0;
    return false;
}

// Meant for a frozen item, since a running deadline would have now added again. At now = 1000,
// 3600 becomes 4600 and -3600 becomes -4600.
void Item::startExpireTimer(Item& item) {
    const uint32_t now = GameClock::now();
    item._bFreeze = 0;
    if (item.expire > 0)
        item.expire = static_cast<int32_t>(static_cast<uint32_t>(item.expire) + now);
    else if (item.expire < 0)
        item.expire = static_cast<int32_t>(static_cast<uint32_t>(item.expire) - now);
}

int32_t Item::getRemainSeconds(const Item& item) {
    const uint32_t now = GameClock::now();
    if (now == 0 || item.expire == 0) return 0;
    const int64_t end = magnitude(item.expire);
    if (item._bFreeze) return static_cast<int32_t>(end);
    // 0 already means no expiry, so the exact moment of the deadline reports -1. Later the result
    // is the negative time since then.
    if (end == now) return -1;
    return static_cast<int32_t>(end - now);
}

uint32_t Item::getWeaponKind(const uint8_t* info, size_t size) {
    constexpr size_t kType = 15, kFunc = 49, kX = 65, kY = 97, kEntries = 8;
    // The Y values end the part read here, so this one check (97 + 32 = 129 bytes) covers every
    // access below.
    if (!info || size < kY + 4 * kEntries) return 0;
    if (getLE32(info + kType) != 512) return 0;
    for (size_t i = 0; i < kEntries; ++i) {
        const uint16_t function = getLE16(info + kFunc + 2 * i);
        if (function == 0) break;
        // The unsigned subtraction tests both ends at once: X must lie in 0x2D0000 to 0x2DFFFF,
        // since smaller values wrap to huge ones. The first matching entry supplies Y.
        if (function == 1 && getLE32(info + kX + 4 * i) - 0x2D0000u < 0x10000u) return getLE32(info + kY + 4 * i);
    }
    return 0;
}

size_t ItemStallInfo::unpack(ItemStallInfo& info, const uint8_t* input, size_t available, bool convertRelative) {
    // Item::unpack zeroes only the Item part, so the added fields are cleared here and hold
    // nothing stale after a failure.
    info._nPrice = 0;
    info._cIndex = 0;
    const size_t used = Item::unpack(info, input, available, convertRelative);
    if (used == 0 || available - used < 5) return 0;
    info._nPrice = getLE32(input + used);
    info._cIndex = input[used + 4];
    return used + 5;
}

// out must hold ItemStallInfo::kMaxPacked bytes, as the price lands wherever the item's variable
// form ends.
size_t ItemStallInfo::pack(const ItemStallInfo& info, uint8_t* out, bool convertRelative) {
    const size_t used = Item::pack(info, out, convertRelative);
    putLE32(out + used, info._nPrice);
    out[used + 4] = info._cIndex;
    return used + 5;
}

size_t ItemSaleInfo::unpack(ItemSaleInfo& info, const uint8_t* input, size_t available, bool convertRelative) {
    info._nPrice = 0;
    const size_t used = Item::unpack(info, input, available, convertRelative);
    // used is at most available, so the remainder cannot wrap.
    if (used == 0 || available - used < 4) return 0;
    info._nPrice = getLE32(input + used);
    return used + 4;
}

size_t ItemSaleInfo::pack(const ItemSaleInfo& info, uint8_t* out, bool convertRelative) {
    const size_t used = Item::pack(info, out, convertRelative);
    putLE32(out + used, info._nPrice);
    return used + 4;
}

uint32_t Item::getEndurePoints(const Item& item, bool maximum) {
    const uint32_t hundredths = maximum ? item._wCurrEndureMax : item._wCountOrEndure;
    // Rounds up: 0 gives 0, 100 gives 1 and 101 gives 2.
    return (hundredths + 99) / 100;
}

}  // namespace tarrow
