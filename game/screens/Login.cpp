/*
 * Carries a login attempt from the button to the select server through shared state:
 * loginInProgress_ blocks a second attempt, attemptsLeft_ counts the reconnects still allowed and
 * waitBox_ holds the box shown meanwhile. OnBtnLogin puts the account and the digest into the
 * network client and starts the connection, and OnConnectFailed retries or gives up. The server's
 * answer arrives in an OnL2C handler; those that read the record check its length first, and an
 * accepted login fills the client before connecting to the select server. OnNetClosed ends the
 * attempt when the connection goes away.
 */
#include "game/screens/Login.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/scene/config/Config.h"
#include "game/net/ClientNetIO.h"
#include "game/app/LauncherConfig.h"
#include "game/app/MyView.h"
#include "game/app/ResultCodes.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/SmallHud.h"
#include "game/screens/ScreenBoxes.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/Md5.h"
#include "netio/NetTCP.h"
#include "netio/Wire.h"
#include "platform/Process.h"
#include "platform/Url.h"

using namespace vexel;
using namespace vexel::engine;
using game::screens::closeBox;
using game::screens::isBoxOpen;
using game::screens::kBoxNoButton;
using game::screens::kBoxOk;
using game::screens::openKeyBox;

namespace {

// Set by GetInstance and cleared by Release or by the destructor, so it doesn't dangle when the
// dialog is destroyed by another route.
CLogin* g_login = nullptr;

// The least record lengths the handlers accept, each the end of the last field read: 32 + 4 = 36
// for the login reply, 2 + 4 = 6 for the error, 40 + 4 = 44 for the guard request.
constexpr uint32_t kLoginReplySize = 36;
constexpr uint32_t kLoginErrorSize = 6;
constexpr uint32_t kGuardSize = 44;
constexpr uint32_t kGuardTextSize = 32;
constexpr int32_t kLoginKeyTab = 2;
constexpr uint16_t kCharEnter = 13, kCharEscape = 27;

// The login screen's scene camera.
void placeLoginCamera() {
    theView().SetCamera(math::vec3(0.0f, 2.0f, 6.0f), math::vec3(0.0f, 1.0f, 0.0f), math::vec3(0.0f, 1.0f, 0.0f));
}

void playLoginMusic() { theView().PlayMusic(&SoundDB::getInstance().getMusicName(0)); }

// Writes over memory that held a secret; the compiler may not drop it.
void wipe(void* data, size_t size) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (size-- != 0) *p++ = 0;
}

// A field's text as the client stores it: at most 20 bytes and a zero.
void copyField(GUI_edit* field, char out[21]) {
    // Zeroing all 21 bytes first terminates the text at whatever length is copied and leaves an
    // empty string when the field is missing. A caption of 25 bytes is cut to its first 20.
    std::memset(out, 0, 21);
    if (field == nullptr) return;
    field->prepareCaption();
    const std::string& text = field->getCaption();
    std::memcpy(out, text.data(), text.size() < 20 ? text.size() : 20);
}

// Select host and port of a reply: 0 keeps what the client has.
void takeSelectServer(CClientNetIO& client, uint32_t address, uint16_t port) {
    if (address != 0) {
        // A dotted IPv4 address needs at most 16 bytes with its zero, so 32 are ample.
        char text[32] = {};
        netio::NetTCP::addrToString(address, text, sizeof text);
        client.selectHost = text;
    }
    if (port != 0) client.selectPort = port;
}

}  // namespace

CLogin::~CLogin() {
    closeBox(waitBox_);
    // Release has already cleared the pointer when it gets here; the comparison covers destruction
    // by other means and leaves a newer instance alone.
    if (g_login == this) g_login = nullptr;
}

bool& CLogin::openingVideoPending() {
    // Returned by reference so that Show can clear it; being static, it outlives the dialog, and a
    // login screen created later doesn't play the video again.
    static bool pending = true;
    return pending;
}

CLogin* CLogin::GetInstance() {
    if (g_login == nullptr) {
        // The pointer is set before Init runs, so a GetInstance call made while the layout loads
        // gets this object instead of creating a second one.
        g_login = new CLogin();
        g_login->Init();
    }
    return g_login;
}

