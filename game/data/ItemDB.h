#pragma once
// The client's item database: which item an id is, for every part of the
// game. Five tables, each read from its file of the configuration folder by
// the first lookup that needs it:
//
// - items: the binary cache "item.bin", or "item.xml" when there is none;
//   reading them also fills the gem index (gem id -> item id);
// - colours ("itemInfoColor.xml"), read together with the items, so every
//   colour is grey until the first item lookup;
// - item sets ("ItemSet.xml"), titles ("title.xml", tried once).
//
// An item never moves once stored: a pointer a lookup returns stays valid
// until exit. Lookups never fail loudly: unknown items give the empty
// default record (id 0, empty name), unknown sets and titles null, unknown
// colours grey. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/data/ManufactureRecipe.h"
#include "game/data/PackedField.h"
#include "kernel/util/IdHash.h"

namespace tarrow {

struct Item;
struct ItemSaleInfo;

// Item-kind bits of ItemInfoBase::nType.
namespace ItemKind {
constexpr uint32_t kEquipment = 0xfff;
constexpr uint32_t kGem = 0x100000;
constexpr uint32_t kStackable = 0xe1000;
constexpr uint32_t kHasEndurance = 0x600fff;
constexpr uint32_t kHasUseCount = 0x8000000;
constexpr uint32_t kHideFunctions = 0x2000000;
}  // namespace ItemKind

// The packed 141-byte item record, laid out as "item.bin" stores it.
struct ItemInfoBase {
    static constexpr uint16_t kGemFunction = 63;  // function whose X value is a gem id

    PackedField<uint32_t> nID;  // 0 marks the empty default record
    PackedField<uint32_t> nNextLvlId;
    PackedField<uint32_t> _nNextQualityID;
    PackedField<uint16_t> _wSetID;
    uint8_t level;
    PackedField<uint32_t> nType;
    uint8_t _cRare;  // also the colour id of the item's name
    uint8_t reserved;
    PackedField<uint32_t> price;
    PackedField<uint32_t> priceSoldToNpc;
    PackedField<uint16_t> wCountOrEndureMax;  // stack size, or maximum endurance in hundredths
    uint8_t needOccasion;
    PackedField<uint16_t> _wNeedTarget;
    uint8_t condition[3];
    PackedField<uint32_t> conditionValue[3];
    PackedField<uint16_t> func[8];  // the list ends at the first 0
    PackedField<int32_t> valueX[8];
    PackedField<int32_t> valueY[8];
    PackedField<uint32_t> reserved2[2];
    PackedField<uint32_t> flag;

    bool isTrade() const { return (flag & 0x4u) != 0; }
};
static_assert(sizeof(ItemInfoBase) == 141);
static_assert(offsetof(ItemInfoBase, _nNextQualityID) == 8 && offsetof(ItemInfoBase, _wSetID) == 12 &&
              offsetof(ItemInfoBase, level) == 14 && offsetof(ItemInfoBase, nType) == 15 &&
              offsetof(ItemInfoBase, _cRare) == 19 && offsetof(ItemInfoBase, price) == 21 &&
              offsetof(ItemInfoBase, priceSoldToNpc) == 25 && offsetof(ItemInfoBase, wCountOrEndureMax) == 29 &&
              offsetof(ItemInfoBase, needOccasion) == 31 && offsetof(ItemInfoBase, _wNeedTarget) == 32 &&
              offsetof(ItemInfoBase, condition) == 34 && offsetof(ItemInfoBase, conditionValue) == 37 &&
              offsetof(ItemInfoBase, func) == 49 && offsetof(ItemInfoBase, valueX) == 65 &&
              offsetof(ItemInfoBase, valueY) == 97 && offsetof(ItemInfoBase, reserved2) == 129 &&
              offsetof(ItemInfoBase, flag) == 137);

// The item record with the client's texts and display numbers.
struct ItemInfoClient : ItemInfoBase {
    std::string sName;  // code page 936
    std::string sDesc;
    uint16_t wIcon = 0;
    uint16_t wSoundPick = 0;
    uint16_t wShow = 0;

