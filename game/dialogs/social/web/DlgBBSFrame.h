#pragma once
// CDlgBBSFrame: the game's web forum inside the client. Its layout
// "bbsFrame.xml" only gives the place: the player sees the web browser
// laid over the game window at the rectangle of the control
// "Webbrowser.window". The forum's address and its marker texts come from
// "bbs.xml" (configuration folder). Showing opens the forum's index page
// unless it already shows the player as logged in; registering posts the
// character as a forum account with a password derived from its database
// id.
//
// Nothing of the password is kept: it is made for each form and the form
// is neither logged nor written into the page. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/dialogs/social/web/WebBrowser.h"
#include "vfs/FileDigest.h"

namespace vexel::kernel {
struct CustomEvent;
}

namespace game::web {

// The forum settings of "bbs.xml".
struct BbsConfig {
    // Defaults of the password masks and of the registration address.
    static constexpr uint16_t kOrMask = 0x2A5D;
    static constexpr uint16_t kXorMask = 0x71C3;
    static constexpr const char* kEmail = "forum@ferrowyn.invalid";

    std::string url;  // ends in "/" unless empty
    std::u16string exitTag;
    std::u16string userErrorTag;
    uint16_t orMask = kOrMask;
    uint16_t xorMask = kXorMask;
    std::string email = kEmail;
};
enum class BbsConfigResult { kRead, kNoRoot };
// Reads the text of "bbs.xml" (CP936). A missing element or attribute
// leaves its field empty (or at its default); a mask that is not a number
// from 0 to 65535 keeps the default and is named in *problem.
BbsConfigResult parseBbsConfig(const std::string& bytes, BbsConfig& out, std::string* problem = nullptr);

// The forum password of a database id: (id | orMask) ^ xorMask in signed
// decimal, its SHA-1 digest, the RIPEMD-128 digest of those 20 bytes, as
// 32 upper-case hexadecimal digits.
std::string forumPassword(int32_t dbid, uint16_t orMask, uint16_t xorMask);
// The same with the caller's digest objects.
std::string forumPassword(int32_t dbid, uint16_t orMask, uint16_t xorMask, CSHA& sha, CRIPEMD& ripemd);

// Bytes as a form sends them: letters, digits and "*-._" as they are, a
// space as "+", every other byte as "%XX" (upper case).
std::string formEncode(std::string_view bytes);

// The registration form (urlencoded) of a CP936 name.
std::string registerForm(std::string_view name, const std::string& password, std::string_view email,
                         std::string_view formHash);

}  // namespace game::web

class CDlgBBSFrame : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgBBSFrame)

public:
    // Step flags.
    static constexpr uint32_t kStepRegister = 4;
    static constexpr uint32_t kStepLogin = 2;
    static constexpr uint32_t kStepLoginPair = 1;

    CDlgBBSFrame();
    ~CDlgBBSFrame() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    // Shows or hides the browser, never the frame's own widgets.
    void Show(bool show, bool playSound = true) override;
    void OnResize(bool moveAlso) override;

    // Hides the browser (with one).
    void close();
    // Starts the registration when there is an address and a browser.
    void registerAccount();
    // Leaves the forum when its log-out element is there, else runs the
    // pending login or registration step.
    void nextStep();
    // Reads "bbs.xml"; false (logged) when it does not open or has no root.
    bool loadBBSConfig();
    // Custom script event 32: hides the forum.
    static void OnMsgBoxShow(const vexel::kernel::CustomEvent& event);

    const std::string& forumAddress() const { return m_config.url; }
    const game::web::BbsConfig& config() const { return m_config; }
    uint32_t stepFlags() const { return m_stepFlags; }
    bool shownFlag() const { return m_shown; }
    CWebBrowser* browser() const { return m_browser.get(); }

    // Tests: the once-per-run registration of event 32 is made again.
    static void forgetEventRegistrationForTesting();

private:
    std::string playerName() const;
    int32_t playerDbid() const;
    std::string password() const;
    void postRegister();
    void postLogin();

    vexel::utils::AutoRef<vexel::engine::GUI_window> m_pBrowserArea;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pClose;
    game::web::BbsConfig m_config;
    mutable CSHA m_sha{CSHA::kSha1};
    mutable CRIPEMD m_ripemd{CRIPEMD::kRipemd128};
    std::unique_ptr<CWebBrowser> m_browser;
    uint32_t m_stepFlags = 0;
    bool m_shown = false;
};
