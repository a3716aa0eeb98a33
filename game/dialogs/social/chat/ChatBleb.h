#pragma once
// Speech bubbles: for three seconds after a character in view says
// something, a small dialog with the text stands over its head and follows
// it on the screen. ChatBleb keeps one bubble per speaker and kind; bubbles
// that retire wait hidden in a first-in first-out pool for the next
// speaker and are never destroyed before exit, so after warm-up no frame
// makes a dialog. Main thread only.
#include <cstdint>
#include <deque>
#include <map>

#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/textboxes/LogBox.h"

class CClientCharBase;

// One bubble, built in code: a frame, the text and a tail.
class DlgChatBleb : public vexel::engine::CDlgBase {
public:
    static constexpr float kLifeSeconds = 3.0f;

    DlgChatBleb() = default;
    ~DlgChatBleb() override;

    bool Create(bool show, bool modal) override;
    // Sizes the frame, the text area and the tail around the text.
    void setText(const char* text);
    // Shown over the head point of the speaker, or hidden when the point is
    // behind the camera or the frame would lie off the view.
    void placeOver(const CClientCharBase& speaker);

    vexel::engine::Widget* getFrame() const { return getRootWindow(); }
    vexel::engine::GUI_editlog* getText() const { return m_pText.get(); }
    vexel::engine::Widget* getTail() const { return m_pTail.get(); }

    float age = 0.0f;

private:
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> m_pText;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pTail;
};

class ChatBleb {
public:
    enum Kind : int32_t { kPlayer, kNpc, kPet, kBattlePet, kMonster, kKindCount };

    static ChatBleb& getInstance();

    // Shows or replaces the speaker's bubble (slot: the combatant slot for
    // pets in battle and monsters).
    void addBleb(const char* text, CClientCharBase* speaker, int32_t slot);
    // Ages, follows and retires the bubbles.
    void update(float dt);
    // Every bubble hidden and back in the pool.
    void clear();
    // Destroys every bubble (at exit, and between tests).
    void release();

    // The bubbles by key, as dialog handles (the dialog manager may destroy
    // every dialog at shutdown: a handle then finds nothing).
    const std::map<uint64_t, uint32_t>& bubbles(Kind kind) const { return m_bubbles[kind]; }
    static DlgChatBleb* bubbleOf(uint32_t handle);
    size_t poolSize() const { return m_pool.size(); }
    // Bubbles made so far (shown and pooled).
    size_t madeCount() const { return m_made; }

private:
    ChatBleb() = default;
    ~ChatBleb() = default;
    CClientCharBase* findSpeaker(Kind kind, uint64_t key) const;
    void retire(uint32_t handle);

    std::map<uint64_t, uint32_t> m_bubbles[kKindCount];
    std::deque<uint32_t> m_pool;
    size_t m_made = 0;
};
