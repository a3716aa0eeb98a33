#pragma once
// CDlgChatLog: the HUD window with the running text of the game. Chat lines
// of every channel arrive through AddChatLog, system lines through
// AddSysLog; the player's chat switches drop what the player switched off.
// Names in the lines are links (whisper, player details, walk there, the
// player menu). The window grows upward by steps of 40 pixels while the
// desktop leaves room; an optional second log takes the public channel.
// Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"

class CDlgChatLog : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgChatLog)

public:
    static constexpr int32_t kStepHeight = 40;
    static constexpr int32_t kReservedHeight = 342;
    static constexpr size_t kLineBytes = 1024;
    static constexpr float kTipSeconds = 300.0f;
    static constexpr float kRequestCooldown = 2.5f;

    CDlgChatLog() = default;
    ~CDlgChatLog() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void OnResize(bool moveAlso) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // One line of a channel. The text and the name are values of the
    // channel's key, never formats; name may be null (no speaker).
    void AddChatLog(int32_t channel, const char* text, const char* name, uint32_t reserved, bool speakerIsNpc);
    // A system line from a ready text; a text of 1024 bytes or more is
    // refused with a log line.
    void AddSysLog(const char* text);
    // A received chat record (228) with its length: 0 shown (or filtered),
    // -1 for a record whose parts run past its length.
    int32_t addChatMsg(const uint8_t* message, uint32_t length);

    void reset();
    void update(float dt);
    // The reply target, or null (after the system line "CHAT_NOBODY_REPLY").
    const char* getReplyTarget();
    void replyLast();
    void flex(int32_t which);

    vexel::engine::GUI_editlog* getMainLog() const { return m_pLog.get(); }
    vexel::engine::GUI_editlog* getWorldLog() const { return m_pWorldLog.get(); }
    int32_t getMainSteps() const { return m_nMainSteps; }
    int32_t getMainMax() const { return m_nMainMax; }
    int32_t getWorldSteps() const { return m_nWorldSteps; }
    int32_t getWorldMax() const { return m_nWorldMax; }
    float getCooldown() const { return m_fCooldown; }
    float getTipTimer() const { return m_fTipTimer; }

private:
    void appendLine(vexel::engine::GUI_editlog* log, const std::string& line);
    void applyLayout();
    void setCtrlRect(const char* name, int32_t top, int32_t height);
    int32_t onLinkClick(const vexel::engine::GuiQueuedEvent& event);
    int32_t desktopHeight() const;

    vexel::utils::AutoRef<vexel::engine::GUI_editlog> m_pLog;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> m_pWorldLog;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pFilterButton;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pStopRoll;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pFlex;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pFlexWorld;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pFrame;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pClear;
    int32_t m_nLogTop = 0;
    int32_t m_nLogHeight = 0;
    int32_t m_nWorldHeight = 0;
    int32_t m_nFrameTop = 0;
    int32_t m_nFrameHeight = 0;
    int32_t m_nMainSteps = 0;
    int32_t m_nMainMax = 6;
    int32_t m_nWorldSteps = 0;
    int32_t m_nWorldMax = 6;
    std::string m_sReplyTarget;
    std::string m_lineBlock;  // the block the last chat line was built in
    float m_fTipTimer = 0.0f;
    float m_fCooldown = 0.0f;
};

struct lua_State;

namespace game::chat {

// A line of the chat log on a channel: first is the text, second the
// speaker, as the scripts write it.
void showChatLog(int32_t channel, const char* first, const char* second);
// The scripts' name for it: the global ShowChatLog(channel, first, second).
void registerChatLogLua(lua_State* L);

}  // namespace game::chat
