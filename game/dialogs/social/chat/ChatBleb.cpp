/*
 * Shows speech bubbles over characters and recycles the dialogs behind them. ChatBleb::addBleb
 * picks a bubble by the speaker's kind and key, sets its text and places it; update then ages each
 * bubble, finds its speaker again and moves or retires it. The manager keeps dialog handles
 * instead of pointers, either in the map of a kind or in the pool of idle bubbles, and resolves
 * them on each use. DlgChatBleb does the layout: setText fixes the size that placeOver needs.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/social/chat/ChatBleb.h"

#include <algorithm>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "game/app/GameTables.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/characters/ClientCharBase.h"

using namespace vexel::engine;

namespace {

constexpr int32_t kTailWidth = 29;
constexpr int32_t kTailHeight = 23;
// The tail starts this many pixels above the lower edge of the frame, so the two join without a
// gap.
constexpr int32_t kTailOverlap = 3;
constexpr int32_t kPadding = 5;
// Keeps the bubble wider than its tail: 31 + 2 * 5 = 41 against 29.
constexpr int32_t kMinTextWidth = 31;
// The text is laid out in this box before the bubble takes its size.
constexpr int32_t kMaxTextWidth = 290;
constexpr int32_t kMaxTextHeight = 100;

bool userInBattle() { return theBattle().isInBattle(); }

}  // namespace

// --- one bubble ----------------------------------------------------------------

DlgChatBleb::~DlgChatBleb() = default;

bool DlgChatBleb::Create(bool show, bool modal) {
    _bMultiInstance = true;
    // The sizes given here are placeholders; setText computes the real ones.
    createCtrl("window", "", "chatbleb.frame", nullptr, GuiRect{0, 0, 10, 10}, GuiRect{}, nullptr, 0);
    if (GUI_window* frame = getRootWindow()) {
        frame->applyStyle("window.chatbleb");
        frame->setEnable(false);
        frame->showHelpButton(false);
        frame->showCloseButton(false);
    }
    if (DlgCtrl* text = createCtrl("editlog", "", "chatbleb.text", nullptr, GuiRect{5, 5, 10, 10}, GuiRect{},
                                   nullptr, 0)) {
        m_pText = dynamic_cast<GUI_editlog*>(text->widget.get());
        if (m_pText) {
            m_pText->applyStyle("null");
            m_pText->showScrollBar(false);
            m_pText->setEnable(false);
            m_pText->setBaseColor(0, 0, 0, 255);
        }
    }
    if (DlgCtrl* tail = createCtrl("window", "", "chatbleb.tail", nullptr, GuiRect{0, 10, kTailWidth, kTailHeight},
                                   GuiRect{}, nullptr, 0)) {
        m_pTail = tail->widget.get();
        m_pTail->applyStyle("window.chatblebtail");
        m_pTail->setEnable(false);
    }
    return CDlgBase::Create(show, modal);
}

// Lays the text out in the largest box, measures it and shrinks the frame around it. A content of
// 100 by 20 gives a frame of 110 by 30 and a tail at x = (110 - 29) / 2 = 40, y = 30 - 3 = 27.
void DlgChatBleb::setText(const char* text) {
    if (!m_pText) return;
    // A reused bubble still has the box of its last text, which would make the new one wrap too
    // early, so the full box is restored before the layout.
    m_pText->setRect(kPadding, kPadding, kMaxTextWidth, kMaxTextHeight);
    m_pText->clear();
    m_pText->addLineA(text != nullptr ? text : "", true, nullptr, -1, -1, -1);
    m_pText->layoutLines();
    const int32_t w = std::max(m_pText->getContentWidth(), kMinTextWidth);
    const int32_t h = m_pText->getContentHeight();
    if (GUI_window* frame = getRootWindow()) {
        frame->setRect(frame->getRect().x, frame->getRect().y, w + 2 * kPadding, h + 2 * kPadding);
    }
    m_pText->setRect(kPadding, kPadding, w, h);
    if (m_pTail) m_pTail->setRect((w + 2 * kPadding - kTailWidth) / 2, h + 2 * kPadding - kTailOverlap, kTailWidth,
                                  kTailHeight);
}

void DlgChatBleb::placeOver(const CClientCharBase& speaker) {
    GUI_window* frame = getRootWindow();
    if (frame == nullptr) return;
    int32_t x = 0, y = 0;
    float depth = 0.0f;
    game::chat::chatWorld().headPoint(speaker, x, y, depth);
    // A depth above 1 hides the bubble but keeps it alive; a later call can show it again.
    if (depth > 1.0f) {
        frame->setShow(false);
        return;
    }
    frame->setShow(true);
    const GuiRect& box = frame->getRect();
    // Centres the frame over the head point and leaves room for the tail below. For a 110 by 30
    // frame and a head at (400, 300) this gives left 345 and top 247.
    const int32_t left = x - box.w / 2;
    const int32_t top = y - (box.h + kTailHeight);
    GUIManager* gui = GUIManager::peekInstance();
    const int32_t viewW = gui != nullptr ? gui->getRect().w : 0;
    const int32_t viewH = gui != nullptr ? gui->getRect().h : 0;
    // A bubble that overlaps the view in part still counts as visible; one wholly outside is
    // hidden and keeps its old position.
    if (left <= viewW && top <= viewH && left + box.w >= 0 && top + box.h >= 0)
        frame->setRect(left, top, box.w, box.h);
    else
        frame->setShow(false);
}

// --- the manager ---------------------------------------------------------------

ChatBleb& ChatBleb::getInstance() {
    static ChatBleb instance;
    return instance;
}

DlgChatBleb* ChatBleb::bubbleOf(uint32_t handle) {
    // Gives null when the handle does not lead to a chat bubble; callers then drop the handle.
    return dynamic_cast<DlgChatBleb*>(CDlgBase::fromDlgHandle(handle));
}

void ChatBleb::addBleb(const char* text, CClientCharBase* speaker, int32_t slot) {
    if (speaker == nullptr) return;
    Kind kind = kPlayer;
    uint64_t key = speaker->MPID().value();
    switch (speaker->GetCharType()) {
        case CHARTYPE_PET:
            if (userInBattle()) {
                kind = kBattlePet;
                // Battle pets and monsters are keyed by slot, not by id. The inner cast prevents
                // sign extension: slot -1 becomes 4294967295, and findSpeaker's cast to int32_t
                // turns it back into -1.
                key = uint64_t(uint32_t(slot));
            } else {
                kind = kPet;
            }
            break;
        case CHARTYPE_NPC: kind = kNpc; break;
        case CHARTYPE_MONSTER:
            kind = kMonster;
            key = uint64_t(uint32_t(slot));
            break;
        default: break;
    }
    DlgChatBleb* bubble = nullptr;
    auto found = m_bubbles[kind].find(key);
    // A speaker who talks again while the bubble is up keeps it with the new text, so there is one
    // per kind and key.
    if (found != m_bubbles[kind].end()) bubble = bubbleOf(found->second);
    if (bubble == nullptr) {
        // Handles in the pool whose dialog is gone are discarded until a usable one turns up.
        while (bubble == nullptr && !m_pool.empty()) {
            bubble = bubbleOf(m_pool.front());
            m_pool.pop_front();
        }
        if (bubble == nullptr) {
            bubble = new DlgChatBleb;
            bubble->Create(false, false);
            ++m_made;
        }
        m_bubbles[kind][key] = bubble->getDlgHandle();
    }
    // A pooled bubble still has the age at which it was retired, so without this the next update
    // could retire it again at once.
    bubble->age = 0.0f;
    bubble->setText(text);
    bubble->placeOver(*speaker);
}

CClientCharBase* ChatBleb::findSpeaker(Kind kind, uint64_t key) const {
    const game::chat::ChatWorld& world = game::chat::chatWorld();
    // Splits the key into the low and high halves of the id.
    const vexel::kernel::rvMPID id(uint32_t(key), uint32_t(key >> 32));
    switch (kind) {
        case kPlayer: return world.player(id);
        case kNpc: return world.npc(id);
        // For a pet outside battle the key is looked up as a player's id, and the pet that player
        // currently shows is the speaker.
        case kPet: {
            CClientCharBase* owner = world.player(id);
            return owner != nullptr ? owner->getShownPet() : nullptr;
        }
        // The remaining kinds carry a battle slot as their key.
        default: {
            return theBattle().getChar(int32_t(key));
        }
    }
}

// Hides the bubble and puts it into the pool but leaves the map entry to the caller, which may be
// iterating. The entry has to go, or one dialog could end up serving two speakers.
void ChatBleb::retire(uint32_t handle) {
    DlgChatBleb* bubble = bubbleOf(handle);
    if (bubble == nullptr) return;
    m_pool.push_back(handle);
    bubble->Show(false, false);
    if (GUI_window* frame = bubble->getRootWindow()) frame->setShow(false);
}

void ChatBleb::update(float dt) {
    const bool inBattle = userInBattle();
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        auto& map = m_bubbles[kind];
        for (auto it = map.begin(); it != map.end();) {
            DlgChatBleb* bubble = bubbleOf(it->second);
            if (bubble == nullptr) {
                // The dialog no longer exists, so its handle is dropped and not pooled.
                it = map.erase(it);
                continue;
            }
            bubble->age += dt;
            // An expired bubble skips the search and counts as having no speaker, so both cases
            // share the retiring path below.
            CClientCharBase* speaker =
                bubble->age < DlgChatBleb::kLifeSeconds ? findSpeaker(Kind(kind), it->first) : nullptr;
            // During a battle a bubble survives just when its speaker's scene kind is 1; outside
            // battle the scene kind does not matter.
            if (speaker != nullptr && (!inBattle || speaker->getSceneKind() == 1)) {
                bubble->placeOver(*speaker);
                ++it;
                continue;
            }
            retire(it->second);
            it = map.erase(it);
        }
    }
}

void ChatBleb::clear() {
    for (auto& map : m_bubbles) {
        for (const auto& [key, handle] : map) retire(handle);
        map.clear();
    }
}

void ChatBleb::release() {
    // Moves the active bubbles into the pool first, so the single loop below reaches them as well
    // as the idle ones.
    clear();
    for (uint32_t handle : m_pool) {
        if (DlgChatBleb* bubble = bubbleOf(handle)) CDlgMgr::getInstance()->DestroyDlg(bubble);
    }
    m_pool.clear();
    m_made = 0;
}
