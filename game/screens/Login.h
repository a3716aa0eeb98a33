#pragma once
// CLogin: the login screen (screen state 2). A dialog over the login scene
// with the account and password fields; its login button connects to the
// login server with the account and the MD5 digest of the password, retries
// a failed connection, takes the login server's replies and hands over to
// character select. The first showing in the process plays the opening
// video. One instance at a time.
#include <cstdint>

#include "engine/gui/dlg/DlgBase.h"

namespace vexel::engine {
class GUI_checkbox;
class GUI_edit;
class CMsgBox;
}  // namespace vexel::engine
namespace vexel::netio {
struct NetInfo;
}

class CLogin : public vexel::engine::CDlgBase {
public:
    ~CLogin() override;

    // Created on first use (layout loaded, hidden).
    static CLogin* GetInstance();
    static CLogin* peekInstance();
    // Destroys the instance through the dialog manager and forgets it.
    static void Release();
    static bool IsShown();

    bool Init();
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    void onInitDlg() override;

    // Called every frame in screen state 2.
    void Update(float delta);
    void OnBtnLogin();
    // Escape and Enter (each given twice); 2 when handled, else 0.
    int32_t OnChar(uint16_t code, uint16_t second);
    void OnConnectFailed();
    void OnNetClosed();
    int32_t OnL2CPlayerLogin(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnL2CPlayerError(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnL2CLoginGuardPwd(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnL2CWrongGuardPwd(vexel::netio::NetInfo* connection, const uint8_t* record, uint32_t length);
    // true gives the account field the focus; false takes it away when the
    // account field has it.
    void FocusAccount(bool focus);

    // Opens a text of the string table that must be an http or https URL
    // with the desktop's opener (one argument, no shell); anything else is
    // logged and not opened. True when the opener was started.
    static bool OpenUrlOfKey(const char* key);

    bool isLoginInProgress() const { return loginInProgress_; }
    bool isCloseExpected() const { return closeExpected_; }
    int32_t attemptsLeft() const { return attemptsLeft_; }
    vexel::engine::GUI_edit* accountField() const { return account_; }
    vexel::engine::GUI_edit* passwordField() const { return password_; }
    bool isWaitBoxOpen() const;
    // Keeps a wait box opened for the login by someone else (the guard
    // password's answer) in the wait-box slot; one kept before is closed.
    void keepWaitBox(uint32_t box);

    // The opening video plays on the first showing in the process only.
    static bool& openingVideoPending();

private:
    CLogin() = default;
    void closeWaitBox();
    void showError(const char* key);
    static void refocusAfterBox(intptr_t);

    bool closeExpected_ = false;
    bool loginInProgress_ = false;
    vexel::engine::Widget* loginButton_ = nullptr;
    vexel::engine::Widget* registerButton_ = nullptr;
    vexel::engine::Widget* backPassButton_ = nullptr;
    vexel::engine::Widget* exitButton_ = nullptr;
    vexel::engine::GUI_checkbox* saveAccount_ = nullptr;
    vexel::engine::Widget* softKeyboard_ = nullptr;
    vexel::engine::GUI_edit* account_ = nullptr;
    vexel::engine::GUI_edit* password_ = nullptr;
    int32_t attemptsLeft_ = 0;
    uint32_t waitBox_ = 0;  // the wait box's dialog handle, 0 none
};
