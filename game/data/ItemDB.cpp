#include "game/data/ItemDB.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <tinyxml.h>

#include "game/data/FormulaManager.h"
#include "game/data/Item.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "kernel/runtime/Log.h"
#include "vfs/File.h"

using game::readIntAttr;
using game::xmlInt;
using tarrow::ItemSet;
using tarrow::TitleInfo;
using vexel::kernel::logInfo;

ItemDBClient* g_ItemDB = &ItemDBClient::getInstance();

namespace {

constexpr int32_t kSellPriceFormula = 26;

// Little-endian fields from a byte range. need(n) checks that n more bytes
// are there (a failed check fails the reader for good); take() then reads
// a field without further checks.
class LeReader {
public:
    LeReader(const std::string& bytes) : data_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(bytes.size()) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ >= end_; }
    bool need(size_t count) {
        if (ok_ && end_ - pos_ < count) ok_ = false;
        return ok_;
    }

    template <class F>
    void take(F& field) {
        using T = typename game::FieldValue<F>::type;
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t{data_[pos_ + i]} << (8 * i);
        pos_ += sizeof(T);
        field = static_cast<T>(value);
    }
    template <class F, size_t N>
    void take(F (&fields)[N]) {
        for (F& field : fields) take(field);
    }
    // A text led by its 16-bit length.
    bool readText(std::string& text) {
        uint16_t length = 0;
        if (!need(2)) return false;
        take(length);
        if (!need(length)) return false;
        text.assign(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return true;
    }

private:
    const uint8_t* data_;
    size_t end_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The base fields in file order; false when the data ends before them.
bool readBase(LeReader& in, tarrow::ItemInfoBase& base) {
    if (!in.need(sizeof(tarrow::ItemInfoBase))) return false;
    in.take(base.nID);
    in.take(base.nNextLvlId);
    in.take(base._nNextQualityID);
    in.take(base._wSetID);
    in.take(base.level);
    in.take(base.nType);
    in.take(base._cRare);
    in.take(base.reserved);
    in.take(base.price);
    in.take(base.priceSoldToNpc);
    in.take(base.wCountOrEndureMax);
    in.take(base.needOccasion);
    in.take(base._wNeedTarget);
    in.take(base.condition);
    in.take(base.conditionValue);
    in.take(base.func);
    in.take(base.valueX);
    in.take(base.valueY);
    in.take(base.reserved2);
    in.take(base.flag);
    return true;
}

// Walks an item.bin's records ahead of the reader, only as far as finding
// where each one ends (its two text lengths say), and asks the table for
// the index slot of each id it passes. The ids' slots lie anywhere in an
// index of megabytes, so a reader that stored each record cold would wait
// for memory at nearly every one; a few records ahead, the wait overlaps
// the reading of the ones between. It stops at the first record that runs
// past the end and reads nothing beyond it; what the reader does with the
// records is its own affair.
class SlotScout {
public:
    explicit SlotScout(const std::string& bytes)
        : at_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(at_ + bytes.size()) {}

    // Moves past the next record and hints its id's slot; false at the end.
    bool advance(const tarrow::ItemTable& items) {
        constexpr size_t kBase = sizeof(tarrow::ItemInfoBase);
        size_t size = kBase + 2;
        if (static_cast<size_t>(end_ - at_) < size) return false;
        size += 2 + u16(at_ + kBase);
        if (static_cast<size_t>(end_ - at_) < size) return false;
        size += 6 + u16(at_ + size - 2);
        if (static_cast<size_t>(end_ - at_) < size) return false;
        items.prefetch(static_cast<uint32_t>(at_[0]) | static_cast<uint32_t>(at_[1]) << 8 |
                       static_cast<uint32_t>(at_[2]) << 16 | static_cast<uint32_t>(at_[3]) << 24);
        at_ += size;
        return true;
    }

private:
    static size_t u16(const uint8_t* p) { return static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8; }

    const uint8_t* at_;
    const uint8_t* end_;
};

// How many records the scout runs ahead of the reader.
constexpr int kScoutLead = 8;

// "name1", "name2", ...: the attribute name with a number appended.
struct NumberedName {
    char text[32];
    NumberedName(const char* stem, int number) { std::snprintf(text, sizeof(text), "%s%d", stem, number); }
    operator const char*() const { return text; }
};


}  // namespace

// ---- the item table ----

namespace tarrow {

const ItemInfoClient& ItemTable::at(uint32_t id) const {
    const ItemInfoClient* found = find(id);
    if (found == nullptr) throw std::out_of_range("ItemTable::at: no item " + std::to_string(id));
    return *found;
}

void ItemTable::reserve(size_t items) {
    wanted_ = std::max(wanted_, items);
    index_.reserve(items);
}

std::pair<ItemInfoClient*, bool> ItemTable::obtain(uint32_t id) {
    const auto [slot, made] = index_.obtain(id);
    if (!made) return {*slot, false};
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        // A block is never regrown, so the items in it stay where they are.
        constexpr size_t kLargestBlock = 65536;
        const size_t room = std::max(wanted_ > size_ ? wanted_ - size_ : size_, size_t{16});
        blocks_.emplace_back().reserve(std::min(room, kLargestBlock));
    }
    ItemInfoClient* item = &blocks_.back().emplace_back();
    *slot = item;
    ++size_;
    return {item, true};
}

}  // namespace tarrow