    ItemInfoClient() : ItemInfoBase{} {}
};

// An item set: the bonuses attained with 2, 3, 4 and 5 pieces, and its
// members (the list ends at the first 0).
struct ItemSet {
    uint16_t id = 0;
    uint16_t func[4] = {};
    int32_t valueX[4] = {};
    int32_t valueY[4] = {};
    std::string name;
    uint32_t items[5] = {};
};

struct TitleInfo {
    uint8_t id = 0;
    uint16_t func[3] = {};
    int32_t valueX[3] = {};
    int32_t valueY[3] = {};
    uint8_t condition[2] = {};
    int32_t conditionValue[2] = {};
    std::string name;
    uint32_t icon = 0;
};

// The items in the order they were read, found by id. They sit in one
// array made of blocks that never move (a full block is followed by a new
// one, as large as everything before it): an item keeps its address while
// the table lives. The id index is one open-addressed array of (id, item)
// slots, so a table of any size costs no allocation per item; its hash is
// keyed per process, so ids a file chose cannot pile into one probe run.
// Once a load is done (settle), items whose ids lie close together are
// looked up by their offset from the smallest id (vexel::kernel::IdLookup).
class ItemTable {
public:
    class const_iterator {
    public:
        using value_type = std::pair<uint32_t, const ItemInfoClient&>;
        const_iterator(const std::vector<std::vector<ItemInfoClient>>& blocks, size_t block)
            : blocks_(&blocks), block_(block) {}
        value_type operator*() const {
            const ItemInfoClient& item = (*blocks_)[block_][at_];
            return {item.nID.get(), item};
        }
        const_iterator& operator++() {
            if (++at_ == (*blocks_)[block_].size()) {
                ++block_;
                at_ = 0;
            }
            return *this;
        }
        bool operator==(const const_iterator& other) const { return block_ == other.block_ && at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        const std::vector<std::vector<ItemInfoClient>>* blocks_;
        size_t block_;
        size_t at_ = 0;
    };

    ItemTable() = default;
    // The index points into the blocks: a copy would point into the original.
    ItemTable(const ItemTable&) = delete;
    ItemTable& operator=(const ItemTable&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return const_iterator(blocks_, 0); }
    const_iterator end() const { return const_iterator(blocks_, blocks_.size()); }

    // The item of the id, or null.
    const ItemInfoClient* find(uint32_t id) const { return index_.find(id); }
    size_t count(uint32_t id) const { return find(id) != nullptr ? 1 : 0; }
    // Throws std::out_of_range for an unknown id.
    const ItemInfoClient& at(uint32_t id) const;

    // Room for this many items in all, index and array.
    void reserve(size_t items);
    // The item stored under the id; a new id is appended as an empty record
    // (second: true).
    std::pair<ItemInfoClient*, bool> obtain(uint32_t id);
    // A hint that obtain(id) comes soon: its index slot is fetched meanwhile.
    // (Always inlined, as the index's own.)
    [[gnu::always_inline]] void prefetch(uint32_t id) const { index_.prefetch(id); }

    // After a load: looks items up by their offset from the smallest id if
    // the ids lie close enough together.
    void settle() { index_.settle(); }
    // Whether lookups go through the plain array (settled, ids close).
    bool byOffset() const { return index_.byOffset(); }

