#pragma once
// The sale board and the sale packet on the inventory's headless screen:
// the sample item table and layouts, the board's categories emptied around
// every case, sellers that stand in for the players in view, and the user's
// money in the equipment dialog's player record.
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InventoryFixture.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/DlgSalePacket.h"

namespace ferro::test {

// Sample items by board category.
constexpr uint32_t kSaleSword = 2;  // 0x200: category 0
constexpr uint32_t kSaleHelm = 4;   // 0x1: category 1
constexpr uint32_t kSaleBigPill = 102;    // 0x1000: category 2 (kSmallPill too)
constexpr uint32_t kSaleBook = 501;  // 0x2000: category 3
constexpr uint32_t kSaleOre = 301;    // 0x20000: category 4
constexpr uint32_t kSaleRuby = 201;       // 0x100000: category 6

// A good as the board keeps it.
inline ItemSaleClient saleGood(uint32_t seller, uint32_t pos, uint32_t item, uint32_t price, int64_t time = 100) {
    ItemSaleClient g;
    g.sellerDBID = seller;
    g.pos = pos;
    g.itemId = item;
    g.price = price;
    g.recordTime = time;
    g.count = 1;
    std::snprintf(g.sellerName, sizeof g.sellerName, "S%u", seller);
    return g;
}
// A sale record in its network form: the item's form, then the price.
inline std::vector<uint8_t> saleRecord(uint32_t item, uint8_t slot, uint16_t count, uint32_t price,
                                       uint16_t endureMax = 0) {
    tarrow::ItemSaleInfo info{};
    info._nID = item;
    info._cSlot = slot;
    info._wCountOrEndure = count;
    info._wCurrEndureMax = endureMax;
    info._nPrice = price;
    uint8_t packed[tarrow::ItemSaleInfo::kMaxPacked];
    const size_t n = tarrow::ItemSaleInfo::pack(info, packed, true);
    return std::vector<uint8_t>(packed, packed + n);
}
inline std::vector<uint8_t> saleJoined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// The keys of a view as (seller, slot) pairs.
inline std::vector<std::pair<uint32_t, uint32_t>> saleKeysOf(const std::vector<ItemSaleClient>& view) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const ItemSaleClient& g : view) out.emplace_back(g.sellerDBID, g.pos);
    return out;
}
inline OneTypeItemSaleMap& saleCategory(int32_t c) { return getSaleCategories()[size_t(c)]; }
// The text colour of a label as the look painted it.
inline std::array<int32_t, 4> saleColourOf(vexel::engine::Widget* widget) {
    std::array<int32_t, 4> c{};
    widget->getTextColor(c[0], c[1], c[2], c[3], 0);
    return c;
}

inline void emptySaleCategories() {
    auto& categories = getSaleCategories();
    for (int32_t c = 0; c < kSaleCategories; ++c) {
        categories[size_t(c)] = OneTypeItemSaleMap{};
        categories[size_t(c)].typeIndex = c;
    }
}

class SaleTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>)");
        emptySaleCategories();
        sellers().clear();
        setMoney(0);
    }
    void TearDown() override {
        closeAllBoxes();
        CDlgSale::Destroy();
        CDlgSalePacket::Destroy();
        CDlgEquip::Destroy();
        emptySaleCategories();
        salePlayers().release();
        sellers().clear();
        InventoryTest::TearDown();
    }

    static std::map<uint32_t, std::unique_ptr<CClientCharPlayer>>& sellers() {
        static std::map<uint32_t, std::unique_ptr<CClientCharPlayer>> players;
        return players;
    }
    // The sellers as the world's players in view.
    static WorldPlayers& salePlayers() {
        static WorldPlayers players;
        return players;
    }
    // A player in view with the object id (key, 0) and a database id.
    static void seller(uint32_t key, int32_t dbid, const char* name) {
        auto player = std::make_unique<CClientCharPlayer>(0);
        player->setMPID(vexel::kernel::rvMPID(key, 0));
        player->setDBID(dbid);
        player->setName(name);
        salePlayers().add(*player);
        sellers()[key] = std::move(player);
    }
    static void setMoney(uint32_t gold) { CDlgEquip::GetInstance()->getPlayerData()->dwGold = int32_t(gold); }

};

}  // namespace ferro::test