ItemDBClient& ItemDBClient::getInstance() {
    static ItemDBClient instance;
    return instance;
}

// ---- items ----

void ItemDBClient::addGems(const ItemInfoClient& item, int count) {
    for (int i = 0; i < count; ++i)
        if (item.func[i] == tarrow::ItemInfoBase::kGemFunction) gems_[static_cast<uint32_t>(item.valueX[i].get())] = item.nID;
}

namespace {

// However a reading ends, the items it read are settled for lookups.
struct SettleWhenDone {
    tarrow::ItemTable& items;
    ~SettleWhenDone() { items.settle(); }
};

}  // namespace

void ItemDBClient::parseItemBin(const std::string& bytes) {
    const SettleWhenDone settle{items_};
    LeReader in(bytes);
    // Room for the records a file of this size holds, names included.
    items_.reserve(items_.size() + bytes.size() / (sizeof(tarrow::ItemInfoBase) + 16));
    SlotScout scout(bytes);
    for (int lead = 0; lead < kScoutLead; ++lead)
        if (!scout.advance(items_)) break;
    ItemInfoClient item;
    while (!in.atEnd()) {
        scout.advance(items_);
        // Each record is read whole before it is stored, so that a record
        // cut short never touches the table.
        if (!readBase(in, item)) return;
        // The gem index takes the record as soon as its base is read, before
        // its texts; all eight functions count, also after a 0.
        addGems(item, 8);
        if (!in.readText(item.sName) || !in.readText(item.sDesc) || !in.need(6)) return;
        in.take(item.wIcon);
        in.take(item.wSoundPick);
        in.take(item.wShow);
        // Assigning into an existing entry keeps its address.
        *items_.obtain(item.nID.get()).first = std::move(item);
    }
}

bool ItemDBClient::loadItemInfoBin() {
    std::string bytes;
    if (!game::readBinaryFile(game::configFile("item.bin").c_str(), bytes)) return false;
    parseItemBin(bytes);
    return true;
}

namespace {

// The attributes of an "item" element, each with its slot: an element's
// attributes are collected in one pass, then read by slot (a table of many
// attributes would otherwise be searched once per field).
enum ItemSlot : uint8_t {
    kId, kNextLvl, kNextQuality, kSetId, kLevel, kType, kRare, kPrice, kSold, kCountMax, kOccasion, kTarget,
    kCondition1, kConditionValue1 = kCondition1 + 3, kFunc1 = kConditionValue1 + 3, kValueX1 = kFunc1 + 8,
    kValueY1 = kValueX1 + 8, kFlag = kValueY1 + 8, kName, kDesc, kIcon, kSound, kShow, kItemSlots
};

const std::unordered_map<std::string_view, uint8_t>& itemSlots() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"id", "nNextLvlId", "nNextQualityId", "setid", "level", "type", "rare",
                                        "price", "price_sold_to_npc", "countorenduremax", "needoccasion",
                                        "needtarget"};
        for (const char* stem : {"condition", "conditionvalue"})
            for (int i = 1; i <= 3; ++i) all.push_back(stem + std::to_string(i));
        for (const char* stem : {"func", "valuex", "valuey"})
            for (int i = 1; i <= 8; ++i) all.push_back(stem + std::to_string(i));
        for (const char* name : {"flag", "name", "desc", "icon", "sound", "show"}) all.emplace_back(name);
        return all;
    }();
    static const std::unordered_map<std::string_view, uint8_t> slots = [] {
        std::unordered_map<std::string_view, uint8_t> map;
        for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<uint8_t>(i));
        return map;
    }();
    static_assert(kItemSlots == 48);
    return slots;
}

