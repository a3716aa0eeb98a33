#pragma once
// CDlgTradeNPC: the shop window of a trading NPC. Its goods grid is bought
// from one at a time with a right click, or in a typed quantity with Shift
// held; inventory items dropped on it are sold to the NPC; the last item
// sold can be bought back from the buy-back cell. CDlgTradeNPCFix is the
// repairing NPC's window: the same shop plus a repair button (the mouse
// then repairs what it clicks) and a repair-all button whose prompt shows
// the total price.
//
// The game core fills and shows a shop when the NPC's goods list arrives.
// One buy-back item exists for both windows: a sale becomes it once the
// server has taken the item out of the inventory, a later sale replaces
// it, a timed one goes when it expires, and a buy-back's own answer from
// the server takes it back into the inventory.
//
// Money is compared in 64 bits (price times count can pass 2^31). Main
// thread only.
#include <cstdint>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/items/AnswerWaits.h"

class CInputBox;

namespace game::items {
// A shift click on a shop good: a good that does not stack gets the
// "TRADE_SHIFT_BUY_ERROR" hint and null; otherwise the count input shows
// (1 up to the good's stack limit) and is returned for its OK call.
CInputBox* askShiftBuyCount(const ItemInfoClient& info);
}  // namespace game::items

class CDlgTradeNPC : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgTradeNPC)

public:
    // Requests.
    static constexpr uint16_t kMsgBuy = 245;
    static constexpr uint16_t kMsgSell = 246;
    static constexpr uint16_t kMsgRestore = 247;
    static constexpr uint8_t kNoSlot = 255;
    // One goods entry of the NPC's goods list as it arrives: item id, a word
    // the shop does not read, and the good's time limit (above 0 real
    // time, below 0 online time, 0 none).
    static constexpr uint32_t kGoodsEntryBytes = 12;
    struct Goods {
        uint32_t itemId = 0;
        uint32_t unused = 0;
        int32_t timeLimit = 0;
    };
    // The price colour ids of prompts: affordable, and not.
    static constexpr uint32_t kColorAffordable = 21;
    static constexpr uint32_t kColorTooDear = 25;

    CDlgTradeNPC();
    ~CDlgTradeNPC() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Showing also shows the inventory; hiding ends the user's NPC contact
    // and hides the inventory.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- filled by the game core ------------------------------------------------
    // The NPC's goods list arrived: the shop (repair: the repair shop) takes
    // the title, the goods and the repair factor and is shown on top. A
    // count the bytes cannot hold gives an empty shop.
    static void openWithGoods(bool repair, const char* title, uint8_t fixFactor, const uint8_t* entries,
                              int32_t count, uint32_t bytes);
    void setTitle(const char* text);
    // Replaces the goods with `count` entries of kGoodsEntryBytes each.
    void setGoods(const uint8_t* entries, int32_t count);
    void setFixFactor(uint8_t factor) { m_cFixFactor = factor; }
    uint8_t getFixFactor() const { return m_cFixFactor; }
    const std::vector<Goods>& getGoods() const { return m_goods; }

    // --- buying, selling and buying back ----------------------------------------
    // True when request 245 went out.
    bool BuyItem(int32_t goodsIndex, int32_t inventorySlot, int32_t count);
    // True when request 246 went out (the slot is then locked).
    bool SellItem(int32_t inventorySlot);
    // True when request 247 went out. Not while a sale waits for its
    // answer: the request names only a slot, and the server gives back its
    // newest sale.
    bool restoreItem(int32_t inventorySlot);
    // The buy-back record, null when there is none.
    const tarrow::Item* getLastSoldItem() const { return m_lastSoldItem._nID != 0u ? &m_lastSoldItem : nullptr; }
    const tarrow::Item* getPendingSoldItem() const {
        return m_pendingSoldItem._nID != 0u ? &m_pendingSoldItem : nullptr;
    }
    // The inventory's record whose count dropped to 0: when it is the item
    // this shop offered, both shops take it as their buy-back item.
    void onItemGone(const tarrow::Item& record);
    // An item of `id` came into inventory slot `slot`: a new record counting
    // `gain` (as an arrival counts it), or a stack's gain of `gain`. Only
    // the answer of a buy-back request ends the buy-back: the item's whole
    // count as a new record in the slot the request named while that was
    // empty, or, when the request named slot 0 (which also asks a stack to
    // take it), as a gain of the stack that could take it when it was
    // asked. Then the server has given it back and the buy-back item is
    // gone from both shops; any other arrival leaves it. An answer is known
    // also after its wait ended.
    static void onItemArrived(uint32_t id, int32_t slot, int32_t gain, bool newRecord);
    // True while a buy-back request waits for the server.
    bool isRestoreWaiting() const { return m_bRestoreWaiting; }
    // The server refused a request (its error reply): a waiting buy-back
    // may be asked again, and a sale's slot is free.
    static void onRefused();
    // The waits of both shops end (and the sale locks go); a buy-back's
    // answer that still comes is known.
    static void endWaits();
    // A re-entry: the server has forgotten every request. The waits end
    // and no buy-back's answer is expected any longer.
    static void forgetRequests();
    // Both records emptied and the buy-back cell cleared; every wait ends.
    void clearRestore();
    // What buying the buy-back item back costs (the plain sell price, times
    // the count for stacks); 0 without one.
    int64_t getRestorePrice() const;
    // The colour id of the buy-back cell's price line: kColorTooDear when
    // the user's money is below the buy-back item's sell value, else
    // kColorAffordable.
    uint32_t getRestorePriceColor() const;
    // True while this shop builds the prompt of its buy-back cell.
    bool isBuildingRestorePrompt() const { return m_bRestorePrompt; }

    // Once a frame: waits past their time limit end; every second the
    // buy-back item's expiry (force: now).
    void update(bool force);

    vexel::engine::GUI_cell* getGoodsCell() const { return m_pGoods.get(); }
    vexel::engine::GUI_cell* getRestoreCell() const { return m_pRestore.get(); }
    vexel::engine::GUI_statictext* getTitle() const { return m_pTitle.get(); }
    uint8_t getShiftBuyIndex() const { return m_cShiftBuyIndex; }

    // The money the user has (the player record's gold), never negative.
    static int64_t userMoney();
    // The shop that answers the scripts and the inventory: the shown one
    // (trade first), else null.
    static CDlgTradeNPC* shownShop();

