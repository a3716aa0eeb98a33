/*
 * Runs the chat bar and the dialog that filters its channels. Typed text goes from the input
 * through send to the world's sender, and the input is cleared only when that succeeds; sent lines
 * handed to addHistory can be recalled with two keys. The keyboard focus steers much of this: send
 * needs it on the input or the target, and most clicks on the bar give it up again. The filter
 * turns its check boxes into switch bits, stores them in the player record and moves the bar off a
 * channel that was just switched off. Controls may be unbound, so they are tested before use.
 */
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/DlgChat.h"

#include <algorithm>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSystem.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"

using namespace vexel::engine;
using namespace game::chat;

namespace {

// A widget holds one text colour per state, and setChatType has to write them all.
constexpr int32_t kTextStates = 4;

const char* channelCaption(int32_t channel) {
    switch (channel) {
        case kChatNormal: return "CHATTYPE_NORMAL";
        case kChatPlayer: return "CHATTYPE_PLAYER";
        case kChatTeam: return "CHATTYPE_TEAM";
        case kChatGuild: return "CHATTYPE_GUILD";
        case kChatPublic: return "CHATTYPE_PUBLIC";
        case kChatGameManager: return "CHATTYPE_GM";
        case kChatCurMap: return "CHATTYPE_CUR_MAP";
        default: return "CHATTYPE_UNKNOW";
    }
}

// Null while no manager exists, so callers test the result; nothing is created here.
GUIManager* gui() { return GUIManager::peekInstance(); }

void hideEmoticons() {
    // The check keeps hiding from creating the picker.
    if (CDlgChatFace::IsCreated()) CDlgChatFace::GetInstance()->showFor(nullptr, false);
}

}  // namespace

CDlgChat::~CDlgChat() = default;

bool CDlgChat::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("chat.xml").c_str(), show, modal, false);
}

void CDlgChat::onInitDlg() {
    game::bindControl(*this, "chat.button.type", m_pType);
    game::bindControl(*this, "chat.edit.target", m_pTarget);
    game::bindControl(*this, "chat.button.face", m_pFace);
    game::bindControl(*this, "chat.button.act", m_pAct);
    game::bindControl(*this, "chat.button.chatlogshow", m_pLogShow);
    game::bindControl(*this, "chat.button.preestablishspeak", m_pPreset);
    game::bindControl(*this, "chat.statictext.mail", m_pMail);
    game::bindControl(*this, "chat.button.bbs", m_pBbs);
    game::bindControl(*this, "chat.edit.msg", m_pInput);
    if (m_pTarget) {
        // The layout's colour is saved now because setChatType later overwrites it in each state;
        // a switch back to whisper could not restore it otherwise.
        int32_t* c = m_targetColours[0];
        m_pTarget->getTextColor(c[0], c[1], c[2], c[3], 0);
        m_pTarget->setTextColor(127, 127, 127, 127, 1);
    }
    // The short limit holds until allowLongInput raises it.
    if (m_pInput) m_pInput->setMaxLength(kShortInput);
    CDlgMgr::getInstance()->registerDlg(this);
}

std::string CDlgChat::textOf(Widget* edit) {
    if (edit == nullptr) return {};
    edit->prepareCaption();
    return edit->getCaption();
}

// --- channel and target -----------------------------------------------------------

void CDlgChat::setChatType(int32_t channel) {
    // The code is stored even when it has no caption of its own, and send uses it as it is.
    // Leaving whisper disables the target box but keeps its text, so the name is still there on
    // return.
    m_nChatType = channel;
    if (m_pType) m_pType->setTextW(g_StringRes.GetStringW(channelCaption(channel)));
    if (!m_pTarget) return;
    const bool whisper = channel == kChatPlayer;
    m_pTarget->setEnable(whisper);
    // Every state shows the layout's state-0 colour (whisper) or the grey
    // of state 1, both kept from when the controls were bound.
    const int32_t* c = whisper ? m_targetColours[0] : m_targetColours[1];
    for (int32_t state = 0; state < kTextStates; ++state) m_pTarget->setTextColor(c[0], c[1], c[2], c[3], state);
}

void CDlgChat::setTarget(const char* name) {
    if (m_pTarget) m_pTarget->setText(name != nullptr ? name : "");
}

