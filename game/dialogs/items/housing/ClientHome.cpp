// The house model: its configuration, its queries and rules, and the
// housing requests. The message handlers are in ClientHomeMessages.cpp, the
// script side and the key prompt in ClientHomeLua.cpp.
#include "game/dialogs/items/housing/ClientHome.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "engine/gui/popups/MsgBox.h"
#include "engine/scene/config/Config.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/data/GameClock.h"
#include "game/data/ItemTexts.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/housing/HomeListener.h"
#include "kernel/runtime/Log.h"

using game::items::bytesOf;
using game::items::field16;
using game::items::field32;
using game::items::infoOf;
using game::items::kOffsetKeyHome;
using game::items::kOffsetKeyStamp;
using game::items::kOffsetKeyZone;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// Keeps one house record and answers questions about it, turning the current map and world
// position into a bed address and matching that address against the record or the keys in the
// inventory. Rent rules reduce balance, weekly rent and last payment to one deadline, which the
// box, rest and debt checks then compare in whole weeks. Requests are checked locally, packed into
// small fixed-size byte records and sent; the house record itself is not changed by sending.
// Requests that alter a house named by a key first drop its cached summary. The configuration must
// be loaded before address texts, level styles or key ids give useful answers.
void sendRecord(const uint8_t* record, uint32_t length) { CClientNetIO_M::GetInstance().Send(record, length); }

// Stores the low 16 bits with the low byte first, whatever the machine's byte order: message 877
// (0x36D) becomes 6D 03. Higher bits are dropped.
void put16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
// Same order as put16, over four bytes. Signed values are cast by the callers, so -1 is written as
// FF FF FF FF.
void put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

CDlgItem* inventory() { return CDlgItem::GetInstance(); }

// The item record of an inventory slot holding an item, else null.
const tarrow::Item* heldItem(int32_t slot) {
    // A slot can yield a record whose id is 0, which counts as empty too. Callers therefore need
    // just one null test before they read the item.
    const tarrow::Item* item = inventory()->getItem(slot);
    return item != nullptr && item->_nID != 0u ? item : nullptr;
}

// Zone and address are read at fixed offsets inside the item record, without looking at the item's
// kind. The result means something for key items alone.
uint8_t keyZone(const tarrow::Item& item) { return bytesOf(item)[kOffsetKeyZone]; }
uint16_t keyAddress(const tarrow::Item& item) { return field16(item, kOffsetKeyHome); }

// An attribute that is absent and one that is not an integer both give the fallback, so callers
// cannot tell the two apart.
int32_t intAttribute(const TiXmlElement* element, const char* name, int32_t missing) {
    int value = 0;
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? int32_t(value) : missing;
}

}  // namespace

// --- the record chain ---------------------------------------------------------------

tarrow::HomeBase::HomeBase() : m_home{} { m_home._nID = HomeData::kNoHouse; }

const char* ClientHome::Home_Key_Info::getStr() {
    // Bounds the returned text to 255 characters even if the buffer was filled without a
    // terminator.
    nStr[sizeof nStr - 1] = '\0';
    return nStr;
}

// --- life -------------------------------------------------------------------------------

ClientHome& ClientHome::GetInstance() {
    // The first call also reads the configuration, through the constructor, so the layout folder
    // has to be known by then.
    static ClientHome home;
    return home;
}

ClientHome::ClientHome() { loadConfig(); }

void ClientHome::reset() {
    m_home = tarrow::HomeData{};
    // hasHome compares the id with kNoHouse, so the cleared record needs this id set explicitly to
    // count as no house.
    m_home._nID = tarrow::HomeData::kNoHouse;
    itemLocks_.fill(0);
    petLocks_.fill(0);
    cache_.clear();
    chiefkeys.clear();
    subkeys.clear();
    titlekeys.clear();
    // Assigned directly rather than through setFeedInterval, so the pet box is not told to restart
    // its timer here.
    feedInterval_ = kDefaultFeedInterval;
    loadConfig();
}

ClientHome::ScenePlace ClientHome::scenePlace() const {
    ScenePlace place;
    // Without a world the defaults stay: map 0 and house info 0xffff, which reads as zone 0 and
    // position -1. Map 0 is none of the house maps, so getBedAddress then answers kNoBed.
    if (CGame* game = theView().peekGame()) {
        place.mapId = game->getMapID();
        place.houseInfo = game->getHouseInfo();
    }
    return place;
}

