/*
 * Reads the forum settings, builds the urlencoded login and registration forms, and drives a
 * browser window through them with a few step flags. onInitDlg loads the settings and creates the
 * browser; Show opens the index page when the current page does not name the player as logged in,
 * and leaves a login pending. Each nextStep call performs at most one action, so a registration is
 * followed by its login only when nextStep is called again. The address, masks and marker texts
 * come from m_config, which must be loaded before a form is posted.
 */
#include "game/dialogs/social/web/DlgBBSFrame.h"

#include <tinyxml.h>

#include <cstdlib>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Window.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/PlayerData.h"
#include "game/data/TableXml.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/Text.h"

using vexel::engine::GuiQueuedEvent;

namespace game::web {
namespace {

constexpr uint32_t kEventMsgBoxShow = 32;

// Null input and a failed conversion both give an empty text, and bytes without a mapping are
// replaced, so callers need no error path.
std::u16string wideOf(const char* cp936) {
    if (cp936 == nullptr) return {};
    return platform::toUtf16(cp936, platform::CodePage::Cp936, platform::Unmappable::Replace)
        .value_or(std::u16string());
}

// Accepts a null element, which lets parseBbsConfig follow optional tags without testing each one.
// An absent and an empty attribute look the same to the caller.
const char* attributeOf(TiXmlElement* element, const char* name) {
    const char* value = element != nullptr ? element->Attribute(name) : nullptr;
    return value != nullptr ? value : "";
}

// A mask attribute: decimal or "0x" hexadecimal, 0..65535.
void readMask(TiXmlElement* element, const char* name, uint16_t& mask, std::string* problem) {
    const char* text = element != nullptr ? element->Attribute(name) : nullptr;
    if (text == nullptr) return;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    // An empty text needs its own test: strtoul would leave end on the terminator and the text
    // would pass as 0. A leading minus is refused because strtoul negates into the unsigned range
    // instead of failing. Overflow yields ULONG_MAX and fails the range test. With base 0, "0x10"
    // reads as 16 and "010" as octal 8.
    if (*text == '\0' || *text == '-' || end == nullptr || *end != '\0' || value > 0xFFFF) {
        if (problem != nullptr) *problem += std::string(name) + " is not a number from 0 to 65535; ";
        return;
    }
    mask = uint16_t(value);
}

}  // namespace

BbsConfigResult parseBbsConfig(const std::string& bytes, BbsConfig& out, std::string* problem) {
    // Reset before parsing, so a result of kNoRoot leaves the defaults in out and nothing from an
    // earlier read.
    out = BbsConfig();
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    TiXmlElement* root = document.RootElement();
    if (root == nullptr) return BbsConfigResult::kNoRoot;
    TiXmlElement* config = root->FirstChildElement("bbsconfig");
    TiXmlElement* url = config != nullptr ? config->FirstChildElement("bbsurl") : nullptr;
    TiXmlElement* exitTag = config != nullptr ? config->FirstChildElement("exitTag") : nullptr;
    TiXmlElement* userError = config != nullptr ? config->FirstChildElement("userErrorTag") : nullptr;
    out.url = attributeOf(url, "url");
    // Page names such as "index.php" are appended directly to this address, so it must end in a
    // slash; an empty one stays empty because callers test that to see whether a forum is set.
    if (!out.url.empty() && out.url.back() != '/') out.url += '/';
    out.exitTag = wideOf(attributeOf(exitTag, "text"));
    out.userErrorTag = wideOf(attributeOf(userError, "text"));
    // The password masks and the registration address are settings of
    // their own, with defaults when absent.
    readMask(config, "ormask", out.orMask, problem);
    readMask(config, "xormask", out.xorMask, problem);
    if (config != nullptr && config->Attribute("email") != nullptr) out.email = config->Attribute("email");
    return BbsConfigResult::kRead;
}

std::string forumPassword(int32_t dbid, uint16_t orMask, uint16_t xorMask, CSHA& sha, CRIPEMD& ripemd) {
    // With id 5, orMask 2 and xorMask 1: 5 | 2 is 7, 7 ^ 1 is 6, and the text "6" is hashed.
    // Changing the masks changes the password, so accounts registered under the old ones no longer
    // match.
    const int32_t mixed = (dbid | int32_t(orMask)) ^ int32_t(xorMask);
    const std::string text = std::to_string(mixed);
    unsigned char shaDigest[20];
    sha.Reset();
    sha.AddData(text.data(), int32_t(text.size()));
    sha.FinalDigest(shaDigest);
    // The whole binary digest: a zero byte in it is data, not an end.
    unsigned char ripemdDigest[16];
    // Both digest objects are reset before use, so the caller can pass the same pair again without
    // one password affecting the next.
    ripemd.Reset();
    ripemd.AddData(shaDigest, int32_t(sizeof(shaDigest)));
    ripemd.FinalDigest(ripemdDigest);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char byte : ripemdDigest) {
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

std::string forumPassword(int32_t dbid, uint16_t orMask, uint16_t xorMask) {
    CSHA sha(CSHA::kSha1);
    CRIPEMD ripemd(CRIPEMD::kRipemd128);
    return forumPassword(dbid, orMask, xorMask, sha, ripemd);
}

std::string formEncode(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // The cast to unsigned matters for CP936 bytes from 0x80 up: where char is signed, the
        // shift below would give a negative index into hex. As an example, "a b/" becomes
        // "a+b%2F".
        const auto b = uint8_t(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
            b == '.' || b == '_') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

std::string registerForm(std::string_view name, const std::string& password, std::string_view email,
                         std::string_view formHash) {
    std::string form = "username=" + formEncode(name);
    // The password goes in without encoding, which holds for the upper-case hexadecimal digits
    // forumPassword returns; a password of another form would have to pass through formEncode.
    form += "&password=" + password + "&password2=" + password;
    form += "&email=" + formEncode(email);
    form +=
        "&gendernew=1&year=&month=&day=&locationnew=&site=&oicq=&icq=&yahoo=&msn=&bio=&styleidnew=&tppnew=0"
        "&pppnew=0&timeformatnew=12&cstatus=&dateformatnew=yyyy-mm-dd&showemail=1&newsletter=1&timeoffsetnew=8"
        "&avatar=&sig=&regsubmit=ture&formhash=";
    form += formEncode(formHash);
    return form;
}

}  // namespace game::web

namespace {

// Kept outside the dialog so that a new instance does not register the static handler a second
// time.
bool g_eventRegistered = false;

}  // namespace

CDlgBBSFrame::CDlgBBSFrame() = default;

CDlgBBSFrame::~CDlgBBSFrame() = default;

void CDlgBBSFrame::forgetEventRegistrationForTesting() { g_eventRegistered = false; }

bool CDlgBBSFrame::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("bbsFrame.xml").c_str(), show, modal, false);
}

