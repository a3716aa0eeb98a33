#pragma once
// Value commands: property changes (the effects of equipment, buffs and the
// like) collected as absolute or percentage amounts per player property and
// applied to a unit's extension record in two passes, the four base
// attributes first and the derived values second, each pass adding the
// enchant bonuses the item scripts report for the twelve equipment parts.
// PlayerDataPolicy binds these rules to one player record. Main thread only.
#include <array>
#include <cstdint>

#include "game/data/records/UnitExtData.h"

namespace tarrow {

struct Item;
struct ItemSet;
struct PlayerData;
class IItemDB;

// How a value command's amount applies.
enum FuncAffectMode : int32_t {
    kAffectAddAbsolute = 0,
    kAffectAddPercent = 1,
    kAffectSubAbsolute = 2,
    kAffectSubPercent = 3,
};

// One list of (property, amount) entries; entries past the count hold
// property 255.
template <size_t N>
struct ValueList {
    static constexpr uint8_t kEmpty = 255;
    struct Entry {
        uint8_t property = kEmpty;
        int32_t amount = 0;
    };
    std::array<Entry, N> entries{};
    uint32_t count = 0;

    uint8_t getProperty(uint32_t i) const { return entries[i].property; }
    int32_t getValue(uint32_t i) const { return entries[i].amount; }
    // Grows the property's entry, or appends one; false when full.
    bool add(uint8_t property, int32_t amount);
    void clear() { *this = ValueList{}; }
};

class ReceiveValueCommand {
public:
    static constexpr size_t kBaseEntries = 4;
    static constexpr size_t kDerivedEntries = 22;

    // Empties the four lists; with a target, keeps it and takes the
    // snapshot the percentages are taken of.
    void bind(UnitExtData* target);
    // property << 16 | mode, and the amount. Base attributes and derived
    // values are listed for their pass; any other property applies at once
    // (absolute modes only). An unknown or rejected mode is logged and
    // changes nothing.
    void receiveFunc(uint32_t propertyAndMode, int32_t amount);
    // The base attributes: back to the snapshot, then the percentages of
    // the snapshot, the absolute amounts and the enchant bonuses.
    void executeLv1();
    // The derived values: percentages of the current values, the absolute
    // amounts and the other enchant bonuses.
    void executeLv2();

    // True for the properties the second pass lists.
    static bool isDerived(int32_t property);

    ValueList<kBaseEntries> baseAbsolute;
    ValueList<kBaseEntries> basePercent;
    ValueList<kDerivedEntries> derivedAbsolute;
    ValueList<kDerivedEntries> derivedPercent;
    UnitExtData* target = nullptr;
    UnitExtData snapshot{};
};

class PlayerDataPolicy {
public:
    static constexpr int32_t kBonusEntries = 37;
    static constexpr int32_t kEquipParts = 12;
    using DialogFunction = void (*)(void* dialog);

    PlayerDataPolicy(PlayerData* record, Item* equipment, IItemDB* itemDB, int32_t mode, void* dialog,
                     DialogFunction function, void* given, int32_t flags, DialogFunction callback);

    // The enchant bonuses of the equipment parts (ItemManager's
    // getEquipEnchantType and getEquipEnchantValue for parts 0..11). The
    // first pass adds types 0..3 to the base attributes; the second adds
    // every other type through UnitExtData::addProperty.
    static void receiveEquipFunc(UnitExtData& target, bool secondPass);

    // A bonus entry 0..36 (two values each); out of range reads 0 and
    // writes nothing.
    void setBonus(int32_t entry, int32_t value, int32_t second = 0);
    int32_t getBonus(int32_t entry, int32_t which = 0) const;

    // What the scripts ask of a policy: a flag that is always 0, the item
    // set of an id from the bound item table (null for none), the bound
    // dialog.
    int32_t getFlag() const { return 0; }
    const ItemSet* getItemSet(uint32_t setId) const;
    void* getDialog() const { return dialog_; }
    PlayerData* getPlayerData() const { return record_; }
    Item* getEquipment() const { return equipment_; }

private:
    std::array<std::array<int32_t, 2>, kBonusEntries> bonus_{};
    std::array<uint8_t, 297> state_{};
    PlayerData* record_;
    Item* equipment_;
    IItemDB* itemDB_;
    int32_t mode_;
    void* dialog_;
    DialogFunction function_;
    void* given_;
    int32_t flags_;
    DialogFunction callback_;
};

// The rebirth-tier values of the player record: six unsigned 16-bit values
// after the rebirth count, tier 1 one value, tier 2 two, tier 3 three.
// Reads 0 and refuses writes (false) for a tier other than 1..3 or an
// index not below the tier.
uint16_t getTierValue(const PlayerData& record, uint32_t tier, uint32_t index);
bool setTierValue(PlayerData& record, uint32_t tier, uint32_t index, uint16_t value);

}  // namespace tarrow