CLogin* CLogin::peekInstance() { return g_login; }

void CLogin::Release() {
    if (g_login == nullptr) return;
    CLogin* login = g_login;
    // Forgotten before it is destroyed, so code running during the destruction sees no login
    // screen through peekInstance.
    g_login = nullptr;
    CDlgMgr::getInstance()->DestroyDlg(login);
}

bool CLogin::IsShown() { return g_login != nullptr && g_login->IsShow(); }

bool CLogin::isWaitBoxOpen() const { return isBoxOpen(waitBox_); }

bool CLogin::Init() {
    placeLoginCamera();
    const std::string path = Config::getInstance().guiFolder + "login.xml";
    return CDlgBase::Create(path.c_str(), false, false, false);
}

void CLogin::onInitDlg() {
    // The control pointers stay null when the layout lacks a control, and the casts also give null
    // for one of another type. The code below and the handlers therefore test a field before using
    // it.
    loginButton_ = GetDlgCtrl("login.button.login");
    registerButton_ = GetDlgCtrl("login.button.register");
    backPassButton_ = GetDlgCtrl("login.button.backpass");
    exitButton_ = GetDlgCtrl("login.button.exit");
    saveAccount_ = dynamic_cast<GUI_checkbox*>(GetDlgCtrl("login.checkbox.saveid"));
    softKeyboard_ = GetDlgCtrl("login.button.softkeyboard");
    account_ = dynamic_cast<GUI_edit*>(GetDlgCtrl("login.edit.account"));
    password_ = dynamic_cast<GUI_edit*>(GetDlgCtrl("login.edit.password"));
    if (account_ != nullptr) account_->setMaxLength(20);
    if (password_ != nullptr) password_->setEditMode(EDITMODE_PASSWORD);
    if (Widget* version = GetDlgCtrl("login.label.version")) {
        if (const StringEntry* entry = g_StringRes.find("CLIENT_VERSION")) {
            version->setText(entry->text.c_str());
        } else {
            const uint32_t v = launcherServerSettings().clientVersion;
            char text[48];
            std::snprintf(text, sizeof text, "Ver %u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
            version->setText(text);
        }
    }
    // The account the game configuration page remembers, if any.
    const std::string remembered =
        CDlgSystem_GameConfig::IsCreated() ? CDlgSystem_GameConfig::GetInstance()->account() : std::string();
    if (account_ != nullptr) account_->setText(remembered.c_str());
    if (saveAccount_ != nullptr) saveAccount_->setChecked(!remembered.empty());
    // With an account already filled in, only the password is left to type, so the focus goes
    // there; otherwise it starts in the account field.
    if (!remembered.empty() && password_ != nullptr) {
        if (GUIManager* gui = GUIManager::peekInstance()) gui->setFocus(password_);
    } else {
        FocusAccount(true);
    }
    // The chat's face picker and the tables the player needs soon load
    // while the player types.
    CDlgChatFace::GetInstance();
    // These lookups are made for their loading effect alone; their results are dropped.
    if (g_ItemDB != nullptr) g_ItemDB->getItemInfo(1);
    g_MobDB.getMobInfo(6);
    g_IconRes.GetIcon();
    g_StringRes.getTalk(0, 0);
    g_StringRes.find("NOERROR");
}

void CLogin::Show(bool show, bool playSound) {
    if (show) {
        // A screen shown again starts without a running attempt, otherwise OnBtnLogin would ignore
        // the button.
        loginInProgress_ = false;
        screenState() = kScreenLogin;
        // Must come before the base Show, or the login dialog would be hidden along with the
        // others.
        if (CDlgMgr* manager = CDlgMgr::peekInstance()) manager->hideAll();
        CDlgBase::Show(true, playSound);
        if (openingVideoPending()) {
            openingVideoPending() = false;
            // The music start is handed over as a callback here, while a showing without the video
            // starts it directly.
            theView().VideoPlay("/data/video/begin.mpg", &playLoginMusic, true, false);
        } else {
            playLoginMusic();
        }
        theView().SetScene(nullptr);
        placeLoginCamera();
        g_IconRes.SetCursor(1);
        return;
    }
    g_IconRes.SetCursor(0);
    // Draws one frame without a scene before the dialog is hidden; skipped when there is no device
    // to draw with.
    if (theView().getDevice() != nullptr) {
        theView().frameBegin();
        theView().render(nullptr);
        theView().frameEnd();
    }
    CDlgBase::Show(false, playSound);
    closeWaitBox();
    if (GUIManager* gui = GUIManager::peekInstance()) gui->setFocus(nullptr);
}

void CLogin::Update(float delta) {
    if (CDlgStaff::IsCreated()) CDlgStaff::GetInstance()->Scroll(delta);
}

void CLogin::closeWaitBox() { closeBox(waitBox_); }

void CLogin::keepWaitBox(uint32_t box) {
    // Handing in the box already kept must change nothing: closing the old one first would destroy
    // the very box to keep.
    if (box == waitBox_) return;
    closeBox(waitBox_);
    waitBox_ = box;
}

void CLogin::refocusAfterBox(intptr_t) {
    // The box can be answered after the screen was released, so the instance is looked up now and
    // not carried in the box's value.
    CLogin* login = peekInstance();
    if (login == nullptr) return;
    // The focus goes to what the player most likely has to retype: the password when an account is
    // entered, else the account.
    const bool hasAccount = login->account_ != nullptr && !login->account_->getCaptionW().empty();
    GUIManager* gui = GUIManager::peekInstance();
    if (gui == nullptr) return;
    if (hasAccount && login->password_ != nullptr)
        gui->setFocus(login->password_);
    else if (login->account_ != nullptr)
        gui->setFocus(login->account_);
}

void CLogin::showError(const char* key) { openKeyBox(key, kBoxOk, &CLogin::refocusAfterBox, 0); }

void CLogin::FocusAccount(bool focus) {
    GUIManager* gui = GUIManager::peekInstance();
    if (gui == nullptr || account_ == nullptr) return;
    if (focus)
        gui->setFocus(account_);
    else if (gui->getFocusWidget() == account_)
        gui->setFocus(nullptr);
}

void CLogin::OnBtnLogin() {
    if (GUIManager* gui = GUIManager::peekInstance()) gui->setFocus(nullptr);
    CDlgPrompt::HidePrompt();
    // Enter or another click during a running attempt ends here, before the client's account and
    // digest are touched.
    if (loginInProgress_) return;
    attemptsLeft_ = 3;
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // copyField writes 21 bytes, so both client fields must be at least that large.
    copyField(account_, client.account);
    // The password goes into the client's field only for as long as its
    // digest takes; the field then holds the digest alone.
    copyField(password_, reinterpret_cast<char*>(client.passwordDigest));
    const size_t passwordLength = strnlen(reinterpret_cast<const char*>(client.passwordDigest), 20);
    // An empty password is refused like an empty account: there is no
    // built-in password to stand in for it.
    if (client.account[0] == '\0' || passwordLength == 0) {
        // Also needed when only the account is empty, since the typed password is then still in
        // the client's field as plain text.
        wipe(client.passwordDigest, sizeof client.passwordDigest);
        showError("ERROR_IDPWD_EMPTY");
        return;
    }
    uint8_t digest[16];
    kernel::Md5 md5;
    md5.add(client.passwordDigest, passwordLength);
    md5.finish(digest);
    // Wiping the whole field before the 16 digest bytes go in leaves zeros behind them; otherwise
    // the 17th to 20th characters of a long password would remain.
    wipe(client.passwordDigest, sizeof client.passwordDigest);
    std::memcpy(client.passwordDigest, digest, sizeof digest);
    wipe(digest, sizeof digest);
    // The text has served its purpose: reconnects send the digest.
    if (password_ != nullptr) password_->setText("");
    closeWaitBox();
    waitBox_ = openKeyBox("LOGIN_WAIT", kBoxNoButton);
    // Two reconnects after the connection started below make three tries in all. The counter, the
    // flag and the wait box are set before ConnectToServer so that a failure report finds them
    // ready.
    attemptsLeft_ = 2;
    loginInProgress_ = true;
    client.ConnectToServer(kConnectLogin, 0);
}

int32_t CLogin::OnChar(uint16_t code, uint16_t second) {
    // Only a character given twice with the same code is taken; a differing pair is left to
    // others.
    if (code != second) return kDlgNotHandled;
    if (code == kCharEscape) {
        theView().Quit();
        return kDlgHandled;
    }
    if (code == kCharEnter) {
        OnBtnLogin();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

bool CLogin::OpenUrlOfKey(const char* key) {
    const StringEntry* entry = g_StringRes.find(key);
    if (entry == nullptr) {
        kernel::logError("[CLogin::OpenUrlOfKey] the string %s is missing.\r\n", key);
        return false;
    }
    const std::string& url = entry->text;
    platform::UrlParts parts;
    // Only a web address goes to the opener: a program path or another
    // scheme in a downloaded table must not start anything.
    if (!platform::crackUrl(url, &parts) ||
        (parts.scheme != platform::UrlScheme::Http && parts.scheme != platform::UrlScheme::Https)) {
        kernel::logError("[CLogin::OpenUrlOfKey] the text of %s is no http or https address; not opened.\r\n", key);
        return false;
    }
    // The address is passed as a single argument of its own. Closing the handle only gives up this
    // side's hold on the process, and true means that the opener started, not that a page
    // appeared.
    const platform::Handle process = platform::startProcess("xdg-open", {url});
    if (process == platform::kNoHandle) return false;
    platform::closeHandle(process);
    return true;
}

int32_t CLogin::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    Widget* sender = event.sender.get();
    // The sender is known to be non-null here, so a button missing from the layout, whose pointer
    // is null, can't match by accident.
    if (sender == loginButton_) {
        OnBtnLogin();
        return kDlgHandled;
    }
    if (sender == exitButton_) {
        theView().Quit();
        return kDlgHandled;
    }
    if (sender == backPassButton_) {
        OpenUrlOfKey("LOGIN_BACKPASS_URL");
        return kDlgHandled;
    }
    if (sender == registerButton_) {
        OpenUrlOfKey("LOGIN_REGISTER_URL");
        return kDlgHandled;
    }
    // No pointer is kept for the team button, so it is recognised by its layout name.
    const char* name = sender->getObjectName();
    if (name != nullptr && std::strcmp(name, "login.button.team") == 0) {
        CDlgStaff::GetInstance()->Show(true, true);
        return kDlgHandled;
    }
    if (sender == softKeyboard_) {
        cSoftKeyBoard* keyboard = cSoftKeyBoard::GetInstance();
        keyboard->Show(!cSoftKeyBoard::IsShow(), false);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

int32_t CLogin::ProcessKeyDown(int32_t key) {
    if (key != kLoginKeyTab) return CDlgBase::ProcessKeyDown(key);
    GUIManager* gui = GUIManager::peekInstance();
    if (gui == nullptr) return kDlgHandled;
    Widget* focus = gui->getFocusWidget();
    // Tab moves between the two fields and enters at the account when nothing has the focus. Focus
    // on another control stays put, yet the key still counts as handled.
    if (focus == password_ || focus == nullptr)
        gui->setFocus(account_);
    else if (focus == account_)
        gui->setFocus(password_);
    return kDlgHandled;
}

void CLogin::OnConnectFailed() {
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    client.ClosePrevious();
    // With attemptsLeft_ at 2 after the first failure, the second and third tries start here and
    // count it down to 0; the third failure falls through to the error box. The wait box and
    // loginInProgress_ stay as they are between tries.
    if (attemptsLeft_ > 0) {
        kernel::logInfo("[CLogin::OnConnectFailed]Attempt to reconnect. %d\r\n", attemptsLeft_);
        --attemptsLeft_;
        client.ConnectToServer(kConnectLogin, 0);
        return;
    }
    closeWaitBox();
    showError("ERROR_CONNECT");
    loginInProgress_ = false;
}

void CLogin::OnNetClosed() {
    loginInProgress_ = false;
    closeWaitBox();
    // A close announced by OnL2CWrongGuardPwd raises no connection error.
    if (!closeExpected_) showError("ERROR_CONNECT");
}

int32_t CLogin::OnL2CPlayerLogin(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    // Checked before any state changes, so a short record leaves the attempt as it was.
    if (length < kLoginReplySize) {
        kernel::logError("[CLogin::OnL2CPlayerLogin] a reply of %u bytes is refused.\r\n", length);
        return -1;
    }
    if (password_ != nullptr) password_->setText("");
    closeExpected_ = false;
    // The attempt ends here; the screen stays until the role list arrives.
    closeWaitBox();
    loginInProgress_ = false;
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    CVerFlag::GetInstance().setFlags(netio::getLE32(record + 28));
    // Host, port, identifier and ticket are stored before ConnectToServer, so the select
    // connection starts with the values of this reply. A ticket of 0 keeps the one the client has,
    // as does a zero host or port.
    takeSelectServer(client, netio::getLE32(record + 10), netio::getLE16(record + 14));
    client.mpidSM = rvMPID(netio::getLE32(record + 2), netio::getLE32(record + 6));
    if (const uint32_t ticket = netio::getLE32(record + 32); ticket != 0) client.ticket = ticket;
    GameClock::getInstance().set(netio::getLE32(record + 24));
    client.ConnectToServer(kConnectSelect, 0);
    if (saveAccount_ != nullptr && saveAccount_->isChecked()) {
        char account[21];
        // Read from the field again and cut to 20 bytes like the account that was sent.
        copyField(account_, account);
        CDlgSystem_GameConfig::GetInstance()->setAccount(account);
    }
    CDlgSystem::writeConfigXML();
    return 0;
}

int32_t CLogin::OnL2CPlayerError(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < kLoginErrorSize) {
        kernel::logError("[CLogin::OnL2CPlayerError] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    closeWaitBox();
    showError(resultCodeName(netio::getLE32(record + 2)));
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // The server refused the login, so the connection is dropped at once and no retry follows,
    // unlike a failed connection.
    client.Disconnect();
    client.ClosePrevious();
    loginInProgress_ = false;
    return 0;
}

int32_t CLogin::OnL2CLoginGuardPwd(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < kGuardSize) {
        kernel::logError("[CLogin::OnL2CLoginGuardPwd] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // Taken even when it is 0, unlike the ticket of the login reply. The layout is the text in
    // bytes 2 to 33, the host at 34, the port at 38 and the ticket at 40.
    client.ticket = netio::getLE32(record + 40);
    takeSelectServer(client, netio::getLE32(record + 34), netio::getLE16(record + 38));
    closeWaitBox();
    closeExpected_ = false;
    loginInProgress_ = false;
    // The text ends at its first zero or at the end of its 32 bytes.
    const char* text = reinterpret_cast<const char*>(record + 2);
    const std::string guardText(text, strnlen(text, kGuardTextSize));
    kernel::guardedLuaCall("CLogin::OnL2CLoginGuardPwd", [&guardText](lua_State* L) {
        lua_getglobal(L, "mibaoX");
        // Without a "mibaoX" table or a "begin" function in it the request goes no further; an
        // error inside the script is logged and the handler still returns 0.
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "begin");
        if (!lua_isfunction(L, -1)) return;
        lua_pushlstring(L, guardText.data(), guardText.size());
        if (lua_pcall(L, 1, 0, 0) != 0) kernel::logLuaCallError(L, "CLogin::OnL2CLoginGuardPwd");
    });
    return 0;
}

int32_t CLogin::OnL2CWrongGuardPwd(netio::NetInfo*, const uint8_t*, uint32_t) {
    // Only notes that the coming close is expected; OnNetClosed does the clean-up. The mark lasts
    // until a login reply or a new guard request clears it.
    closeExpected_ = true;
    return 0;
}
