/*
 * Turns chat and system messages into lines of the log window and acts on clicks on the links in
 * them. A chat line enters through AddChatLog, whether from a caller, a received record in
 * addChatMsg or the tip timer in update. It is dropped if its channel is switched off, then
 * defused, formatted from a string-table key and appended to the main or the world log. A whisper
 * also sets the reply target that replyLast hands to the chat input. The layout is recomputed from
 * the rectangles recorded in onInitDlg and two step counters, so onInitDlg must run before the
 * first resize.
 */
#include "game/dialogs/social/chat/DlgChatLog.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "game/app/CGameHint.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/Loading.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/Random.h"

using namespace vexel::engine;
using namespace game::chat;

namespace {

constexpr uint32_t kGMHintColour = 0xff0000;
// Logged as it stands for a channel number that AddChatLog has no case for.
constexpr char kUnknownLine[] = "unknow message*_*!";

// The key's text formatted with the values, cut to the line bound at a
// character boundary. A key whose conversions do not fit its values gives
// nothing (and one log line).
bool formatKey(const char* key, std::initializer_list<game::FormatArg> args, std::string& out) {
    const char* format = g_StringRes.GetString(key);
    // Text values add their own length, while values of other kinds share the 64 spare bytes. A
    // format of 20 bytes with texts of 5, 5 and 30 bytes gets 20 + 64 + 40 = 124.
    size_t capacity = std::strlen(format) + 64;
    for (const game::FormatArg& a : args)
        if (a.kind() == game::FormatArg::Kind::Text) capacity += std::strlen(a.text());
    const game::FormatResult result =
        game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), capacity, out);
    // On false the caller must not append out; AddChatLog keeps the result in ok for that reason.
    if (result != game::FormatResult::Ok) {
        vexel::kernel::logError("[CDlgChatLog::AddChatLog] The text of %s does not fit its values.\r\n", key);
        return false;
    }
    // At most 1023 bytes stay, which leaves one of the 1024 for a terminator.
    out.resize(cutCp936(out, CDlgChatLog::kLineBytes - 1).size());
    return true;
}

// The text as the log may show it: itself when it holds no '[', otherwise
// its defused copy, kept in storage.
const char* defused(const char* text, std::string& storage) {
    // The search goes by bytes, and the second byte of a CP936 character can equal '[', so a text
    // without a real bracket may take the copying path too.
    if (std::strchr(text, '[') == nullptr) return text;
    storage = defuseMarkup(text);
    // The result points into storage, which must outlive it and stay unchanged while it is used.
    return storage.c_str();
}

}  // namespace

CDlgChatLog::~CDlgChatLog() = default;

bool CDlgChatLog::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("chatlog.xml").c_str(), show, modal, false);
}

void CDlgChatLog::onInitDlg() {
    game::bindControl(*this, "chatlog.edit.chatlog", m_pLog);
    // The world log is optional: GetDlgCtrl is called only once findCtrl has found the control. A
    // null m_pWorldLog sends public lines to the main log and keeps the world steps at 0.
    m_pWorldLog = dynamic_cast<GUI_editlog*>(findCtrl("chatlog.edit.chatlogworld") != nullptr
                                                 ? GetDlgCtrl("chatlog.edit.chatlogworld")
                                                 : nullptr);
    game::bindControl(*this, "chatlog.button.filter", m_pFilterButton);
    game::bindControl(*this, "chatlog.checkbox.stoproll", m_pStopRoll);
    game::bindControl(*this, "chatlog.button.flex", m_pFlex);
    game::bindControl(*this, "chatlog.button.flexworld", m_pFlexWorld);
    game::bindControl(*this, "chatlog.leftwin", m_pFrame);
    game::bindControl(*this, "chatlog.button.clear", m_pClear);
    // These are the sizes before any growth. applyLayout starts from them and not from the current
    // rectangles, so repeated resizes do not add up.
    if (DlgCtrl* log = findCtrl("chatlog.edit.chatlog")) {
        m_nLogTop = log->rect.y;
        m_nLogHeight = log->rect.h;
    }
    if (DlgCtrl* world = findCtrl("chatlog.edit.chatlogworld")) m_nWorldHeight = world->rect.h;
    if (DlgCtrl* frame = findCtrl("chatlog.leftwin")) {
        m_nFrameTop = frame->rect.y;
        m_nFrameHeight = frame->rect.h;
    }
    for (GUI_editlog* log : {m_pLog.get(), m_pWorldLog.get()}) {
        if (log == nullptr) continue;
        log->setScrollBarLeft(true);
        log->setInsets(2, 0, 2, 0);
    }
    // A desktop 768 high gives (768 - 342) / 40 = 10 steps; one lower than 342 gives 0 instead of
    // a negative count. applyLayout later takes the world log's steps into account as well.
    m_nMainMax = std::max(0, (desktopHeight() - kReservedHeight) / kStepHeight);
    CDlgMgr::getInstance()->registerDlg(this);
    // The log draws the emoticons' codes as faces: the picker reads the
    // emoticon table into the face registry when it is made.
    CDlgChatFace::GetInstance();
}

