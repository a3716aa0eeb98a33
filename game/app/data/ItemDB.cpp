/*
 * Loads the item, colour, set and title tables from configuration files and answers lookups by id.
 * Items come from item.bin, or from item.xml when the binary does not open, and either way fill
 * the same map and gem index. Items and sets load at the first lookup that finds their map empty,
 * bringing the colours along with the items, while titles are tried once. Lookups return pointers
 * to entries the database owns. The sell price at the end combines an item's record with the price
 * formula for equipment.
 */
#include "game/app/data/ItemDB.h"

#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "game/app/data/FormulaManager.h"
#include "game/app/data/Item.h"
#include "game/app/data/StringRes.h"
#include "game/app/data/TableXml.h"
#include "game/app/data/XmlValues.h"
#include "kernel/FileRef.h"
#include "kernel/Log.h"
#include "vfs/File.h"

using game::readIntAttr;
using game::xmlInt;
using tarrow::ItemSet;
using tarrow::TitleInfo;
using vexel::kernel::logInfo;

// Initialising this pointer also constructs the database. getRareColor goes through it, so it must
// not be called from static initialisers that may run earlier.
ItemDBClient* g_ItemDB = &ItemDBClient::getInstance();

namespace {

constexpr int kFileRead = 1;  // the kernel file API's read flag
constexpr int32_t kSellPriceFormula = 26;

// The whole file's bytes (binary: zero bytes included); false when it does
// not open.
bool readBinaryFile(const std::string& path, std::string& bytes) {
    // False means only that the file did not open. An empty file, or one whose read fails, gives
    // true with no bytes.
    vexel::kernel::l3FileRef file(path.c_str(), kFileRead);
    if (!file) return false;
    const int32_t size = file->GetSize();
    bytes.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    const int32_t got = size > 0 ? file->Read(bytes.data(), size) : 0;
    // A short read shrinks the buffer to what arrived, so the parser does not take the zero
    // filling for records.
    bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    return true;
}

// Little-endian fields from a byte range; a read past the end fails and
// every read after it fails too.
class LeReader {
public:
    // Keeps a pointer into the string instead of a copy, so the string must outlive the reader and
    // stay unchanged.
    LeReader(const std::string& bytes) : data_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(bytes.size()) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ >= end_; }