// The attribute texts of one element by slot (null when absent).
struct ItemAttributes {
    const char* text[kItemSlots] = {};

    explicit ItemAttributes(const TiXmlElement* e) {
        const auto& slots = itemSlots();
        for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
            auto it = slots.find(std::string_view(a->Name()));
            if (it != slots.end() && text[it->second] == nullptr) text[it->second] = a->Value();
        }
    }
    template <class F>
    bool read(int slot, F& field) const {
        if (text[slot] == nullptr) return false;
        field = static_cast<typename game::FieldValue<F>::type>(game::textToInt(text[slot]));
        return true;
    }
};

}  // namespace

bool ItemDBClient::parseItemXml(const std::string& bytes) {
    const SettleWhenDone settle{items_};
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return false;
    const TiXmlElement* root =
        game::tableRoot(document, "root", "ItemDBClient::loadItemInfo", "no root item. ", game::configFile("item.xml"));
    if (root == nullptr) return false;
    // The table is sized once for all its items: regrowing it while the
    // document's nodes fill the heap costs more per item the larger the
    // table is.
    size_t count = 0;
    for (const TiXmlElement* e = root->FirstChildElement("item"); e != nullptr; e = e->NextSiblingElement("item"))
        ++count;
    items_.reserve(items_.size() + count);
    for (const TiXmlElement* e = root->FirstChildElement("item"); e != nullptr; e = e->NextSiblingElement("item")) {
        const ItemAttributes in(e);
        ItemInfoClient item;
        in.read(kId, item.nID);
        in.read(kNextLvl, item.nNextLvlId);
        in.read(kNextQuality, item._nNextQualityID);
        in.read(kSetId, item._wSetID);
        in.read(kLevel, item.level);
        in.read(kType, item.nType);
        in.read(kRare, item._cRare);
        in.read(kPrice, item.price);
        in.read(kSold, item.priceSoldToNpc);
        in.read(kCountMax, item.wCountOrEndureMax);
        in.read(kOccasion, item.needOccasion);
        in.read(kTarget, item._wNeedTarget);
        for (int i = 0; i < 3; ++i) {
            in.read(kCondition1 + i, item.condition[i]);
            in.read(kConditionValue1 + i, item.conditionValue[i]);
        }
        // The function list ends at the first missing "func<n>".
        int functions = 0;
        for (; functions < 8 && in.read(kFunc1 + functions, item.func[functions]); ++functions) {
            in.read(kValueX1 + functions, item.valueX[functions]);
            in.read(kValueY1 + functions, item.valueY[functions]);
        }
        addGems(item, functions);
        in.read(kFlag, item.flag);
        item.sName = in.text[kName] != nullptr ? in.text[kName] : g_StringRes.GetString("NAME_NULL");
        if (in.text[kDesc] != nullptr) item.sDesc = in.text[kDesc];
        in.read(kIcon, item.wIcon);
        in.read(kSound, item.wSoundPick);
        in.read(kShow, item.wShow);
        *items_.obtain(item.nID.get()).first = std::move(item);
    }
    return true;
}

bool ItemDBClient::loadItemInfo() {
    const std::string path = game::configFile("item.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[ItemDBClient::loadItemInfo]Create failed, open %s failed\n", path.c_str());
        return false;
    }
    return parseItemXml(bytes);
}

void ItemDBClient::loadItemColor() {
    const std::string path = game::configFile("itemInfoColor.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[ItemDBClient::loadItemInfo]Create failed, open %s failed\n", path.c_str());
        return;
    }
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root = game::tableRoot(document, "root", "ItemDBClient::loadItemInfo", "no root item. ", path);
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("itemInfoColor"); e != nullptr;
         e = e->NextSiblingElement("itemInfoColor")) {
        // An element without a readable colour sets nothing.
        const char* text = e->Attribute("color");
        unsigned colour = 0;
        if (text == nullptr || std::sscanf(text, "%x", &colour) != 1) continue;
        colours_[static_cast<uint32_t>(game::intAttrOr(e, "id", 0))] = colour;
    }
}

void ItemDBClient::loadItemTables() {
    if (!loadItemInfoBin()) loadItemInfo();
    loadItemColor();
}

const ItemInfoClient* ItemDBClient::getItemInfoByGemId(uint32_t gemId) {
    // The gem index fills with the items, so they load before it is read:
    // otherwise a gem lookup that comes first would miss every gem.
    if (items_.empty()) loadItemTables();
    // operator[] enters an unknown gem id with item 0.
    return getItemInfo(gems_[gemId & 0xff]);
}