// Ids go back to 0, the mark for "not configured". The payment item ids are not part of the
// configuration and keep their values.
void ClientHome::clearConfig() {
    zoneNames_.clear();
    levels_.clear();
    units_.clear();
    chiefKeyId_ = subKeyId_ = titleDeedId_ = chiefKeyId2_ = subKeyId2_ = 0;
}

void ClientHome::loadConfig() {
    // Cleared before the file is read, so a failed read leaves an empty configuration rather than
    // the previous one. Address texts are then empty and getkeyzone answers 255.
    clearConfig();
    // The file name is appended as it is, so the folder must end with its own separator.
    const std::string path = vexel::engine::Config::getInstance().guiFolder + "homeconfig.xml";
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[CDlgHomeKey::onInitDlg]Create failed, open homeconfig.xml failed!\r\n");
        return;
    }
    parseConfig(bytes);
}

bool ClientHome::parseConfig(const std::string& bytes) {
    // Needed for direct calls with new bytes: entries of an earlier configuration would otherwise
    // survive beside the new ones.
    clearConfig();
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        logError("[CDlgHomeKey::onInitDlg]:Create failed, open homeconfig.xml failed!\r\n");
        return false;
    }
    if (const TiXmlElement* maps = root->FirstChildElement("mapConfig")) {
        for (const TiXmlElement* level = maps->FirstChildElement("level"); level != nullptr;
             level = level->NextSiblingElement("level")) {
            Level entry;
            const char* gui = level->Attribute("gui");
            entry.gui = gui != nullptr ? gui : "";
            entry.levelid = intAttribute(level, "levelid", 0);
            // A style that appears twice keeps its last entry. A level without a style is filed
            // under -1, the value getLevelStyle also uses for no match.
            levels_[intAttribute(level, "style", -1)] = entry;
        }
    }
    if (const TiXmlElement* units = root->FirstChildElement("homeunit")) {
        // Ids 1 and 2 are the sizes getAddressText divides by. A missing value is stored as -1,
        // which that method treats like an absent size.
        for (const TiXmlElement* unit = units->FirstChildElement("hun"); unit != nullptr;
             unit = unit->NextSiblingElement("hun"))
            units_[intAttribute(unit, "id", -1)] = intAttribute(unit, "value", -1);
    }
    // The order matters: both title deed names write to the same id, so the later "gytitledeed"
    // wins when both are present.
    const struct {
        const char* name;
        int32_t* id;
    } kKeys[] = {{"keychief", &chiefKeyId_},      {"keysub", &subKeyId_},   {"titledeed", &titleDeedId_},
                 {"gychiefkey", &chiefKeyId2_},   {"gysubkey", &subKeyId2_}, {"gytitledeed", &titleDeedId_}};
    for (const auto& key : kKeys) {
        const TiXmlElement* element = root->FirstChildElement(key.name);
        int value = 0;
        // The target is written only for a readable id, so an absent later element leaves the
        // value of an earlier one with the same target.
        if (element != nullptr && element->QueryIntAttribute("id", &value) == TIXML_SUCCESS) *key.id = value;
    }
    // Zone names come from the string table, not from the XML, so the table must be filled before
    // this runs. A zone without an entry gets no name, and its addresses give an empty text.
    for (uint32_t zone : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 100u, 200u}) {
        const std::string key = "HOME_ZONE_" + std::to_string(zone);
        if (const StringEntry* entry = g_StringRes.find(key.c_str())) zoneNames_[zone] = entry->text;
    }
    return true;
}

// --- queries ------------------------------------------------------------------------------

tarrow::Item* ClientHome::getItem(int32_t slot) {
    // Checked against the array's capacity, not against the house's current box size; the lock
    // methods check both. The pointer leads into the live record, so its contents change when the
    // record does.
    return slot >= 0 && slot < tarrow::HomeData::kItemSlots ? &m_home.items[slot] : nullptr;
}

tarrow::PetData* ClientHome::getPet(int32_t slot) {
    return slot >= 0 && slot < tarrow::HomeData::kPetSlots ? &m_home.pets[slot] : nullptr;
}

int32_t ClientHome::getPetFeed(int32_t place) const {
    return checkFeedIndex(place) ? m_home.feed[place] : tarrow::HomeData::kFreePlace;
}

