// What a character wears: its 24 equipment records (two sets of 12 parts,
// slot = part + 12 * set), which item's model each model part shows, and
// the glows of the gems embedded in the shown items (embed_effect.xml).
// The own player's records live in the equipment dialog; getWornItem
// reaches them, every other character keeps its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/animation/Character.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/app/CreateAs.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "game/data/TableXml.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include <tinyxml.h>

using vexel::engine::CharacterPlayer;
using vexel::engine::Node;
using vexel::kernel::logError;

namespace {

// Turns the records of worn items into part models and gem glows. A changed record leads through
// refreshEquipPart to getShownPartItem, which picks the item a part shows under the current suit,
// and on to setEquipPart with that item's model. After that changeEmbedEffect adds up the gems of
// the active set and hangs, swaps or removes the glow nodes kept in embedNodes_. The glow levels
// come from one table shared by all characters and read on first use. Asking getShownPartItem is
// not a pure query: for parts 7 and 8 it can re-dress the other hand.
constexpr const char* kEmbedFile = "embed_effect.xml";
constexpr int32_t kPartsPerSet = 12;
constexpr int32_t kRidePart = 11;
constexpr uint32_t kTwoHanded = 512;
// Bits of the player's switch word: 17 + part lets the second set show the
// first set's part; 24 and 25 the first set's weapon and off-hand.
constexpr int32_t kSuitBitBase = 17;
// These equal 17 + 7 and 17 + 8, so they follow the same formula as the other parts; they have
// names because getShownPartItem handles weapon and off-hand in branches of their own.
constexpr int32_t kWeaponBit = 24;
constexpr int32_t kOffhandBit = 25;
// The glow node slots.
enum GlowSlot : int32_t {
    kSlotHp = 0,
    kSlotMp = 1,
    kSlotVelocity = 6,
    kSlotCritical = 9,
    kSlotGm = 10,
    kSlotPk = 11,
    kSlotEvilPk = 12,
    kSlotBiaoqi = 13,
};
constexpr int32_t kScriptBufferGlow = 1;

// Two flags, so that a failure is remembered: loaded without usable makes changeEmbedEffect give
// up at once instead of opening the file again.
struct EmbedTable {
    bool loaded = false;
    bool usable = false;
    std::map<std::string, CClientCharBase::EmbedEffect> types;
};
EmbedTable& embedTable() {
    static EmbedTable table;
    return table;
}

const ItemInfoClient* infoOf(uint32_t id) { return g_ItemDB != nullptr ? g_ItemDB->getItemInfo(id) : nullptr; }

bool twoHanded(uint32_t itemId) {
    const ItemInfoClient* info = infoOf(itemId);
    if (info == nullptr) return false;
    // The cast to ItemInfoBase comes first so that the bytes handed over start at the base part of
    // the record, matching the size given. An item missing from the database has already been
    // answered as not two-handed.
    const uint32_t kind = tarrow::Item::getWeaponKind(
        reinterpret_cast<const uint8_t*>(static_cast<const tarrow::ItemInfoBase*>(info)), sizeof(tarrow::ItemInfoBase));
    return kind >= kTwoHanded;
}

// An unknown item gives model 0, the same value an empty part other than part 0 is set to.
int32_t modelOf(uint32_t itemId) {
    const ItemInfoClient* info = infoOf(itemId);
    return info != nullptr ? info->wShow : 0;
}

// An attribute of the element, or the text of its child element of that
// name; null when neither is there.
const char* fieldOf(const TiXmlElement* element, const char* name) {
    // The attribute wins over a child element, even when it is empty.
    if (const char* value = element->Attribute(name)) return value;
    const TiXmlElement* child = element->FirstChildElement(name);
    return child != nullptr ? child->GetText() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- records

void CClientCharBase::setEquipList(const uint8_t* data, uint32_t length) {
    // Emptied first, so a slot the stream does not mention ends up bare. The models are not
    // refreshed here.
    for (tarrow::Item& record : equipment_) record = tarrow::Item{};
    uint32_t used = 0;
    while (data != nullptr && used < length) {
        tarrow::Item item{};
        const size_t n = tarrow::Item::unpack(item, data + used, length - used, true);
        // An unpack that consumes nothing ends the loop; going on would read the same bytes
        // forever.
        if (n == 0) break;
        used += static_cast<uint32_t>(n);
        // An item with a slot outside the 24 is dropped, but its bytes are already counted, so the
        // next one is still read from the right place.
        if (item._cSlot < kEquipSlots) equipment_[item._cSlot] = item;
    }
}

// Stores the item, or empties the slot on null, and re-dresses the part. The result is true when
// the part counted as changed and the glow update ran through; false does not mean that the record
// was left alone.
bool CClientCharBase::SetEquip(int32_t slot, const tarrow::Item* item) {
    if (slot < 0 || slot >= kEquipSlots) return false;
    tarrow::Item* record = getWornItem(slot);
    if (record != nullptr) {
        if (item != nullptr)
            *record = *item;
        else
            *record = tarrow::Item{};
    }
    if (item == nullptr) {
        // The script is told after the record was emptied. A missing ItemManager or delEquipItem
        // is passed over silently, a failing call is logged.
        vexel::kernel::guardedLuaCall("CClientCharBase::SetEquip", [&](lua_State* L) {
            lua_getglobal(L, "ItemManager");
            if (!lua_istable(L, -1)) return;
            lua_getfield(L, -1, "delEquipItem");
            if (!lua_isfunction(L, -1)) return;
            lua_pushinteger(L, slot);
            if (lua_pcall(L, 1, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "CClientCharBase::SetEquip");
        });
    }
    // A second-set item on a character showing the first set changes
    // nothing it shows: its part keeps the first set's model.
    if (suit_ == 0 && slot >= kPartsPerSet) return false;
    // The full slot is passed on. With the second set active, slot 3 is reduced to part 3 and slot
    // 15 is looked at first, so a first-set change shows only where a switch lets it through.
    if (refreshEquipPart(slot, true)) return changeEmbedEffect();
    return false;
}

bool CClientCharBase::equipItem(const tarrow::Item& item, uint8_t /*inventorySlot*/) {
    SetEquip(item._cSlot, &item);
    // SetEquip updates the glows only when the part counted as changed. Another item with the same
    // model can carry other gems, so they are worked out here in any case.
    changeEmbedEffect();
    return true;
}

bool CClientCharBase::unequipItem(uint8_t slot, uint8_t /*inventorySlot*/) {
    const int32_t part = slot % kPartsPerSet;
    // Parts 9 and 10 cannot be taken off this way, which means slots 9, 10, 21 and 22; slot 23 is
    // part 11 and passes.
    if (slot >= kEquipSlots || (part >= 9 && part != kRidePart)) return false;
    SetEquip(slot, nullptr);
    changeEmbedEffect();
    return true;
}

void CClientCharBase::changeEquip(int32_t slot, uint16_t count, uint16_t endurance) {
    // The slot comes from a server message: only the 24 records exist.
    if (slot < 0 || slot >= kEquipSlots) {
        logError("[CClientCharBase::changeEquip] slot %d is not an equipment slot.\r\n", slot);
        return;
    }
    tarrow::Item* record = getWornItem(slot);
    if (record == nullptr) return;
    // Kept before the overwrite, because the test below needs the old count.
    const uint16_t before = record->_wCountOrEndure;
    record->_wCurrEndureMax = endurance;
    record->_wCountOrEndure = count;
    // A count of 0 makes presentItem treat the item as absent, so only a step from or to 0 alters
    // the look: 5 to 4 changes the record alone, 5 to 0 re-dresses the part.
    if ((before == 0 || count == 0) && slot / kPartsPerSet == suit_) {
        if (refreshEquipPart(slot % kPartsPerSet, true)) changeEmbedEffect();
    }
}

void CClientCharBase::setSuit(uint8_t suit, bool refresh, bool effect) {
    // The suit feeds part + 12 * suit: only the two sets exist.
    if (suit > 1) {
        logError("[CClientCharBase::setSuit] suit %u does not exist.\r\n", suit);
        return;
    }
    // Set even without a refresh; the model then keeps its old parts until something re-dresses
    // them.
    suit_ = suit;
    if (!refresh) return;
    // A model not dressed from parts shows none of the body parts: their
    // records are not read for it, only the riding pet's. The ride's part
    // always counts as changed, so the glows are looked at as before.
    if (!dressedFromParts()) {
        refreshEquipPart(kRidePart, effect);
        changeEmbedEffect();
        return;
    }
    bool changed = false;
    // The refresh stands to the left of the || on purpose: the other way round, the first changed
    // part would short-circuit the calls for all later ones.
    for (int32_t part = 0; part < kPartsPerSet; ++part) changed = refreshEquipPart(part, effect) || changed;
    if (changed) changeEmbedEffect();
}

bool CClientCharBase::dressedFromParts() const {
    return modelKind_ == 1 && dynamic_cast<CharacterPlayer*>(model_.get()) != nullptr;
}

// Dresses one part of the active set straight from an item id. The model is taken from the id
// alone, without getShownPartItem, so neither the count nor the switches matter here, and the rest
// of the record stays as it was.
void CClientCharBase::setSuitPartItem(int32_t part, uint32_t itemId) {
    if (part < 0 || part >= kPartsPerSet) return;
    if (tarrow::Item* record = getWornItem(part + kPartsPerSet * suit_)) record->_nID = itemId;
    if (itemId != 0)
        setEquipPart(part, modelOf(itemId), true);
    else
        setEquipPart(part, part == 0 ? look_[0] : 0, true);
    changeEmbedEffect();
}

// Takes a slot or a part. An empty part always reports a change, since resetPart gives no result;
// a filled one reports what setEquipPart says.
bool CClientCharBase::refreshEquipPart(int32_t index, bool effect) {
    const uint32_t item = getShownPartItem(index);
    if (item != 0) return setEquipPart(index % kPartsPerSet, modelOf(item), effect);
    resetPart(index % kPartsPerSet, effect);
    return true;
}

// The one place that decides whether an item can be seen: an id and a count above 0 are both
// needed. The record itself stays, so its item shows again once changeEquip raises the count.
const tarrow::Item* CClientCharBase::presentItem(int32_t slot) {
    tarrow::Item* item = getWornItem(slot);
    if (item == nullptr || item->_nID == 0u || item->_wCountOrEndure == 0) return nullptr;
    return item;
}

uint64_t CClientCharBase::suitSwitches() const {
    // Guards the static_cast below, which is valid only for the two player kinds; other characters
    // have no switches.
    if (charType_ != CHARTYPE_PLAYER && charType_ != CHARTYPE_USER) return 0;
    return static_cast<const CClientCharPlayer*>(this)->getSwitches();
}

// Gives the item id a part shows, 0 for none. With the first set active only slots 0 to 11 count.
// With the second, its own item comes first, then the first set's if the switch for that part is
// on.
uint32_t CClientCharBase::getShownPartItem(int32_t index) {
    if (index < 0 || index >= kEquipSlots) return 0;
    if (suit_ == 0) {
        if (index >= kPartsPerSet) return 0;
        const tarrow::Item* item = presentItem(index);
        return item != nullptr ? uint32_t(item->_nID) : 0u;
    }
    const int32_t c = index % kPartsPerSet;
    const uint64_t switches = suitSwitches();
    if (const tarrow::Item* second = presentItem(kPartsPerSet + c)) {
        const uint32_t id = second->_nID;
        // The second set has an off-hand but no weapon (slot 19 = 7 + 12), so a weapon on show can
        // come from the first set. If that one needs both hands, it is taken off the model to make
        // room.
        if (c == 8 && shownParts_[7] != 0 && presentItem(19) == nullptr) {
            const tarrow::Item* firstWeapon = presentItem(7);
            if (firstWeapon != nullptr && twoHanded(firstWeapon->_nID)) setEquipPart(7, 0, true);
        }
        if (c == 7) {
            // A one-handed weapon frees the off-hand, which is worked out anew; a two-handed one
            // hides it. The nested lookup for part 8 does not come back here, because it touches
            // part 7 through setEquipPart alone, and not at all while slot 19 is filled.
            if (!twoHanded(id))
                refreshEquipPart(8, true);
            else if (shownParts_[8] != 0)
                setEquipPart(8, 0, true);
        }
        return id;
    }
    if (c == 7 && ((switches >> kWeaponBit) & 1u) != 0) {
        const tarrow::Item* weapon = presentItem(7);
        if (weapon == nullptr) return 0;
        // The mirror of the rule above: a two-handed weapon of the first set gives way to an
        // off-hand in the second set (slot 20 = 8 + 12).
        if (twoHanded(weapon->_nID) && presentItem(20) != nullptr) return 0;
        return weapon->_nID;
    }
    if (c == 8 && ((switches >> kOffhandBit) & 1u) != 0) {
        const tarrow::Item* secondWeapon = presentItem(19);
        // An off-hand of the first set stays hidden while the second set's weapon takes both
        // hands.
        if (secondWeapon != nullptr && twoHanded(secondWeapon->_nID)) return 0;
        const tarrow::Item* offhand = presentItem(8);
        return offhand != nullptr ? uint32_t(offhand->_nID) : 0u;
    }
    if (((switches >> (kSuitBitBase + c)) & 1u) != 0) {
        const tarrow::Item* first = presentItem(c);
        return first != nullptr ? uint32_t(first->_nID) : 0u;
    }
    return 0;
}

// Part 0 falls back to the character's own look_[0], other parts to model 0. With the second set
// and effect on, the shown item is asked for once more, so a switched-through item still wins over
// the bare part.
void CClientCharBase::resetPart(int32_t part, bool effect) {
    int32_t model = part == 0 ? look_[0] : 0;
    if (suit_ == 1 && effect) {
        const uint32_t item = getShownPartItem(part);
        if (item != 0) model = modelOf(item);
    }
    setEquipPart(part, model, effect);
}

// ---------------------------------------------------------------- gem glows

bool CClientCharBase::parseEmbedEffectConfig(const std::string& text) {
    EmbedTable& table = embedTable();
    table.loaded = true;
    // Stays false until the end, so each early return leaves the table loaded but unusable.
    table.usable = false;
    table.types.clear();
    TiXmlDocument document;
    game::parseTableXml(text, document);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || root->ValueStr() != "root") {
        game::logNoRoot("CClientCharBase::changeEmbedEffect", "no root item. ", game::configFile(kEmbedFile), document);
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("effect"); e != nullptr;
         e = e->NextSiblingElement("effect")) {
        const char* type = fieldOf(e, "type");
        if (type == nullptr) continue;
        EmbedEffect entry;
        if (const char* bone = fieldOf(e, "bone")) entry.bone = bone;
        for (int32_t level = 0; level < 4; ++level) {
            char name[24];
            std::snprintf(name, sizeof name, "level_%d", level + 1);
            if (const char* value = fieldOf(e, name)) entry.levels[level] = value;
            std::snprintf(name, sizeof name, "level_%d_start", level + 1);
            if (const char* value = fieldOf(e, name)) entry.start[level] = std::atoi(value);
            std::snprintf(name, sizeof name, "level_%d_end", level + 1);
            if (const char* value = fieldOf(e, name)) entry.end[level] = std::atoi(value);
        }
        // A repeated type replaces the earlier entry.
        table.types[type] = std::move(entry);
    }
    table.usable = true;
    // A short table is logged but still used; a type it lacks gets no glow.
    if (table.types.size() < 14) logError("[CClientCharBase::changeEmbedEffect]Embed effect num is too small\r\n");
    return true;
}

bool CClientCharBase::loadEmbedEffectConfig() {
    EmbedTable& table = embedTable();
    if (table.loaded) return table.usable;
    const std::string path = game::configFile(kEmbedFile);
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        // Recorded as loaded despite the failure, so that later glow updates do not try the file
        // again.
        table.loaded = true;
        table.usable = false;
        logError("[CClientCharBase::changeEmbedEffect]Create failed, open %s failed\n", path.c_str());
        return false;
    }
    return parseEmbedEffectConfig(bytes);
}

void CClientCharBase::releaseEmbedEffectConfig() {
    EmbedTable& table = embedTable();
    table.loaded = false;
    table.usable = false;
    table.types.clear();
}

// The pointer leads into the shared table and is good until that is parsed again or released; the
// same goes for the text embedLevelText returns.
const CClientCharBase::EmbedEffect* CClientCharBase::embedEffect(const char* type) {
    EmbedTable& table = embedTable();
    auto it = table.types.find(type);
    return it != table.types.end() ? &it->second : nullptr;
}

const char* CClientCharBase::embedLevelText(const char* type, int32_t value) {
    const EmbedEffect* entry = embedEffect(type);
    if (entry == nullptr) return nullptr;
    int32_t level = -1;
    // Both ends of a range count, and the lowest matching level wins. With ranges 1-10, 11-20 and
    // 21-30 and a fourth start of 31, the value 15 gives index 1 and 99 gives index 3, as the
    // fourth level has no upper end here.
    for (int32_t i = 0; i < 3 && level < 0; ++i) {
        if (entry->start[i] <= value && value <= entry->end[i]) level = i;
    }
    if (level < 0 && value >= entry->start[3]) level = 3;
    // A level the file gives no text is no level.
    if (level < 0 || entry->levels[level].empty()) return nullptr;
    return entry->levels[level].c_str();
}

Node* CClientCharBase::getEmbedNode(int32_t slot) const {
    return slot >= 0 && slot < kGlowSlots ? embedNodes_[slot].get() : nullptr;
}

void CClientCharBase::hangEmbedNode(const char* type, Node* node, bool attach) {
    const bool onRoot = std::strcmp(type, "hp") == 0 || std::strcmp(type, "mp") == 0;
    if (onRoot) {
        if (!root_) return;
        if (attach)
            root_->addChild(node);
        else
            root_->removeChild(node);
        return;
    }
    auto* character = dynamic_cast<vexel::engine::Character*>(model_.get());
    const EmbedEffect* entry = embedEffect(type);
    if (character == nullptr || entry == nullptr) return;
    // Detaching names the bone and passes null instead of the node. An old glow must therefore be
    // removed before another is hung on the same bone, not after.
    character->attachToBone(entry->bone.c_str(), attach ? node : nullptr, nullptr);
}

void CClientCharBase::removeEmbedNode(const char* type, int32_t slot) {
    if (slot < 0 || slot >= kGlowSlots || !embedNodes_[slot]) return;
    // Without the type's entry the bone is unknown and the node could not be unhung, so the slot
    // keeps it.
    if (embedEffect(type) == nullptr) return;
    hangEmbedNode(type, embedNodes_[slot].get(), false);
    embedNodes_[slot] = {};
}

// Replaces the glow in a slot by the one for the value's level. A value that reaches no level, or
// a level whose effect is not found, clears the slot, so callers can pass a total of 0 without
// testing it.
bool CClientCharBase::setEmbedNode(const char* type, int32_t value, int32_t slot) {
    if (modelKind_ != 1 || dynamic_cast<CharacterPlayer*>(model_.get()) == nullptr) return false;
    const char* level = embedLevelText(type, value);
    TiXmlElement* description = level != nullptr && *level != '\0' ? g_EffectRes.getEffectNode(level) : nullptr;
    if (description == nullptr) {
        removeEmbedNode(type, slot);
        return false;
    }
    removeEmbedNode(type, slot);
    // The effect's description is loaded under a transform of its own,
    // which the slot keeps.
    vexel::utils::AutoRef<vexel::engine::Ntransform> node = createAs<vexel::engine::Ntransform>("Ntransform");
    if (!node) return false;
    vexel::engine::SceneIO::getInstance().loadChildren(getSceneView(), description, "", node.get());
    node->setCullDistance(-1.0f);
    embedNodes_[slot] = NodeRef(node.get());
    hangEmbedNode(type, node.get(), true);
    return true;
}

void CClientCharBase::setGlowIndex(const char* type, int32_t value, bool weapon) {
    auto* player = modelKind_ == 1 ? dynamic_cast<CharacterPlayer*>(model_.get()) : nullptr;
    if (player == nullptr || embedEffect(type) == nullptr) return;
    const char* level = embedLevelText(type, value);
    // For these types the level text is itself a number, the index the model expects: "3" selects
    // 3, and no level gives -1.
    const int32_t index = level != nullptr ? std::atoi(level) : -1;
    if (weapon)
        player->setWeaponEffect(index);
    else
        player->setOffhandEffect(index);
}

void CClientCharBase::embedTotals(int32_t totals[kEmbedTypes]) {
    for (int32_t i = 0; i < kEmbedTypes; ++i) totals[i] = 0;
    for (int32_t part = 0; part < kPartsPerSet; ++part) {
        // Reads the active set's own records, not the items shown: with suit 1, part 0 means slot
        // 12, even if a switch shows slot 0.
        const tarrow::Item* item = getWornItem(part + kPartsPerSet * suit_);
        if (item == nullptr || item->_nID == 0u) continue;
        for (uint8_t gem : item->hole) {
            // Read as signed, a byte above 127 turns negative (200 becomes -56) and is skipped
            // along with 0 and 1.
            const int8_t value = static_cast<int8_t>(gem);
            if (value < 2) continue;
            const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfoByGemId(gem) : nullptr;
            if (info == nullptr || info->nID == 0u) continue;
            // A gem's attributes are its function entries: the function
            // code is the attribute type, the Y value its mode.
            for (int32_t i = 0; i < 8; ++i) {
                const uint16_t type = info->func[i];
                if (static_cast<uint16_t>(static_cast<int32_t>(info->valueY[i])) != 1) continue;
                // The gem's level is added once per matching entry: two level 3 gems with type 5
                // make totals[5] 6. The bound keeps a foreign function code from writing past the
                // array.
                if (type < kEmbedTypes) totals[type] += info->level;
            }
        }
    }
}

// Brings all glows in line with the current gems, flags and script buffers. It may be called
// repeatedly, since setEmbedNode clears a slot before filling it. False means that the effect
// table could not be used.
bool CClientCharBase::changeEmbedEffect() {
    if (!loadEmbedEffectConfig()) return false;
    // Every appear of a player comes here: the effect table is read once,
    // not again per character.
    g_EffectRes.ensureLoaded();
    // Glows hang only on a model dressed from parts. Any other model has
    // none to add; one left from an earlier model still goes below.
    if (!dressedFromParts() &&
        std::none_of(std::begin(embedNodes_), std::end(embedNodes_), [](const NodeRef& node) { return bool(node); }))
        return true;
    int32_t totals[kEmbedTypes];
    embedTotals(totals);

    // Other characters use the level stored on them; for the own player it is replaced by the
    // account level from the player data, or 0 while there is none.
    int32_t gm = gmGlowLevel_;
    if (charType_ == CHARTYPE_USER) {
        gm = 0;
        if (const tarrow::PlayerData* record = CDlgEquip::ownPlayerData()) gm = static_cast<int32_t>(uint32_t(record->nAccountLV));
    }
    if (gm > 0) setEmbedNode("gm", gm, kSlotGm);

    setEmbedNode("hp", totals[23] + totals[25], kSlotHp);
    setEmbedNode("mp", totals[24] + totals[26], kSlotMp);

    const int32_t attack = totals[5], magic = totals[7];
    const tarrow::Item* weapon = getWornItem(7 + kPartsPerSet * suit_);
    // One weapon has one glow index, so the larger total wins and a tie goes to magic. With no
    // weapon or no such gems the value -1 is passed, which is meant to match no level.
    if (weapon == nullptr || weapon->_nID == 0u || (attack == 0 && magic == 0))
        setGlowIndex("m_attack", -1, true);
    else if (magic >= attack)
        setGlowIndex("m_attack", magic, true);
    else
        setGlowIndex("attack", attack, true);

    const int32_t defence = totals[6], magicDefence = totals[8];
    // Here too a tie goes to the magic side, which also covers both being 0; that case is passed
    // on as -1.
    if (magicDefence < defence)
        setGlowIndex("defence", defence, false);
    else
        setGlowIndex("m_defence", magicDefence == 0 ? -1 : magicDefence, false);

    const int32_t velocity = totals[9], critical = totals[13];
    // Only one of these two glows hangs at a time. The other is removed first, and at equal totals
    // the critical one is chosen.
    if (critical < velocity) {
        removeEmbedNode("critical_attack", kSlotCritical);
        setEmbedNode("velocity", velocity, kSlotVelocity);
    } else {
        removeEmbedNode("velocity", kSlotVelocity);
        setEmbedNode("critical_attack", critical, kSlotCritical);
    }

    if (pkFlag_ != 0 && evilFlag_ == 0) {
        removeEmbedNode("evil_pk", kSlotEvilPk);
        setEmbedNode("pk", 1, kSlotPk);
    } else {
        removeEmbedNode("pk", kSlotPk);
    }
    // The evil flag outranks the plain one: with both set, the branch above has already removed
    // the pk glow and this one hangs evil_pk.
    if (evilFlag_ != 0) {
        removeEmbedNode("pk", kSlotPk);
        setEmbedNode("evil_pk", 1, kSlotEvilPk);
    } else {
        removeEmbedNode("evil_pk", kSlotEvilPk);
    }

    // A buffer is there or not, so the fixed value 1 stands in for a total and picks the level
    // whose range holds 1.
    if (hasLuaBufferType(kScriptBufferGlow))
        setEmbedNode("biaoqi", 1, kSlotBiaoqi);
    else
        removeEmbedNode("biaoqi", kSlotBiaoqi);
    return true;
}