uint32_t ItemDBClient::getItemColor(uint32_t id) const {
    auto it = colours_.find(id);
    return it != colours_.end() ? it->second : kGrey;
}

uint32_t ItemDBClient::getRareColor(uint8_t rare) { return g_ItemDB->getItemColor(rare); }

// ---- sets ----

void ItemDBClient::loadItemSet() {
    const std::string path = game::configFile("ItemSet.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[ItemDBClient::loadItemSet]Create failed, open %s failed\n", path.c_str());
        return;
    }
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root = game::tableRoot(document, "root", "ItemDBClient::loadItemSet", "no root set. ", path);
    if (root == nullptr) return;
    sets_.clear();
    for (const TiXmlElement* e = root->FirstChildElement("itemset"); e != nullptr;
         e = e->NextSiblingElement("itemset")) {
        ItemSet set;
        readIntAttr(e, "id", set.id);
        // The function numbered n is the bonus attained with n pieces.
        for (int pieces = 2; pieces <= 5; ++pieces) {
            const int i = pieces - 2;
            if (!readIntAttr(e, NumberedName("func", pieces), set.func[i])) break;
            readIntAttr(e, NumberedName("valuex", pieces), set.valueX[i]);
            readIntAttr(e, NumberedName("valuey", pieces), set.valueY[i]);
        }
        game::readTextAttr(e, "name", set.name);
        for (int i = 0; i < 5; ++i)
            if (!readIntAttr(e, NumberedName("item", i + 1), set.items[i])) break;
        sets_[set.id] = std::move(set);
    }
}

const ItemSet* ItemDBClient::getItemSetById(uint32_t id) {
    if (sets_.empty()) loadItemSet();
    auto it = sets_.find(static_cast<uint16_t>(id));
    return it != sets_.end() ? &it->second : nullptr;
}

// ---- titles ----

void ItemDBClient::loadTitleInfo() {
    const std::string path = game::configFile("title.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[CDlgPortraitUser::loadTitleInfo]Create failed, open %s failed\n", path.c_str());
        return;
    }
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root = game::tableRoot(document, "root", "loadTitleInfo::loadItemInfo", "no root itme. ", path);
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("title"); e != nullptr; e = e->NextSiblingElement("title")) {
        TitleInfo title;
        // A title without id or name ends the file: the ones after it are
        // not loaded.
        if (!readIntAttr(e, "id", title.id) || !game::readTextAttr(e, "str", title.name)) break;
        readIntAttr(e, "icon", title.icon);
        for (int i = 0; i < 3; ++i) {
            if (!readIntAttr(e, NumberedName("func", i + 1), title.func[i])) continue;
            readIntAttr(e, NumberedName("valuex", i + 1), title.valueX[i]);
            readIntAttr(e, NumberedName("valuey", i + 1), title.valueY[i]);
        }
        for (int i = 0; i < 2; ++i) {
            if (!readIntAttr(e, NumberedName("condition", i + 1), title.condition[i])) continue;
            readIntAttr(e, NumberedName("conditionvalue", i + 1), title.conditionValue[i]);
        }
        titles_[title.id] = std::move(title);
    }
}

const TitleInfo* ItemDBClient::getTitleInfo(uint32_t id) {
    if (!titlesLoaded_) {
        loadTitleInfo();
        titlesLoaded_ = true;  // never tried again, read or not
    }
    auto it = titles_.find(static_cast<uint8_t>(id));
    return it != titles_.end() ? &it->second : nullptr;
}

const char* ItemDBClient::getTitleName(uint32_t id) {
    const TitleInfo* title = getTitleInfo(id);
    return title != nullptr ? title->name.c_str() : nullptr;
}

// ---- prices ----

namespace ItemID {

int64_t getSellPrice(const tarrow::Item& item, const ItemInfoClient& info) {
    double price = static_cast<double>(info.priceSoldToNpc.get());
    if ((info.nType & tarrow::ItemKind::kEquipment) != 0) {
        double result = 0.0;
        FormulaManager::getInstance().calc(kSellPriceFormula, 3, 1, price, static_cast<double>(item._wCountOrEndure),
                                           static_cast<double>(item._wCurrEndureMax), &result);
        price = result;
    }
    // A formula's answer outside the 64-bit range (or not a number) is no price.
    if (!(price > -9.2e18 && price < 9.2e18)) return 0;
    return static_cast<int64_t>(price);
}

}  // namespace ItemID