bool ClientHome::checkPetSlot(int32_t slot) const {
    // The first limit is the size the house has now, the second keeps a larger number in the
    // record from reaching past the arrays.
    return slot >= 0 && slot < m_home._nPetMax && slot < tarrow::HomeData::kPetSlots;
}

bool ClientHome::checkFeedIndex(int32_t place) const { return place >= 0 && place < tarrow::HomeData::kFeedPlaces; }

bool ClientHome::isPetFeeding(int32_t slot) const {
    for (uint8_t fed : m_home.feed)
        if (fed != tarrow::HomeData::kFreePlace && fed == slot) return true;
    return false;
}

int32_t ClientHome::getFeedPetCount() const {
    if (!hasHome()) return 0;
    int32_t count = 0;
    for (uint8_t fed : m_home.feed) count += fed != tarrow::HomeData::kFreePlace ? 1 : 0;
    return count;
}

bool ClientHome::isItemLocked(int32_t slot) const {
    // Slots outside the box count as unlocked, so a false answer does not prove that the slot
    // exists.
    return slot >= 0 && slot < m_home._nItemMax && slot < tarrow::HomeData::kItemSlots && itemLocks_[size_t(slot)];
}

void ClientHome::setItemLocked(int32_t slot, bool locked) {
    // Slots outside the current box size are ignored, so the size in the record must be set before
    // locks are placed.
    if (slot >= 0 && slot < m_home._nItemMax && slot < tarrow::HomeData::kItemSlots)
        itemLocks_[size_t(slot)] = locked ? 1 : 0;
}

bool ClientHome::isPetLocked(int32_t slot) const {
    return slot >= 0 && slot < m_home._nPetMax && slot < tarrow::HomeData::kPetSlots && petLocks_[size_t(slot)];
}

void ClientHome::setPetLocked(int32_t slot, bool locked) {
    if (slot >= 0 && slot < m_home._nPetMax && slot < tarrow::HomeData::kPetSlots)
        petLocks_[size_t(slot)] = locked ? 1 : 0;
}

// --- rent ----------------------------------------------------------------------------------

std::optional<int64_t> ClientHome::rentDeadline(int32_t balance, uint32_t lastPay, int32_t rental, uint32_t now) {
    // A house without a weekly rent never falls due; computed in 64 bits so
    // that a large balance cannot wrap into a false debt.
    if (rental <= 0) return std::nullopt;
    // The division counts whole paid weeks. With balance 250, rent 100 and the last payment 10
    // days ago, 2 weeks give 1209600 - 864000 = 345600 seconds left. A balance of -250 gives -2
    // weeks, while -50 rounds toward zero and gives 0.
    return int64_t(balance / rental) * kWeek + int64_t(lastPay) - int64_t(now);
}

std::optional<int64_t> ClientHome::ownDeadline() const {
    return rentDeadline(getRentalBanance(), getLastPayRental(), getRental(), GameClock::now());
}

bool ClientHome::canOpenItemBox() const {
    if (!hasHome()) return false;
    const std::optional<int64_t> deadline = ownDeadline();
    // Division rounds toward zero, so the item box stays open for less than one full week of debt:
    // -604799 gives 0 and passes, -604800 gives -1 and is refused with a hint.
    if (!deadline || *deadline >= 0 || *deadline / kWeek == 0) return true;
    game::ShowHint("HOME_CANNOT_OPENITEM");
    return false;
}

bool ClientHome::canOpenPetBox() const {
    if (!hasHome()) return false;
    const std::optional<int64_t> deadline = ownDeadline();
    // The pet box gets a week more than the item box: -1209599 gives -1 and still opens, -1209600
    // gives -2 and is refused.
    if (!deadline || *deadline >= 0 || *deadline / kWeek >= -1) return true;
    game::ShowHint("HOME_CANNOT_OPENPET");
    return false;
}

// --- the summary cache ------------------------------------------------------------------------

const tarrow::HomeQueryInfo* ClientHome::findHomeInfo(uint32_t zone, uint32_t address) const {
    auto it = cache_.find(cacheKey(zone, address));
    // An entry stored at 1000 expires at 1005: it is found at 1004 and no longer at 1005. The
    // expired entry stays in the map, where getHomeInfo can still read it.
    if (it == cache_.end() || !(GameClock::now() < it->second.expiry)) return nullptr;
    return &it->second.info;
}