void CDlgBBSFrame::onInitDlg() {
    game::bindControl(*this, "bbsframe.button.close", m_pClose);
    // The result is not needed here: after a failed read the address stays empty, and Show and
    // registerAccount then stop before navigating or posting.
    loadBBSConfig();
    game::bindControl(*this, "Webbrowser.window", m_pBrowserArea);
    // The qualified call hides the frame's own widgets; the override in this class would only act
    // on the browser.
    CDlgSingleton::Show(false, false);
    m_browser = std::make_unique<CWebBrowser>(this);
    const vexel::engine::GuiRect area =
        m_pBrowserArea ? m_pBrowserArea->getScreenRect() : vexel::engine::GuiRect{0, 0, 0, 0};
    m_browser->Init(vexel::math::ivec4(area.x, area.y, area.w, area.h));
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

bool CDlgBBSFrame::loadBBSConfig() {
    const std::string path = game::configFile("bbs.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        vexel::kernel::logError("[CoreCharacterPlayer::loadAttachmentInfo]: Open file <%s> failed.\r\n",
                                path.c_str());
        return false;
    }
    std::string problem;
    game::web::BbsConfig config;
    if (game::web::parseBbsConfig(bytes, config, &problem) == game::web::BbsConfigResult::kNoRoot) {
        vexel::kernel::logInfo2("%s doest have root element.\r\n", path.c_str());
        return false;
    }
    if (!problem.empty()) vexel::kernel::logError("[CDlgBBSFrame::loadBBSConfig] %s: %s\r\n", path.c_str(), problem.c_str());
    // The settings were parsed into a local, so a failed reload keeps the previous ones. Bad masks
    // are logged but do not reject the rest of the file.
    m_config = std::move(config);
    return true;
}

int32_t CDlgBBSFrame::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgSingleton::ProcessMsg(event);
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK && m_pClose && event.sender.get() == m_pClose.get()) {
        close();
        return vexel::engine::kDlgHandled;
    }
    return vexel::engine::kDlgNotHandled;
}

