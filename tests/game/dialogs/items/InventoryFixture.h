#pragma once
// The inventory on a headless screen with the sample world's layouts, item
// table and string table, the world's user as its owner, and an item script
// that records what the inventory tells it. The system lines it shows are
// read back from the real chat log; its extra slots come from the real buff
// list's VIP entry, the worn items from the real equipment page.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/app/GameTables.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/support/ChatLogLines.h"
#include "game/support/GameScreen.h"
#include "game/support/WorldPlayers.h"
#include "platform/HostFiles.h"
#include "platform/Input.h"
#include "platform/Text.h"

namespace ferro::test {

// Items of the sample world.
constexpr uint32_t kStone = 701;      // stackable, at most 20, family 90
constexpr uint32_t kCharm = 702;      // uses counter
constexpr uint32_t kStoneBag = 703;   // container of family 90, capacity 50
constexpr uint32_t kTimedPotion = 704;
constexpr uint32_t kKeepsake = 705;   // cannot be dropped
constexpr uint32_t kSword = 2;        // equipment
constexpr uint32_t kSmallPill = 101;  // stackable, other family

// The system lines the chat log shows, oldest first, each as the text it
// was given (code page 936, the log's "CHATLOG_SYSTEM" frame taken off).
// Lines of other channels are left out. The list is read again on every
// call and replaced only when the log changed, so that two calls in one
// expression (begin and end) see the same list; it is const: a stray
// clear() does not compile, clearShownTexts() empties the log.
inline std::vector<std::string> readSystemLines() {
    std::vector<std::string> out;
    const std::string frame = g_StringRes.GetString("CHATLOG_SYSTEM");
    const size_t hole = frame.find("%s");
    if (hole == std::string::npos) return out;
    const std::u16string head = platform::toUtf16(frame.substr(0, hole), platform::CodePage::Cp936).value_or(u"");
    for (const std::u16string& line : ferro::test::chatLogLines16()) {
        if (line.compare(0, head.size(), head) != 0) continue;
        out.push_back(platform::fromUtf16(line.substr(head.size()), platform::CodePage::Cp936)
                          .value_or("(not code page 936)"));
    }
    return out;
}
inline const std::vector<std::string>& shownTexts() {
    static std::vector<std::string> lines;
    std::vector<std::string> now = readSystemLines();
    if (now != lines) lines = std::move(now);
    return lines;
}
// Empties the chat log, so that shownTexts() lists only what follows.
inline void clearShownTexts() {
    if (!CDlgChatLog::IsCreated()) return;
    if (vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getMainLog()) log->clear();
}

class InventoryTest : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="edit"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        // The icons, and the effect table whose numbers float over the
        // user (read once per process until released).
        CClientCharBase::releaseMagicEffectConfig();
        for (const char* file : {"config/icon.xml", "skin/image/icon/icon.png", "skin/image/icon/lock.png",
                                 "config/magiceffect.xml"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        std::string items;
        ASSERT_TRUE(platform::readWholeFile((site / "config/item.xml").string(), &items));
        ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(items));
        // The chat log that shows the system lines, empty.
        ASSERT_NE(CDlgChatLog::GetInstance()->getMainLog(), nullptr);
        clearShownTexts();
        setExtraSlots(0);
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
        CDlgEquip::Destroy();
        DlgBuffer::Destroy();
        CDlgChatLog::Destroy();
        CDlgChatFilter::Destroy();
        // The icon table keeps the images it loaded, the slots' lock mark
        // among them; they go with this case's screen.
        g_IconRes.release();
        CClientCharBase::releaseMagicEffectConfig();
        run("ItemManager = nil calls = nil");
        platform::resetInputState();
        GameScreen::TearDown();
    }

    // Extra room as the server grants it: the VIP record (584) with one of
    // the room entries (9 the inventory, 10 the bank, 11 and 12) alone,
    // read by the real buff list, which then tells the dialogs whose
    // capacity it extends.
    static void grantVipRoom(int32_t entry, int32_t extra) {
        std::vector<uint8_t> vip = {uint8_t(584 & 0xFF), uint8_t(584 >> 8), 5, 0, uint8_t(entry)};
        le32(vip, uint32_t(extra));
        ASSERT_EQ(consume(vip), 0);
        ASSERT_EQ(DlgBuffer::vipValue(entry), extra);
    }
    // The inventory's extra slots.
    static void setExtraSlots(int32_t extra) { grantVipRoom(DlgBuffer::kVipExtraInventory, extra); }
    // The user's worn record of an equipment slot, on the real equipment
    // page.
    static tarrow::Item& wornItem(uint8_t slot) { return *CDlgEquip::GetInstance()->getEquipItem(slot); }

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
    // The char id of the fixture's user (7, 7).
    static void user(std::vector<uint8_t>& out) {
        le32(out, 7);
        le32(out, 7);
    }
    // Feeds a record through the consumer of its id, as the network client
    // does.
    static int32_t consume(const std::vector<uint8_t>& record) {
        const uint16_t id = uint16_t(record[0] | (record[1] << 8));
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        EXPECT_NE(slot.operation, nullptr) << id;
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }

    // False for fixtures whose world logs its user in through the server.
    virtual bool entersOwnUser() const { return true; }

    CClientCharUser user_{0};
    WorldPlayers players_;
    CDlgItem* item_ = nullptr;
};

}  // namespace ferro::test