void CDlgChat::chooseChannel(int32_t code) {
    // Runs when an item of the channel menu is picked. The click that opened the menu dropped the
    // focus, so focusInput can then put it on the input.
    setChatType(code);
    focusInput();
}

void CDlgChat::popChannelMenu() {
    struct Entry {
        const char* caption;
        int32_t code;
        const char* prompt;
        bool shown;
    };
    // A channel that the user's character has switched off is left out of the menu. Public and
    // game manager have no switch bit and are listed regardless. The order of the entries is the
    // order in the menu.
    const uint64_t bits = userSwitches();
    const Entry entries[] = {
        {"CHATTYPE_NORMAL", kChatNormal, "CHATTYPE_NORMAL_PROMPT", (bits & kSwitchNormalHidden) == 0},
        {"CHATTYPE_PLAYER", kChatPlayer, "CHATTYPE_PLAYER_PROMPT", (bits & kSwitchWhisper) != 0},
        {"CHATTYPE_TEAM", kChatTeam, "CHATTYPE_TEAM_PROMPT", (bits & kSwitchTeam) != 0},
        {"CHATTYPE_GUILD", kChatGuild, "CHATTYPE_GUILD_PROMPT", (bits & kSwitchGuild) != 0},
        {"CHATTYPE_CUR_MAP", kChatCurMap, "CHATTYPE_CUR_MAP_PROMPT", (bits & kSwitchCurMap) != 0},
        {"CHATTYPE_PUBLIC", kChatPublic, "CHATTYPE_WORLD_PROMPT", true},
        {"CHATTYPE_GM", kChatGameManager, "CHATTYPE_GM_PROMPT", true},
    };
    CDlgPopMenu::Reset();
    for (const Entry& e : entries) {
        if (!e.shown) continue;
        QePrompt prompt;
        prompt.addLine(g_StringRes.GetString(e.prompt));
        CDlgPopMenu::AddMenuItem(g_StringRes.GetString(e.caption), uint32_t(e.code), true, false, &prompt);
    }
    // The callback captures nothing and looks the bar up when an item is chosen, so it holds no
    // pointer to this dialog.
    CDlgPopMenu::SetOwner([](int32_t code) { CDlgChat::GetInstance()->chooseChannel(code); });
    int32_t x = 0, y = 0;
    if (getRootWindow() != nullptr) {
        x = getRootWindow()->getRect().x;
        y = getRootWindow()->getRect().y;
    }
    // The button's offset is added to the bar's position: a bar at 100, 600 with the button at 5,
    // 4 opens the menu at 105, 604.
    if (m_pType) {
        x += m_pType->getRect().x;
        y += m_pType->getRect().y;
    }
    CDlgPopMenu::Popup(x, y);
}

// --- focus and sending --------------------------------------------------------------

void CDlgChat::focusInput() {
    GUIManager* manager = gui();
    if (manager == nullptr) return;
    Widget* focus = manager->getFocusWidget();
    // A visible and enabled widget keeps the focus, so this does not take the keyboard from
    // another edit box. In that case the emoticon picker stays as it is too. Code that must have
    // the input focused calls setFocus directly.
    if (focus != nullptr && focus->isVisible() && focus->isEnabled()) return;
    manager->setFocus(m_pInput.get());
    hideEmoticons();
}

bool CDlgChat::isInputFocused() const {
    GUIManager* manager = gui();
    Widget* focus = manager != nullptr ? manager->getFocusWidget() : nullptr;
    // The null test is needed: an unbound input or target would otherwise compare equal to an
    // empty focus.
    return focus != nullptr && (focus == m_pInput.get() || focus == m_pTarget.get());
}

void CDlgChat::blurAll() {
    if (GUIManager* manager = gui()) manager->setFocus(nullptr);
}

// Sends the line that is still in the input. It sets the focus directly because focusInput would
// leave it with another visible widget, and send would then return without sending.
void CDlgChat::resendConfirmed() {
    // The click on the question took the focus away from the input, which
    // sending needs.
    if (vexel::engine::GUIManager* manager = vexel::engine::GUIManager::peekInstance())
        manager->setFocus(getInput());
    send(true);
}