protected:
    // The layout file and the prefix of its control names.
    explicit CDlgTradeNPC(const char* prefix);
    void setRestoreItem(const tarrow::Item& record);
    void onShiftBuyInput();

    const char* m_prefix;
    uint8_t m_cShiftBuyIndex = 0;
    uint8_t m_cFixFactor = 0;
    bool m_bRestorePrompt = false;
    // A buy-back went out: the item stays until the server gives it back,
    // so that a refusal leaves it to be bought back later.
    bool m_bRestoreWaiting = false;
    // How the server answers a buy-back request: the buy-back item's count
    // (as an arrival counts it) as a new record in `slot`, or as a gain of
    // the stack in `stack` (kNoSlot: not that way).
    struct RestoreAnswer {
        uint8_t slot = kNoSlot;
        uint8_t stack = kNoSlot;
        int32_t count = 0;
        bool operator==(const RestoreAnswer&) const = default;
    };
    // The answers of the requests asked for this buy-back item. They
    // outlive the wait: an error reply may refuse another request, and an
    // answer past the time limit or the shop's close still gives the item
    // back. They go with the buy-back item.
    std::vector<RestoreAnswer> m_restoreAnswers;
    // The sales (key: the inventory slot) and the buy-back (kRestoreKey)
    // that wait for the server.
    static constexpr int32_t kRestoreKey = 1000;
    AnswerWaits m_waits;
    void endRestoreWait();
    // The buy-back item is gone from this shop: its record, its cell and
    // the answers it waited for.
    void dropRestoreItem();
    // The buy-back item is gone (bought back, or expired): from both shops,
    // with their waits for it and a prompt showing it, and the script is
    // told once; `label` names the operation in the script's error log.
    static void endBuyBack(const char* label);
    // True while the prompt box shows this shop's buy-back cell.
    bool showsRestorePrompt() const;
    // True while a sale of either shop waits for the server's answer.
    static bool isSaleWaiting();
    std::vector<Goods> m_goods;
    tarrow::Item m_lastSoldItem{};
    tarrow::Item m_pendingSoldItem{};
    vexel::engine::IntervalTimer m_expiryTimer;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGoods;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pRestore;
    vexel::utils::AutoRef<vexel::engine::GUI_statictext> m_pTitle;
};

class CDlgTradeNPCFix : public CDlgTradeNPC {
    DLG_SINGLETON(CDlgTradeNPCFix)

public:
    static constexpr uint16_t kMsgFixItem = 311;
    static constexpr uint16_t kMsgFixEquip = 332;
    static constexpr int32_t kEquipSlots = 24;
    // The world's mouse operation in which clicks repair.
    static constexpr int32_t kMouseOpFix = 12;

    CDlgTradeNPCFix();
    ~CDlgTradeNPCFix() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Showing refreshes the repair-all button; hiding ends the repair mode.
    void Show(bool show, bool playSound = true) override;
    // Refreshes the repair-all button while shown.
    void Show();
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // The repair price of a record (0: nothing to repair).
    int32_t getFixPrice(const tarrow::Item& record) const;
    // The sum over the worn equipment, in 64 bits.
    int64_t getPriceToFixAllEquip() const;
    // True when a repair request went out.
    bool fixItem(int32_t inventorySlot);
    bool fixEquip(int32_t equipmentSlot);
    // One request per worn item that needs one; the number sent.
    int32_t fixAllEquip();

    vexel::engine::GUI_button* getFixButton() const { return m_pFix.get(); }
    vexel::engine::GUI_button* getFixAllButton() const { return m_pFixAll.get(); }

private:
    bool fixRecord(const tarrow::Item* record, uint16_t request, uint8_t slot, bool equipmentSlot);

    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pFix;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pFixAll;
};
