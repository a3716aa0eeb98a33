#pragma once
// The item record every item slot of the client keeps, its companions with a
// price (stall and sale goods), its variable-length network form, the
// equipment-slot arithmetic and the expiry rules of timed items.
//
// The records are byte-exact little-endian images whose multi-byte fields
// are PackedField members (byte aligned, read and written with memcpy).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "game/data/PackedField.h"

namespace tarrow {


struct Item {
    // Flag word bits of the network form.
    static constexpr uint16_t kNameLengthMask = 0x001F;
    static constexpr uint16_t kFlagExtraA = 0x0020;
    static constexpr uint16_t kFlagExtraBCD = 0x0040;
    static constexpr uint16_t kFlagAddPro0 = 0x0080;  // << k for added-property byte k, k = 0..3
    static constexpr uint16_t kFlagHole0 = 0x0800;  // << k for hole byte k, k = 0..2
    static constexpr uint16_t kFlagExpire = 0x4000;
    static constexpr uint16_t kFlagFrozen = 0x8000;
    static constexpr size_t kNameMax = 20;
    static constexpr size_t kHeadBytes = 11;  // id, slot, count, maximum, flag word

    PackedField<uint32_t> _nID;  // 0 = empty slot
    uint8_t _cSlot;
    PackedField<uint16_t> _wCountOrEndure;  // stack count, or durability for equipment
    PackedField<uint16_t> _wCurrEndureMax;
    PackedField<uint16_t> _wFlag;  // as received
    PackedField<uint32_t> extraA;
    PackedField<uint32_t> extraB;
    PackedField<uint16_t> extraC;
    uint8_t extraD;
    uint8_t reserved;  // always 0
    uint8_t addPro[4];
    uint8_t hole[4];  // the network carries the first three
    char name[21];  // at most 20 bytes, zero-terminated
    PackedField<int32_t> expire;  // 0 = none; see the expiry rules below
    uint8_t _bFreeze;  // 1: expire is a duration that has not started

    // Decodes the network form into the record (zeroed first). The bytes
    // used, or 0 when the input ends early (the record may then be partly
    // filled and must not be used). With convertRelative a negative,
    // running expiry (the negated remaining seconds) becomes the negated
    // absolute deadline.
    static size_t unpack(Item& item, const uint8_t* input, size_t available, bool convertRelative);
    // Encodes the record; out must hold kMaxPacked bytes. Returns the bytes
    // written.
    static size_t pack(const Item& item, uint8_t* out, bool convertRelative);
    // The form without name and extra value A; the expiry goes unconverted.
    static size_t packCompact(const Item& item, uint8_t* out);
    static constexpr size_t kMaxPacked = kHeadBytes + kNameMax + 4 + 7 + 4 + 3 + 4;

    // Equipment part 0..11 of the first type bit set, 255 for none.
    static uint8_t typeToEquipSlot(uint32_t typeBits);
    static int32_t equipSlotIndex(int32_t part, int32_t set) { return part + 12 * set; }

    // Expiry, with now = GameClock::now (0 while the clock is unset, when
    // nothing expires and everything reports 0 remaining).
    // False when the item has just expired; its count and id are then 0.
    static bool checkExpire(Item& item);
    // Turns a frozen duration into a running deadline (the sign stays).
    static void startExpireTimer(Item& item);
    static int32_t getRemainSeconds(const Item& item);

    // Endurance in whole points: the current (or, with maximum, the
    // maximum) endurance in hundredths, a remainder counting as one more.
    static uint32_t getEndurePoints(const Item& item, bool maximum);

    // The weapon kind of an item table record (a packed record whose type
    // bits are at offset 15 and whose eight function entries follow from
    // offset 49, X values from 65 and Y values from 97); 0 when it is no
    // weapon. size is the record's length in bytes.
    static uint32_t getWeaponKind(const uint8_t* itemInfo, size_t size);
};

// The item's record followed by the price; an Item to every caller.
struct ItemStallInfo : Item {
    PackedField<uint32_t> _nPrice;
    uint8_t _cIndex;  // index in the stall

    // The item form, then price and index; 0 when fewer than 5 bytes follow
    // the item.
    static size_t unpack(ItemStallInfo& info, const uint8_t* input, size_t available, bool convertRelative);
    static size_t pack(const ItemStallInfo& info, uint8_t* out, bool convertRelative);
    static constexpr size_t kMaxPacked = Item::kMaxPacked + 5;
};

struct ItemSaleInfo : Item {
    PackedField<uint32_t> _nPrice;

    // The item form, then the price; 0 when fewer than 4 bytes follow.
    static size_t unpack(ItemSaleInfo& info, const uint8_t* input, size_t available, bool convertRelative);
    static size_t pack(const ItemSaleInfo& info, uint8_t* out, bool convertRelative);
    static constexpr size_t kMaxPacked = Item::kMaxPacked + 4;
};


static_assert(sizeof(Item) == 57);
static_assert(offsetof(Item, _nID) == 0 && offsetof(Item, _cSlot) == 4 && offsetof(Item, _wCountOrEndure) == 5 &&
              offsetof(Item, _wCurrEndureMax) == 7 && offsetof(Item, _wFlag) == 9);
static_assert(offsetof(Item, extraA) == 11 && offsetof(Item, extraB) == 15 && offsetof(Item, extraC) == 19 &&
              offsetof(Item, extraD) == 21 && offsetof(Item, reserved) == 22);
static_assert(offsetof(Item, addPro) == 23 && offsetof(Item, hole) == 27 && offsetof(Item, name) == 31 &&
              offsetof(Item, expire) == 52 && offsetof(Item, _bFreeze) == 56);
// The derived records are no standard-layout types, so offsetof is only
// conditionally supported for them; their sizes pin the layout all the same,
// since every member has byte alignment and follows the base in order.
static_assert(sizeof(ItemStallInfo) == 62 && sizeof(ItemSaleInfo) == 61);
static_assert(std::is_trivially_copyable_v<ItemStallInfo> && std::is_trivially_copyable_v<ItemSaleInfo>);

}  // namespace tarrow