// An empty input just gives up the focus. With text but no focus, the call only tries to focus the
// input, and the line waits for the next one. If the world's sender returns false, both text and
// focus stay, so the line can be sent again, as resendConfirmed does.
void CDlgChat::send(bool confirmed) {
    const std::string text = textOf(m_pInput.get());
    if (!text.empty()) {
        if (!isInputFocused()) {
            focusInput();
            return;
        }
        hideEmoticons();
        // The target is passed for each channel, also when its box is disabled.
        const std::string target = textOf(m_pTarget.get());
        if (!worldSendChat(m_nChatType, text.c_str(), target.c_str(), confirmed)) return;
        if (m_pInput) m_pInput->setText("");
    }
    blurAll();
}

int32_t CDlgChat::onEnterKey(int16_t key, int16_t character) {
    // Both the key and its character must be 13, the carriage return; otherwise the event is left
    // to others.
    if (key != 13 || character != 13) return kDlgNotHandled;
    send(false);
    return kDlgHandled;
}

void CDlgChat::addHistory(const char* text) {
    // -1 means that no line is recalled, so the next recall starts at an end of the list.
    m_nHistoryPos = -1;
    const std::string line = text != nullptr ? text : "";
    // A repeated line moves to the front instead of appearing twice: adding "a" to b, a gives a,
    // b. Since duplicates never get in, removing one match is enough.
    auto found = std::find(m_history.begin(), m_history.end(), line);
    if (found != m_history.end()) m_history.erase(found);
    m_history.push_front(line);
    while (m_history.size() > kHistorySize) m_history.pop_back();
}

int32_t CDlgChat::ProcessKeyUp(int32_t key) {
    // An empty history leaves these keys to the base class, which also keeps the index below
    // within range.
    if ((key != kKeyOlder && key != kKeyNewer) || m_history.empty()) return CDlgSingleton::ProcessKeyUp(key);
    const int32_t last = int32_t(m_history.size()) - 1;
    // Index 0 is the newest line, and both directions wrap. With three lines, the older key gives
    // 0, 1, 2, 0 from the start and the newer key gives 2, 1, 0, 2.
    if (key == kKeyOlder)
        m_nHistoryPos = (m_nHistoryPos < 0 || m_nHistoryPos >= last) ? 0 : m_nHistoryPos + 1;
    else
        m_nHistoryPos = m_nHistoryPos <= 0 ? last : m_nHistoryPos - 1;
    // The recalled line replaces whatever was typed so far.
    if (m_pInput) m_pInput->setText(m_history[size_t(m_nHistoryPos)].c_str());
    focusInput();
    return kDlgNotHandled;
}

void CDlgChat::insertText(const char* text) {
    if (!m_pInput) return;
    m_pInput->insertTextA(text);
    // The focus goes to the input even if another widget holds it, so typing goes on after the
    // inserted text.
    if (GUIManager* manager = gui()) manager->setFocus(m_pInput.get());
}

void CDlgChat::allowLongInput() {
    if (m_pInput) m_pInput->setMaxLength(kLongInput);
}

// The history is kept, so lines sent before a reset can still be recalled.
void CDlgChat::reset() {
    setChatType(kChatNormal);
    setTarget("");
    if (m_pInput) m_pInput->setText("");
    m_nNewMail = 0;
}

void CDlgChat::closeFaceOrBlur() {
    // One call undoes one thing: an open picker is closed first, and the focus is dropped only by
    // a call that finds it closed.
    if (CDlgChatFace::IsShow())
        hideEmoticons();
    else
        blurAll();
}

void CDlgChat::toggleActions() {
    CDlgFace* faces = CDlgFace::GetInstance();
    if (!faces->IsShow()) {
        // The action dialog and the emoticon picker replace each other; the face button in
        // ProcessMsg does the same the other way round.
        hideEmoticons();
        faces->Show(true);
        faces->BringToTop();
    } else {
        faces->Show(false);
    }
}

// --- mail -----------------------------------------------------------------------

namespace {
void refreshPromptOf(CDlgBase& dialog, Widget* widget) {
    // The prompt is marked for rebuilding only while it is up for this very widget; otherwise
    // createPromptInfo supplies the new text when the prompt next opens.
    if (dialog._bPromptShowing && CDlgPrompt::IsCreated() && CDlgPrompt::getInstance()->getTarget() == widget)
        dialog._bPromptDirty = true;
}
}  // namespace

void CDlgChat::setNewMail(int32_t count) {
    m_nNewMail = count;
    // New mail starts a full blink period, and update changes the style from then on. A count of 0
    // stops update, so the resting style has to be set here.
    if (count > 0) m_fBlink = kBlinkSeconds;
    if (count == 0 && m_pMail) m_pMail->applyStyle("post_null");
    refreshPromptOf(*this, m_pMail.get());
}