// Ignores the expiry and gives the last known summary, however old. The pointer stays valid until
// the entry is dropped or the cache cleared.
const tarrow::HomeQueryInfo* ClientHome::getHomeInfo(uint32_t zone, uint32_t address) const {
    auto it = cache_.find(cacheKey(zone, address));
    return it != cache_.end() ? &it->second.info : nullptr;
}

void ClientHome::updateHomeInfo(const tarrow::HomeQueryInfo& info) {
    // Creates the entry or overwrites the old one in place, so each house has one summary and its
    // five seconds start again.
    CacheEntry& entry = cache_[cacheKey(info.zone, info.address)];
    entry.info = info;
    entry.expiry = GameClock::now() + kCacheSeconds;
}

// Dropping a house that is not cached does nothing, so requests call this without looking first.
void ClientHome::dropHomeInfo(uint32_t zone, uint32_t address) { cache_.erase(cacheKey(zone, address)); }

void ClientHome::clearHomeInfo() { cache_.clear(); }

bool ClientHome::checkShowHomeDebt() const {
    const uint32_t now = GameClock::now();
    // Expired summaries are examined too. The first house in debt ends the search, so one call
    // shows at most one hint.
    for (const auto& [key, entry] : cache_) {
        const std::optional<int64_t> deadline =
            rentDeadline(entry.info.balance, entry.info.lastPay, entry.info.rental, now);
        if (deadline && *deadline < 0) {
            game::ShowHint("HOME_ONLINE_INFOMATION");
            return true;
        }
    }
    return false;
}

// --- places ---------------------------------------------------------------------------------------

std::string ClientHome::getAddressText(uint32_t zone, uint32_t address) const {
    auto named = zoneNames_.find(zone);
    if (named == zoneNames_.end()) return "";
    std::string text = named->second;
    auto unitSize = [this](int32_t id) {
        auto it = units_.find(id);
        // A missing size becomes -1 and falls under the same test as a configured size of 0 or
        // less.
        return it != units_.end() ? int64_t(it->second) : -1;
    };
    const int64_t rooms = unitSize(1);  // rooms per unit
    const int64_t units = unitSize(2);  // units per building
    // Sizes missing from the configuration (or not positive) leave the
    // zone's name alone rather than dividing by them.
    if (rooms <= 0 || units <= 0 || !(zone <= 11 || zone == 100)) return text;
    char number[256];
    const int64_t at = address;
    if (zone <= 11) {
        // These zones number beds, four to a room. With 10 rooms per unit and 3 units, a building
        // holds 120: address 137 is building 2, remainder 17, so unit 1, room 17 / 4 + 1 = 5, bed
        // 'A' + 1 = B.
        const int64_t perBuilding = units * rooms * 4;
        const int64_t r = at % perBuilding;
        const int64_t r2 = r % (rooms * 4);
        std::snprintf(number, sizeof number, "%d%s%d%s%d%s%c%s", int32_t(at / perBuilding + 1),
                      g_StringRes.GetString("HOME_BUILD"), int32_t(r / (rooms * 4) + 1),
                      g_StringRes.GetString("HOME_UNIT"), int32_t(r2 / 4 + 1), g_StringRes.GetString("HOME_ROOM"),
                      char('A' + r2 % 4), g_StringRes.GetString("HOME_BED"));
    } else {
        // Zone 100 numbers rooms, without beds. With 10 rooms per unit and 3 units, a building
        // holds 30: address 47 is building 2, remainder 17, so unit 2, room 8.
        const int64_t perBuilding = units * rooms;
        const int64_t r = at % perBuilding;
        std::snprintf(number, sizeof number, "%d%s%d%s%d%s", int32_t(at / perBuilding + 1),
                      g_StringRes.GetString("HOME_BUILD"), int32_t(r / rooms + 1), g_StringRes.GetString("HOME_UNIT"),
                      int32_t(r % rooms + 1), g_StringRes.GetString("HOME_ROOM"));
    }
    return text + number;
}

uint16_t ClientHome::getBedAddress(int32_t bed) const {
    const ScenePlace place = scenePlace();
    int32_t kind = 0;
    switch (place.mapId) {
        case 9000: kind = 0; break;
        case 9100: kind = 1; break;
        case 9200: kind = 100; break;
        case 9201: kind = 101; break;
        case 9202: kind = 102; break;
        case 9203: kind = 103; break;
        default: return kNoBed;
    }
    // The low half is signed, so the cast to 16 bits must come before widening; 0xffff becomes -1,
    // not 65535.
    const int32_t position = int16_t(place.houseInfo & 0xffffu);
    // Beds and positions count from 1, addresses from 0. Bed 2 at position 3 gives 2 + 12 - 5 = 9.
    // On the other maps the bed is ignored and position 3 gives 2.
    return kind <= 1 ? uint16_t(bed + 4 * position - 5) : uint16_t(position - 1);
}