// Without a GUI manager the height counts as 0, which leaves no room for steps.
int32_t CDlgChatLog::desktopHeight() const {
    GUIManager* gui = GUIManager::peekInstance();
    return gui != nullptr ? gui->getRect().h : 0;
}

// --- lines ---------------------------------------------------------------------

void CDlgChatLog::appendLine(GUI_editlog* log, const std::string& line) {
    if (log != nullptr) log->addLineA(line.c_str(), true, nullptr, -1, -1, -1);
}

// Filters, defuses, formats and appends one line. The channel picks the string-table key, and a
// key that does not fit its values drops the line without touching the log.
void CDlgChatLog::AddChatLog(int32_t channel, const char* text, const char* name, uint32_t /*reserved*/,
                             bool speakerIsNpc) {
    uint64_t switches = 0;
    // When playerSwitches gives false the channel test is skipped and the line goes through.
    if (playerSwitches(switches) && !channelShown(channel, switches)) return;
    const bool named = name != nullptr && *name != '\0';
    std::string body;
    std::string who;
    // Text and name are both defused, because brackets in either would otherwise be read as markup
    // of the finished line. body and who hold the copies and so live until the end of the call.
    const char* t = defused(text != nullptr ? text : "", body);
    const char* n = defused(named ? name : "", who);

    // The line is built in the log's kept block (taken for the call, so a
    // line added from within one gets a block of its own).
    std::string line = std::move(m_lineBlock);
    bool ok = true;
    GUI_editlog* target = m_pLog.get();
    switch (channel) {
        case kChatNormal:
        case kChatPublic: {
            const bool pub = channel == kChatPublic;
            // The NPC test comes before the name test: an NPC's key takes the name once, a named
            // speaker's key takes it twice, and the _LUA keys take the text alone.
            if (speakerIsNpc)
                ok = formatKey(pub ? "CHATLOG_PUBLICNPC" : "CHATLOG_NORMALNPC", {n, t}, line);
            else if (named)
                ok = formatKey(pub ? "CHATLOG_PUBLIC" : "CHATLOG_NORMAL", {n, n, t}, line);
            else
                ok = formatKey(pub ? "CHATLOG_PUBLIC_LUA" : "CHATLOG_NORMAL_LUA", {t}, line);
            if (pub && m_pWorldLog) target = m_pWorldLog.get();
            break;
        }
        case kChatPlayer:
            ok = formatKey("CHATLOG_PRIVATE", {n, n, t}, line);
            // The name is kept as received and not in its defused form, because it later addresses
            // a whisper. A whisper without a speaker empties the target.
            if (ok) m_sReplyTarget = named ? name : "";
            break;
        case kChatPlayerFeedback: ok = formatKey("CHATLOG_PRIVATE_FEEDBACK", {n, n, t}, line); break;
        case kChatTeam: ok = named ? formatKey("CHATLOG_TEAM", {n, n, t}, line) : formatKey("CHATLOG_TEAM_LUA", {t}, line); break;
        case kChatGuild:
            ok = named ? formatKey("CHATLOG_ORGANIZE", {n, n, t}, line) : formatKey("CHATLOG_ORGANIZE_LUA", {t}, line);
            break;
        case kChatGameManager:
        case kChatGMBroadcast:
            // The hint is added before the key is formatted, so it does not depend on the log line
            // succeeding.
            CGameHint::getInstance().AddFixHint(text != nullptr ? text : "", kGMHintColour);
            ok = formatKey("CHATLOG_GM", {t}, line);
            break;
        case kChatSystem: ok = formatKey("CHATLOG_SYSTEM", {t}, line); break;
        case kChatTargetOffline: ok = formatKey("CHATLOG_PRIVATE_NOTARGET", {n}, line); break;
        // This text takes no values, so it is cut to the line bound without passing through the
        // formatter.
        case kChatOverQuick: line = cutCp936(g_StringRes.GetString("CHATLOG_OVER_QUICK"), kLineBytes - 1); break;
        case kChatCurMap:
            ok = named ? formatKey("CHATLOG_CUR_MAP", {n, n, t}, line) : formatKey("CHATLOG_CUR_MAP_LUA", {t}, line);
            break;
        case kChatHelp: ok = formatKey("CHATLOG_HELP", {t}, line); break;
        default: line = kUnknownLine; break;
    }
    if (ok) appendLine(target, line);
    // The block goes back even when nothing was appended, so the next line can reuse its capacity.
    m_lineBlock = std::move(line);
}

