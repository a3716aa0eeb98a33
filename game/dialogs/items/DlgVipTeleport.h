#pragma once
// Two small dialogs.
//
// CDlgVipTeleport asks for the name of the player a teleport item (function
// code 127) takes the user to, and sends the teleport request (784) with
// it. The name is 1 to 20 bytes of code page 936 text that passes the name
// checks; it goes in a 22-byte field that always ends in 0.
//
// cDlgBuyTestPopMenu is the item mall's pop-up menu with a buy entry and a
// try-on entry; both reach the mall through the game's run-time tables. Main thread
// only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_edit;
}

class CDlgVipTeleport : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgVipTeleport)

public:
    static constexpr uint16_t kMsgTeleport = 784;
    static constexpr uint16_t kFuncTeleport = 127;
    static constexpr size_t kNameField = 22;
    static constexpr size_t kMaxName = 20;

    CDlgVipTeleport();
    ~CDlgVipTeleport() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // Either way the name edit is emptied.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void placeBeside(int32_t left, int32_t top, int32_t width, int32_t height);
    // OK with a text: a valid name is sent, any other shows "INVALID_NAME";
    // the dialog hides. True when the request went out.
    bool onOk(const std::string& text);
    // True when request 784 went out.
    bool sendTeleport(const std::string& name);

    vexel::engine::GUI_edit* getNameEdit() const { return m_pName.get(); }
    vexel::engine::GUI_button* getOkButton() const { return m_pOk.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pName;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pOk;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pLabel;
};

class cDlgBuyTestPopMenu : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(cDlgBuyTestPopMenu)

public:
    cDlgBuyTestPopMenu();
    ~cDlgBuyTestPopMenu() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    // The dialog manager's current pop-up follows.
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // Moved to a screen point with its size kept, brought to the front and
    // shown.
    void popup(int32_t x, int32_t y);
    // The mall good the entries act on, and whether it can be tried on.
    void setGood(uint32_t itemId, bool tryOnEnabled);
    uint32_t getGood() const { return m_itemId; }

    vexel::engine::GUI_button* getBuyButton() const { return m_pBuy.get(); }
    vexel::engine::GUI_button* getTryOnButton() const { return m_pTry.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pBuy;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pTry;
    uint32_t m_itemId = 0;
};