bool ClientHome::isInOwnHome(int32_t bed) const {
    const uint16_t address = getBedAddress(bed);
    // The kNoBed test keeps a place outside the house maps from matching a record whose address is
    // 0xffff.
    return address != kNoBed && address == getAddress();
}

int32_t ClientHome::getLevelStyle() const {
    const int32_t map = scenePlace().mapId;
    for (const auto& [style, level] : levels_)
        if (level.levelid == map) return style;
    return -1;
}

int32_t ClientHome::findKey(uint8_t zone, uint16_t address) const {
    const int32_t chief = inventory()->findKeyItem(kKindChiefKey, zone, address);
    return chief >= 0 ? chief : inventory()->findKeyItem(kKindSubKey, zone, address);
}

bool ClientHome::isYourBed(int32_t bed) const {
    const int32_t style = getLevelStyle();
    // The style comes from the configuration, while getBedAddress goes by map ids, so a map the
    // configuration does not list answers false here.
    if (style == -1) return false;
    const ScenePlace place = scenePlace();
    const int32_t position = int16_t(place.houseInfo & 0xffffu);
    const int32_t address = style == 0 || style == 1 ? bed + 4 * position - 5 : position;
    return findKey(uint8_t(place.houseInfo >> 16), uint16_t(address)) >= 0;
}

// Undoes the bed part of the four-to-a-room numbering: address 9 gives 9 % 4 + 1 = bed 2.
int32_t ClientHome::getbed() const { return hasHome() ? int32_t(getAddress() % 4 + 1) : -1; }

int32_t ClientHome::getkeyzone(int32_t slot) const {
    const tarrow::Item* item = heldItem(slot);
    if (item == nullptr) return 255;
    const int32_t id = int32_t(item->_nID.get());
    // Key ids the configuration does not name are 0, so an item id of 0 must not be allowed to
    // match them. Title deeds are not counted as keys here.
    const bool key = id != 0 && (id == chiefKeyId_ || id == subKeyId_ || id == chiefKeyId2_ || id == subKeyId2_);
    return key ? keyZone(*item) : 255;
}

bool ClientHome::isOwnHouse(uint32_t zone, uint32_t address) const {
    return zone == getZone() && address == getAddress();
}

// --- feeding -----------------------------------------------------------------------------------------

void ClientHome::setFeedInterval(uint32_t seconds) {
    feedInterval_ = seconds;
    // Called after the new interval is stored, so a listener that reads getFeedInterval gets the
    // new value.
    game::housing::homeListener().petBoxRestartFeedTimer();
}

int32_t ClientHome::requestFeedPets() {
    if (!hasHome() || getFeedPetCount() == 0) return 0;
    // With an interval of 60 and a last feeding at 1000, a call at 1059 sends nothing and one at
    // 1060 sends. The last feeding time is not changed here, so further calls keep sending until
    // the record is updated.
    if (GameClock::now() - getLastFeedPet() < feedInterval_) return 0;
    uint8_t record[6] = {};
    put16(record, kMsgFeedPets);
    record[2] = uint8_t(getZone());
    put16(record + 4, getAddress());
    sendRecord(record, sizeof record);
    return 1;
}

void ClientHome::lockFedPets() {
    // The bound skips free places, whose mark is no box slot, and setPetLocked drops slots beyond
    // the current box size.
    for (uint8_t fed : m_home.feed)
        if (fed < tarrow::HomeData::kPetSlots) setPetLocked(fed, true);
}

// --- requests ---------------------------------------------------------------------------------------------