// Asks the chat filter and not the player's switches, and does not defuse the text, so markup in a
// ready text keeps its effect.
void CDlgChatLog::AddSysLog(const char* text) {
    if (CDlgChatFilter::GetInstance()->isSystemHidden()) return;
    if (text == nullptr) text = "";
    // A text of 1023 bytes passes and one of 1024 is refused whole. The key's own words come on
    // top, so formatKey may still shorten a long line that passed.
    if (std::strlen(text) >= kLineBytes) {
        vexel::kernel::logError("[CDlgChatLog::AddSysLog]Not enough buffer.\r\n");
        return;
    }
    std::string line;
    if (formatKey("CHATLOG_SYSTEM", {text}, line)) appendLine(m_pLog.get(), line);
}

// Unpacks a record: the channel at byte 2, the name in 20 bytes from 11, a 32-bit value at 32, the
// text length at 36 and the text from 37.
int32_t CDlgChatLog::addChatMsg(const uint8_t* message, uint32_t length) {
    constexpr uint32_t kFixed = 37;
    // The order of the tests matters, as byte 36 may be read only once 37 bytes are known to be
    // there. A text length of 10 then needs a record of at least 47 bytes.
    if (message == nullptr || length < kFixed || kFixed + message[36] > length) {
        vexel::kernel::logWarning("[CDlgChatLog::addChatMsg] A chat record of %u bytes runs past its end.\r\n",
                                  length);
        return -1;
    }
    char name[21];
    // The name may fill its 20 bytes without a terminator, so the scan is bounded and the copy has
    // a 21st byte for the zero.
    const size_t nameBytes = strnlen(reinterpret_cast<const char*>(message + 11), 20);
    std::memcpy(name, message + 11, nameBytes);
    name[nameBytes] = '\0';
    uint32_t reserved;
    std::memcpy(&reserved, message + 32, 4);
    char text[256];
    const size_t textBytes = strnlen(reinterpret_cast<const char*>(message + kFixed), std::min<size_t>(message[36], 255));
    std::memcpy(text, message + kFixed, textBytes);
    text[textBytes] = '\0';
    AddChatLog(message[2], text, name, reserved, false);
    return 0;
}

// --- state ---------------------------------------------------------------------

void CDlgChatLog::reset() {
    if (m_pLog) {
        m_pLog->clear();
        m_pLog->setText("");
        // Scrolling and the stop box are reset together. ProcessMsg flips the scrolling without
        // reading the box, so resetting one alone would leave them saying opposite things.
        m_pLog->setAutoScroll(true);
    }
    if (m_pStopRoll) m_pStopRoll->setChecked(false);
    if (m_pWorldLog) m_pWorldLog->clear();
    m_sReplyTarget.clear();
    m_fCooldown = 0.0f;
}

