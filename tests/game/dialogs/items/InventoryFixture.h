#pragma once
// The inventory on a headless screen with the sample world's layouts, item
// table and string table, its seams filled, and an item script that
// records what the inventory tells it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/app/GameSeams.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/hud/InputBox.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/support/GameScreen.h"
#include "game/support/WorldPlayers.h"
#include "platform/HostFiles.h"
#include "platform/Input.h"

namespace ferro::test {

// Items of the sample world.
constexpr uint32_t kStone = 701;      // stackable, at most 20, family 90
constexpr uint32_t kCharm = 702;      // uses counter
constexpr uint32_t kStoneBag = 703;   // container of family 90, capacity 50
constexpr uint32_t kTimedPotion = 704;
constexpr uint32_t kKeepsake = 705;   // cannot be dropped
constexpr uint32_t kSword = 2;        // equipment
constexpr uint32_t kSmallPill = 101;  // stackable, other family

inline std::vector<std::string>& shownTexts() {
    static std::vector<std::string> texts;
    return texts;
}
inline std::vector<std::string>& seamCalls() {
    static std::vector<std::string> calls;
    return calls;
}

class InventoryTest : public GameScreen {
protected:
    static inline int32_t extraSlots_ = 0;
    static inline tarrow::Item equipped_[24] = {};

    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="edit"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/icon.xml", "skin/image/icon/icon.png", "skin/image/icon/lock.png"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        std::string items;
        ASSERT_TRUE(platform::readWholeFile((site / "config/item.xml").string(), &items));
        ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(items));
        saved_ = game::gameSeams();
        CDlgItem::installSeams();
        shownTexts().clear();
        seamCalls().clear();
        extraSlots_ = 0;
        for (tarrow::Item& item : equipped_) item = tarrow::Item{};
        game::GameSeams& seams = game::gameSeams();
        seams.addSysLog = [](const char* text) { shownTexts().push_back(text); };
        seams.inventoryExtraSlots = [] { return extraSlots_; };
        seams.charEquipItem = [](const vexel::kernel::rvMPID&, uint8_t slot) -> tarrow::Item* {
            return slot < 24 ? &equipped_[slot] : nullptr;
        };
        seams.inventoryUseItem = [](uint8_t slot) { seamCalls().push_back("use " + std::to_string(slot)); };
        for (int32_t i = 0; i < game::GameSeams::kInventoryTakerCount; ++i) seams.inventoryTakers[i] = nullptr;
        run(R"(
calls = {}
local function note(...) calls[#calls + 1] = table.concat({...}, " ") end
ItemManager = {
    moveItemExtra = function(s, t) note("moveItemExtra", s, t) end,
    copyANewItem = function(s, t) note("copyANewItem", s, t) return true end,
    delItemExtra = function(s) note("delItemExtra", s) return true end,
})");
        // The world's user is the inventory's owner, unless the case's
        // world logs in its own.
        if (entersOwnUser()) {
            user_.setMPID(vexel::kernel::rvMPID(7, 7));
            players_.enter(user_);
        }
        item_ = CDlgItem::GetInstance();
    }
    void TearDown() override {
        players_.release();
        CDlgItem::Destroy();
        CInputBox::Destroy();
        // The icon table keeps the images it loaded, the slots' lock mark
        // among them; they go with this case's screen.
        g_IconRes.release();
        game::gameSeams() = saved_;
        run("ItemManager = nil calls = nil");
        platform::resetInputState();
        GameScreen::TearDown();
    }

    // The script's calls, in order.
    std::vector<std::string> scriptCalls() {
        std::vector<std::string> out;
        luabind::object calls = global("calls");
        for (int i = 1; luabind::type(calls[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(calls[i]));
        run("calls = {}");
        return out;
    }

    static tarrow::Item record(uint8_t slot, uint32_t id, uint16_t count = 1) {
        tarrow::Item item{};
        item._nID = id;
        item._cSlot = slot;
        item._wCountOrEndure = count;
        return item;
    }
    void put(const tarrow::Item& item) {
        *item_->getItem(item._cSlot) = item;
        item_->refreshSlot(item._cSlot);
    }
    // The 298 record of a set of items in their network form.
    static std::vector<uint8_t> inventoryRecord(const std::vector<tarrow::Item>& items) {
        std::vector<uint8_t> out = {uint8_t(298 & 0xFF), uint8_t(298 >> 8), 0, 0};
        for (const tarrow::Item& item : items) {
            uint8_t packed[tarrow::Item::kMaxPacked];
            const size_t n = tarrow::Item::pack(item, packed, true);
            out.insert(out.end(), packed, packed + n);
        }
        const size_t bytes = out.size() - 4;
        out[2] = uint8_t(bytes);
        out[3] = uint8_t(bytes >> 8);
        return out;
    }
    // A record: the id, then the bytes.
    static std::vector<uint8_t> message(uint16_t id, std::vector<uint8_t> body) {
        body.insert(body.begin(), {uint8_t(id), uint8_t(id >> 8)});
        return body;
    }
    static void le16(std::vector<uint8_t>& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    static void le32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    // The char id the seams give the user.
    static void user(std::vector<uint8_t>& out) {
        le32(out, 7);
        le32(out, 7);
    }
    // Feeds a record through the consumer of its id, as the network client
    // does.
    static int32_t consume(const std::vector<uint8_t>& record) {
        const uint16_t id = uint16_t(record[0] | (record[1] << 8));
        const game::MsgConsumer& slot = game::gameSeams().msgConsumers[id];
        EXPECT_NE(slot.operation, nullptr) << id;
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }

    // False for fixtures whose world logs its user in through the server.
    virtual bool entersOwnUser() const { return true; }

    game::GameSeams saved_;
    CClientCharUser user_{0};
    WorldPlayers players_;
    CDlgItem* item_ = nullptr;
};

}  // namespace ferro::test
