#pragma once
// The housing wire records. HomeData is the 6164-byte house record the
// server sends whole (house query, query by operation); HomeQueryInfo is
// the 44-byte summary of any house (the key answer). Both are plain byte
// layouts: every multi-byte field is a PackedField, so the structs have no
// padding and may be filled with memcpy from a message. They carry no
// bases and no behaviour; the model copies them into its own member.
#include <cstddef>
#include <cstdint>

#include "game/data/Item.h"
#include "game/data/PackedField.h"
#include "game/data/records/GameRecords.h"

namespace tarrow {

struct HomeData {
    static constexpr int32_t kItemSlots = 90;
    static constexpr int32_t kPetSlots = 10;
    static constexpr int32_t kFeedPlaces = 5;
    static constexpr uint8_t kFreePlace = 255;
    static constexpr uint32_t kNoHouse = 0xffff;

    PackedField<uint32_t> _nID;  // 0xffff: no house
    PackedField<uint32_t> _nZone;
    PackedField<uint32_t> _nAddress;
    PackedField<int32_t> _nRental;  // rent per week
    PackedField<uint32_t> carried[2];
    PackedField<uint32_t> houseType;  // read by the pet box's feeding
    PackedField<uint32_t> _nRentTime;
    PackedField<uint32_t> _nLastPayRental;
    PackedField<int32_t> _nRentalBanance;
    PackedField<uint32_t> unread40;
    PackedField<uint32_t> lastRest;
    uint8_t _nItemMax;
    uint8_t _nPetMax;
    Item items[kItemSlots];  // item id 0: empty slot
    PetData pets[kPetSlots];  // pet id 0: empty slot
    PackedField<int32_t> _nPetEnergy;
    PackedField<int32_t> _nPetEnergyMax;
    uint8_t feed[kFeedPlaces];  // box slot fed in each place, 255 free
    uint8_t padding[3];
    PackedField<uint32_t> _nLastFeedPet;
    PackedField<uint32_t> unread6160;
};
static_assert(sizeof(Item) == 57 && sizeof(PetData) == 96);
static_assert(sizeof(HomeData) == 6164);
// PetData extends its first version, so the record is not standard-layout
// in the language's terms; every member is a byte array all the same, and
// the offsets below are the wire's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(HomeData, _nID) == 0 && offsetof(HomeData, _nZone) == 4 && offsetof(HomeData, _nAddress) == 8 &&
              offsetof(HomeData, _nRental) == 12 && offsetof(HomeData, carried) == 16 &&
              offsetof(HomeData, houseType) == 24 && offsetof(HomeData, _nRentTime) == 28 &&
              offsetof(HomeData, _nLastPayRental) == 32 && offsetof(HomeData, _nRentalBanance) == 36 &&
              offsetof(HomeData, unread40) == 40 && offsetof(HomeData, lastRest) == 44 &&
              offsetof(HomeData, _nItemMax) == 48 && offsetof(HomeData, _nPetMax) == 49 &&
              offsetof(HomeData, items) == 50 && offsetof(HomeData, pets) == 5180 &&
              offsetof(HomeData, _nPetEnergy) == 6140 && offsetof(HomeData, _nPetEnergyMax) == 6144 &&
              offsetof(HomeData, feed) == 6148 && offsetof(HomeData, padding) == 6153 &&
              offsetof(HomeData, _nLastFeedPet) == 6156 && offsetof(HomeData, unread6160) == 6160);
#pragma GCC diagnostic pop

struct HomeQueryInfo {
    PackedField<uint32_t> unread0;
    PackedField<uint32_t> zone;  // only the low byte names the zone
    PackedField<uint32_t> address;
    PackedField<uint32_t> unread12;
    PackedField<uint32_t> lockNumber;  // a key opens the house while its own equals this
    PackedField<int32_t> balance;
    PackedField<uint32_t> lastPay;
    PackedField<int32_t> rental;
    uint8_t itemSlots;
    uint8_t petSlots;
    uint8_t padding[2];
    PackedField<int32_t> energy;
    PackedField<int32_t> energyMax;
};
static_assert(sizeof(HomeQueryInfo) == 44);
static_assert(offsetof(HomeQueryInfo, zone) == 4 && offsetof(HomeQueryInfo, address) == 8 &&
              offsetof(HomeQueryInfo, unread12) == 12 && offsetof(HomeQueryInfo, lockNumber) == 16 &&
              offsetof(HomeQueryInfo, balance) == 20 && offsetof(HomeQueryInfo, lastPay) == 24 &&
              offsetof(HomeQueryInfo, rental) == 28 && offsetof(HomeQueryInfo, itemSlots) == 32 &&
              offsetof(HomeQueryInfo, petSlots) == 33 && offsetof(HomeQueryInfo, padding) == 34 &&
              offsetof(HomeQueryInfo, energy) == 36 && offsetof(HomeQueryInfo, energyMax) == 40);

}  // namespace tarrow