void CDlgChat::readNewMail() {
    if (m_nNewMail > 0) {
        --m_nNewMail;
        refreshPromptOf(*this, m_pMail.get());
    }
    // The last letter goes through setNewMail to end the blinking. From 2 the count falls to 1 and
    // the blinking goes on; from 1 it falls to 0 and the icon rests.
    if (m_nNewMail == 0) setNewMail(0);
}

void CDlgChat::update(float dt) {
    if (m_nNewMail <= 0) return;
    // The timer runs down and starts over, and the icon is bright during the last second of each
    // period. A timer at 1.2 with a step of 0.3 falls to 0.9 and turns bright.
    m_fBlink -= dt;
    if (m_fBlink <= 0.0f) m_fBlink = kBlinkSeconds;
    if (m_pMail) m_pMail->applyStyle(m_fBlink < 1.0f ? "post_bright" : "post_dark");
}

bool CDlgChat::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // Only the mail icon has a prompt made here; false tells the caller that nothing was filled
    // in.
    if (widget == nullptr || widget != m_pMail.get()) return false;
    prompt.clear();
    std::string text;
    if (m_nNewMail > 0) {
        const game::FormatArg count[] = {game::FormatArg(m_nNewMail)};
        // The template comes from the string table, so formatting can fail. The prompt then gets
        // an empty line rather than a partial text.
        if (game::formatChecked(g_StringRes.GetString("MAIL_HAVE_NEWMAIL"), count, 128, text) !=
            game::FormatResult::Ok)
            text.clear();
    } else {
        text = g_StringRes.GetString("MAIL_NOT_NEWMAIL");
    }
    prompt.addLine(text.c_str());
    return true;
}

// --- events ---------------------------------------------------------------------

int32_t CDlgChat::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class sees the event first, and what it handles goes no further.
    if (CDlgSingleton::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (sender == m_pFace.get() && event.Type == GUIEVENT_MOUSEON) return kDlgHandled;
    if (sender == m_pFace.get() && event.Type == GUIEVENT_MOUSELEAVE) {
        sender->applyStyle("chatface");
        return kDlgHandled;
    }
    if (sender == m_pTarget.get() && event.Type == GUIEVENT_MOUSEDOUBLECLICK) {
        m_pTarget->setText("");
        return kDlgHandled;
    }
    // From here on only clicks count. The sender is not null, so an unbound control cannot match
    // it.
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (sender == m_pType.get()) {
        popChannelMenu();
    } else if (sender == m_pFace.get()) {
        if (CDlgChatFace::IsShow()) {
            hideEmoticons();
        } else {
            // A null target opens the picker without a widget of its own.
            CDlgChatFace::GetInstance()->showFor(nullptr, true);
            if (CDlgFace::IsCreated()) CDlgFace::GetInstance()->Show(false);
        }
    } else if (sender == m_pAct.get()) {
        toggleActions();
    } else if (sender == m_pLogShow.get()) {
        CDlgChatLog* log = CDlgChatLog::GetInstance();
        log->Show(!log->IsShow());
    } else if (sender == m_pPreset.get()) {
        // Opens or closes the chat settings, which belong to another dialog.
        CDlgSystem_ChatConfig::toggle();
    } else if (sender != m_pBbs.get()) {
        // A click on something else, such as the input, returns before the focus is dropped, so
        // clicking into an edit box does not end typing. The bbs button has no action here except
        // dropping it.
        return kDlgNotHandled;
    }
    // The keyboard goes back to the world.
    blurAll();
    return kDlgHandled;
}

// --- the filter -------------------------------------------------------------------

namespace {
// The switch bit of each check box but the system one; "hide" bits are
// checked while clear.
struct BoxBit {
    // Zero for the system box, whose state is kept in m_bSystem.
    uint64_t bit;
    bool checkedWhenSet;
};
// The rows must stay in the order of kNames in onInitDlg, since both are read with the same box
// index.
constexpr BoxBit kBoxBits[CDlgChatFilter::kBoxCount] = {
    {kSwitchTeam, true}, {kSwitchGuild, true}, {kSwitchCurMap, true}, {kSwitchWhisper, true},
    {0, true},           {kSwitchNormalHidden, false}, {kSwitchHelpHidden, false},
};
// The show bit of a channel the bar may have selected (0: always shown).
uint64_t showBitOf(int32_t channel) {
    // The normal channel needs no entry although it has a hide bit: it is the one apply falls back
    // to.
    switch (channel) {
        case kChatPlayer: return kSwitchWhisper;
        case kChatTeam: return kSwitchTeam;
        case kChatGuild: return kSwitchGuild;
        case kChatCurMap: return kSwitchCurMap;
        default: return 0;
    }
}
}  // namespace

