#pragma once
// What the inventory's source files share: little-endian reads of records,
// the per-kind fields of an item record at their fixed offsets, the item
// table's kind tests, and the notices and effects the inventory sends out.
#include <cstddef>
#include <cstdint>

#include "game/app/GameTables.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/SoundDB.h"
#include "game/world/Game.h"
#include "kernel/util/MPID.h"

namespace game::items {

// Kind bit of the item table: a container holding a count of one other item.
constexpr uint32_t kKindContainer = 0x2000000;
// Record offsets of the per-kind fields.
constexpr size_t kOffsetExtraA = 11;
constexpr size_t kOffsetUses = 15;
constexpr size_t kOffsetContentId = 17;
constexpr size_t kOffsetContentCount = 19;
constexpr size_t kOffsetTeleportMap = 15;
constexpr size_t kOffsetKeyHome = 15;
constexpr size_t kOffsetKeyZone = 17;
constexpr size_t kOffsetKeyStamp = 18;

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline vexel::kernel::rvMPID charId(const uint8_t* p) { return vexel::kernel::rvMPID(le32(p), le32(p + 4)); }

inline uint8_t* bytesOf(tarrow::Item& item) { return reinterpret_cast<uint8_t*>(&item); }
inline const uint8_t* bytesOf(const tarrow::Item& item) { return reinterpret_cast<const uint8_t*>(&item); }
inline uint16_t field16(const tarrow::Item& item, size_t offset) { return le16(bytesOf(item) + offset); }
inline uint32_t field32(const tarrow::Item& item, size_t offset) { return le32(bytesOf(item) + offset); }
inline void setField16(tarrow::Item& item, size_t offset, uint16_t value) {
    bytesOf(item)[offset] = uint8_t(value);
    bytesOf(item)[offset + 1] = uint8_t(value >> 8);
}
inline void setField32(tarrow::Item& item, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytesOf(item)[offset + i] = uint8_t(value >> (8 * i));
}
inline uint32_t uses(const tarrow::Item& item) { return field32(item, kOffsetUses); }
inline void setUses(tarrow::Item& item, uint32_t value) { setField32(item, kOffsetUses, value); }
inline uint16_t contentId(const tarrow::Item& item) { return field16(item, kOffsetContentId); }
inline uint16_t contentCount(const tarrow::Item& item) { return field16(item, kOffsetContentCount); }

inline const ItemInfoClient& infoOf(uint32_t id) { return *g_ItemDB->getItemInfo(id); }
inline bool stackable(const ItemInfoClient& info) { return (info.nType & tarrow::ItemKind::kStackable) != 0; }
inline bool usesKind(const ItemInfoClient& info) { return (info.nType & tarrow::ItemKind::kHasUseCount) != 0; }
inline bool container(const ItemInfoClient& info) { return (info.nType & kKindContainer) != 0; }
inline bool equipment(const ItemInfoClient& info) { return (info.nType & tarrow::ItemKind::kEquipment) != 0; }
// What a record counts when it arrives: the uses of a use-count kind, the
// count of a stackable kind, else one.
inline int32_t arrivalCount(const tarrow::Item& item, const ItemInfoClient& info) {
    if (usesKind(info)) return int32_t(uses(item));
    if (stackable(info)) return item._wCountOrEndure;
    return 1;
}

inline void playSound(int32_t id) {
    if (id <= 0) return;
    PlaySoundRequest request;
    request.id = id;
    SoundDB::getInstance().playSound(request);
}

// What the inventory tells the dialogs around it after a change (a and b
// as noted); a dialog not made yet has nothing to follow.
enum InventoryNotice : int32_t {
    kNoticeItemsChanged,    // skill page, pet skill dialog, speed bar
    kNoticeMakersRefresh,   // manufacture and disenchant dialogs
    kNoticeMapDots,         // NPC map dots
    kNoticeQuestGain,       // a: item id, b: count gained
    kNoticeCompositeReset,  // a: slot
    kNoticeGemRemoveReset,  // a: slot
    kNoticeStallDropSlot,   // a: slot
    kNoticeShopForgetSlot,  // a: slot (NPC trade and repair)
    kNoticeEquipEndure,     // a: equipment slot, b: 1 when broken or mended
    kNoticeEquipHighlight,  // a: equipment part, b: 1 on, 0 off
    kNoticeMoved,           // a: source, b: target (item container, disenchant)
    // The disenchant dialog: a and b the inventory slots that changed
    // (255 none).
    kNoticeDisenchantSlots,
    kNoticeGoldChanged,     // a: the new gold (the teaching lists)
    kInventoryNoticeCount
};
void notice(InventoryNotice which, int32_t a = 0, int32_t b = 0);

inline bool isUser(const vexel::kernel::rvMPID& id) {
    vexel::kernel::rvMPID own;
    return worldOwnCharacterId(own) && own == id;
}

inline void playEffect(const vexel::kernel::rvMPID& id, int32_t effect, int32_t number = 0) {
    playCharEffect(id, effect, number);
}

inline void playUserEffect(int32_t effect, int32_t number = 0) {
    vexel::kernel::rvMPID own;
    if (worldOwnCharacterId(own)) playEffect(own, effect, number);
}

// Whether an id is the user's own character.
inline bool isOwnId(const vexel::kernel::rvMPID& id) {
    vexel::kernel::rvMPID own;
    return worldOwnCharacterId(own) && own == id;
}

// The world's player of an id, or null.
inline CClientCharBase* findPlayer(const vexel::kernel::rvMPID& id) {
    return worldFindPlayer(id);
}

}  // namespace game::items
