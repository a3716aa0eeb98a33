/*
 * Gathers property changes in four lists and works them into a unit's record, and also reads and
 * writes the tier values inside a player record. Control runs from bind, which takes the target
 * and its snapshot, through receiveFunc, which files each command by property and mode, to
 * executeLv1 and then executeLv2. Both passes finish in PlayerDataPolicy::receiveEquipFunc, which
 * asks the Lua table ItemManager about every equipment part. The target is kept as a plain pointer
 * between these calls, so it has to outlive them.
 */
#include "game/data/records/ValueCommand.h"

#include <cstring>
#include <optional>

#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

namespace tarrow {

using vexel::kernel::logError;

template <size_t N>
bool ValueList<N>::add(uint8_t property, int32_t amount) {
    // A property has at most one entry, so repeated commands sum up: +30 and then -10 leave a
    // single entry of 20. The sum is formed in 64 bits because signed 32-bit overflow is
    // undefined.
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].property == property) {
            entries[i].amount = static_cast<int32_t>(static_cast<int64_t>(entries[i].amount) + amount);
            return true;
        }
    }
    // Tested after the search, so a full list still takes amounts for properties it already holds
    // and refuses new ones.
    if (count >= N) return false;
    entries[count].property = property;
    entries[count].amount = amount;
    ++count;
    return true;
}

// The body of add is visible in this source file alone, so each list size used elsewhere must be
// instantiated here; another size without its own line would fail to link.
template struct ValueList<ReceiveValueCommand::kBaseEntries>;
template struct ValueList<ReceiveValueCommand::kDerivedEntries>;