    // The most index slots an item's lookup visits.
    size_t longestProbe() const { return index_.longestProbe(); }

private:
    std::vector<std::vector<ItemInfoClient>> blocks_;
    vexel::kernel::IdLookup<ItemInfoClient*> index_;
    size_t size_ = 0;
    size_t wanted_ = 0;  // the room reserve asked for
};

// The item lookups other game code shares.
class IItemDB {
public:
    virtual ~IItemDB() = default;
    // Never null: an unknown id gives the empty default record.
    virtual const ItemInfoClient* getItemInfo(uint32_t id) = 0;
    // The gem item registered under the low 8 bits of the gem id, or the
    // default record.
    virtual const ItemInfoClient* getItemInfoByGemId(uint32_t gemId) = 0;
    // The set of the low 16 bits of the id, or null.
    virtual const ItemSet* getItemSetById(uint32_t id) = 0;
    // The title of the low 8 bits of the id, or null.
    virtual const TitleInfo* getTitleInfo(uint32_t id) = 0;
};

}  // namespace tarrow

using tarrow::ItemInfoClient;

class ItemDBClient final : public tarrow::IItemDB {
public:
    static constexpr uint32_t kGrey = 0xc0c0c0ff;  // colours are 0xRRGGBBAA

    // The one instance the game uses (tests make their own).
    static ItemDBClient& getInstance();
    ItemDBClient() = default;
    ItemDBClient(const ItemDBClient&) = delete;
    ItemDBClient& operator=(const ItemDBClient&) = delete;

    const ItemInfoClient* getItemInfo(uint32_t id) override {
        if (items_.empty()) loadItemTables();
        const ItemInfoClient* found = items_.find(id);
        return found != nullptr ? found : &default_;
    }
    // Reduces the gem id to its low 8 bits; an unknown gem id is entered
    // into the index with item 0 (and so gives the default record).
    const ItemInfoClient* getItemInfoByGemId(uint32_t gemId) override;
    const tarrow::ItemSet* getItemSetById(uint32_t id) override;
    // Reads "title.xml" at the first call, whether or not it can be read.
    const tarrow::TitleInfo* getTitleInfo(uint32_t id) override;
    const char* getTitleName(uint32_t id);

    // The colour of a colour id; grey when unknown. Never loads.
    uint32_t getItemColor(uint32_t id) const;
    // The colour of a rarity, through the global database.
    static uint32_t getRareColor(uint8_t rare);

    // Items (from "item.bin", else "item.xml"), then the colours.
    void loadItemTables();
    // False only when "item.bin" cannot be opened; a record cut short ends
    // the reading and keeps the complete ones before it.
    bool loadItemInfoBin();
    bool loadItemInfo();
    void loadItemColor();
    void loadItemSet();
    void loadTitleInfo();

    // Reading from bytes (the loaders above read their files through these).
    void parseItemBin(const std::string& bytes);
    bool parseItemXml(const std::string& bytes);

    const tarrow::ItemTable& items() const { return items_; }
    const std::map<uint32_t, uint32_t>& gems() const { return gems_; }

    // Manufacture recipes, loaded at the first lookup; a missing or empty
    // table is tried again at the next one.
    const ManufactureRecipeClient* getRecipeByKey(uint32_t key);
    const ManufactureRecipeClient* getRecipe(uint32_t recipeId, uint32_t professionType) {
        return getRecipeByKey(recipeKey(recipeId, professionType));
    }
    void loadRecipes();
    // False only when "ManufactureRecipe.bin" cannot be opened.
    bool loadManufactureRecipeBin();
    bool loadManufactureRecipe();
    const RecipeTable& recipes() const { return recipes_; }

private:
    void addGems(const ItemInfoClient& item, int count);

    std::unordered_map<uint16_t, tarrow::ItemSet, vexel::kernel::IdHash> sets_;
    tarrow::ItemTable items_;
    ItemInfoClient default_;
    std::map<uint32_t, uint32_t> gems_;
    std::map<uint32_t, uint32_t> colours_;
    std::map<uint8_t, tarrow::TitleInfo> titles_;
    bool titlesLoaded_ = false;
    RecipeTable recipes_;
};

// The database most callers reach it through; set during start-up.
extern ItemDBClient* g_ItemDB;

namespace ItemID {
// What an NPC pays for the item: the record's sell price, or for equipment
// the sell-price formula of (that price, current endurance, maximum
// endurance). The fraction is dropped.
int64_t getSellPrice(const tarrow::Item& item, const ItemInfoClient& info);
}  // namespace ItemID