    template <class F>
    void read(F& field) {
        using T = typename game::FieldValue<F>::type;
        // pos_ never passes end_, so the subtraction cannot wrap. A failed read leaves the field
        // and the position as they were.
        if (!ok_ || end_ - pos_ < sizeof(T)) {
            ok_ = false;
            return;
        }
        uint64_t value = 0;
        // Builds the value byte by byte, whatever the host's byte order: 0x34 then 0x12 gives
        // 0x1234. Each byte is widened to 64 bits before the shift, which reaches 56 for an
        // eight-byte field.
        for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t{data_[pos_ + i]} << (8 * i);
        pos_ += sizeof(T);
        field = static_cast<T>(value);
    }
    template <class F, size_t N>
    void read(F (&fields)[N]) {
        for (F& field : fields) read(field);
    }
    // A text led by its 16-bit length.
    void readText(std::string& text) {
        uint16_t length = 0;
        read(length);
        // If the length itself could not be read, ok_ is already false here and its initial 0 is
        // not mistaken for an empty text.
        if (!ok_ || end_ - pos_ < length) {
            ok_ = false;
            return;
        }
        text.assign(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
    }

private:
    const uint8_t* data_;
    size_t end_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The base fields in file order.
void readBase(LeReader& in, tarrow::ItemInfoBase& base) {
    // The format has no field names or sizes: each read takes as many bytes as the member's type.
    // Reordering a line, changing a member's width or skipping a reserved field would shift
    // everything after it.
    in.read(base.nID);
    in.read(base.nNextLvlId);
    in.read(base._nNextQualityID);
    in.read(base._wSetID);
    in.read(base.level);
    in.read(base.nType);
    in.read(base._cRare);
    in.read(base.reserved);
    in.read(base.price);
    in.read(base.priceSoldToNpc);
    in.read(base.wCountOrEndureMax);
    in.read(base.needOccasion);
    in.read(base._wNeedTarget);
    in.read(base.condition);
    in.read(base.conditionValue);
    in.read(base.func);
    in.read(base.valueX);
    in.read(base.valueY);
    in.read(base.reserved2);
    in.read(base.flag);
}

// "name1", "name2", ...: the attribute name with a number appended.
struct NumberedName {
    char text[32];
    // "condition" and 2 give "condition2". Longer results are cut to 31 characters. As a temporary
    // argument the object lives until the call ends, so the pointer it converts to must not be
    // kept.
    NumberedName(const char* stem, int number) { std::snprintf(text, sizeof(text), "%s%d", stem, number); }
    operator const char*() const { return text; }
};

const TiXmlElement* rootOf(const TiXmlDocument& document) { return document.FirstChildElement("root"); }

}  // namespace

ItemDBClient& ItemDBClient::getInstance() {
    static ItemDBClient instance;
    return instance;
}

// ---- items ----

void ItemDBClient::addGems(const ItemInfoClient& item, int count) {
    // When two items carry the same gem value, the one loaded later takes the entry.
    for (int i = 0; i < count; ++i)
        if (item.func[i] == tarrow::ItemInfoBase::kGemFunction) gems_[static_cast<uint32_t>(item.valueX[i].get())] = item.nID;
}

void ItemDBClient::parseItemBin(const std::string& bytes) {
    LeReader in(bytes);
    while (!in.atEnd()) {
        ItemInfoClient item;
        readBase(in, item);
        // A truncated file ends the load here; the items stored so far are kept.
        if (!in.ok()) return;
        // The gem index takes the record as soon as its base is read, before
        // its texts; all eight functions count, also after a 0.
        addGems(item, 8);
        in.readText(item.sName);
        in.readText(item.sDesc);
        in.read(item.wIcon);
        in.read(item.wSoundPick);
        in.read(item.wShow);
        if (!in.ok()) return;
        // Assigning into an existing entry keeps its address.
        items_[item.nID] = std::move(item);
    }
}

// Success depends on the file opening, not on its contents, so a truncated item.bin does not lead
// to the XML table being read.
bool ItemDBClient::loadItemInfoBin() {
    std::string bytes;
    if (!readBinaryFile(game::configFile("item.bin"), bytes)) return false;
    parseItemBin(bytes);
    return true;
}

bool ItemDBClient::parseItemXml(const std::string& bytes) {
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return false;
    const TiXmlElement* root = rootOf(document);
    if (root == nullptr) {
        logInfo("[ItemDBClient::loadItemInfo]no root item. \n");
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("item"); e != nullptr; e = e->NextSiblingElement("item")) {
        ItemInfoClient item;
        readIntAttr(e, "id", item.nID);
        readIntAttr(e, "nNextLvlId", item.nNextLvlId);
        readIntAttr(e, "nNextQualityId", item._nNextQualityID);
        readIntAttr(e, "setid", item._wSetID);
        readIntAttr(e, "level", item.level);
        readIntAttr(e, "type", item.nType);
        readIntAttr(e, "rare", item._cRare);
        readIntAttr(e, "price", item.price);
        readIntAttr(e, "price_sold_to_npc", item.priceSoldToNpc);
        readIntAttr(e, "countorenduremax", item.wCountOrEndureMax);
        readIntAttr(e, "needoccasion", item.needOccasion);
        readIntAttr(e, "needtarget", item._wNeedTarget);
        for (int i = 0; i < 3; ++i) {
            readIntAttr(e, NumberedName("condition", i + 1), item.condition[i]);
            readIntAttr(e, NumberedName("conditionvalue", i + 1), item.conditionValue[i]);
        }
        int functions = 0;
        // Functions must be numbered without a gap: with func1, func2 and func4 present, the loop
        // stops at 2 and func4 is not read. The count then limits the gem index to the functions
        // really read.
        for (; functions < 8; ++functions) {
            if (!readIntAttr(e, NumberedName("func", functions + 1), item.func[functions])) break;
            readIntAttr(e, NumberedName("valuex", functions + 1), item.valueX[functions]);
            readIntAttr(e, NumberedName("valuey", functions + 1), item.valueY[functions]);
        }
        addGems(item, functions);
        readIntAttr(e, "flag", item.flag);
        if (!game::readTextAttr(e, "name", item.sName)) item.sName = g_StringRes.GetString("NAME_NULL");
        game::readTextAttr(e, "desc", item.sDesc);
        readIntAttr(e, "icon", item.wIcon);
        readIntAttr(e, "sound", item.wSoundPick);
        readIntAttr(e, "show", item.wShow);
        // std::move is only a cast, so nID is still intact when it serves as the key. The item
        // must not be used after this line. A repeated id replaces the earlier item.
        items_[item.nID] = std::move(item);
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
    const TiXmlElement* root = rootOf(document);
    if (root == nullptr) {
        logInfo("[ItemDBClient::loadItemInfo]no root item. \n");
        return;
    }
    for (const TiXmlElement* e = root->FirstChildElement("itemInfoColor"); e != nullptr;
         e = e->NextSiblingElement("itemInfoColor")) {
        // An element without a readable colour sets nothing.
        const char* text = e->Attribute("color");
        unsigned colour = 0;
        // The text is read as hexadecimal, so "ff8000" becomes 0xff8000.
        if (text == nullptr || std::sscanf(text, "%x", &colour) != 1) continue;
        colours_[static_cast<uint32_t>(game::intAttrOr(e, "id", 0))] = colour;
    }
}

void ItemDBClient::loadItemTables() {
    if (!loadItemInfoBin()) loadItemInfo();
    loadItemColor();
}

const ItemInfoClient* ItemDBClient::getItemInfo(uint32_t id) {
    // If neither file yields an item the map stays empty, and each later lookup tries the files
    // again.
    if (items_.empty()) loadItemTables();
    auto it = items_.find(id);
    // An unknown id gives the shared default record and not null, so a caller cannot detect it by
    // a null test.
    return it != items_.end() ? &it->second : &default_;
}

const ItemInfoClient* ItemDBClient::getItemInfoByGemId(uint32_t gemId) {
    // The gem index fills with the items, so they load before it is read:
    // otherwise a gem lookup that comes first would miss every gem.
    if (items_.empty()) loadItemTables();
    // operator[] enters an unknown gem id with item 0.
    return getItemInfo(gems_[gemId & 0xff]);
}

// Loads nothing itself. The colours arrive with the item tables, so until an item lookup has
// loaded them the answer is kGrey.
uint32_t ItemDBClient::getItemColor(uint32_t id) const {
    auto it = colours_.find(id);
    return it != colours_.end() ? it->second : kGrey;
}

// Rarities share the id space of the colour table: rarity 3 takes the colour with id 3.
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
    const TiXmlElement* root = rootOf(document);
    if (root == nullptr) {
        logInfo("[ItemDBClient::loadItemSet]no root set. \n");
        return;
    }
    // Cleared only once the file has been read and has a root, so a failed load leaves the map
    // untouched.
    sets_.clear();
    for (const TiXmlElement* e = root->FirstChildElement("itemset"); e != nullptr;
         e = e->NextSiblingElement("itemset")) {
        ItemSet set;
        readIntAttr(e, "id", set.id);
        // The function numbered n is the bonus attained with n pieces.
        for (int pieces = 2; pieces <= 5; ++pieces) {
            // Two pieces use slot 0 and five use slot 3. The first missing function ends the list.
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
    // The id is cut to 16 bits to match the key, so 65537 finds set 1. Unlike an item lookup, an
    // unknown set gives null.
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
    const TiXmlElement* root = rootOf(document);
    if (root == nullptr) {
        logInfo("[loadTitleInfo::loadItemInfo]no root itme. \n");
        return;
    }
    for (const TiXmlElement* e = root->FirstChildElement("title"); e != nullptr; e = e->NextSiblingElement("title")) {
        TitleInfo title;
        // A title without id or name ends the file: the ones after it are
        // not loaded.
        if (!readIntAttr(e, "id", title.id) || !game::readTextAttr(e, "str", title.name)) break;
        readIntAttr(e, "icon", title.icon);
        for (int i = 0; i < 3; ++i) {
            // Unlike the functions of items and sets, a gap is allowed here: without func2, func3
            // is still read into its own slot.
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
    // The id is cut to 8 bits, so 257 finds title 1.
    auto it = titles_.find(static_cast<uint8_t>(id));
    return it != titles_.end() ? &it->second : nullptr;
}

// The text belongs to the stored title and must not be freed; an unknown id gives null, which
// callers have to check.
const char* ItemDBClient::getTitleName(uint32_t id) {
    const TitleInfo* title = getTitleInfo(id);
    return title != nullptr ? title->name.c_str() : nullptr;
}

// ---- prices ----

namespace ItemID {

int64_t getSellPrice(const tarrow::Item& item, const ItemInfoClient& info) {
    double price = static_cast<double>(info.priceSoldToNpc.get());
    // Only equipment goes through the formula, which takes the base price, the current endurance
    // and its maximum. For everything else the table's price stands, whatever the count.
    if ((info.nType & tarrow::ItemKind::kEquipment) != 0) {
        double result = 0.0;
        FormulaManager::getInstance().calc(kSellPriceFormula, 3, 1, price, static_cast<double>(item._wCountOrEndure),
                                           static_cast<double>(item._wCurrEndureMax), &result);
        price = result;
    }
    // A formula's answer outside the 64-bit range (or not a number) is no price.
    if (!(price > -9.2e18 && price < 9.2e18)) return 0;
    // The range test above has to come first, since converting a double that does not fit is
    // undefined in C++. It is written as a negation because NaN fails both comparisons. The cast
    // drops the fraction, so 12.9 becomes 12.
    return static_cast<int64_t>(price);
}

}  // namespace ItemID