void CDlgChatLog::update(float dt) {
    // The cooldown runs before the early returns, so it also expires while tips are off. It may
    // fall below zero, since onLinkClick tests only for a value above it.
    m_fCooldown -= dt;
    uint64_t switches = 0;
    // While this switch is set the tip timer stands still, and it goes on from the same value
    // afterwards.
    if (playerSwitches(switches) && (switches & kSwitchNormalHidden) != 0) return;
    m_fTipTimer += dt;
    if (m_fTipTimer <= kTipSeconds) return;
    m_fTipTimer = 0.0f;
    const std::vector<std::string>& tips = CLoading::LoadTips();
    // An empty list must leave here, as the modulo below would divide by zero.
    if (tips.empty()) return;
    const std::string& tip = tips[vexel::kernel::randomInt(0xFFFFFFFFu) % tips.size()];
    AddChatLog(kChatHelp, tip.c_str(), nullptr, 0, false);
}

// The pointer leads into m_sReplyTarget, so the next whisper or a reset can invalidate it.
const char* CDlgChatLog::getReplyTarget() {
    if (m_sReplyTarget.empty()) {
        AddSysLog(g_StringRes.GetString("CHAT_NOBODY_REPLY"));
        return nullptr;
    }
    return m_sReplyTarget.c_str();
}

void CDlgChatLog::replyLast() {
    const char* name = getReplyTarget();
    if (name == nullptr) return;
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->setTarget(name);
    chat->setChatType(kChatPlayer);
}

// --- layout --------------------------------------------------------------------

void CDlgChatLog::flex(int32_t which) {
    // 1 steps the main log and 2 the world log; another value returns without a new layout.
    if (which == 1) {
        if (++m_nMainSteps > m_nMainMax) m_nMainSteps = 0;
    } else if (which == 2) {
        if (++m_nWorldSteps > m_nWorldMax) m_nWorldSteps = 0;
    } else {
        return;
    }
    OnResize(true);
}

// Moves and sizes a control vertically, leaving x and width alone; a control missing from the
// layout is skipped.
void CDlgChatLog::setCtrlRect(const char* name, int32_t top, int32_t height) {
    DlgCtrl* ctrl = findCtrl(name);
    if (ctrl == nullptr) return;
    ctrl->rect.y = top;
    ctrl->rect.h = height;
}

// Both logs share the free height, so each maximum is what the other's steps leave over. At a
// height of 768 with 2 main steps the world log may have (768 - 80 - 342) / 40 = 8. A count that
// is not below its new maximum falls back to 0.
void CDlgChatLog::applyLayout() {
    const int32_t h = desktopHeight();
    if (m_pWorldLog) {
        m_nWorldMax = std::max(0, (h - m_nMainSteps * kStepHeight - kReservedHeight) / kStepHeight);
        if (m_nWorldSteps >= m_nWorldMax) m_nWorldSteps = 0;
    } else {
        m_nWorldMax = m_nWorldSteps = 0;
    }
    m_nMainMax = std::max(0, (h - m_nWorldSteps * kStepHeight - kReservedHeight) / kStepHeight);
    if (m_nMainSteps >= m_nMainMax) m_nMainSteps = 0;
    const int32_t both = (m_nMainSteps + m_nWorldSteps) * kStepHeight;
    // The top rises by as much as the height grows, which keeps the bottom edge in place: three
    // steps turn top 500 and height 200 into 380 and 320, both ending at 700.
    setCtrlRect("chatlog.leftwin", m_nFrameTop - both, m_nFrameHeight + both);
    const int32_t logTop = m_nLogTop - m_nMainSteps * kStepHeight;
    setCtrlRect("chatlog.edit.chatlog", logTop, m_nLogHeight + m_nMainSteps * kStepHeight);
    const int32_t worldHeight = m_nWorldHeight + m_nWorldSteps * kStepHeight;
    // The world log ends where the main log begins, so steps of the main log push it upward too.
    if (m_pWorldLog) setCtrlRect("chatlog.edit.chatlogworld", logTop - worldHeight, worldHeight);
}