int32_t ClientHome::renthome(int32_t a, int32_t b, bool cancel) {
    // The two forms share one 16-byte record. A cancellation reads a as the inventory slot of the
    // key and ignores b; otherwise both are passed on as given. Fields not filled stay 0.
    uint8_t record[16] = {};
    put16(record, kMsgRent);
    if (cancel) {
        // The key is what names the house; an empty slot names none.
        const tarrow::Item* key = heldItem(a);
        if (key == nullptr) {
            logError("[ClientHome::renthome]: no key in slot %d\r\n", a);
            return 0;
        }
        // The summary would be out of date after the cancellation, so the next lookup has to miss.
        dropHomeInfo(keyZone(*key), keyAddress(*key));
        record[2] = 1;
        put32(record + 4, uint32_t(a));
    } else {
        // Checked before sending, so a full inventory costs a hint and no request.
        if (inventory()->countEmptySlots() == 0) {
            game::ShowHint("STRING_ITEM_FULL");
            return 0;
        }
        put32(record + 4, uint32_t(a));
        put32(record + 8, 1);
        put32(record + 12, uint32_t(b));
    }
    sendRecord(record, sizeof record);
    return 2;
}

int32_t ClientHome::goHome(int32_t value) {
    uint8_t record[4] = {};
    put16(record, kMsgGoHome);
    record[2] = uint8_t(value);
    sendRecord(record, sizeof record);
    return 2;
}

int32_t ClientHome::payrental(int32_t slot, int32_t weeks) {
    const tarrow::Item* key = heldItem(slot);
    if (key == nullptr || weeks < 1 || weeks > 10) return 0;
    const ItemInfoClient& info = infoOf(key->_nID);
    // The kinds are bits, 0x10 and 0x20, so either one passes. A title deed, 0x40, does not pay
    // rent.
    if (info.nID == 0u || (info.flag & (kKindChiefKey | kKindSubKey)) == 0) return 0;
    // The key's zone, not the player's place, picks the payment item: zone 11 pays with the dorm
    // item, zone 100 with the apartment item.
    const int32_t payItem = keyZone(*key) >= 100 ? apartmentPayItem() : dormPayItem();
    // One item pays one week, so 3 weeks need 3 items. They are counted here, not removed.
    if (inventory()->countItem(uint32_t(payItem)) < weeks) return 0;
    dropHomeInfo(keyZone(*key), keyAddress(*key));
    const uint8_t record[4] = {uint8_t(kMsgPayRental), uint8_t(kMsgPayRental >> 8), uint8_t(slot), uint8_t(weeks)};
    sendRecord(record, sizeof record);
    return 1;
}

void ClientHome::changeLock(int32_t slot) {
    const tarrow::Item* key = heldItem(slot);
    // Sub keys are refused without a hint or a log line.
    if (key == nullptr || (infoOf(key->_nID).flag & kKindChiefKey) == 0) return;
    dropHomeInfo(keyZone(*key), keyAddress(*key));
    const uint8_t record[4] = {uint8_t(kMsgChangeLock), uint8_t(kMsgChangeLock >> 8), uint8_t(slot), 0};
    sendRecord(record, sizeof record);
}

int32_t ClientHome::homerest(int32_t bed) {
    // Without a house of one's own the rest goes through requestOperate, which needs a key for
    // this bed in the inventory. The answer is 0 even when that request was sent.
    if (getID() == tarrow::HomeData::kNoHouse && getAddress() == 0) {
        requestOperate(bed, 3);
        return 0;
    }
    if (getAddress() == kNoBed) return 0;
    // A player with a house who rests in another bed takes the same way, so the rent and waiting
    // time below apply to the own bed alone.
    if (!isInOwnHome(bed)) {
        requestOperate(bed, 3);
        return 0;
    }
    if (getRental() == 0) return 0;
    const std::optional<int64_t> deadline = ownDeadline();
    // Less than a full week of debt still allows resting: -604799 gives 0 and passes, -604800
    // gives -1 and is refused.
    if (deadline && *deadline < 0 && *deadline / kWeek <= -1) {
        game::ShowHint("HOME_CANNOT_REST");
        return 0;
    }
    const uint32_t now = GameClock::now();
    // A rest at 1000 in zone 5 allows the next one at 2800; in zone 100 it would be 1900.
    const uint32_t ready = getLastRest() + restInterval(getZone());
    if (now < ready) {
        const std::string text =
            itemtexts::formatKey("ClientHome::homerest", 512, "HOME_PLAYER_NOREST", {int32_t((ready - now) / 60)});
        vexel::engine::CMsgBox::MsgBox(text.c_str(), "", 0, nullptr, 0, nullptr, 0, false, 0);
        return 0;
    }
    uint8_t record[12] = {};
    put16(record, kMsgRest);
    record[2] = uint8_t(getZone());
    put16(record + 4, getAddress());
    put32(record + 8, 3);
    sendRecord(record, sizeof record);
    return 1;
}

