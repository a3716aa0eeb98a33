#pragma once
// The bank and the dialogs around it (house item box, item container,
// disenchant, teleport prompt, mall pop-up) on the world of ServiceServer:
// the bank's extra slots granted through the real buff list, the house
// model reached through the test server, and an item script that records
// the bank's and the box's calls.
#include "ServiceFixture.h"

#include <map>

#include "game/data/GameClock.h"
#include "game/hud/DlgWait.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"

namespace ferro::test {

// Items of the sample world's bank module.
constexpr uint32_t kFishBasket = 850;  // container of family 91, capacity 300
constexpr uint32_t kFish = 851;        // stack of at most 99, family 91
constexpr uint32_t kDust = 852;
constexpr uint32_t kCrystal = 853;
constexpr uint32_t kHammer = 854;   // tool: code 40, profession 212, Y 2
constexpr uint32_t kChisel = 855;   // tool: code 41, profession 212
constexpr uint32_t kGreaves = 856;  // equipment of level 25, rare 1
constexpr uint32_t kTeleportCharm = 857;  // function 127
constexpr uint32_t kHouseKey = 760;       // chief key (flag 0x10)
constexpr uint32_t kHouseSubKey = 761;    // sub key (flag 0x20)
constexpr uint16_t kDisenchantType = 212;

// The VIP entry of the bank's extra slots.
constexpr int32_t kBankRoomEntry = 10;

class StorageServer : public ServiceServer {
protected:
    void SetUp() override {
        ServiceServer::SetUp();
        if (HasFatalFailure()) return;
        ClientHome::GetInstance().reset();
        run(R"(
ItemManager.moveItemToBank = function(a, b) calls[#calls + 1] = "moveItemToBank " .. a .. " " .. b end
ItemManager.moveBankToItem = function(a, b) calls[#calls + 1] = "moveBankToItem " .. a .. " " .. b end
ItemManager.moveBankItem = function(a, b) calls[#calls + 1] = "moveBankItem " .. a .. " " .. b end
ItemManager.delBankItem = function(a) calls[#calls + 1] = "delBankItem " .. a end
ItemManager.moveItemToHome = function() end
ItemManager.moveHomeToItem = function() end
ItemManager.moveHomeItem = function() end
CallBack = CallBack or {}
CallBack.canItemTrade = function() return true end)");
        scriptCalls();
    }
    void TearDown() override {
        for (auto destroy : {&CDlgBank::Destroy, &CDlgHomeItem::Destroy, &CDlgItemContainer::Destroy,
                             &CDlgDisenchant::Destroy, &CDlgVipTeleport::Destroy, &cDlgBuyTestPopMenu::Destroy,
                             &DlgWait::Destroy, &CDlgProfession::Destroy})
            destroy();
        ClientHome::GetInstance().reset();
        run("if CallBack then CallBack.canItemTrade = nil end");
        ServiceServer::TearDown();
    }

    // Bank records in their network form after the 301 header.
    static std::string bankList(const std::vector<tarrow::Item>& items, uint32_t* bytes = nullptr) {
        std::string tail;
        for (const tarrow::Item& item : items) {
            uint8_t packed[tarrow::Item::kMaxPacked];
            const size_t n = tarrow::Item::pack(item, packed, true);
            for (size_t i = 0; i < n; ++i) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", packed[i]);
                tail += hex;
            }
            if (bytes != nullptr) *bytes += uint32_t(n);
        }
        return tail;
    }
    // The bank opened by the server with these items (the user talks to
    // the banker).
    CDlgBank* openBank(const std::vector<tarrow::Item>& items) {
        contactNpc(41, 3003, 3, "banker");
        uint32_t bytes = 0;
        const std::string tail = bankList(items, &bytes);
        send("send game ITEM_BANK count=" + std::to_string(bytes) + " tail=\"" + tail + "\"");
        CDlgBank* bank = CDlgBank::GetInstance();
        EXPECT_TRUE(pollUntil([&] { return CDlgBank::IsShow() && (items.empty() || bank->getItem(items.back()._cSlot)->_nID == items.back()._nID); }));
        return bank;
    }
    // A key item of the inventory: its house and lock number.
    static tarrow::Item key(uint8_t slot, uint32_t id, uint8_t zone, uint16_t address, uint32_t lock) {
        tarrow::Item item = record(slot, id);
        game::items::setField16(item, game::items::kOffsetKeyHome, address);
        game::items::bytesOf(item)[game::items::kOffsetKeyZone] = zone;
        game::items::setField32(item, game::items::kOffsetKeyStamp, lock);
        return item;
    }
    // The own house (zone 3, address 9, keys of lock 77, no rent) with an
    // item box of `slots` and fish in box slot 0.
    void ownHouse(int32_t slots) {
        send("send game HOME_QUERY id=7 zone=3 address=9 item_max=" + std::to_string(slots) +
             " pet_max=4 lock=77 item0_id=" + std::to_string(kFish) + " item0_slot=0");
        ASSERT_TRUE(pollUntil([&] { return ClientHome::GetInstance().getItemMax() == slots; }));
    }
    // A drag from a widget's item onto a widget's item, as the dialog gets it.
    static vexel::engine::GuiQueuedEvent drag(vexel::engine::Widget* source, int32_t from,
                                              vexel::engine::Widget* target, int32_t to) {
        return event(vexel::engine::GUIEVENT_MOUSEDRAG, target, int32_t(source->getHandle()), from | (to << 16));
    }
};

}  // namespace ferro::test