void CDlgChatLog::OnResize(bool moveAlso) {
    // The new rectangles are written first, so that the base class resizes with them.
    applyLayout();
    CDlgSingleton::OnResize(moveAlso);
}

// --- events --------------------------------------------------------------------

int32_t CDlgChatLog::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgSingleton::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (event.Type == GUIEVENT_MOUSECLICK) {
        if (sender == m_pFilterButton.get()) {
            CDlgChatFilter::GetInstance()->toggle();
        } else if (sender == m_pStopRoll.get()) {
            if (m_pLog) m_pLog->setAutoScroll(!m_pLog->isAutoScroll());
        } else if (sender == m_pFlex.get()) {
            flex(1);
        } else if (sender == m_pFlexWorld.get()) {
            flex(2);
        } else if (sender == m_pClear.get()) {
            if (m_pLog) m_pLog->clear();
            if (m_pWorldLog) m_pWorldLog->clear();
        } else {
            return kDlgNotHandled;
        }
        return kDlgHandled;
    }
    if (event.Type == GUIEVENT_HYPERTEXT && (sender == m_pLog.get() || (m_pWorldLog && sender == m_pWorldLog.get())))
        return onLinkClick(event);
    return kDlgNotHandled;
}

// The first character of a link is its kind, the second is skipped, and the payload starts at the
// third. Kind 2 carries a channel number and kind 1 a player name; shorter or other links count as
// handled and do nothing.
int32_t CDlgChatLog::onLinkClick(const GuiQueuedEvent& event) {
    const std::string link = event.sender->getHyperText();
    if (link.size() < 2) return kDlgHandled;
    const std::string payload = link.substr(2);
    if (link[0] == '2') {
        CDlgChat* chat = CDlgChat::GetInstance();
        chat->setChatType(std::atoi(payload.c_str()));
        chat->focusInput();
        return kDlgHandled;
    }
    if (link[0] != '1') return kDlgHandled;
    const ChatWorld& world = chatWorld();
    CClientCharBase* user = world.user();
    if (user != nullptr && user->getName() == payload) return kDlgHandled;
    if (payload == " GM ") {
        CDlgChat* chat = CDlgChat::GetInstance();
        chat->setChatType(kChatGameManager);
        chat->focusInput();
        return kDlgHandled;
    }
    constexpr int32_t kLeftButton = 1, kRightButton = 2;
    // If both flags are set the first wins, because its branch is tested before the other.
    const bool first = gameModifierFlag(0);
    const bool second = gameModifierFlag(1);
    if (event.Data1 == kLeftButton && first) {
        // The cooldown starts only when a request goes out, so a click turned down here does not
        // prolong the wait.
        if (m_fCooldown > 0.0f) {
            game::ShowHint("REQUESTPLAYERINFO_TIME");
        } else {
            sendRequest(playerInfoRequest(payload));
            m_fCooldown = kRequestCooldown;
        }
    } else if (event.Data1 == kLeftButton && second) {
        CClientCharBase* player = world.playerByName(payload.c_str());
        if (player == nullptr) return kDlgHandled;
        // The walk starts now; its target only stops it near the player, so
        // none is left behind to cut a later walk short.
        if (CGame* game = theView().peekGame()) game->moveToChar(player, 0, true);
        game::maps::markUserHint(player->GetGridX(), player->GetGridZ());
    } else if (event.Data1 == kLeftButton) {
        CDlgChat* chat = CDlgChat::GetInstance();
        chat->setChatType(kChatPlayer);
        chat->setTarget(payload.c_str());
        chat->focusInput();
    } else if (event.Data1 == kRightButton) {
        CClientCharBase* player = world.playerByName(payload.c_str());
        if (player == nullptr || player == user) return kDlgHandled;
        // Data2 packs two signed 16-bit coordinates, x in the low half. The casts keep negative
        // positions: 0x0064FFFE gives x = -2 and y = 100.
        const int32_t x = int16_t(event.Data2 & 0xFFFF), y = int16_t(uint32_t(event.Data2) >> 16);
        DlgPlayerPopMenu::GetInstance()->ShowAt(x, y, player->MPID());
    }
    return kDlgHandled;
}