int32_t ClientHome::setsale(uint8_t a, bool b) {
    const uint8_t record[4] = {uint8_t(kMsgSetSale), uint8_t(kMsgSetSale >> 8), a, uint8_t(b ? 1 : 0)};
    sendRecord(record, sizeof record);
    return 1;
}

void ClientHome::requestKeyInfo(uint8_t zone, uint16_t address, uint32_t lockNumber, uint8_t slot) {
    uint8_t record[16] = {};
    put16(record, kMsgKeyInfo);
    record[2] = zone;
    put16(record + 4, address);
    put32(record + 8, lockNumber);
    record[12] = slot;
    sendRecord(record, sizeof record);
}

void ClientHome::copyKey(uint8_t slot) {
    if (inventory()->countEmptySlots() == 0) {
        game::ShowHint("STRING_ITEM_FULL");
        return;
    }
    const uint8_t record[4] = {uint8_t(kMsgCopyKey), uint8_t(kMsgCopyKey >> 8), slot, 0};
    sendRecord(record, sizeof record);
}

void ClientHome::leavehome() {
    // The zone is taken from bits 16 to 23 of the house position. No key or house is checked, and
    // without a world zone 0 is sent.
    const uint8_t record[4] = {uint8_t(kMsgLeave), uint8_t(kMsgLeave >> 8), uint8_t(scenePlace().houseInfo >> 16), 0};
    sendRecord(record, sizeof record);
}

void ClientHome::requestOperate(int32_t bed, uint8_t operation) {
    const uint16_t address = getBedAddress(bed);
    // Outside the house maps, or without a matching key, nothing is sent and the caller is not
    // told.
    if (address == kNoBed) return;
    const uint8_t zone = uint8_t(scenePlace().houseInfo >> 16);
    const int32_t key = findKey(zone, address);
    if (key < 0) return;
    uint8_t record[8] = {};
    put16(record, kMsgOperate);
    record[2] = zone;
    put16(record + 4, address);
    // The key's slot travels with the request beside zone and address, so the key must be looked
    // up anew for each request.
    record[6] = uint8_t(key);
    record[7] = operation;
    sendRecord(record, sizeof record);
}

void ClientHome::usevip(int32_t itemSlot, int32_t keySlot) {
    const tarrow::Item* key = heldItem(keySlot);
    // Both slots are checked before the key is read and the summary dropped, so a failed call
    // changes nothing.
    if (heldItem(itemSlot) == nullptr || key == nullptr) {
        logError("[ClientHome::usevip]: slot %d or %d holds no item\r\n", itemSlot, keySlot);
        return;
    }
    dropHomeInfo(keyZone(*key), keyAddress(*key));
    const uint8_t record[4] = {uint8_t(kMsgUseVip), uint8_t(kMsgUseVip >> 8), uint8_t(itemSlot), uint8_t(keySlot)};
    sendRecord(record, sizeof record);
}

// --- key lists ---------------------------------------------------------------------------------------------

void ClientHome::freshKeys(std::vector<Home_Key_Info>& list, uint32_t kind, int32_t zone) {
    // Lines from an earlier call go away even when no key is found, and references scripts hold
    // into the list become invalid.
    list.clear();
    const CDlgItem* items = inventory();
    // Starting at -1 makes the search begin with the first slot; each later step continues after
    // the slot just found, until a negative result ends it.
    for (int32_t slot = items->findNextItemOfKind(-1, kind); slot >= 0; slot = items->findNextItemOfKind(slot, kind)) {
        const tarrow::Item* item = items->getItem(slot);
        if (item == nullptr) break;
        // Zone -1 takes the keys of every zone.
        if (zone != -1 && zone != keyZone(*item)) continue;
        Home_Key_Info line;
        line.nPos = item->_cSlot;
        const std::string text = getAddressText(keyZone(*item), keyAddress(*item));
        // Texts longer than 255 characters are cut, and the terminator is always written.
        std::snprintf(line.nStr, sizeof line.nStr, "%s", text.c_str());
        list.push_back(line);
    }
}

int32_t& ClientHome::dormPayItem() {
    // Returned by reference so that a script's change stays for later payments. The value outlives
    // reset, which does not touch it.
    static int32_t id = kDefaultDormPayItem;
    return id;
}

int32_t& ClientHome::apartmentPayItem() {
    static int32_t id = kDefaultApartmentPayItem;
    return id;
}
