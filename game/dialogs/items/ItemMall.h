#pragma once
// CItemMall: the item mall. The player spends two balances the server keeps
// for the account (points and bonus points) on goods sold in seven
// categories, whose catalogues the server sends on demand and which are
// dropped again when the mall closes. Goods go into a cart of ten entries
// (filled from the last entry down), equipment goods can be tried on a
// turnable preview of the own character, and the whole cart is bought with
// one request. The recharge button opens the recharge web page in the
// desktop's browser.
//
// The preview is a character dressed like the player, hung in the private
// scene of the preview window's render camera and seen from a fixed corner
// through a parallel projection; the turn buttons turn the character, not
// the camera.
//
// The catalogues arrive as runs of variable-length records (a 44-byte
// header, the name, the description and 12 bytes per part); a record is
// found by walking from the first, and a walk past the bytes received
// yields none. Money is added up in 64 bits. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/ItemDB.h"
#include "game/hud/SmallHud.h"

namespace vexel::engine {
class GUI_checkbox;
class RenderCallbackCamera;
}
namespace vexel::netio {
struct NetInfo;
}
class CClientCharBase;

#pragma pack(push, 1)
// The fixed head of one good as the server sends it.
struct Mall_Item {
    int32_t mallId;
    uint8_t unused[4];
    uint8_t nameLength;
    int32_t listPrice;
    int32_t price;
    int32_t bonusPrice;
    int32_t bonusGiven;
    int32_t icon;
    uint16_t descLength;
    int32_t mark;
    int32_t stock;  // -1: unlimited
    uint8_t partCount;
    int32_t timeLimit;  // above 0 lifetime, below 0 online time, 0 none
};
#pragma pack(pop)
static_assert(sizeof(Mall_Item) == 44);
static_assert(offsetof(Mall_Item, nameLength) == 8 && offsetof(Mall_Item, listPrice) == 9 &&
              offsetof(Mall_Item, price) == 13 && offsetof(Mall_Item, bonusPrice) == 17 &&
              offsetof(Mall_Item, bonusGiven) == 21 && offsetof(Mall_Item, icon) == 25 &&
              offsetof(Mall_Item, descLength) == 29 && offsetof(Mall_Item, mark) == 31 &&
              offsetof(Mall_Item, stock) == 35 && offsetof(Mall_Item, partCount) == 39 &&
              offsetof(Mall_Item, timeLimit) == 40);

class CItemMall : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CItemMall)