CDlgChatFilter::~CDlgChatFilter() = default;

bool CDlgChatFilter::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("chat_filter.xml").c_str(), show, modal, false);
}

void CDlgChatFilter::onInitDlg() {
    static const char* const kNames[kBoxCount] = {
        "chat_filter.checkbox.team",   "chat_filter.checkbox.guild",  "chat_filter.checkbox.area",
        "chat_filter.checkbox.whisper", "chat_filter.checkbox.system", "chat_filter.checkbox.normal",
        "chat_filter.checkbox.help"};
    for (int32_t i = 0; i < kBoxCount; ++i) game::bindControl(*this, kNames[i], m_boxes[i]);
    game::bindControl(*this, "chat_filter.button.ok", m_pOk);
    game::bindControl(*this, "chat_filter.button.cancel", m_pCancel);
    reset();
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgChatFilter::reset() {
    // System lines are shown again after a reset; this choice lives in the dialog and not in the
    // switch field.
    m_bSystem = true;
    if (m_boxes[kSystem]) m_boxes[kSystem]->setChecked(true);
}

void CDlgChatFilter::refreshBoxes() {
    uint64_t switches = 0;
    // Without a record the field stays 0, which checks normal and help and clears the other switch
    // boxes.
    playerSwitches(switches);
    for (int32_t i = 0; i < kBoxCount; ++i) {
        if (i == kSystem || !m_boxes[i]) continue;
        const bool set = (switches & kBoxBits[i].bit) != 0;
        // For normal, a clear hide bit gives false == false, so the box is checked; for team, a
        // clear bit gives false == true, so it is not.
        m_boxes[i]->setChecked(set == kBoxBits[i].checkedWhenSet);
    }
}

void CDlgChatFilter::toggle() {
    if (IsShow()) {
        Show(false);
        return;
    }
    // Reading the record before each opening drops ticks of the switch boxes that were cancelled
    // last time.
    refreshBoxes();
    Show(true);
    BringToTop();
}

void CDlgChatFilter::apply() {
    uint64_t before = 0;
    const bool hasRecord = playerSwitches(before);
    // Starting from the old field keeps the bits that belong to no box, and those of a box that is
    // not bound.
    uint64_t after = before;
    for (int32_t i = 0; i < kBoxCount; ++i) {
        if (!m_boxes[i]) continue;
        const bool checked = m_boxes[i]->isChecked();
        if (i == kSystem) {
            m_bSystem = checked;
            continue;
        }
        // The reverse of refreshBoxes: unchecking normal gives false == false and sets its hide
        // bit 15, while unchecking team clears bit 8.
        if (checked == kBoxBits[i].checkedWhenSet)
            after |= kBoxBits[i].bit;
        else
            after &= ~kBoxBits[i].bit;
    }
    // The system choice is already stored at this point, so it takes effect even without a record
    // or a changed bit.
    if (!hasRecord || after == before) return;
    setPlayerSwitches(after);
    if (CDlgChat::IsCreated()) {
        CDlgChat* chat = CDlgChat::GetInstance();
        // If the bar stands on team and team was just unchecked, bit 8 is now clear and the bar
        // returns to normal.
        const uint64_t bit = showBitOf(chat->getChatType());
        if (bit != 0 && (after & bit) == 0) chat->setChatType(kChatNormal);
    }
    // Reached only after a real change, so pressing ok with the same ticks sends nothing.
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->sendSwitchFlags();
}

int32_t CDlgChatFilter::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgSingleton::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK || event.sender.get() == nullptr) return kDlgNotHandled;
    if (event.sender.get() == m_pOk.get()) {
        apply();
        Show(false);
        return kDlgHandled;
    }
    // Hiding without apply leaves the record as it was.
    if (event.sender.get() == m_pCancel.get()) {
        Show(false);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}
