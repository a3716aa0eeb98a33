#pragma once
// The NPC services (shops, the workbench, gem removal, giving) on the world
// of PropertyServer: the user entered through the protocol test server
// with gold, the sample world's number rules (formula.lua), an item script
// that records what the services tell it, and the real pet list, empty.
#include "PropertyFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/characters/ClientCharBase.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemDrop.h"
#include "game/support/PlayerLists.h"

namespace ferro::test {

// Items of the sample world the services use.
constexpr uint32_t kArrows = 744;        // stack of at most 99, price 3, sold for 1
constexpr uint32_t kBracer = 745;        // equipment, price 1000, endurance 2000
constexpr uint32_t kQualityStone = 740;  // quality material (function 61)
constexpr uint32_t kHoleDrill = 741;     // hole material (function 62)
constexpr uint32_t kQualityCharm = 742;  // quality support (function 96, +10 %)
constexpr uint32_t kRedGem = 201;        // gem id 17
constexpr uint32_t kBlueGem = 202;       // gem id 18
constexpr uint32_t kBronzeSword = 2;     // equipment of level 10 with a better quality
constexpr uint32_t kRing = 905;          // equipment
constexpr uint32_t kLetter = 601;        // not tradeable


class ServiceServer : public PropertyServer {
protected:
    void SetUp() override {
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        // The pet list starts empty.
        givePets({});
        // The number rules and the item script's shop and workbench calls.
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        std::string formulas;
        ASSERT_TRUE(platform::readWholeFile((site / "script/client/formula.lua").string(), &formulas));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(formulas.data(), formulas.size(), "formula.lua"));
        run(R"(
ItemManager.setLastSellItem = function(slot) calls[#calls + 1] = "setLastSellItem " .. slot end
ItemManager.clearLastSellItem = function() calls[#calls + 1] = "clearLastSellItem" end
ItemManager.setTradeLastItemEnchantPrompt = function() end
ItemManager.setItemExtraEnchantPrompt = function() end
ItemManager.getItemExtraIdentify = function() return true end
ItemManager.getItemExtraBind = function() return false end
ItemManager.getItemExtraQuality = function(slot) return 0 end)");
        setGold(500);
        clearShownTexts();
        scriptCalls();
    }
    void TearDown() override {
        GameClock::getInstance().setTickSource(nullptr);
        CDlgTradeNPC::Destroy();
        CDlgTradeNPCFix::Destroy();
        CDlgCompositeBox::Destroy();
        CDlgGemRemove::Destroy();
        CDlgGive::Destroy();
        CDlgPet::Destroy();
        CInputBox::Destroy();
        // Every number rule of formula.lua goes (the profession levels of
        // later cases read them too).
        run("for name in pairs(_G) do "
            "if type(name) == 'string' and name:sub(1, 8) == 'formula_' then _G[name] = nil end end");
        PropertyServer::TearDown();
    }

    // The game clock's millisecond tick, driven by the case from `start`
    // on (the time limit of a wait for an answer reads it).
    static void driveGameTick(uint32_t start) {
        gameTick() = start;
        GameClock::getInstance().setTickSource([] { return gameTick(); });
    }
    static void advanceGameTick(uint32_t ms) { gameTick() += ms; }
    static uint32_t& gameTick() {
        static uint32_t tick = 0;
        return tick;
    }
    // One frame of the world, with its dialogs' steps.
    void worldFrame() { world().Update(16, 0.016f); }

    // The gold the server announces (the inventory stores it in the player
    // record).
    void setGold(uint32_t gold) {
        send("send game ITEM_GOLD gold=" + std::to_string(gold));
        ASSERT_TRUE(pollUntil([&] { return CDlgTradeNPC::userMoney() == int64_t(gold); }));
    }
    // The whole inventory replaced: the case goes on once every slot shows
    // it (a list like the one before shows no change of its last slot).
    void sendInventory(const std::vector<tarrow::Item>& items) {
        sendBytes(testserver::Role::Game, inventoryRecord(items));
        ASSERT_TRUE(pollUntil([&] {
            int32_t held = 0;
            for (int32_t slot = 0; slot < item_->getCapacity(); ++slot) held += item_->getItem(slot)->_nID != 0u;
            for (const tarrow::Item& item : items) {
                const tarrow::Item* now = item_->getItem(item._cSlot);
                if (now->_nID != item._nID || now->_wCountOrEndure != item._wCountOrEndure) return false;
            }
            return held == int32_t(items.size());
        }));
    }
    static tarrow::Item equipmentRecord(uint8_t slot, uint32_t id, uint16_t endure, uint16_t maximum) {
        tarrow::Item item = record(slot, id, endure);
        item._wCurrEndureMax = maximum;
        return item;
    }
    // An NPC of a kind in view at object id `key`, with which the user is
    // in contact.
    CClientCharNPC* contactNpc(uint32_t key, int32_t dbid, int32_t kind, const char* name) {
        NPCInfo* row = world().GetNPCInfo(dbid);
        row->nType = kind;
        row->nID = dbid;
        std::snprintf(row->szName, sizeof row->szName, "%s", name);
        send("send game NPC_APPEAR id_key=" + std::to_string(key) + " dbid=" + std::to_string(dbid) +
             " grid_x=5 grid_y=4 dest_x=5 dest_y=4");
        EXPECT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(key, 0)) != nullptr; }));
        auto* npc = static_cast<CClientCharNPC*>(world().FindNPC(rvMPID(key, 0)));
        if (npc != nullptr) user()->setContactNPC(npc->MPID(), dbid);
        return npc;
    }
    // A GUI event as the dialog's message handler gets it.
    static vexel::engine::GuiQueuedEvent event(int32_t type, vexel::engine::Widget* sender, int32_t data1 = 0,
                                               int32_t data2 = 0) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return e;
    }
    // A drag from the inventory's cell `from` onto cell `to` of a grid.
    vexel::engine::GuiQueuedEvent dragFromInventory(vexel::engine::Widget* target, int32_t from, int32_t to) {
        return event(vexel::engine::GUIEVENT_MOUSEDRAG, target, int32_t(item_->getCellWidget()->getHandle()),
                     from | (to << 16));
    }
    // Whether the text of a string key reached the chat log or a message
    // box (as its flag routes it).
    static bool shown(const char* key) {
        const std::string wanted = g_StringRes.GetString(key);
        for (const std::string& line : shownTexts())
            if (line.find(wanted) != std::string::npos) return true;
        const std::u16string wide = g_StringRes.GetStringW(key);
        for (const std::u16string& text : boxTexts())
            if (text.find(wide) != std::u16string::npos) return true;
        return false;
    }
    // Nothing further reached the game role (a keep-alive aside).
    void expectNothingSent() {
        auto got = server_->next(testserver::Role::Game, 50);
        while (got && !got->event && got->record.size() >= 2 && got->record[0] == 82 && got->record[1] == 0)
            got = server_->next(testserver::Role::Game, 50);
        EXPECT_FALSE(got.has_value() && !got->event) << "record " << (got ? int(got->record[0] | (got->record[1] << 8)) : -1);
    }

};

}  // namespace ferro::test