public:
    static constexpr uint16_t kMsgQueryList = 634;
    static constexpr uint16_t kMsgQueryMallItem = 637;
    static constexpr uint16_t kMsgQueryAccount = 641;
    static constexpr uint16_t kMsgAskAccount = 643;
    static constexpr uint16_t kMsgBuy = 644;
    static constexpr int32_t kCategories = 7;
    static constexpr int32_t kRows = 10;
    static constexpr int32_t kCartSlots = 10;
    static constexpr uint32_t kHeadBytes = 44;
    static constexpr uint32_t kPartBytes = 12;
    // The mark field's corner icons (1, 2, 3).
    static constexpr int32_t kMarkIcons[3] = {311, 309, 310};

    // One part of a good: `count` items of a type.
    struct Part {
        uint32_t itemId = 0;
        int32_t count = 0;
    };
    // One good read out of a catalogue.
    struct Goods {
        Mall_Item head{};
        std::string name;
        std::string description;
        std::vector<Part> parts;
        uint32_t offset = 0;  // of its head in the catalogue's bytes
    };
    // One cart entry; free while head.mallId is 0. head.stock holds the
    // units in the cart.
    struct CartEntry {
        Mall_Item head{};
        std::string description;
        int32_t index = 0;
        int32_t category = 0;
        const ItemInfoClient* info = nullptr;
    };
    enum BagCheck : int32_t { kBagRoom = 0, kBagUnknownItem = 1, kBagFull = 2 };

    CItemMall();
    ~CItemMall() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Empties the cart; showing enables buying and dresses the preview,
    // hiding drops every catalogue.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- messages (records whole, with their length); 1 handled, -1 refused
    int32_t onA2CQueryAccount(const uint8_t* message, uint32_t length);
    int32_t onA2CQueryMallItem(const uint8_t* message, uint32_t length);
    void queryAccount();

    // --- catalogues and pages
    void selectType(int32_t category);
    void showPage();
    void showListRow(int32_t row);
    void showCartSlot(int32_t slot);
    bool isLoaded(int32_t category) const;
    int32_t recordCount(int32_t category) const;
    // Record `index` of a category, walked from the first.
    std::optional<Goods> goodsAt(int32_t category, int32_t index) const;
    // The good of a mall id through all categories.
    std::optional<Goods> findMallItem(int32_t mallId) const;
    // Its name, null when no loaded catalogue has it (valid until the next
    // call).
    const char* getMallItemName(int32_t mallId);

    // --- the cart
    // A negative count takes units out. True when the cart changed.
    bool addToCart(int32_t category, int32_t index, int32_t count);
    void clearCart();
    int32_t checkBagSpace() const;
    // The request text "id,units;..." without the last ";".
    std::string buyText() const;
    // True when request 644 went out.
    bool sendBuy();
    // The buy button: the checks, then the confirmation.
    void onBuyButton();
    static void onBuyConfirm(intptr_t);
    void enableBuy(bool enable);

    // --- the count input of the pop-up's buy entry
    void askBuyCount();
    void onInputCount();
    // The most units of the selected row that the stock and 32-bit totals
    // allow (0: none).
    int32_t maxBuyCount() const;

    // --- the preview
    void resetPreview();
    void tryOn();
    // The projection's box from the preview character's size.
    void fitCamera();
    void update(float seconds);
    // The recharge page: true when the opener was started.
    static bool openRecharge();

    // --- state, for the game core and checks
    int32_t getCategory() const { return m_nCategory; }
    int32_t getPage() const { return m_nPage; }
    int32_t getLastPage() const { return m_nLastPage; }
    int32_t getSelectedRow() const { return m_nSelectedRow; }
    int32_t getPoints() const { return m_nPoints; }
    int32_t getBonus() const { return m_nBonus; }
    int64_t getCartPoints() const { return m_cartPoints; }
    int64_t getCartBonus() const { return m_cartBonus; }
    int64_t getCartGiven() const { return m_cartGiven; }
    const CartEntry& cartEntry(int32_t slot) const { return m_cart[size_t(slot)]; }
    bool rotatingLeft() const { return m_bRotateLeft; }
    bool rotatingRight() const { return m_bRotateRight; }
    CClientCharBase* preview() const { return m_preview.get(); }
    // The preview window's render camera, null while the mall has no
    // preview window.
    static vexel::engine::RenderCallbackCamera* previewCamera() { return s_pCamera; }
    vexel::engine::GUI_cell* getGoodsCell() const { return m_pGoods.get(); }
    vexel::engine::GUI_cell* getCartCell() const { return m_pCart.get(); }
    vexel::engine::GUI_button* getBuyButton() const { return m_pBuy.get(); }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }
    std::string textOf(const char* name);

private:
    struct Catalogue {
        MallGoodsBuffer goods;
        bool loaded = false;
    };
    static void dropList(Catalogue& list);
    void writeCost(const char* name, const char* format, int64_t value);
    void setText(const char* name, const char* text);
    void showOkBox(const char* text);
    void showKeyBox(const char* key);
    void setStock(const Goods& goods, int32_t stock);
    void sendListQuery(int32_t category);
    void rowChanged(int32_t category, int32_t index);
    bool partsAllowed(const Goods& goods);
    bool tryOnAllowed(const Goods& goods);
    // Hangs the preview character in the camera's scene and points the
    // camera at it.
    void aimCamera();

    Catalogue m_lists[kCategories];
    CartEntry m_cart[kCartSlots];
    int32_t m_nCategory = 0;
    int32_t m_nPage = 0;
    int32_t m_nLastPage = 0;
    int32_t m_nSelectedRow = -1;
    int16_t m_clickX = 0;
    int16_t m_clickY = 0;
    int32_t m_nPoints = 0;
    int32_t m_nBonus = 0;
    int64_t m_cartPoints = 0;
    int64_t m_cartBonus = 0;
    int64_t m_cartGiven = 0;
    std::string m_sNameBuffer;
    std::unique_ptr<CClientCharBase> m_preview;
    // The render camera of the preview window's view node (the view node
    // owns it).
    static vexel::engine::RenderCallbackCamera* s_pCamera;
    float m_fAspect = 1.0f;
    bool m_bRotateLeft = false;
    bool m_bRotateRight = false;
    uint64_t m_idleStart = 0;
    bool m_bIdleClock = false;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pRotateLeft;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pRotateRight;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pRevert;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pRecharge;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pClear;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pBuy;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pPageUp;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pPageDown;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pExit;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pTypes[kCategories];
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGoods;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCart;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPreview;
};