namespace {

// "[ReceiveValueCommand::receiveFunc] 未知的Affect Mode" in the log's code
// page (CP936).
constexpr const char* kUnknownModeLine = "[ReceiveValueCommand::receiveFunc] \xCE\xB4\xD6\xAA\xB5\xC4" "Affect Mode\r\n";

bool isAbsolute(int32_t mode) { return mode == kAffectAddAbsolute || mode == kAffectSubAbsolute; }

// The derived values whose current value a percentage is taken of.
bool hasPercentBase(int32_t property) {
    switch (property) {
        case PRO_ATK: case PRO_DEF: case PRO_MATK: case PRO_MDEF: case PRO_VEL: case PRO_HIT: case PRO_DODGE:
        case PRO_CSTRIKE: case PRO_CRTATK: case PRO_BLOCK: case PRO_HPMAX: case PRO_MPMAX: case PRO_MOVESPEED:
            return true;
        default:
            return false;
    }
}

// The product is formed in 64 bits before the division, which drops the fraction toward zero: 15
// percent of 250 is 3750 / 100 = 37, and -15 percent gives -37.
int32_t percentOf(int32_t value, int32_t percent) {
    return static_cast<int32_t>(static_cast<int64_t>(value) * percent / 100);
}

// ItemManager[function](part) as a number; nothing for a missing table or
// function, a failed call or another type.
std::optional<double> enchantQuery(const char* function, int32_t part) {
    return vexel::kernel::guardedLuaCall(
        "PlayerDataPolicy::receiveEquipFunc", std::optional<double>(), [&](lua_State* L) -> std::optional<double> {
            lua_getglobal(L, "ItemManager");
            if (!lua_istable(L, -1)) return std::nullopt;
            lua_getfield(L, -1, function);
            if (!lua_isfunction(L, -1)) return std::nullopt;
            lua_pushinteger(L, part);
            if (lua_pcall(L, 1, 1, 0) != 0) {
                vexel::kernel::logLuaCallError(L, "PlayerDataPolicy::receiveEquipFunc");
                return std::nullopt;
            }
            // The exact type is compared because lua_isnumber would also accept a string that
            // reads as a number.
            if (lua_type(L, -1) != LUA_TNUMBER) return std::nullopt;
            return lua_tonumber(L, -1);
        });
}

int32_t toInt(double value) {
    // Converting a double outside the int32 range is undefined, so such values become 0. The test
    // is written as a negated "inside" check so that NaN, which fails every comparison, also ends
    // up here.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

// --- value commands -----------------------------------------------------------------

bool ReceiveValueCommand::isDerived(int32_t p) {
    // The ranges include both ends and rest on the numeric order of the PRO_ constants;
    // renumbering them changes which properties wait for the second pass.
    return (p >= PRO_ATK && p <= PRO_BLOCK) || (p >= PRO_HPMAX && p <= PRO_LUCK) || p == 41 || p == PRO_WEAPONTYPE ||
           p == PRO_MOVESPEED || (p >= PRO_REGENHP && p <= PRO_REGENRAGE);
}

void ReceiveValueCommand::bind(UnitExtData* newTarget) {
    baseAbsolute.clear();
    basePercent.clear();
    derivedAbsolute.clear();
    derivedPercent.clear();
    // A null target empties the lists but leaves the earlier target and snapshot in place.
    if (newTarget == nullptr) return;
    target = newTarget;
    snapshot = *newTarget;
}

void ReceiveValueCommand::receiveFunc(uint32_t propertyAndMode, int32_t amount) {
    // The property is the high half and the mode the low half: 0x00050001 is property 5 with mode
    // 1. Both come from an unsigned value and cannot be negative, so the mode needs an upper bound
    // check alone.
    const int32_t property = static_cast<int32_t>(propertyAndMode >> 16);
    const int32_t mode = static_cast<int32_t>(propertyAndMode & 0xFFFF);
    if (mode > kAffectSubPercent) {
        logError("%s", kUnknownModeLine);
        return;
    }
    // Subtraction is stored as a negative amount, so the lists and both passes know addition only.
    // Negating in 64 bits keeps the smallest int32 from overflowing.
    if (mode == kAffectSubAbsolute || mode == kAffectSubPercent)
        amount = static_cast<int32_t>(-static_cast<int64_t>(amount));
    if (property >= PRO_STR && property <= PRO_INT) {
        (isAbsolute(mode) ? baseAbsolute : basePercent).add(uint8_t(property), amount);
    } else if (isDerived(property)) {
        (isAbsolute(mode) ? derivedAbsolute : derivedPercent).add(uint8_t(property), amount);
    } else if (isAbsolute(mode)) {
        // Takes effect immediately and is not listed, so neither pass repeats it; without a target
        // the command is dropped.
        if (target != nullptr) target->addProperty(property, amount);
    } else {
        logError("%s", kUnknownModeLine);
    }
}

void ReceiveValueCommand::executeLv1() {
    if (target == nullptr) return;
    // Starting again from the snapshot keeps a repeated first pass from piling its bonuses on top
    // of the earlier ones.
    for (int32_t i = 0; i < 4; ++i) target->attribute(i) = snapshot.attribute(i).get();
    for (uint32_t i = 0; i < basePercent.count; ++i) {
        const int32_t p = basePercent.getProperty(i);
        // Only the four attributes belong in this list; anything else is a
        // damaged command and is passed over.
        if (p < PRO_STR || p > PRO_INT) {
            logError("[ReceiveValueCommand::executeLv1] _Lv1PercentCount.getValue(%u) "
                     "\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xB5\xC4\xD6\xB5.\r\n",
                     i);
            continue;
        }
        // The percentage is taken of the snapshot, not of the value being built: a snapshot of 200
        // with +10 percent and +5 absolute gives 200 + 20 + 5 = 225.
        target->addProperty(p, percentOf(snapshot.getProperty(p), basePercent.getValue(i)));
    }
    for (uint32_t i = 0; i < baseAbsolute.count; ++i) {
        const int32_t p = baseAbsolute.getProperty(i);
        if (p < PRO_STR || p > PRO_INT) {
            logError("[ReceiveValueCommand::executeLv1] _Lv1AbsoluteCount.getValue(%u) "
                     "\xB3\xF6\xCF\xD6\xB4\xED\xCE\xF3\xB5\xC4\xD6\xB5.\r\n",
                     i);
            continue;
        }
        target->addProperty(p, baseAbsolute.getValue(i));
    }
    PlayerDataPolicy::receiveEquipFunc(*target, false);
}

void ReceiveValueCommand::executeLv2() {
    if (target == nullptr) return;
    // Percentages come before the absolute amounts, so those are not scaled: 1000 with +15 percent
    // and +50 becomes 1150 and then 1200, where the other order would give 1207. Nothing is
    // restored from the snapshot here, so a second run builds on the result of the first.
    for (uint32_t i = 0; i < derivedPercent.count; ++i) {
        const int32_t p = derivedPercent.getProperty(i);
        if (!hasPercentBase(p)) {
            logError("[ReceiveValueCommand::executeLv2] property %d has no value to take a percentage of.\r\n", p);
            continue;
        }
        target->addProperty(p, percentOf(target->getProperty(p), derivedPercent.getValue(i)));
    }
    for (uint32_t i = 0; i < derivedAbsolute.count; ++i)
        target->addProperty(derivedAbsolute.getProperty(i), derivedAbsolute.getValue(i));
    PlayerDataPolicy::receiveEquipFunc(*target, true);
}

// --- the policy ----------------------------------------------------------------------

PlayerDataPolicy::PlayerDataPolicy(PlayerData* record, Item* equipment, IItemDB* itemDB, int32_t mode, void* dialog,
                                   DialogFunction function, void* given, int32_t flags, DialogFunction callback)
    : record_(record),
      equipment_(equipment),
      itemDB_(itemDB),
      mode_(mode),
      dialog_(dialog),
      function_(function),
      given_(given),
      flags_(flags),
      callback_(callback) {}

void PlayerDataPolicy::receiveEquipFunc(UnitExtData& target, bool secondPass) {
    for (int32_t part = 0; part < kEquipParts; ++part) {
        const std::optional<double> type = enchantQuery("getEquipEnchantType", part);
        if (!secondPass) {
            if (!type || *type < 0) continue;
            const int32_t value = toInt(enchantQuery("getEquipEnchantValue", part).value_or(0));
            const int32_t t = toInt(*type);
            // The second pass uses the opposite test, so a part's bonus is added in one of the two
            // passes and never in both.
            if (t >= PRO_STR && t <= PRO_INT) target.addProperty(t, value);
        } else {
            const int32_t value = toInt(enchantQuery("getEquipEnchantValue", part).value_or(-1));
            if (!type) continue;
            const int32_t t = toInt(*type);
            if (t < PRO_STR || t > PRO_INT) target.addProperty(t, value);
        }
    }
}

void PlayerDataPolicy::setBonus(int32_t entry, int32_t value, int32_t second) {
    if (entry < 0 || entry >= kBonusEntries) return;
    // Both values are replaced; leaving out the second argument sets the second value to 0.
    bonus_[size_t(entry)] = {value, second};
}

int32_t PlayerDataPolicy::getBonus(int32_t entry, int32_t which) const {
    if (entry < 0 || entry >= kBonusEntries || which < 0 || which > 1) return 0;
    return bonus_[size_t(entry)][size_t(which)];
}

const ItemSet* PlayerDataPolicy::getItemSet(uint32_t setId) const {
    return itemDB_ != nullptr ? itemDB_->getItemSetById(setId) : nullptr;
}

// --- rebirth tiers --------------------------------------------------------------------

namespace {

// A byte offset into PlayerData, so any change to that record's layout ahead of these values must
// be matched here.
constexpr size_t kTierBase = 303;

bool tierPlace(uint32_t tier, uint32_t index, size_t& offset) {
    if (tier < 1 || tier > 3 || index >= tier) return false;
    // The tiers lie one after another, with tier * (tier - 1) / 2 values ahead of each. Tier 3,
    // index 2 has 3 + 2 = 5 values before it and sits at 303 + 10 = 313.
    offset = kTierBase + 2 * (tier * (tier - 1) / 2 + index);
    return true;
}

}  // namespace

uint16_t getTierValue(const PlayerData& record, uint32_t tier, uint32_t index) {
    size_t offset = 0;
    if (!tierPlace(tier, index, offset)) return 0;
    uint16_t value = 0;
    // Copied bytewise because the offset is odd and a direct 16-bit access could be misaligned.
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
    return value;
}

bool setTierValue(PlayerData& record, uint32_t tier, uint32_t index, uint16_t value) {
    size_t offset = 0;
    if (!tierPlace(tier, index, offset)) return false;
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, sizeof value);
    return true;
}

}  // namespace tarrow
