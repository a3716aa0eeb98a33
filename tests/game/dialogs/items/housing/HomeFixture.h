#pragma once
// The house model on the inventory's headless screen: the sample world's
// "homeconfig.xml" (5 rooms a unit, 2 units a building), its key items and
// housing texts, a game clock the case moves by hand, the player's place
// in the world (map and house position) set by the case on the world, and the message fixtures written by
// data/make_home_messages.py.
#include <cstring>
#include <string>
#include <vector>

#include "../InventoryFixture.h"
#include "game/app/MyView.h"
#include "game/data/GameClock.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "platform/HostFiles.h"

namespace ferro::test {

// Items of the sample world's housing.
constexpr uint32_t kChiefKey = 760;
constexpr uint32_t kSubKey = 761;
constexpr uint32_t kTitleDeed = 762;
constexpr uint32_t kChiefKey2 = 763;
constexpr uint32_t kDormPay = 16281;
constexpr uint32_t kApartmentPay = 16282;
// The game clock's seconds when a case starts.
constexpr uint32_t kNow = 1000000;

class HomeTest : public InventoryTest {
protected:
    static inline uint32_t tickMs_ = 0;

    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        tickMs_ = 0;
        GameClock::getInstance().setTickSource([] { return tickMs_; });
        GameClock::getInstance().set(kNow);
        atPlace(0, 0xffff);
        home().reset();
    }
    void TearDown() override {
        closeAllBoxes();
        home().reset();
        // The dialogs the house model told of its changes.
        CDlgHomeItem::Destroy();
        CDlgHomePet::Destroy();
        CDlgPet::Destroy();
        GameClock::getInstance().reset();
        GameClock::getInstance().setTickSource(nullptr);
        InventoryTest::TearDown();
    }

    static ClientHome& home() { return ClientHome::GetInstance(); }
    // The world's current map and the house position of its entry (zone in
    // the high 16 bits, room position in the low 16).
    static void atPlace(int32_t mapId, uint32_t houseInfo) {
        CGame* world = theView().GetGame();
        world->m_nMapID = mapId;
        world->m_dwHouseInfo = houseInfo;
    }
    static void advance(uint32_t seconds) { tickMs_ += seconds * 1000; }

    // A message fixture at its exact length.
    static std::vector<uint8_t> fixture(uint16_t id) {
        std::string bytes;
        const std::string path = std::string(FERRO_TEST_DATA_DIR) + "/game/dialogs/items/housing/data/home_" +
                                 std::to_string(id) + ".bin";
        EXPECT_TRUE(platform::readWholeFile(path, &bytes)) << path;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The own house of the fixtures (zone 3, address 9, rent 100 a week,
    // 250 ahead paid at kNow, 30 item and 4 pet slots).
    static void ownHouse() {
        std::vector<uint8_t> query = fixture(824);
        ASSERT_EQ(home().OnA2CQuery(query.data(), uint32_t(query.size())), 1);
    }
    // A key item of the inventory: its house and lock number.
    static tarrow::Item key(uint8_t slot, uint32_t id, uint8_t zone, uint16_t address, uint32_t lock) {
        tarrow::Item item = record(slot, id);
        game::items::setField16(item, game::items::kOffsetKeyHome, address);
        game::items::bytesOf(item)[game::items::kOffsetKeyZone] = zone;
        game::items::setField32(item, game::items::kOffsetKeyStamp, lock);
        return item;
    }
    // The house record's bytes and the lock flags: what a refused message
    // must leave as it was.
    static std::vector<uint8_t> snapshot() {
        const tarrow::HomeData& record = home().record();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        std::vector<uint8_t> out(bytes, bytes + sizeof record);
        for (int32_t slot = 0; slot < 90; ++slot) out.push_back(home().isItemLocked(slot));
        for (int32_t slot = 0; slot < 10; ++slot) out.push_back(home().isPetLocked(slot));
        return out;
    }
};

}  // namespace ferro::test