void CDlgBBSFrame::OnResize(bool moveAlso) {
    CDlgSingleton::OnResize(moveAlso);
    if (m_browser && m_pBrowserArea) {
        const vexel::engine::GuiRect& r = m_pBrowserArea->getRect();
        m_browser->Move(vexel::math::ivec4(r.x, r.y, r.w, r.h));
    }
}

void CDlgBBSFrame::Show(bool show, bool) {
    // Records the request itself, so the flag is also true when the address or the browser turns
    // out to be missing below.
    m_shown = show;
    if (!show) {
        if (m_browser) m_browser->Show(false);
        return;
    }
    if (!g_eventRegistered) {
        g_eventRegistered = true;
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            game::web::kEventMsgBoxShow, "CDlgBBSFrame::OnMsgBoxShow", &CDlgBBSFrame::OnMsgBoxShow);
    }
    if (m_config.url.empty() || !m_browser) return;
    m_browser->Show(true);
    const std::u16string name = game::web::wideOf(playerName().c_str());
    // The check reads the page now in the browser. If it does not show this name, the login is
    // only marked as pending here; postLogin runs from a later nextStep.
    if (!m_browser->isLoggedIn(name)) {
        m_stepFlags = kStepLogin | kStepLoginPair;
        m_browser->Navigate((m_config.url + "index.php").c_str());
    } else {
        m_browser->Show(true);
    }
}

void CDlgBBSFrame::OnMsgBoxShow(const vexel::kernel::CustomEvent&) { GetInstance()->Show(false, false); }

void CDlgBBSFrame::close() {
    if (!m_browser) return;
    m_shown = false;
    Show(false, true);
}

void CDlgBBSFrame::registerAccount() {
    if (m_config.url.empty() || !m_browser) return;
    m_stepFlags = kStepRegister;
    nextStep();
}

void CDlgBBSFrame::nextStep() {
    // Drops the pair flag and keeps the two real steps: after a registration the flags are 2 | 1 =
    // 3, which becomes 2 and selects the login.
    m_stepFlags &= kStepRegister | kStepLogin;
    // A successful click ends this call with the pending step still set, so the next call can
    // carry it out. The click is tried even when no step is pending.
    if (m_browser && m_browser->clickText(m_config.exitTag)) return;
    if (m_stepFlags & kStepLogin) {
        postLogin();
    } else if (m_stepFlags & kStepRegister) {
        postRegister();
    }
}

std::string CDlgBBSFrame::playerName() const {
    tarrow::PlayerData* player = CDlgEquip::ownPlayerData();
    if (player == nullptr) return {};
    // strnlen bounds the read to the array, so a name that fills sName without a terminator is
    // still copied correctly.
    return std::string(player->sName, strnlen(player->sName, sizeof(player->sName)));
}

int32_t CDlgBBSFrame::playerDbid() const {
    CGame* game = theView().peekGame();
    CClientCharUser* user = game != nullptr ? game->GetUser() : nullptr;
    return user != nullptr ? user->DBID() : 0;
}

std::string CDlgBBSFrame::password() const {
    // The digest members are mutable so that this const method can use them as working space.
    return game::web::forumPassword(playerDbid(), m_config.orMask, m_config.xorMask, m_sha, m_ripemd);
}

void CDlgBBSFrame::postRegister() {
    // The conditional produces a temporary string, which the reference keeps alive to the end of
    // the function. It is empty until readFormHash has found a hash.
    const std::u16string& hash = m_browser ? m_browser->formHash() : std::u16string();
    const std::string formHash =
        platform::fromUtf16(hash, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(std::string());
    const std::string form = game::web::registerForm(playerName(), password(), m_config.email, formHash);
    if (m_browser) {
        m_browser->PostData(form.c_str(), (m_config.url + "register.php").c_str());
        // Replaces the register flag with a pending login, so the next nextStep logs in instead of
        // registering again.
        m_stepFlags = kStepLogin | kStepLoginPair;
    }
}

void CDlgBBSFrame::postLogin() {
    const std::string form = "action=login&loginsubmit=true&username=" + game::web::formEncode(playerName()) +
                             "&password=" + password();
    const std::string address = m_config.url + "logging.php";
    if (m_browser) {
        m_browser->PostData(form.c_str(), address.c_str());
        m_browser->Navigate(address.c_str());
    }
    // Clears the login flag, so a later nextStep does not post the same login twice.
    m_stepFlags &= kStepRegister | kStepLoginPair;
}
