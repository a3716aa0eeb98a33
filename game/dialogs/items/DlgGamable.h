#pragma once
// The gamble shop and the glass-ball purchase.
//
// DlgGamable is the shop a gambling NPC opens: a grid of goods read from
// the configuration folder's "gamable.xml", each with an icon, a price in
// glass balls (item 60000) and teaser texts of which each tooltip shows one
// drawn at random; the server decides what a bought good yields (request
// 469). DlgGlassball buys glass balls themselves (request 471) after a
// confirmation. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_edit;
}

class DlgGamable : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgGamable)

public:
    static constexpr uint16_t kMsgBuy = 469;
    static constexpr uint32_t kGlassBall = 60000;

    struct Good {
        int32_t icon = 0;
        int32_t price = 0;
        std::vector<std::string> prompts;
    };
    // Draws below n (n > 0); the kernel's shared generator unless a test
    // sets another (null restores it).
    using RandomSource = uint32_t (*)(uint32_t n);
    static void setRandomSource(RandomSource source);

    DlgGamable();
    ~DlgGamable() override;

    bool Create(bool show, bool modal) override;
    // Reads the goods and fills the grid.
    void onInitDlg() override;
    // Hiding outside a battle ends the NPC contact.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // The goods from the bytes of a goods file (what onInitDlg reads).
    void loadGoods(const std::string& bytes, const char* path);
    // The good of an index; null (logged) for a bad one.
    const Good* getGood(int32_t index) const;
    size_t goodCount() const { return m_goods.size(); }
    // The tooltip's lines of a good: the price, then a teaser when it has
    // any. False for a bad index.
    bool buildPrompt(int32_t index, vexel::engine::GUIPrompt& prompt) const;
    // Right click (or a drag into the inventory): the confirmation, or the
    // hint that glass balls are missing.
    void askBuy(int32_t index);
    // The confirmation's answer: true when request 469 went out.
    bool onBuy(int32_t index);

    vexel::engine::GUI_cell* getGoodsCell() const { return m_pGoods.get(); }

private:
    std::vector<Good> m_goods;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGoods;
};

class DlgGlassball : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgGlassball)

public:
    static constexpr uint16_t kMsgBuy = 471;
    static constexpr int32_t kPricePerBall = 10;

    DlgGlassball();
    ~DlgGlassball() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Showing writes "0" to the coin text and the count.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // OK: the count checked, then the confirmation; false when the count
    // was refused (the box then reads "0").
    bool onOk();
    // Sends request 471 and hides the dialog.
    static void onBuyConfirm(intptr_t count);

    vexel::engine::GUI_edit* getCountEdit() const { return m_pCount.get(); }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }

private:
    vexel::utils::AutoRef<vexel::engine::Widget> m_pCoin;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pCount;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pCancel;
};
